#include "chat/chat_agents_panel.h"
#include "chat/chat_input_field.h"
#include "chat/chat_surface_panel.h"
#include "chat/chat_widget.h"
#include "chat/inline_agent_picker.h"
#include "chat_history/chat_history_surface.h"
#include "chat_history_state/chat_history_cubit.h"
#include "chat_state/chat_cubit_test_access.h"
#include "chat_state/focus_nav.h"
#include "groups_state/board_meeting_cubit.h"
#include "project_state/project_cubit.h"
#include "project_state/vision_chat_callback_server.h"
#include "routes/chat_stream_routes.h"
#include "routes/group_store.h"
#include "routes/workspace_store.h"
#include "shared/clock.h"
#include "shared/debug_log.h"
#include "support/chat_fixture.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "transcript/chat_lists.h"
#include "transcript/message_row.h"
#include "ui/icon_button.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

// The side panel over the fixture's chat holders, in a shown window.
struct PanelHost {
    // The fixture hands out the common dependencies, and the history and meeting holders are
    // filled in before the panel is constructed from them. The collapse callback captures this, so
    // a PanelHost has to stay where it was built.
    PanelHost() {
        history = new ChatHistoryCubit(f.home, f.env.backend(), &ChatFixture::fixedToken);
        window.resize(900, 700);
        ChatPanelDeps deps = f.panelDeps();
        deps.chatHistory = history;
        deps.meetings = &meetings;
        panel = new ChatAgentsPanel(
            deps, [this] { ++collapses; }, &window);
        panel->resize(window.size());
        window.show();
    }
    // The panel is a child of window, which would otherwise delete it only after this body had
    // run. Deleting it here takes it down while history, meetings and the fixture still exist, and
    // a deleted child leaves its parent's list, so window does not delete it again.
    ~PanelHost() {
        delete panel;
        delete history;
    }

    // `count` sessions; session i ended at minute i, so the last one is the newest.
    QStringList seed(int count) {
        // The ids come back in seeding order, oldest first, which is the reverse of the order the
        // history list shows. Call this before openHistory so that the first fetch finds the
        // sessions.
        QStringList ids;
        auto& store = WorkspaceStore::of(f.standin);
        for (int i = 0; i < count; ++i) {
            StandinSession& s = store.addSession(QStringLiteral("chat-agent"));
            s.title = QStringLiteral("chat %1").arg(i);
            // Epoch milliseconds: session 2 gets 1'700'000'120'000, which is 22:15:20 UTC on 14
            // November 2023.
            s.startMs = 1'700'000'000'000 + i * 60'000;
            s.endMs = s.startMs;
            ids << s.id;
        }
        return ids;
    }

    // Sends a real click, so it should be called while another tab is selected: a click on the
    // icon of the selected tab asks for a collapse, as the rail test shows with the chat tab. The
    // surface is there on return, but its rows arrive later with the fetch.
    ChatHistorySurface* openHistory() {
        QTest::mouseClick(panel->railIcon(ChatAgentsPanel::HistoryTab), Qt::LeftButton);
        return surface();
    }
    // The History tab's list, as the shell registered it.
    ChatHistorySurface* surface() const { return qobject_cast<ChatHistorySurface*>(panel->historySurface()); }
    // Gives an empty list while the tab or its content does not exist yet, so it can be polled
    // inside QTRY_COMPARE. The tests call it again after a change instead of keeping old row
    // pointers, since a refresh may replace the widgets.
    QList<QWidget*> rows() const {
        QList<QWidget*> out;
        if (!panel->historySurface())
            return out;
        auto* content = panel->historySurface()->findChild<QWidget*>(QStringLiteral("historyContent"));
        if (!content)
            return out;
        // findChildren follows the order of the object tree, and the tests take that for the order
        // of the rows on screen.
        for (QWidget* w : content->findChildren<QWidget*>(QStringLiteral("historyRow")))
            out << w;
        return out;
    }
    // Reads each title from the label's tooltip, not from its text. Every row must contain a
    // historyRowTitle label, as the result of the lookup is used directly.
    QStringList rowTitles() const {
        QStringList out;
        for (QWidget* row : rows())
            out << row->findChild<QLabel*>(QStringLiteral("historyRowTitle"))->toolTip();
        return out;
    }
    // Needs the History tab to have been opened, because the surface is used without a check. A
    // missing content widget or name gives null, which is how the tests assert that a view such as
    // historyError is absent. Looking the widget up on every call finds the present one after a
    // rebuild.
    template <typename T> T* inHistory(const QString& name) const {
        auto* content = panel->historySurface()->findChild<QWidget*>(QStringLiteral("historyContent"));
        return content ? content->findChild<T*>(name) : nullptr;
    }
    // Counts the list requests that reached the server, which lets a test tell a reloaded list
    // from one that was merely shown again.
    int sessionFetches() const { return f.standin.requestsTo("GET", "/api/v1/chat/session").size(); }

    // Declared first, so it is built before the members that use it and destroyed after them.
    ChatFixture f;
    // Built without a backend, so the tests move it by emitting states or by calling selectGroup
    // and reset.
    BoardMeetingCubit meetings;
    // Owned here through a raw pointer, like panel; the destructor deletes both in the order they
    // need.
    ChatHistoryCubit* history;
    QWidget window;
    ChatAgentsPanel* panel;
    int collapses = 0;
};

// Builds one catalogue entry in the JSON form kept in the server's userAgents. An empty display is
// allowed and makes the interface fall back to the agent's name: data-analyst is listed as it
// stands and becomes "Data Analyst" in the header.
Json userAgent(const char* name, const char* display, const char* description) {
    Json a = Json::object();
    a["agentName"] = name;
    a["displayName"] = display;
    a["description"] = description;
    a["serviceOwner"] = "user";
    a["agentType"] = "LLM";
    a["editable"] = true;
    return a;
}

