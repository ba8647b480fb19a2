#pragma once

#include "models/vision_records.h"
#include "vision/vision_sheet_frame.h"

#include <vector>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace ks::inline vision {

// Rewrites the tech stack as category → choice rows and a summary. Rows are sent in their
// order; a category that comes again keeps its first place and takes the later choice.
class TechStackEditSheet : public VisionSheetFrame {
    Q_OBJECT
public:
    struct Entry {
        QWidget* row;
        QLineEdit* category;
        QLineEdit* choice;
        QPushButton* remove;
    };

    TechStackEditSheet(VisionCubit* cubit, std::optional<ProjectTechStack> snapshot, bool dark,
                       QWidget* parent = nullptr);

    static TechStackEditSheet* show(QWidget* anchor, VisionCubit* cubit,
                                    std::optional<ProjectTechStack> snapshot, bool dark);

    const std::vector<Entry>& entries() const { return m_entries; }
    void addEntry(const QString& category = {}, const QString& choice = {});
    QPlainTextEdit* summaryField() const { return m_summary; }

protected:
    std::optional<Json> buildBody() override;
    QCoro::Task<std::optional<QString>> send(VisionCubit& cubit, Json body) override;

private:
    void removeEntry(QWidget* row);
    void refreshRemoveButtons();

    QVBoxLayout* m_rows;
    std::vector<Entry> m_entries;
    QPlainTextEdit* m_summary;
};

} // namespace ks::inline vision
