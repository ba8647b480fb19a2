#pragma once

#include "models/skill_record.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <optional>

namespace ks::inline shared {
class ObservableBase;
} // namespace ks::inline shared

namespace ks::inline ui {
class WsTabShell;
} // namespace ks::inline ui

namespace ks::inline home {

class SkillDetailView;
class SkillEditor;
class SkillsCubit;

// The Skills tab: the category row, the board of skill cards, the create panel (a plain
// description or a pasted SKILL.md), the read-only detail view of one skill and the skill
// editor. The category row stays above the detail view and the editor. It redraws on every
// state of its holder; the holder belongs to the caller.
class SkillsBoard : public QWidget {
    Q_OBJECT
public:
    SkillsBoard(SkillsCubit* holder, ObservableBase* addTrigger, QWidget* parent = nullptr);

    void openSkill(const SkillRecord& skill);
    void editSkill(const SkillRecord& skill);
    void closeDetail();
    void closeEditor();
    void openCreatePanel();

    std::optional<SkillRecord> viewedSkill() const { return m_viewing; }
    std::optional<SkillRecord> editedSkill() const { return m_editing; }

    // Test accessor: the board's parts.
    WsTabShell* shell() const { return m_shell; }
    SkillDetailView* detailView() const { return m_detail; }
    SkillEditor* editor() const { return m_editor; }
    QWidget* emptyView() const { return m_empty; }
    QString emptyKind() const { return m_emptyKind; }

private:
    void render();
    QWidget* buildEmptyView(bool filtered);
    QCoro::Task<void> deleteFromEditor(QString name);

    QPointer<SkillsCubit> m_holder;
    std::optional<SkillRecord> m_viewing;
    std::optional<SkillRecord> m_editing;

    WsTabShell* m_shell;
    QPointer<SkillDetailView> m_detail;
    QPointer<SkillEditor> m_editor;
    QPointer<QWidget> m_empty;
    QString m_emptyKind;
};

// The Skills tab's entry view: the board for the tab's holder and add trigger.
class WorkspaceSkillsPanel : public QWidget {
    Q_OBJECT
public:
    WorkspaceSkillsPanel(SkillsCubit* holder, ObservableBase* addTrigger, QWidget* parent = nullptr);
    SkillsBoard* board() const { return m_board; }

private:
    SkillsBoard* m_board;
};

} // namespace ks::inline home
