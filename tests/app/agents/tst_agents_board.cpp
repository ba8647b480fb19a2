#include "agents/agent_card.h"
#include "agents/agent_editor.h"
#include "agents/agents_board.h"
#include "agents_state/agents_cubit.h"
#include "api/backend_session.h"
#include "routes/workspace_store.h"
#include "shared/observable.h"
#include "support/chat_fixture.h"
#include "support/shoot.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "ui/filter_chip.h"
#include "ui/filter_chip_row.h"
#include "ui/icon_button.h"
#include "ui/masonry_grid.h"
#include "ui/ws_tab_shell.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {
Json userAgent(const QString& name, const QString& type, bool editable, const QString& projectId,
               const QString& description = QStringLiteral("Helps with things")) {
    Json a = Json::object();
    a["agentName"] = json::toStd(name);
    a["displayName"] = json::toStd(name.toUpper());
    a["description"] = json::toStd(description);
    a["instruction"] = "You help.";
    a["contextScopes"] = Json::array({"NOTES"});
    a["toolNames"] = Json::array({"web_search", "gone_tool"});
    a["serviceOwner"] = "u1";
    a["agentType"] = json::toStd(type);
    a["editable"] = editable;
    a["builtin"] = false;
    // An empty id leaves the key out instead of storing an empty string, which gives an agent that
    // belongs to no project.
    if (!projectId.isEmpty())
        a["projectId"] = json::toStd(projectId);
    return a;
}

// The project is optional because std::nullopt (no project) and "__default__" are different cases
// for the sections.
AgentInfo info(const QString& name, const QString& type, bool editable, std::optional<QString> project,
               bool builtin = false) {
    AgentInfo a;
    a.agentName = name;
    a.agentType = type;
    a.editable = editable;
    a.projectId = project;
    a.builtin = builtin;
    return a;
}

// Keeps the order of the input, so comparing the result checks the order of a section as well as
// its content.
QStringList names(const std::vector<AgentInfo>& agents) {
    QStringList out;
    for (const AgentInfo& a : agents)
        out << a.agentName;
    return out;
}

// The board is declared last and therefore destroyed first, while the trigger and the fixture it
// was given still exist.
struct BoardFixture {
    ChatFixture f;
    Observable<int> trigger{0};
    std::unique_ptr<AgentsBoard> board;

    void open(const QString& projectId) {
        // The token is set before the board exists, so a load the board starts already has it.
        f.env.backend().setToken(QStringLiteral("tok"));
        board = std::make_unique<AgentsBoard>(f.agents, f.home, projectId, &trigger);
        board->resize(1000, 700);
        board->show();
        QTRY_VERIFY(std::holds_alternative<AgentsLoaded>(f.agents->state()));
        // The loaded state does not yet mean that the widgets are built. A board without agents
        // has no gallery, so its Empty body counts as ready too.
        QTRY_VERIFY(board->gallery() || board->shell()->body() == WsTabShell::Body::Empty);
    }
    // Finds the grid by its object name, such as "section:Platform". Null means that there is no
    // gallery or no such section, and tests use it to check that a section is absent.
    MasonryGrid* section(const QString& title) const {
        return board->gallery() ? board->gallery()->findChild<MasonryGrid*>("section:" + title) : nullptr;
    }
    // Gives null when the section is missing, so a test can check the pointer before using the
    // card.
    AgentCard* card(const QString& title, int index) const {
        MasonryGrid* grid = section(title);
        return grid ? qobject_cast<AgentCard*>(grid->cardAt(index)) : nullptr;
    }
};
} // namespace

// Qt Test runs each private slot as a test of its own, except that screenshots_data() supplies the
// rows for screenshots().
class TstAgentsBoard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sectionsByWorkspace();
    void typeChipsFilterAndSurviveReloads();
    void cardsAndDetail();
    void chatWithAsksTheShellAndSelectsTheAgent();
    void deleteReloadsTheBoardsOwnProject();
    void describeCreatesFromPrompt();
    void editSavesAndKeepsUnknownTools();
    void aiEditFailureKeepsTheText();
    void addTriggerTurnsTheEditorToCreateMode();
    void screenshots_data();
    void screenshots();
};