// Takes the names from the accessible text in list order. It counts hidden items too, so the
// filter checks pass only if rows that do not match leave the list altogether.
QStringList listedAgents(InlineAgentPicker* picker) {
    QStringList out;
    for (int i = 0; i < picker->list()->count(); ++i)
        out << picker->list()->item(i)->data(Qt::AccessibleTextRole).toString();
    return out;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// fills a table first, and the slot of the same name without the ending then runs once per row.
class TstChatSidePanel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void streamedTokensRedoOnlyTheReplyRow();
    void composerAndHeaderFollowOnlyWhatTheyShow();
    void railSwitchesTabsAndCollapsesOnTheSelectedOne();
    void historyListsNewestFirstAndReopensASession();
    void deletesOneAndSelectedSessions();
    void failedFetchShowsRetry();
    void noSessionsShowsTheEmptyView();
    void focusRequestsLandOnThePanel();
    void pickerFiltersAndSelectsAnAgent();
    void meetingStatesTakeThePlaceOfTheChat_data();
    void meetingStatesTakeThePlaceOfTheChat();
    void pickerRequestedDuringAMeetingShowsWhenItEnds();
    void meetingShowsWithItsProject_data();
    void meetingShowsWithItsProject();
    void composerAndHeaderAddressTheSameAgent_data();
    void composerAndHeaderAddressTheSameAgent();
    void newChatDuringAReplyStaysEmpty();
};

void TstChatSidePanel::railSwitchesTabsAndCollapsesOnTheSelectedOne() {
    PanelHost h;
    QCOMPARE(h.panel->selectedTab(), int(ChatAgentsPanel::ChatTab));
    // The history surface is created on the first visit to its tab, so a panel that only shows the
    // chat has none and sends no list request.
    QVERIFY(!h.panel->historySurface());
    QTest::mouseClick(h.panel->railIcon(ChatAgentsPanel::ChatTab), Qt::LeftButton);
    QCOMPARE(h.collapses, 1);

    h.openHistory();
    QCOMPARE(h.collapses, 1);
    QCOMPARE(h.panel->selectedTab(), int(ChatAgentsPanel::HistoryTab));
    QVERIFY(h.panel->historySurface() && h.panel->historySurface()->isVisible());
    // The fetch starts with the click but reaches the server through the event loop, hence the
    // wait.
    QTRY_COMPARE(h.sessionFetches(), 1);

    // Back to the chat and to History again: the list is kept and its first page reloaded.
    ChatHistorySurface* first = h.surface();
    QTest::mouseClick(h.panel->railIcon(ChatAgentsPanel::ChatTab), Qt::LeftButton);
    // Leaving History by the chat icon is a plain switch. The collapse count is checked again
    // further down and must still be 1.
    QVERIFY(h.panel->chatSurface()->isVisible());
    h.openHistory();
    QCOMPARE(h.surface(), first);
    QTRY_COMPARE(h.sessionFetches(), 2);
    // The numbers are the values of the two tabs opened so far; as a set, they say nothing about
    // the order of the visits.
    QCOMPARE(h.panel->visitedTabs(), (QSet<int>{0, 1}));
    QCOMPARE(h.collapses, 1);

    // A request to open the planner chat brings the chat forward with that agent.
    VisionChatCallbackServer::instance().notify();
    // Only the tab change is waited for. The agent and the header title are then checked at once,
    // so they have to be in place by the time the chat tab is selected.
    QTRY_COMPARE(h.panel->selectedTab(), int(ChatAgentsPanel::ChatTab));
    QCOMPARE(h.f.repo()->selectedAgentName, std::optional<QString>(QStringLiteral("project-planner")));
    QCOMPARE(h.panel->chatSurface()->headerTitle()->toolTip(), QStringLiteral("Project Planner"));
}

void TstChatSidePanel::historyListsNewestFirstAndReopensASession() {
    PanelHost h;
    const QStringList ids = h.seed(3);
    // The session is changed in the server's store before History opens, so the only fetch already
    // carries the missing title and end time. As ids[0] it also has the earliest start, which
    // agrees with its place at the bottom.
    StandinSession* untitled = WorkspaceStore::of(h.f.standin).findSession(ids[0]);
    untitled->title = QString();
    untitled->endMs.reset();
    h.openHistory();
    QTRY_COMPARE(h.rows().size(), 3);
    // An empty title is shown as "New Chat".
    QCOMPARE(h.rowTitles(), (QStringList{"chat 2", "chat 1", "New Chat"}));
    const QList<QWidget*> rows = h.rows();
    // The newest row is session 2, at 22:13:20 plus two minutes, so 22:15. The expected text is in
    // UTC, so the test relies on times being shown in that zone.
    QCOMPARE(rows[0]->findChild<QLabel*>(QStringLiteral("historyRowTime"))->text(),
             QStringLiteral("Nov 14, 22:15"));
    // A session without an end time gets no time label at all, not an empty one.
    QVERIFY(!rows[2]->findChild<QLabel*>(QStringLiteral("historyRowTime")));

    // A click reopens the session in the chat and brings the chat tab forward.
    QTest::mouseClick(rows[1], Qt::LeftButton);
    QCOMPARE(h.panel->selectedTab(), int(ChatAgentsPanel::ChatTab));
    // Of three rows listed newest first, the middle one is session 1, so rows[1] and ids[1] name
    // the same chat.
    QTRY_COMPARE(h.f.repo()->sessionId, std::optional<QString>(ids[1]));
    QTRY_COMPARE(h.f.standin.requestsTo("GET", "/api/v1/chat/session/{id}/messages").size(), 1);
}

