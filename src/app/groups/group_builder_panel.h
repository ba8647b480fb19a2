#pragma once

#include "groups_state/agent_group.h"
#include "groups_state/agent_group_api.h"
#include "models/agent_info.h"
#include "shared/not_null.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace ks::inline agents {
class AgentsCubit;
}
namespace ks::inline project {
class AgentGroupCubit;
class TagsCubit;
} // namespace ks::inline project

namespace ks::inline groups {

// The form that creates an agent group or edits one: name, description, rounds and
// auto-trigger, a template to start from, the user's own agents to pick (tap or drag), the
// members in speaking order (drag to reorder), topic templates and tags. The group being
// edited is fixed for the builder's whole life: saving an edit never makes a new group.
class GroupBuilderPanel : public QWidget {
    Q_OBJECT
public:
    struct Template {
        QString name;
        QString description;
        QString memberHint;
        int rounds;
    };
    static const QList<Template>& templates();
    // The MIME type of an agent dragged from the available agents (its name as UTF-8).
    static constexpr char kAgentMime[] = "application/x-ks-agent-name";

    // Without the group holder nothing is saved; without the agents the list of available
    // agents is empty; without the tag holder no tag suggestions show.
    GroupBuilderPanel(MaybeNull<AgentGroupCubit> groups, MaybeNull<AgentsCubit> agents,
                      MaybeNull<TagsCubit> tags, std::optional<AgentGroup> group, QString projectId,
                      std::function<void()> onBack, std::function<void(const AgentGroup&)> onSaved,
                      bool isDark, QWidget* parent = nullptr);

    bool isEditing() const { return m_editId.has_value(); }
    // Where an entry moved from position `from` onto position `to` ends up.
    static QStringList reorder(QStringList list, int from, int to);
    // "label" cut to 18 characters and "…" when longer than 20.
    static QString chipLabel(const QString& label);

    // What the form's controls do, callable without them.
    void applyTemplate(const Template& t);
    void addMember(const QString& agentName);
    void removeMember(const QString& agentName);
    void moveMember(int from, int to);
    void addTopic(const QString& text);
    void addTag(const QString& text);
    void setRounds(int rounds);
    void submit();

    const QStringList& members() const { return m_members; }
    const QStringList& topics() const { return m_savedTopics; }
    const QStringList& tags() const { return m_tags; }
    int rounds() const { return m_rounds; }
    bool isSaving() const { return m_saving; }
    QLineEdit* nameField() const { return m_name; }
    QPlainTextEdit* descriptionField() const { return m_desc; }
    QLabel* titleLabel() const { return m_title; }
    QPushButton* saveButton() const { return m_save; }
    QToolButton* minusButton() const { return m_minus; }
    QToolButton* plusButton() const { return m_plus; }
    // The agent names now offered, in order, and the text shown when none are.
    QStringList offeredAgents() const;
    QString agentsNote() const;
    void setSearch(const QString& text);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void rebuildAgents();
    void rebuildMembers();
    void rebuildTopics();
    void rebuildTags();
    void refreshRounds();
    QCoro::Task<void> runSave(AgentGroupInput input);
    void askText(const QString& title, const QString& hint, const QString& note,
                 std::function<void(const QString&)> onAdd);

    QPointer<AgentGroupCubit> m_groups;
    QPointer<AgentsCubit> m_agents;
    QPointer<TagsCubit> m_tagsCubit;
    std::optional<QString> m_editId;
    QString m_projectId;
    std::function<void()> m_onBack;
    std::function<void(const AgentGroup&)> m_onSaved;
    bool m_dark;

    int m_rounds = 2;
    bool m_autoTrigger = false;
    QStringList m_members;
    QStringList m_savedTopics;
    QStringList m_tags;
    QString m_search;
    bool m_saving = false;

    QLabel* m_title = nullptr;
    QPushButton* m_save = nullptr;
    QLineEdit* m_name = nullptr;
    QPlainTextEdit* m_desc = nullptr;
    QLabel* m_roundsValue = nullptr;
    QToolButton* m_minus = nullptr;
    QToolButton* m_plus = nullptr;
    QWidget* m_agentWrap = nullptr;
    QLabel* m_agentsNote = nullptr;
    QLabel* m_membersTitle = nullptr;
    QLabel* m_membersEmpty = nullptr;
    QListWidget* m_memberList = nullptr;
    QWidget* m_topicWrap = nullptr;
    QWidget* m_tagWrap = nullptr;
};

} // namespace ks::inline groups
