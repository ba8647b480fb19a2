#pragma once

#include "models/skill_record.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>

class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace ks::inline home {

class SkillsCubit;

// One skill read-only: a header with "Edit", the list of its SKILL.md and supporting files,
// and the selected file shown as markdown, as code, or as a placeholder. Its state (the
// detail record, the selection, the fetched files) lives as long as the view.
class SkillDetailView : public QWidget {
    Q_OBJECT
public:
    static inline const QString kSkillMdKey = QStringLiteral("__SKILL.md__");

    SkillDetailView(SkillRecord listRecord, SkillsCubit* holder, std::function<void()> onBack,
                    std::function<void(const SkillRecord&)> onEdit, QWidget* parent = nullptr);

    // Binary by the text after the last "." of the path (anywhere in it), in any case.
    static bool isBinaryPath(const QString& path);

    void select(const QString& key);
    // The detail record when it came, else the list record.
    const SkillRecord& shownRecord() const { return m_detail ? *m_detail : m_listRecord; }
    bool isDetailLoading() const { return m_detailLoading; }
    QString selectedKey() const { return m_selected; }
    bool isFileLoading() const { return m_fileLoading; }

    // Test accessor.
    enum class Viewer { Spinner, Markdown, Code, Placeholder };
    Viewer viewer() const { return m_viewerKind; }
    QWidget* viewerWidget() const { return m_viewer; }
    QString placeholderText() const { return m_placeholderText; }
    QStringList entryKeys() const;
    QWidget* entry(const QString& key) const;
    QPushButton* editButton() const { return m_edit; }
    QWidget* backButton() const { return m_back; }
    QWidget* fileList() const { return m_fileList; }

private:
    void loadDetail();
    QCoro::Task<void> fetchFile(QString path);
    void renderHeader();
    void renderFiles();
    void renderViewer();

    SkillRecord m_listRecord;
    QPointer<SkillsCubit> m_holder;
    std::function<void()> m_onBack;
    std::function<void(const SkillRecord&)> m_onEdit;

    std::optional<SkillRecord> m_detail;
    bool m_detailLoading = true;
    QString m_selected = kSkillMdKey;
    bool m_fileLoading = false;
    std::map<QString, std::optional<QString>> m_cache;

    QWidget* m_back;
    QWidget* m_headerTitle;
    QWidget* m_headerBadgeHolder;
    QPushButton* m_edit;
    QStackedWidget* m_body;
    QWidget* m_fileList;
    QVBoxLayout* m_files;
    QWidget* m_viewerHolder;
    QWidget* m_viewer = nullptr;
    Viewer m_viewerKind = Viewer::Placeholder;
    QString m_placeholderText;
    std::map<QString, QWidget*> m_entries;
};

} // namespace ks::inline home
