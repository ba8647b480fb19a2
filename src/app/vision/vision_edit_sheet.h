#pragma once

#include "models/vision_records.h"
#include "vision/vision_sheet_frame.h"

class QLineEdit;
class QPlainTextEdit;

namespace ks::inline vision {

class EditableTextList;

// Rewrites the vision statement, the problem, the target users and the success metrics by
// hand. The constraints and assumptions it does not show go back as they were loaded.
class VisionEditSheet : public VisionSheetFrame {
    Q_OBJECT
public:
    // `snapshot`: the vision as loaded when the sheet opened (none: never written).
    VisionEditSheet(VisionCubit* cubit, std::optional<ProjectVision> snapshot, bool dark,
                    QWidget* parent = nullptr);

    static VisionEditSheet* show(QWidget* anchor, VisionCubit* cubit, std::optional<ProjectVision> snapshot,
                                 bool dark);

    QPlainTextEdit* statementField() const { return m_statement; }
    QPlainTextEdit* problemField() const { return m_problem; }
    EditableTextList* usersList() const { return m_users; }
    EditableTextList* metricsList() const { return m_metrics; }

protected:
    std::optional<Json> buildBody() override;
    QCoro::Task<std::optional<QString>> send(VisionCubit& cubit, Json body) override;

private:
    std::optional<ProjectVision> m_snapshot;
    QPlainTextEdit* m_statement;
    QPlainTextEdit* m_problem;
    EditableTextList* m_users;
    EditableTextList* m_metrics;
};

} // namespace ks::inline vision