void TstChatSidePanel::deletesOneAndSelectedSessions() {
    PanelHost h;
    const QStringList ids = h.seed(5);
    ChatHistorySurface* surface = h.openHistory();
    // The rows stand as chat 4, 3, 2, 1, 0, so index 0 is the newest. Later indices refer to the
    // list as it is after each deletion.
    QTRY_COMPARE(h.rows().size(), 5);

    // The row's delete icon removes it at once.
    QTest::mouseClick(h.rows()[0]->findChild<QToolButton*>(QStringLiteral("historyRowDelete")),
                      Qt::LeftButton);
    QTRY_COMPARE(h.rows().size(), 4);
    QCOMPARE(h.rowTitles(), (QStringList{"chat 3", "chat 2", "chat 1", "chat 0"}));
    // The session has to be gone from the server as well, not just from the list on screen.
    QCOMPARE(WorkspaceStore::of(h.f.standin).sessions.size(), size_t(4));

    // Space on a row enters select mode with it; a click adds another.
    h.rows()[0]->setFocus();
    QTest::keyClick(h.rows()[0], Qt::Key_Space);
    QVERIFY(surface->selectMode());
    // In select mode a click on a row toggles it and does not open it, so the History tab stays
    // selected below. Now chat 3 and chat 1 are marked.
    QTest::mouseClick(h.rows()[2], Qt::LeftButton);
    QCOMPARE(h.panel->selectedTab(), int(ChatAgentsPanel::HistoryTab));
    QCOMPARE(h.inHistory<QLabel>(QStringLiteral("historySelectedCount"))->text(),
             QStringLiteral("2 selected"));
    // Two of the four rows are selected, and the box is checked only when all of them are.
    QVERIFY(!h.inHistory<QCheckBox>(QStringLiteral("historySelectAll"))->isChecked());

    // The bar's box selects every session, then clears them while the bar stays.
    QTest::mouseClick(h.inHistory<QCheckBox>(QStringLiteral("historySelectAll")), Qt::LeftButton);
    QVERIFY(h.inHistory<QCheckBox>(QStringLiteral("historySelectAll"))->isChecked());
    QCOMPARE(surface->selectedIds().size(), 4);
    QTest::mouseClick(h.inHistory<QCheckBox>(QStringLiteral("historySelectAll")), Qt::LeftButton);
    // Clearing through the box leaves select mode on with nothing selected, whereas deselecting
    // the last row by a click ends it, as the end of this test shows.
    QVERIFY(surface->selectMode());
    QVERIFY(surface->selectedIds().isEmpty());
    auto* del = h.inHistory<QPushButton>(QStringLiteral("historyDeleteSelected"));
    QCOMPARE(del->text(), QStringLiteral("Delete (0)"));
    // With zero selected the button still shows its count but cannot be pressed.
    QVERIFY(!del->isEnabled());

    // Three selected go in one request and select mode ends at once.
    for (int i : {0, 1, 3})
        QTest::mouseClick(h.rows()[i], Qt::LeftButton);
    // The rows clicked were 0, 1 and 3, that is chat 3, chat 2 and chat 0, which leaves chat 1 as
    // the sole survivor. The button is looked up again because the selection bar may have been
    // rebuilt since.
    del = h.inHistory<QPushButton>(QStringLiteral("historyDeleteSelected"));
    QCOMPARE(del->text(), QStringLiteral("Delete (3)"));
    QTest::mouseClick(del, Qt::LeftButton);
    // Checked without waiting: select mode ends with the click, before the server has answered,
    // while the rows are given time to go.
    QVERIFY(!surface->selectMode());
    QTRY_COMPARE(h.rows().size(), 1);
    QCOMPARE(h.rowTitles(), (QStringList{"chat 1"}));
    // The bulk route ends in "sessions". One request whose body lists three ids proves that the
    // rows were not deleted one by one.
    const auto bulk = h.f.standin.requestsTo("DELETE", "/api/v1/chat/sessions");
    QCOMPARE(bulk.size(), 1);
    QCOMPARE(json::textList(json::parseObject(bulk[0].body), "sessionIds").size(), 3);

    // Leaving select mode by the last deselection.
    QTest::keyClick(h.rows()[0], Qt::Key_Space);
    QVERIFY(surface->selectMode());
    QTest::mouseClick(h.rows()[0], Qt::LeftButton);
    QVERIFY(!surface->selectMode());
    QVERIFY(!h.inHistory<QWidget>(QStringLiteral("historySelectionBar")));
}

void TstChatSidePanel::failedFetchShowsRetry() {
    PanelHost h;
    h.seed(2);
    // The last argument limits the scripted failure to one request, so the retry gets the ordinary
    // answer with both seeded sessions. The script has to be in place before the tab opens, as
    // opening it sends the fetch.
    h.f.standin.script("GET", "/api/v1/chat/session", StandinReply::json(500, R"({"message":"down"})"), 1);
    h.openHistory();
    QTRY_VERIFY(h.inHistory<QWidget>(QStringLiteral("historyError")));
    // A failure must not pass for an empty history: the error view appears alone, without the
    // empty view and without rows.
    QVERIFY(!h.inHistory<QWidget>(QStringLiteral("historyEmpty")));
    QVERIFY(h.rows().isEmpty());

    QTest::mouseClick(h.inHistory<QPushButton>(QStringLiteral("historyRetry")), Qt::LeftButton);
    QTRY_COMPARE(h.rows().size(), 2);
    QVERIFY(!h.inHistory<QWidget>(QStringLiteral("historyError")));
}

void TstChatSidePanel::noSessionsShowsTheEmptyView() {
    PanelHost h;
    // For the session list a 404 counts as "no sessions" and leads to the empty view, while the
    // 500 in failedFetchShowsRetry leads to the error view with its retry button.
    h.f.standin.script("GET", "/api/v1/chat/session", StandinReply::json(404, R"({"message":"none"})"));
    h.openHistory();
    QTRY_VERIFY(h.inHistory<QWidget>(QStringLiteral("historyEmpty")));
    QVERIFY(!h.inHistory<QWidget>(QStringLiteral("historyProgress")));
    QVERIFY(!h.inHistory<QWidget>(QStringLiteral("historyError")));
}

