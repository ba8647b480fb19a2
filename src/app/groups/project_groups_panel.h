#pragma once

#include "groups_state/board_meeting.h"
#include "shared/not_null.h"
#include "workspace/workspace_tab_spec.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

class QAbstractAnimation;
class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace ks::inline workspace {
class TabPoller;
}
namespace ks::inline project {
class AgentGroupApi;
class AgentGroupCubit;
class TagsCubit;
struct AgentGroup;
} // namespace ks::inline project

namespace ks::inline ui {
class MasonryGrid;
}

namespace ks::inline groups {

class GroupBuilderPanel;
class MeetingDetailView;

// The Groups tab: the meetings live now, the project's groups in a grid with the tag cloud
// under it, and the past meetings. It switches to the group builder, and to one meeting in
// detail (kept fresh every 3 s while it runs).
class ProjectGroupsPanel : public QWidget {
    Q_OBJECT
public:
    // Without a group holder (a workspace with no backend) the grid stays on its loading
    // line; without the tag holder no tag cloud shows.
    ProjectGroupsPanel(const WorkspaceTabContext& context, MaybeNull<AgentGroupCubit> groups,
                       MaybeNull<TagsCubit> tags, QWidget* parent = nullptr);
    ~ProjectGroupsPanel() override;

    static constexpr int kGroupColumn = 200;
    static constexpr int kMeetingColumn = 240;
    static constexpr int kDetailRefreshMs = 3000;
    static constexpr int kReloadDelayMs = 2000;
    // What a history card is taken to measure before it is built.
    static constexpr int kHistoryCardEstimate = 96;
    // Columns of a grid of that column width in that much room; at least one.
    static int columnsFor(int width, int columnWidth);
    // "MMM d, HH:mm:ss" and the status pill of a history card.
    static QString historyPill(const BoardMeeting& meeting);
    // The last message of a live meeting as its card shows it ("" without messages).
    static QString lastLine(const BoardMeeting& meeting);
    // The title a dragged meeting carries.
    static QString dragTitle(const BoardMeeting& meeting);

    void openBuilder(const QString& target); // "new" or a group id
    void closeBuilder();
    void viewMeeting(const BoardMeeting& meeting);
    void closeMeetingDetail();
    QCoro::Task<void> confirmDelete(AgentGroup group);
    QCoro::Task<void> loadMeetings();

    // What the tab shows now (tests).
    GroupBuilderPanel* builder() const { return m_builder; }
    MeetingDetailView* detail() const { return m_detail; }
    const std::vector<BoardMeeting>& meetings() const { return m_meetings; }
    bool detailRefreshing() const;
    bool showsPage() const;
    QStringList liveTitles() const;
    QWidget* groupsSection() const { return m_groupsSection; }
    QWidget* historySection() const { return m_history; }

private:
    void rebuildGroups();
    // The grid's card of one group.
    QWidget* groupCard(const AgentGroup& group);
    // The grid's keys of these groups: a group keeps its key (and its card) while it reads
    // the same, and gets a new one when it changed.
    QStringList groupKeys(const std::vector<AgentGroup>& groups);
    void rebuildLive();
    void rebuildHistory();
    // The history grid's card of one meeting.
    QWidget* historyCard(const BoardMeeting& meeting);
    // The history grid's keys: a meeting keeps its key (and its card) while its card reads
    // the same, however much a running meeting has said since.
    static QStringList historyKeys(const std::vector<BoardMeeting>& meetings);
    void showCurrent();
    void scheduleReload();
    void stopDetailRefresh();
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void updateLivePulse();
    QCoro::Task<void> fetchDetail(QString meetingId, bool opening, BoardMeeting fallback);

    WorkspaceTabContext m_context;
    QString m_projectId;
    QPointer<AgentGroupCubit> m_groups;
    QPointer<TagsCubit> m_tags;
    AgentGroupApi* m_api = nullptr;

    std::vector<BoardMeeting> m_meetings;
    bool m_meetingsLoading = false;
    // The meetings on screen came from a successful read.
    bool m_meetingsListed = false;
    std::optional<QString> m_meetingsError;
    std::optional<QString> m_detailId;
    bool m_detailLoading = false;
    QPointer<TabPoller> m_detailTimer;
    bool m_reloadDue = false;
    bool m_reloadWaiting = false;

    QStackedWidget* m_stack = nullptr;
    QWidget* m_page = nullptr;
    QWidget* m_spinner = nullptr;
    QWidget* m_live = nullptr;
    QVBoxLayout* m_liveList = nullptr;
    QLabel* m_liveCount = nullptr;
    QAbstractAnimation* m_livePulse = nullptr;
    QWidget* m_groupsSection = nullptr;
    QVBoxLayout* m_groupsLayout = nullptr;
    // The grid while groups are shown; it is updated in place, its cards kept by key.
    QPointer<MasonryGrid> m_groupsGrid;
    QHash<QString, std::pair<QString, int>> m_groupRevisions; // id -> (what it read, revision)
    QWidget* m_history = nullptr;
    QVBoxLayout* m_historyLayout = nullptr;
    // The history grid while meetings are listed; it is updated in place, its cards kept by key.
    QPointer<MasonryGrid> m_historyGrid;
    GroupBuilderPanel* m_builder = nullptr;
    MeetingDetailView* m_detail = nullptr;
};

} // namespace ks::inline groups