void TstAgentsBoard::sectionsByWorkspace() {
    const std::vector<AgentInfo> agents{info("chat-agent", "builtin", false, std::nullopt, true),
                                        info("mine", "LLM", true, QStringLiteral("p1")),
                                        info("loose", "LLM", false, std::nullopt),
                                        info("personal", "LLM", true, QStringLiteral("__default__")),
                                        info("locked", "LLM", false, QStringLiteral("__default__")),
                                        info("svc", "builtin", false, QStringLiteral("p1"))};
    // Seen from p1, svc counts as platform by its type, although it belongs to p1 and its builtin
    // flag is false. The agent named locked is in "__default__" and not editable, so it is no
    // template and appears in none of the three sections.
    const auto project = AgentsBoard::sectionsFor(agents, "p1");
    QCOMPARE(names(project.platform), (QStringList{"chat-agent", "svc"}));
    QCOMPARE(names(project.yours), (QStringList{"mine", "loose"}));
    QCOMPARE(names(project.templates), QStringList{"personal"});
    // Seen from "__default__", even mine from p1 is listed, and the agents that were a template or
    // left out before are now among yours, in input order.
    const auto personal = AgentsBoard::sectionsFor(agents, "__default__");
    QCOMPARE(names(personal.yours), (QStringList{"mine", "loose", "personal", "locked"}));
    QVERIFY(personal.templates.empty());
    // Six agents of two types give one chip per type after "all". The order is not that of the
    // input, where a builtin agent comes first.
    QCOMPARE(AgentsBoard::typeChips(agents), (QStringList{"all", "LLM", "builtin"}));
}

void TstAgentsBoard::typeChipsFilterAndSurviveReloads() {
    BoardFixture b;
    auto& store = WorkspaceStore::of(b.f.standin);
    store.userAgents.push_back(userAgent("svc-one", "PLATFORM_SERVICE", true, "__default__"));
    store.userAgents.push_back(userAgent("writer", "LLM", true, "__default__"));
    b.open("__default__");
    FilterChipRow* chips = b.board->shell()->chipRow();
    QCOMPARE(chips->chipCount(), 4); // all, LLM, PLATFORM_SERVICE, builtin
    // Each chip reads the type as the catalogue spells it.
    QCOMPARE(chips->chip(1)->text(), QStringLiteral("LLM"));
    QCOMPARE(chips->chip(2)->text(), QStringLiteral("PLATFORM_SERVICE"));
    QCOMPARE(chips->chip(3)->text(), QStringLiteral("builtin"));
    QTest::mouseClick(chips->chip(2), Qt::LeftButton);
    QCOMPARE(b.board->typeFilter(), std::optional<QString>("PLATFORM_SERVICE"));
    // The filter leaves svc-one alone. PLATFORM_SERVICE is not the builtin type, so its card is
    // under the user's agents and the Platform section disappears.
    QVERIFY(b.section("Your agents"));
    QVERIFY(!b.section("Platform"));
    // The last agent of that type goes: the filtered empty state, the filter kept.
    store.userAgents.erase(store.userAgents.begin());
    // Erasing from the store changes the backend side alone; the board learns of it through this
    // reload.
    await(b.f.agents->init(QStringLiteral("__default__")));
    QTRY_COMPARE(b.board->shell()->body(), WsTabShell::Body::Empty);
    QVERIFY(b.board->typeFilter());
    // The chip of the lost type is gone, four chips to three, though the filter still names that
    // type. The row is fetched again so that the test does not depend on the reload keeping the
    // old one.
    QCOMPARE(b.board->shell()->chipRow()->chipCount(), 3);
    // Chip 0 is "all", which clears the filter to nullopt instead of storing a type. The gallery
    // is back at once, without another load.
    QTest::mouseClick(b.board->shell()->chipRow()->chip(0), Qt::LeftButton);
    QCOMPARE(b.board->typeFilter(), std::nullopt);
    QCOMPARE(b.board->shell()->body(), WsTabShell::Body::Custom);
}