void TstChatSidePanel::focusRequestsLandOnThePanel() {
    PanelHost h;
    h.seed(2);
    // QApplication::focusWidget() reports a widget only while its window is active, so without
    // this the focus checks below would have nothing to compare.
    h.window.activateWindow();
    // "history" is the floating composer's: while docked it changes nothing. The "chat" event
    // sent after it is handled after it, so once the composer has the focus both have landed.
    FocusNav::instance().go(QStringLiteral("history"));
    FocusNav::instance().go(QStringLiteral("chat"));
    QTRY_COMPARE(QApplication::focusWidget(), h.panel->chatSurface()->chatWindow()->composerField());
    QCOMPARE(h.panel->selectedTab(), int(ChatAgentsPanel::ChatTab));
    // No surface and no fetch prove that the "history" request was ignored, not that it was
    // carried out and then undone by "chat".
    QVERIFY(!h.panel->historySurface());
    QCOMPARE(h.sessionFetches(), 0);

    h.openHistory();
    QTRY_COMPARE(h.rows().size(), 2);
    h.surface()->focusList();
    // Focusing the list puts the keyboard focus on its first row, the newest session, so the next
    // key goes there.
    QTRY_COMPARE(QApplication::focusWidget(), h.rows()[0]);
    // Enter opens the focused session.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(h.panel->selectedTab(), int(ChatAgentsPanel::ChatTab));

    // A picker request made while History is shown lands once the chat tab is back.
    h.openHistory();
    FocusNav::instance().requestAgentPicker();
    QTRY_VERIFY(h.panel->chatSurface()->pickerShown());
    QCOMPARE(h.panel->selectedTab(), int(ChatAgentsPanel::ChatTab));
    // The two values differ in kind: the request is used up once the picker has opened and goes
    // back to nullopt, while the open flag lasts as long as the picker is shown.
    QVERIFY(FocusNav::instance().agentPickerOpen.value());
    QCOMPARE(FocusNav::instance().agentPickerRequest.value(), std::nullopt);
    QTRY_COMPARE(QApplication::focusWidget(), h.panel->chatSurface()->picker()->searchField());
    // The picker is open, so the toggle closes it and clears the shared flag, which leaves
    // FocusNav in a closed state for the tests that follow.
    FocusNav::instance().toggleAgentPicker();
    QTRY_VERIFY(!h.panel->chatSurface()->pickerShown());
    QVERIFY(!FocusNav::instance().agentPickerOpen.value());
}

void TstChatSidePanel::pickerFiltersAndSelectsAnAgent() {
    // The window's own theme: its style sheet gives the rows their fonts.
    AppliedTheme::instance().apply(AppTheme::light(900));
    PanelHost h;
    auto& store = WorkspaceStore::of(h.f.standin);
    // The second agent has no display name, and its description contains "notes"; the filter and
    // the header title below depend on both.
    store.userAgents.push_back(userAgent("note-agent", "Note Agent", "Keeps your workspace tidy"));
    store.userAgents.push_back(userAgent("data-analyst", "", "Charts numbers from your notes"));
    ChatSurfacePanel* surface = h.panel->chatSurface();
    QCOMPARE(surface->headerTitle()->toolTip(), QStringLiteral("Kestrova AI Assistant"));

    QTest::mouseClick(surface->findChild<QToolButton*>(QStringLiteral("switchAgentButton")), Qt::LeftButton);
    InlineAgentPicker* picker = surface->picker();
    QVERIFY(picker);
    // While the catalogue reloads nothing is listed yet.
    QVERIFY(picker->findChild<QLabel*>(QStringLiteral("agentsEmpty"))->isVisibleTo(picker));
    // The list is filled from the loaded state, so the holder is waited for first and its rows
    // after that.
    QTRY_VERIFY(std::holds_alternative<AgentsLoaded>(h.f.agents->state()));
    // The two agents added above and four that the server has on its own.
    QTRY_COMPARE(listedAgents(picker).size(), 6);
    // Each row shows its name above its description, both whole in height.
    QListWidget* rows = picker->list();
    for (int i = 0; i < rows->count(); ++i) {
        QWidget* row = rows->itemWidget(rows->item(i));
        auto* name = row->findChild<QLabel*>(QStringLiteral("agentLabel"));
        auto* description = row->findChild<QLabel*>(QStringLiteral("agentDescription"));
        QTRY_VERIFY(row->isVisible());
        // The item reserves the height and the row widget is laid over it, so an item lower than
        // the widget's size hint would cut the row off.
        QVERIFY(rows->visualItemRect(rows->item(i)).height() >= row->sizeHint().height());
        QVERIFY(name->height() >= name->sizeHint().height());
        // A description is optional; such a row is checked for its name only.
        if (!description)
            continue;
        // QRect::bottom() is the last pixel row inside the rectangle, so a strict "less than"
        // means that the two labels do not share even one row.
        QVERIFY2(name->geometry().bottom() < description->geometry().top(), qPrintable(name->toolTip()));
        QVERIFY(description->height() >= description->sizeHint().height());
        QVERIFY(description->geometry().bottom() <= row->rect().bottom());
    }

    QTest::keyClicks(picker->searchField(), QStringLiteral("NOTE"));
    // The filter ignores case and looks at descriptions too: "NOTE" finds Note Agent by its name
    // and data-analyst by the "notes" in its description.
    QCOMPARE(listedAgents(picker), (QStringList{"Note Agent", "data-analyst"}));
    // The keys are appended, so the field now holds "NOTEzzz", which matches nothing. It is
    // cleared before the next word for the same reason.
    QTest::keyClicks(picker->searchField(), QStringLiteral("zzz"));
    QVERIFY(picker->findChild<QLabel*>(QStringLiteral("agentsEmpty"))->isVisibleTo(picker));
    picker->searchField()->clear();
    QTest::keyClicks(picker->searchField(), QStringLiteral("analyst"));

    // Down then Enter from the search field picks from the list.
    QTest::keyClick(picker->searchField(), Qt::Key_Down);
    // keyClick sends the key to the widget it is given, whatever has the focus. The Return is
    // therefore sent to the list, where the Down before it has to have made a row current.
    QTest::keyClick(picker->list(), Qt::Key_Return);
    QTRY_VERIFY(!surface->pickerShown());
    QCOMPARE(h.f.repo()->selectedAgentName, std::optional<QString>(QStringLiteral("data-analyst")));
    // std::get throws unless the catalogue is loaded. The selection is kept in two places, the
    // chat's repo and the catalogue state, and a pick has to update both.
    QCOMPARE(std::get<AgentsLoaded>(h.f.agents->state()).selected->agentName, QStringLiteral("data-analyst"));
    // With an empty display name the title is derived from the agent's name, so data-analyst turns
    // into "Data Analyst".
    QCOMPARE(surface->headerTitle()->toolTip(), QStringLiteral("Data Analyst"));
    QVERIFY(!FocusNav::instance().agentPickerOpen.value());

    // Back to the default agent.
    auto* back = surface->findChild<QToolButton*>(QStringLiteral("agentHeaderBack"));
    // The back button is offered only while another agent than the default is addressed, and it
    // hides again once it has been used.
    QVERIFY(back->isVisible());
    QTest::mouseClick(back, Qt::LeftButton);
    QCOMPARE(h.f.repo()->selectedAgentName, std::optional<QString>(QStringLiteral("chat-agent")));
    QCOMPARE(surface->headerTitle()->toolTip(), QStringLiteral("Kestrova AI Assistant"));
    QVERIFY(!back->isVisible());

    // A click on a row picks too; the check mark follows the chat's agent.
    QTest::mouseClick(surface->findChild<QToolButton*>(QStringLiteral("switchAgentButton")), Qt::LeftButton);
    // The picker is fetched anew after it has been closed and reopened. Six rows also show that
    // the earlier search text did not carry over.
    picker = surface->picker();
    QTRY_COMPARE(listedAgents(picker).size(), 6);
    QListWidget* list = picker->list();
    QWidget* current = list->itemWidget(list->item(0));
    QCOMPARE(current->property("agentName").toString(), QStringLiteral("chat-agent"));
    QVERIFY(current->findChild<QLabel*>(QStringLiteral("agentCurrentCheck")));
    QListWidgetItem* code = list->item(1);
    // An item view takes its mouse events on the viewport, and visualItemRect is in the viewport's
    // coordinates, so its centre can be used as it is.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(code).center());
    QTRY_VERIFY(!surface->pickerShown());
    QCOMPARE(h.f.repo()->selectedAgentName, std::optional<QString>(QStringLiteral("code-agent")));
    QCOMPARE(surface->headerTitle()->toolTip(), QStringLiteral("Kestrova Code Assistant"));
}

