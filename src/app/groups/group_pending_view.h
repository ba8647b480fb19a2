#pragma once

#include "groups_state/agent_group.h"
#include "models/project_context_ref.h"
#include "shared/not_null.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QToolButton;
class QWidget;

namespace ks::inline agents {
class AgentsCubit;
}

namespace ks::inline project {

class BoardMeetingCubit;

// The topic and context of a board meeting of a chosen group, in place of the chat. Files
// dropped on the input add their names to the topic; dragged project items are attached as
// discussion context. Its back arrow runs the cancel action.
class GroupPendingView : public QWidget {
    Q_OBJECT
public:
    // The members are named as the agent catalogue labels them; without the catalogue (or
    // before it loaded) by their agent names.
    GroupPendingView(NotNull<BoardMeetingCubit> meetings, const AgentGroup& group,
                     std::function<void()> onCancel, bool isDark, MaybeNull<AgentsCubit> agents = nullptr,
                     QWidget* parent = nullptr);

    // "✨ synthesizer · first four members", then " +N" for the members beyond four; each
    // agent by its label in `labels` (by agent name), else by its agent name.
    static QString memberLine(const AgentGroup& group, const QHash<QString, QString>& labels = {});
    // The names of dropped files (each path's last part), joined with ", ".
    static QString droppedNames(const QStringList& paths);

    QPlainTextEdit* topicField() const { return m_topic; }
    const QList<ProjectContextRef>& refs() const { return m_refs; }
    bool isSubmitting() const { return m_submitting; }
    // What a drop does, without the drag (tests and the drop handler).
    void addFiles(const QStringList& paths);
    void addRef(const ProjectContextRef& ref);
    void submit();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void rebuildChips();
    void showMembers();
    void setHint(const QString& hint);

    QPointer<BoardMeetingCubit> m_meetings;
    QPointer<AgentsCubit> m_agents;
    AgentGroup m_group;
    QLabel* m_memberLine = nullptr;
    QLabel* m_centreMembers = nullptr;
    std::function<void()> m_onCancel;
    bool m_dark;
    QList<ProjectContextRef> m_refs;
    bool m_submitting = false;
    QWidget* m_inputArea = nullptr;
    QWidget* m_chipRow = nullptr;
    QHBoxLayout* m_chips = nullptr;
    QLabel* m_hint = nullptr;
    QPlainTextEdit* m_topic = nullptr;
    QToolButton* m_start = nullptr;
    QWidget* m_starting = nullptr; // the progress circle in the start button's place
};

} // namespace ks::inline project