void TstAgentsBoard::cardsAndDetail() {
    BoardFixture b;
    auto& store = WorkspaceStore::of(b.f.standin);
    // Not editable and without a description: the first decides the buttons on the card, the
    // second the missing row in the detail view.
    store.userAgents.push_back(userAgent("mine", "LLM", false, "p1", ""));
    store.userAgents.push_back(userAgent("tmpl", "LLM", true, "__default__"));
    b.open("p1");
    AgentCard* platform = b.card("Platform", 0);
    QVERIFY(platform);
    QVERIFY(platform->chatButton());
    QVERIFY(!platform->editButton());
    QVERIFY(!platform->deleteButton());
    AgentCard* mine = b.card("Your agents", 0);
    QVERIFY(mine->editButton());    // edit whether editable or not
    QVERIFY(!mine->deleteButton()); // × only when editable
    AgentCard* tmpl = b.card("Templates", 0);
    // An editable agent from "__default__" is a template when seen from p1, so it offers "Use" in
    // place of chat, and no delete despite being editable.
    QCOMPARE(tmpl->badges(), (QStringList{"editable", "template"}));
    QVERIFY(tmpl->useChip());
    QVERIFY(!tmpl->chatButton());
    QVERIFY(!tmpl->deleteButton());
    // Detail of a card with no description and a non-editable agent.
    QTest::mouseClick(mine, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(b.board->detailAgent());
    QWidget* detail = b.board->detail();
    QCOMPARE(b.board->shell()->shownPage(), detail);
    QVERIFY(!detail->findChild<QLabel*>("detailValue:Description"));
    QCOMPARE(detail->findChild<QLabel*>("detailValue:Editable")->text(), QStringLiteral("No"));
    QCOMPARE(detail->findChild<QLabel*>("detailValue:Type")->text(), QStringLiteral("LLM"));
    // Stricter than the card, which shows its edit button for this same agent.
    QVERIFY(!detail->findChild<QPushButton*>("detailEdit"));
    // Takes the first icon button among the children; the tooltip check confirms that it is the
    // back button.
    auto* back = detail->findChildren<IconButton*>().first();
    QCOMPARE(back->toolTip(), QStringLiteral("Back to agents"));
    back->click();
    QVERIFY(!b.board->detailAgent());
    // "Use" copies the template into the project and reloads.
    tmpl->useChip()->click();
    QTRY_VERIFY(!b.f.standin.requestsTo("POST", "/api/v1/agents/user/{name}/clone").isEmpty());
    // The copy goes to the board's project, not to "__default__", where the template lives.
    QCOMPARE(b.f.standin.requestsTo("POST", "/api/v1/agents/user/{name}/clone")
                 .first()
                 .queryValue("targetProjectId"),
             QStringLiteral("p1"));
}

void TstAgentsBoard::chatWithAsksTheShellAndSelectsTheAgent() {
    BoardFixture b;
    b.open("__default__");
    QSignalSpy chat(b.board.get(), &AgentsBoard::chatRequested);
    AgentCard* code = b.card("Platform", 1);
    QVERIFY(code);
    code->chatButton()->click();
    QCOMPARE(chat.size(), 1);
    QCOMPARE(chat.first().first().toString(), QStringLiteral("code-agent"));
    // The agent is already selected when the click returns, so whoever handles the signal need not
    // wait for it.
    QCOMPARE(std::get<AgentsLoaded>(b.f.agents->state()).selected->agentName, QStringLiteral("code-agent"));
    // From the detail view: chat, then the detail closes.
    b.board->openDetail(std::get<AgentsLoaded>(b.f.agents->state()).agents.front());
    b.board->detail()->findChild<QPushButton*>("detailChat")->click();
    QCOMPARE(chat.size(), 2);
    QVERIFY(!b.board->detailAgent());
}

void TstAgentsBoard::deleteReloadsTheBoardsOwnProject() {
    BoardFixture b;
    // The empty project id makes an agent of no project, which p1 still lists among yours. The
    // reload therefore cannot take its project from the deleted agent.
    WorkspaceStore::of(b.f.standin).userAgents.push_back(userAgent("other-project", "LLM", true, ""));
    b.open("p1");
    AgentCard* card = b.card("Your agents", 0);
    QVERIFY(card && card->deleteButton());
    card->deleteButton()->click();
    QTRY_VERIFY(WorkspaceStore::of(b.f.standin).userAgents.empty());
    // The store is emptied by the delete request, before the reload has gone out, so the last
    // request is polled until it is the GET.
    QTRY_COMPARE(b.f.standin.lastRequest()->method, QByteArray("GET"));
    QCOMPARE(b.f.standin.lastRequest()->queryValue("projectId"), QStringLiteral("p1"));
}

void TstAgentsBoard::describeCreatesFromPrompt() {
    BoardFixture b;
    b.open("__default__");
    // Raising the trigger is how code outside the board asks for a new agent. With no editor open,
    // it starts at the Describe step.
    b.trigger.set(1);
    AgentEditor* editor = b.board->editor();
    QVERIFY(editor);
    QCOMPARE(editor->step(), AgentEditor::Step::Describe);
    // The step opens ready for typing.
    QVERIFY(QTest::qWaitForWindowActive(b.board.get()));
    QTRY_VERIFY(editor->parts().prompt()->hasFocus());
    // Text of spaces alone counts as empty: the error is set at once and no request is sent.
    editor->parts().prompt()->setPlainText("   ");
    editor->generate();
    QCOMPARE(editor->describeError(), std::optional<QString>("Please describe the agent first."));
    QVERIFY(b.f.standin.requestsTo("POST", "/api/v1/agents/user/from-prompt").isEmpty());
    // A refused create keeps the text and says why.
    b.f.standin.script("POST", "/api/v1/agents/user/from-prompt", StandinReply::json(500, "{}"), 1);
    editor->parts().prompt()->setPlainText("An agent that plans trips and books hotels.");
    QVERIFY(!editor->describeError()); // typing cleared it
    // Assuming nothing is picked at first, the four toggles give NOTES, then NOTES and PLANS, then
    // PLANS, then PLANS and NOTES, which is the order expected in the request below.
    editor->toggleScope("NOTES");
    editor->toggleScope("PLANS");
    editor->toggleScope("NOTES"); // off and on again: to the end
    editor->toggleScope("NOTES");
    editor->generate();
    // Checked before any reply can be handled: the button is disabled for as long as the request
    // runs, so a second click cannot create the agent twice.
    QVERIFY(editor->isGenerating());
    QVERIFY(!editor->parts().createAgent()->isEnabled());
    // Typing cleared the earlier message, so this wait ends on the one from the refused request.
    QTRY_VERIFY(editor->describeError());
    QCOMPARE(*editor->describeError(),
             QStringLiteral("The server ran into a problem. Please try again in a moment."));
    QCOMPARE(editor->parts().prompt()->toPlainText(),
             QStringLiteral("An agent that plans trips and books hotels."));
    // Parsing and dumping keeps the order of the keys, so the comparison covers their order too.
    const Json body = json::parseObject(b.f.standin.lastRequest()->body);
    QCOMPARE(
        QString::fromStdString(body.dump()),
        QStringLiteral(
            R"({"prompt":"An agent that plans trips and books hotels.","projectId":"__default__","contextScopes":["PLANS","NOTES"]})"));
    // Tried again, it goes through: the editor closes and the new agent is listed.
    editor->generate();
    QTRY_VERIFY(!b.board->editor());
    QTRY_VERIFY(b.section("Your agents"));
}

void TstAgentsBoard::editSavesAndKeepsUnknownTools() {
    BoardFixture b;
    WorkspaceStore::of(b.f.standin).userAgents.push_back(userAgent("mine", "LLM", true, "__default__"));
    b.open("__default__");
    b.card("Your agents", 0)->editButton()->click();
    QTRY_VERIFY(b.board->editor());
    AgentEditor* editor = b.board->editor();
    QCOMPARE(editor->step(), AgentEditor::Step::Edit);
    // The title is the agent name; the display name would read MINE.
    QCOMPARE(editor->parts().editTitle()->text(), QStringLiteral("mine"));
    QVERIFY(editor->parts().name()->isReadOnly());
    QVERIFY(!editor->parts().saveButton()->isEnabled());
    QCOMPARE(editor->parts().saveButton()->toolTip(), QStringLiteral("No changes"));
    // The tools arrive after the editor has opened. Without this wait the toggle below would be
    // tried against an empty list and prove nothing.
    QTRY_COMPARE(int(editor->availableTools().size()), 3);
    // A tool that is not connected cannot be picked.
    editor->toggleTool("sandbox");
    // Refusing sandbox leaves the saved selection as it was, including gone_tool, which a save
    // must not drop.
    QCOMPARE(editor->selectedTools(), (QStringList{"web_search", "gone_tool"}));
    editor->parts().description()->setPlainText(QString());
    QVERIFY(editor->parts().saveButton()->isEnabled());
    QCOMPARE(editor->parts().saveButton()->toolTip(), QStringLiteral("Save changes"));
    editor->save();
    QTRY_VERIFY(!b.board->editor());
    const auto puts = b.f.standin.requestsTo("PUT", "/api/v1/agents/user/{name}");
    QCOMPARE(puts.size(), 1);
    // Compared as raw text, so the order of the keys counts. The emptied description is left out
    // of the body, while gone_tool is sent back unchanged.
    QCOMPARE(
        QString::fromUtf8(puts.first().body),
        QStringLiteral(
            R"({"instruction":"You help.","contextScopes":["NOTES"],"toolNames":["web_search","gone_tool"]})"));
}

void TstAgentsBoard::aiEditFailureKeepsTheText() {
    BoardFixture b;
    WorkspaceStore::of(b.f.standin).userAgents.push_back(userAgent("mine", "LLM", true, "__default__"));
    b.open("__default__");
    b.board->editAgent(std::get<AgentsLoaded>(b.f.agents->state()).agents.back());
    QTRY_VERIFY(b.board->editor());
    AgentEditor* editor = b.board->editor();
    editor->parts().aiButton()->click();
    QCOMPARE(editor->parts().aiButton()->toolTip(), QStringLiteral("Hide AI bar"));
    b.f.standin.script("POST", "/api/v1/agents/user/generate",
                       StandinReply::json(422, R"({"error":"Too vague"})"), 1);
    // The quotes and the backslash at the end would break a request put together without escaping.
    editor->parts().aiText()->setText(QStringLiteral("make it \"sharper\"\\"));
    editor->sendAiInstruction();
    // This relies on the busy flag being set before sendAiInstruction() returns; otherwise the
    // wait would end before the reply.
    QTRY_VERIFY(!editor->isAiBusy());
    QVERIFY(editor->editError());
    QCOMPARE(editor->parts().aiText()->text(), QStringLiteral("make it \"sharper\"\\"));
    // existingDraft is a string that itself holds JSON, so it needs a second parse.
    const Json sent = json::parseObject(b.f.standin.lastRequest()->body);
    // The existing draft is valid JSON text of the form.
    const Json draft = Json::parse(sent["existingDraft"].get<std::string>());
    QCOMPARE(draft["name"], "mine");
    QCOMPARE(draft["instruction"], "You help.");
    // Sent again, it goes through: the form takes the answer and becomes dirty, unsaved.
    editor->sendAiInstruction();
    QTRY_VERIFY(!editor->isAiBusy());
    QVERIFY(editor->isDirty());
    // Success empties the instruction line, where the failure above kept it for another try.
    QCOMPARE(editor->parts().aiText()->text(), QString());
    // The form held "You help." before, so this prefix shows that the generated text replaced it.
    QVERIFY(editor->parts().instruction()->toPlainText().startsWith("You are an agent that helps with: "));
}

void TstAgentsBoard::addTriggerTurnsTheEditorToCreateMode() {
    BoardFixture b;
    WorkspaceStore::of(b.f.standin).userAgents.push_back(userAgent("mine", "LLM", true, "__default__"));
    b.open("__default__");
    b.board->editAgent(std::get<AgentsLoaded>(b.f.agents->state()).agents.back());
    QTRY_VERIFY(b.board->editor());
    AgentEditor* editor = b.board->editor();
    // With an editor already open, the trigger turns that same editor to create mode and keeps the
    // form, instead of starting over at the Describe step.
    b.trigger.set(1);
    QCOMPARE(b.board->editor(), editor);
    QVERIFY(editor->isCreateMode());
    QCOMPARE(editor->step(), AgentEditor::Step::Edit);
    QCOMPARE(editor->parts().name()->text(), QStringLiteral("mine"));
    // The name is locked while an existing agent is edited and opens up once the form describes a
    // new one.
    QVERIFY(!editor->parts().name()->isReadOnly());
    QCOMPARE(editor->parts().editTitle()->text(), QStringLiteral("New Agent Draft"));
    editor->parts().name()->setText(QStringLiteral("Mine Two"));
    editor->save();
    QTRY_VERIFY(!b.board->editor());
    // Saving now creates: it is a POST to the collection, with the typed name as displayName and
    // the board's project, where an edit sends a PUT to the agent.
    const Json body = json::parseObject(b.f.standin.requestsTo("POST", "/api/v1/agents/user").last().body);
    QCOMPARE(body["displayName"], "Mine Two");
    QCOMPARE(body["projectId"], "__default__");
}

void TstAgentsBoard::screenshots_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// Pictures for a person to look at: only when KS_SCREENSHOT_DIR names a folder.
void TstAgentsBoard::screenshots() {
    const QString dir = qEnvironmentVariable("KS_SCREENSHOT_DIR");
    // Skips before a fixture is built or the shared theme is changed.
    if (dir.isEmpty())
        QSKIP("KS_SCREENSHOT_DIR not set");
    QFETCH(bool, dark);
    BoardFixture b;
    // The theme is one shared instance, so it is applied before the board is built and each row
    // sets its own.
    AppliedTheme::instance().apply(AppTheme::build(dark, 1000));
    WorkspaceStore::of(b.f.standin).seedDemoNotes();
    b.open("demo-project");
    const QString tag = dark ? QStringLiteral("dark") : QStringLiteral("light");
    // A fixed pause lets the event loop lay out and paint the board before the picture is taken.
    QTest::qWait(200);
    shoot(b.board.get(), dir + QStringLiteral("/agents-board-%1.png").arg(tag));
    b.board->openDetail(std::get<AgentsLoaded>(b.f.agents->state()).agents.back());
    shoot(b.board.get(), dir + QStringLiteral("/agents-detail-%1.png").arg(tag));
    b.board->closeDetail();
    b.board->editAgent(std::get<AgentsLoaded>(b.f.agents->state()).agents.back());
    QTRY_VERIFY(b.board->editor());
    // Waits for the tool list, so that the picture does not show the editor without it.
    QTRY_VERIFY(!b.board->editor()->availableTools().empty());
    b.board->editor()->parts().aiButton()->click();
    QTest::qWait(200);
    shoot(b.board.get(), dir + QStringLiteral("/agent-editor-%1.png").arg(tag));
    // The second click hides the AI bar again before the next picture.
    b.board->editor()->parts().aiButton()->click();
    // The trigger leaves the open editor at its Edit step, so backToDescribe() is needed to reach
    // the prompt.
    b.trigger.set(1);
    b.board->editor()->backToDescribe();
    b.board->editor()->parts().prompt()->setPlainText(
        QStringLiteral("An agent that keeps the changelog tidy."));
    QTest::qWait(200);
    shoot(b.board.get(), dir + QStringLiteral("/agent-describe-%1.png").arg(tag));
}

KS_TEST_MAIN(TstAgentsBoard)
} // namespace KS_TEST_UNIT

#include "tst_agents_board.moc"