// A reply streaming after a long transcript: each token extends the reply row in place.
// The other rows keep their widgets and the transcript is never listed again from the whole
// chat; the composer and the header do not rebuild at all.
void TstChatSidePanel::streamedTokensRedoOnlyTheReplyRow() {
    PanelHost h;
    // Even numbers are the user's messages and odd ones the agent's, which gives a transcript of
    // 100 exchanges. They are written straight into the repo, so reloadState has to publish them
    // afterwards.
    for (int i = 0; i < 200; ++i) {
        Message m;
        m.id = QString::number(i);
        m.senderId = i % 2 ? QStringLiteral("agent") : QStringLiteral("u1");
        m.messageType = i % 2 ? QStringLiteral("agent") : QStringLiteral("user");
        m.content = QStringLiteral("message %1").arg(i);
        h.f.repo()->messages.insert(m.id, m);
    }
    h.f.chat->reloadState();
    ChatSurfacePanel* surface = h.panel->chatSurface();
    ChatLists* lists = surface->chatWindow()->transcript();
    ChatCubitTestAccess::beginReply(*h.f.chat, QStringLiteral("Go on"));
    QTRY_VERIFY(lists->isVisible());
    // The transcript gathers changes and applies them later; flush applies them now, so that the
    // rows and counters read next are up to date.
    lists->flush();
    // The reply was started after the 200 messages were inserted, so it has the last key.
    const QString replyKey = h.f.repo()->messages.keys().back();
    QTRY_VERIFY(lists->rowWidget(replyKey));
    // Holds the row widget of each message other than the reply, as far as it has one; rowWidget
    // may give null for a key. The pointers are compared after the streaming to show that the same
    // widgets are still in use.
    QMap<QString, MessageRow*> before;
    for (const QString& key : lists->rowKeys()) {
        if (MessageRow* row = lists->rowWidget(key); row && key != replyKey)
            before.insert(key, row);
    }
    // Without a row in the map the comparison loop further down would pass without checking
    // anything.
    QVERIFY(!before.isEmpty());
    // The counters already include the work of setting up, so only their growth from here on is
    // judged.
    const int composer = surface->chatWindow()->composer()->refreshCount();
    const int header = surface->headerRebuilds();
    const int rebuilds = lists->fullRebuilds();

    QString expected;
    for (int t = 0; t < 60; ++t) {
        const QString chunk = QStringLiteral(" word%1").arg(t);
        expected += chunk;
        ChatCubitTestAccess::streamText(*h.f.chat, chunk);
        // Flushes after t = 6, 13 and so on up to 55, eight times in all, so each flush has seven
        // chunks to apply at once. The last four, 56 to 59, wait for the flush after the thinking
        // text.
        if (t % 7 == 6)
            lists->flush();
    }
    ChatCubitTestAccess::streamThinking(*h.f.chat, QStringLiteral("pondering"));
    lists->flush();

    QCOMPARE(h.f.repo()->messages.find(replyKey)->content, expected);
    QCOMPARE(h.f.repo()->thinkingText, std::optional<QString>("pondering"));
    QCOMPARE(lists->fullRebuilds(), rebuilds);
    QCOMPARE(surface->chatWindow()->composer()->refreshCount(), composer);
    QCOMPARE(surface->headerRebuilds(), header);
    for (auto it = before.begin(); it != before.end(); ++it)
        QCOMPARE(lists->rowWidget(it.key()), it.value());
    QVERIFY(lists->rowWidget(replyKey));
    // While the reply runs its row is of the Streaming kind; ending it turns the row under the
    // same key into Finished.
    QCOMPARE(lists->rowWidget(replyKey)->kind(), TranscriptRow::Kind::Streaming);

    // The end of the reply is a change of the flags: the composer offers Send again once.
    ChatCubitTestAccess::endReply(*h.f.chat);
    lists->flush();
    QCOMPARE(surface->chatWindow()->composer()->refreshCount(), composer + 1);
    QCOMPARE(surface->headerRebuilds(), header);
    QCOMPARE(lists->rowWidget(replyKey)->kind(), TranscriptRow::Kind::Finished);
}

// A real send through the stand-in: however many tokens the reply has, the composer
// rebuilds only for the flags (sending, stream id, its end), the header for the agent.
void TstChatSidePanel::composerAndHeaderFollowOnlyWhatTheyShow() {
    PanelHost h;
    QStringList lines;
    for (int t = 0; t < 40; ++t)
        lines << QStringLiteral("tok%1 ").arg(t);
    // Has to be set before the send, since the server uses these lines for the next reply.
    h.f.standin.store<ChatStreamStore>().nextReplyLines = lines;
    ChatSurfacePanel* surface = h.panel->chatSurface();
    const int composer = surface->chatWindow()->composer()->refreshCount();
    const int header = surface->headerRebuilds();
    await(h.f.chat->sendMessageToCloud(QStringLiteral("count")));
    // The awaited send and the end of the reply are separate events, so the flag is waited for
    // before the rebuilds are counted.
    QTRY_VERIFY(!h.f.repo()->isSending);
    // The text is announced once per chunk the connection brings, so the count of announcements
    // depends on how the tokens fell into chunks.
    QVERIFY(h.f.emissions.size() > 2);
    const int composerRebuilds = surface->chatWindow()->composer()->refreshCount() - composer;
    // The upper limit of 6 lies far below the 40 tokens, so a rebuild per token would fail. The
    // lower limit proves that the counter moves at all. The message prints the count that was
    // found.
    QVERIFY2(composerRebuilds > 0 && composerRebuilds <= 6, qPrintable(QString::number(composerRebuilds)));
    // The header follows the agents list, which reloads once when the reply has ended.
    QVERIFY2(surface->headerRebuilds() - header <= 2,
             qPrintable(QString::number(surface->headerRebuilds() - header)));
}

namespace {
// Turns a name from the data table into a state around one fixed meeting. The error state carries
// only a message, and a name that is not known gives Idle. "pending" is not handled here, as the
// test reaches that stage through selectGroup.
BoardMeetingState meetingState(const QString& name) {
    BoardMeeting meeting;
    meeting.meetingId = QStringLiteral("m-1");
    meeting.groupName = QStringLiteral("Launch board");
    meeting.topic = QStringLiteral("Pricing");
    if (name == QLatin1String("starting"))
        return BoardMeetingStarting{meeting};
    if (name == QLatin1String("running"))
        return BoardMeetingRunning{meeting};
    if (name == QLatin1String("paused"))
        return BoardMeetingPaused{meeting};
    if (name == QLatin1String("stopped"))
        return BoardMeetingStopped{meeting};
    if (name == QLatin1String("complete"))
        return BoardMeetingComplete{meeting};
    if (name == QLatin1String("error"))
        return BoardMeetingError{QStringLiteral("Meeting failed: group not found")};
    return BoardMeetingIdle{};
}

// A group as it is picked before a meeting exists, for the "pending" row alone.
AgentGroup launchBoard() {
    AgentGroup group;
    group.groupId = QStringLiteral("g-1");
    group.name = QStringLiteral("Launch board");
    group.memberAgentNames = {QStringLiteral("code-agent"), QStringLiteral("software-expert")};
    return group;
}
} // namespace

// Only the first two stages, picking a group and starting, bring the chat tab forward; later
// states must not pull the user away from another tab. The way back is the top button until the
// meeting is over and the bottom one after it has stopped, completed or failed.
void TstChatSidePanel::meetingStatesTakeThePlaceOfTheChat_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("bringsChatForward");
    QTest::addColumn<QString>("view");
    QTest::addColumn<QString>("backButton");
    QTest::newRow("group pending") << "pending" << true << "groupPendingView"
                                   << "groupPendingBack";
    QTest::newRow("starting") << "starting" << true << "groupChatWidget"
                              << "groupChatBackTop";
    QTest::newRow("running") << "running" << false << "groupChatWidget"
                             << "groupChatBackTop";
    QTest::newRow("paused") << "paused" << false << "groupChatWidget"
                            << "groupChatBackTop";
    QTest::newRow("stopped") << "stopped" << false << "groupChatWidget"
                             << "groupChatBackBottom";
    QTest::newRow("complete") << "complete" << false << "groupChatWidget"
                              << "groupChatBackBottom";
    QTest::newRow("error") << "error" << false << "groupChatWidget"
                           << "groupChatBackBottom";
}

void TstChatSidePanel::meetingStatesTakeThePlaceOfTheChat() {
    QFETCH(QString, state);
    QFETCH(bool, bringsChatForward);
    QFETCH(QString, view);
    QFETCH(QString, backButton);
    PanelHost h;
    ChatSurfacePanel* surface = h.panel->chatSurface();
    // Starts on History, so a state that brings the chat forward is told apart from one that
    // leaves the tab alone.
    h.openHistory();
    QCOMPARE(h.panel->selectedTab(), int(ChatAgentsPanel::HistoryTab));

    if (state == QLatin1String("pending"))
        h.meetings.selectGroup(launchBoard(), QStringLiteral("p-1"));
    else
        h.meetings.emitState(meetingState(state));
    // Checked without waiting, so the panel has to react while the state is being emitted.
    QCOMPARE(h.panel->selectedTab(),
             int(bringsChatForward ? ChatAgentsPanel::ChatTab : ChatAgentsPanel::HistoryTab));
    QVERIFY(h.panel->visitedTabs().contains(ChatAgentsPanel::ChatTab));
    QVERIFY(surface->meetingView());
    QCOMPARE(surface->meetingView()->objectName(), view);
    // What the user sees: a state that brings the chat forward shows the meeting in place of
    // the history list; one that does not leaves the history on screen.
    QCOMPARE(surface->meetingView()->isVisible(), bringsChatForward);
    QCOMPARE(h.panel->historySurface()->isVisible(), !bringsChatForward);
    // isVisibleTo asks whether the chat would show if the surface did. That makes the check hold
    // for the rows where the whole chat tab is hidden behind History.
    QVERIFY(!surface->chatWindow()->isVisibleTo(surface));

    // The meeting's way back resets the holder and brings the chat back.
    QTest::mouseClick(h.panel->railIcon(ChatAgentsPanel::ChatTab), Qt::LeftButton);
    auto* back = surface->meetingView()->findChild<QAbstractButton*>(backButton);
    QVERIFY(back);
    // The click on the chat icon brings the meeting on screen if History was still shown; the
    // button can be pressed only after that.
    QTRY_VERIFY(back->isVisible());
    QTest::mouseClick(back, Qt::LeftButton);
    QVERIFY(std::holds_alternative<BoardMeetingIdle>(h.meetings.state()));
    // In the "pending" row selectGroup had stored p-1, so the reset has to drop the project
    // together with the state.
    QCOMPARE(h.meetings.projectId(), std::nullopt);
    QVERIFY(!surface->meetingView());
    QTRY_VERIFY(surface->chatWindow()->isVisible());
}

void TstChatSidePanel::pickerRequestedDuringAMeetingShowsWhenItEnds() {
    PanelHost h;
    ChatSurfacePanel* surface = h.panel->chatSurface();
    h.meetings.emitState(meetingState(QStringLiteral("running")));
    auto* title = surface->meetingView()->findChild<QLabel*>(QStringLiteral("groupChatTitle"));
    // The topic names the meeting; the group only when there is none.
    QCOMPARE(title->text(), QStringLiteral("Pricing"));
    // The meeting's next state (a poll) keeps the view and the place its transcript is read at.
    QWidget* view = surface->meetingView();
    h.meetings.emitState(meetingState(QStringLiteral("paused")));
    QCOMPARE(surface->meetingView(), view);

    FocusNav::instance().requestAgentPicker();
    // pickerShown tells that the picker is open, not that it can be seen: the meeting view goes on
    // covering it, so it becomes visible only after the reset.
    QTRY_VERIFY(surface->pickerShown());
    QVERIFY(FocusNav::instance().agentPickerOpen.value());
    QVERIFY(surface->meetingView()->isVisible());
    QVERIFY(!surface->picker()->isVisible());

    h.meetings.reset();
    QVERIFY(!surface->meetingView());
    QTRY_VERIFY(surface->picker()->isVisible());
    // Closes the picker so that the shared open flag does not reach the next test.
    surface->_closePicker();
    QVERIFY(!FocusNav::instance().agentPickerOpen.value());
}

void TstChatSidePanel::meetingShowsWithItsProject_data() {
    QTest::addColumn<QString>("stage");
    QTest::newRow("group picked") << "pending";
    QTest::newRow("under way") << "running";
    QTest::newRow("ended") << "complete";
}

// The meeting of project A is A's: with project B shown the chat panel shows B's chat, while the
// holder goes on following A's meeting; back on A its view shows again, the same one.
void TstChatSidePanel::meetingShowsWithItsProject() {
    QFETCH(QString, stage);
    ChatFixture f;
    f.env.backend().setToken(QStringLiteral("t"));
    // The virtual clock is installed before the meeting holder is built, so polling moves only
    // when the test advances it. Ownership goes to Clock, and the raw pointer stays valid until
    // the guard sets the instance to null. The guard also runs when a failed check returns early.
    auto clock = std::make_unique<VirtualClock>();
    VirtualClock* time = clock.get();
    Clock::setInstance(std::move(clock));
    const auto systemClock = qScopeGuard([] { Clock::setInstance(nullptr); });
    const Json group{{"groupId", "g1"},       {"name", "Launch board"}, {"memberAgentNames", {"a", "b"}},
                     {"discussionRounds", 1}, {"autoTrigger", false},   {"projectId", "p-a"}};
    // The same JSON goes into the server's store and, parsed, into selectGroup, so both sides know
    // the group as g1 in project p-a.
    GroupStore::of(f.standin).groups.push_back(group);
    BoardMeetingCubit meetings(f.env.backend(), nullptr);
    ProjectCubit projects(f.env.backend());
    // Puts a loaded project straight into the holder, without a fetch; the id doubles as the name.
    const auto open = [&projects](const QString& id) {
        ProjectDetailLoaded detail;
        detail.project.projectId = id;
        detail.project.name = id;
        projects.emitState(detail);
    };
    ChatPanelDeps deps = f.panelDeps();
    deps.meetings = &meetings;
    deps.projects = &projects;
    QWidget window;
    // Owned by window, which is declared after both holders and so takes the surface down before
    // they are destroyed.
    auto* surface = new ChatSurfacePanel(deps, false, false, &window);
    surface->resize(420, 700);
    window.resize(420, 700);
    window.show();
    // The project is open before its group is picked, so the meeting belongs to the project on
    // screen from the start.
    open(QStringLiteral("p-a"));

    meetings.selectGroup(AgentGroup::fromJson(group), QStringLiteral("p-a"));
    if (stage != QLatin1String("pending")) {
        await(meetings.startFromPending(QStringLiteral("Pricing"), std::nullopt));
        const auto reached = [&] {
            return stage == QLatin1String("running")
                       ? std::holds_alternative<BoardMeetingRunning>(meetings.state())
                       : std::holds_alternative<BoardMeetingComplete>(meetings.state());
        };
        // Each turn advances the clock by one poll interval and waits for the state change it
        // causes. The spy is made before the advance so that it cannot miss the signal. Ten turns
        // at most keep a meeting that never gets there from looping without end, and the check
        // after the loop then fails.
        for (int tick = 0; tick < 10 && !reached(); ++tick) {
            QSignalSpy polled(&meetings, &CubitBase::stateChanged);
            time->advance(BoardMeetingCubit::kPollMs);
            QTRY_VERIFY(!polled.isEmpty());
        }
        QVERIFY(reached());
    }
    // QPointer becomes null when its widget is deleted, so the later checks notice if the view was
    // thrown away and built again instead of being hidden.
    QPointer<QWidget> view = surface->meetingView();
    QVERIFY(view);
    QTRY_VERIFY(view->isVisible());
    QVERIFY(!surface->chatWindow()->isVisibleTo(surface));

    // Another project opens: its chat shows, from the moment it is being opened.
    projects.emitState(ProjectDetailLoading{QStringLiteral("p-b")});
    // ProjectDetailLoading alone is enough to switch; the chat does not wait for the project's
    // details to arrive.
    QTRY_VERIFY(surface->chatWindow()->isVisible());
    QVERIFY(!view->isVisible());
    open(QStringLiteral("p-b"));
    QVERIFY(surface->chatWindow()->isVisible());
    // The holder still follows A's meeting: its next state does not bring it forward.
    const std::optional<QString> meetingId = meetings.meetingId();
    // Only the running stage is polled once more here; the other two rows just check that the
    // meeting stays hidden and keeps its id.
    if (stage == QLatin1String("running")) {
        QSignalSpy polled(&meetings, &CubitBase::stateChanged);
        time->advance(BoardMeetingCubit::kPollMs);
        QTRY_VERIFY(!polled.isEmpty());
    }
    QVERIFY(surface->chatWindow()->isVisible());
    QVERIFY(!view->isVisible());
    QCOMPARE(meetings.meetingId(), meetingId);

    // Back on A: the same view, as it was left.
    open(QStringLiteral("p-a"));
    QTRY_VERIFY(view && view->isVisible());
    // The surface has to hand out the very widget it had before the switch, not an equal one.
    QCOMPARE(surface->meetingView(), view.data());
    QVERIFY(!surface->chatWindow()->isVisibleTo(surface));
}

// The table fixes the order of precedence: an agent set on the chat wins, even the default one; a
// missing or empty one falls back to the catalogue's selection; with neither, the default
// assistant is addressed. Hint and title must follow the same choice.
void TstChatSidePanel::composerAndHeaderAddressTheSameAgent_data() {
    // "-" stands for none; a catalogue of "unloaded" is still loading.
    QTest::addColumn<QString>("chatAgent");
    QTest::addColumn<QString>("catalogueSelection");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("pinnedBar");
    QTest::addColumn<QString>("title");
    const QString path = QStringLiteral("C:\\work\\shop\\");
    QTest::newRow("nothing anywhere") << "-"
                                      << "-"
                                      << "Type a message…" << path << "Kestrova AI Assistant";
    QTest::newRow("catalogue only") << "-"
                                    << "code-agent"
                                    << "Ask the Code Agent…" << path << "Kestrova Code Assistant";
    QTest::newRow("empty chat agent falls back") << ""
                                                 << "data-analyst"
                                                 << "Chat with Data Analyst…" << path << "Data Analyst";
    QTest::newRow("chat's agent wins") << "software-expert"
                                       << "code-agent"
                                       << "Ask Software Expert…" << path << "Software Expert";
    QTest::newRow("chat's default agent wins") << "chat-agent"
                                               << "code-agent"
                                               << "Type a message…" << path << "Kestrova AI Assistant";
    QTest::newRow("learning agent from the catalogue") << "-"
                                                       << "morvik"
                                                       << "Chat with Morvik…"
                                                       << "Learning source: shop"
                                                       << "Morvik";
    QTest::newRow("learning agent while the catalogue loads") << "morvik"
                                                              << "unloaded"
                                                              << "Chat with Morvik…"
                                                              << "Learning source: shop"
                                                              << "Morvik";
}

void TstChatSidePanel::composerAndHeaderAddressTheSameAgent() {
    QFETCH(QString, chatAgent);
    QFETCH(QString, catalogueSelection);
    QFETCH(QString, hint);
    QFETCH(QString, pinnedBar);
    QFETCH(QString, title);
    PanelHost h;
    h.f.chat->setPinnedHostPath(QStringLiteral("C:\\work\\shop\\"));
    // "-" becomes nullopt while "" stays an empty string, so the table can test a missing agent
    // and an empty one separately.
    h.f.chat->setSelectedAgent(chatAgent == QLatin1String("-") ? std::nullopt
                                                               : std::optional<QString>(chatAgent));
    if (catalogueSelection == QLatin1String("unloaded")) {
        h.f.agents->emitState(AgentsLoading{});
    } else {
        // All three agents are listed in every row, and the selection stays unset when the wanted
        // name is "-". They carry only an agentName, so the expected hints and titles cannot come
        // from a display name in the catalogue.
        AgentsLoaded loaded;
        for (const char* name : {"code-agent", "data-analyst", "morvik"}) {
            AgentInfo a;
            a.agentName = QString::fromLatin1(name);
            loaded.agents.push_back(a);
            if (a.agentName == catalogueSelection)
                loaded.selected = a;
        }
        h.f.agents->emitState(loaded);
    }
    ChatInputField* composer = h.panel->chatSurface()->chatWindow()->composer();
    // Nothing is waited for: composer and header have to be up to date as soon as the holders have
    // emitted.
    QCOMPARE(composer->field()->placeholderText(), hint);
    QCOMPARE(composer->findChild<QLabel*>(QStringLiteral("pinnedPathText"))->accessibleName(), pinnedBar);
    QCOMPARE(h.panel->chatSurface()->headerTitle()->toolTip(), title);
}

void TstChatSidePanel::newChatDuringAReplyStaysEmpty() {
    PanelHost h;
    // Makes the server hold the reply once it has started, so the new chat is certain to be asked
    // for in the middle of it.
    h.f.standin.store<ChatStreamStore>().holdAfterStart = true;
    ChatWidget* chat = h.panel->chatSurface()->chatWindow();
    chat->composerField()->setPlainText(QStringLiteral("long task"));
    QTest::keyClick(chat->composerField(), Qt::Key_Return);
    QTRY_COMPARE(h.f.repo()->activeStreamId, std::optional<QString>("stream-1"));
    // The user's message and the reply that has begun.
    QTRY_COMPARE(h.f.transcript().size(), 2);

    QTest::mouseClick(h.panel->chatSurface()->findChild<QToolButton*>(QStringLiteral("newChatButton")),
                      Qt::LeftButton);
    // Released only after the click on New Chat, so the end of the old reply arrives when its repo
    // has already been replaced. The log line awaited next is the sign that this late reload was
    // dropped; checking sooner could pass before the old reply had ended.
    releaseHeldStream(h.f.standin, QStringLiteral("stream-1"));
    // The reply ends in its own session; the new chat shows nothing of it and offers Send.
    QTRY_VERIFY(DebugLog::captured().contains(
        QStringLiteral("[ChatCubit] _reloadSessionMessages: repo replaced during fetch — aborting stale emit "
                       "for session session-1")));
    // f.repo() is asked again at this point and has to give the new chat's repo, which contains
    // neither the question nor the reply.
    QVERIFY(h.f.repo()->messages.isEmpty());
    QVERIFY(!h.f.repo()->isSending);
    // One button serves for sending and stopping, and its tooltip tells which of the two it
    // offers.
    auto* sendStop = chat->composer()->findChild<QToolButton*>(QStringLiteral("sendStopButton"));
    QVERIFY(sendStop);
    QCOMPARE(sendStop->toolTip(), QStringLiteral("Send"));
}

KS_TEST_MAIN(TstChatSidePanel)
} // namespace KS_TEST_UNIT

#include "tst_chat_side_panel.moc"
