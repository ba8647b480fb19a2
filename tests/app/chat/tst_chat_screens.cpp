#include "api/backend_session.h"
#include "chat/chat_input_field.h"
#include "chat/chat_labels.h"
#include "chat/chat_transcript_source.h"
#include "chat/chat_widget.h"
#include "chat/context_indicator_widget.h"
#include "chat_screen_host.h"
#include "chat_state/composer_model_selection.h"
#include "chat_state/focus_nav.h"
#include "routes/chat_stream_routes.h"
#include "routes/workspace_store.h"
#include "services/mcp_server_service.h"
#include "shared/debug_log.h"
#include "shared/preferences.h"
#include "shared/settings_opener.h"
#include "support/test_env.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "transcript/chat_lists.h"
#include "transcript/llm_response_widget.h"
#include "transcript/message_row.h"
#include "transcript/transcript_text.h"
#include "transcript/user_message_bubble.h"
#include "ui/provider_set.h"
#include "ui/snack.h"

#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {
// The type matters to the transcript: "error" makes the row an error bubble, and the default gives
// an ordinary message.
Message msg(const QString& id, const QString& sender, const QString& content,
            const QString& type = QStringLiteral("text")) {
    Message m;
    m.id = id;
    m.senderId = sender;
    m.content = content;
    m.messageType = type;
    return m;
}

// Adds to the messages already in the repository and does not replace them. Inserting changes only
// the data, so the reload is needed for the views to pick it up.
void putMessages(ChatCubit* chat, const QList<Message>& messages) {
    auto repo = chat->getStateRepo();
    for (const Message& m : messages)
        repo->messages.insert(m.id, m);
    chat->reloadState();
}

// One button serves for both sending and stopping; tests tell its current role by the tooltip.
QToolButton* sendStop(ChatInputField* composer) {
    return composer->findChild<QToolButton*>(QStringLiteral("sendStopButton"));
}

// A row has a widget only while it is laid out near the viewport. The two placeholder texts let a
// failed comparison tell a row that is not laid out from one that has no agent header.
QString agentNameOf(ChatLists* lists, const QString& key) {
    MessageRow* row = lists->rowWidget(key);
    if (!row)
        return QStringLiteral("<not laid out>");
    auto* label = row->findChild<QLabel*>(QStringLiteral("agentName"));
    return label ? label->text() : QStringLiteral("<no header>");
}

// The set-up panel opens with a short animation; clicks land once it is fully open.
void waitForSetupPanel(ChatInputField* composer) {
    auto* panel = composer->findChild<QWidget*>(QStringLiteral("setupPanel"));
    // QWIDGETSIZE_MAX is Qt's value for "no height limit", so reaching it means the animation no
    // longer holds the panel back.
    QTRY_COMPARE(panel->maximumHeight(), QWIDGETSIZE_MAX);
}

// Gives an empty string while the row or its reply view does not exist yet, so callers can poll it
// until the text is there.
QString replyTextOf(ChatLists* lists, const QString& key) {
    MessageRow* row = lists->rowWidget(key);
    return row && row->responseView() ? row->responseView()->plainText() : QString();
}

} // namespace

// By Qt Test convention a slot ending in _data supplies the rows for the test of the same name,
// which then runs once per row.
class TstChatScreens : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void typingEnterSendsAndReplyStreamsIn();
    void blankTextIsNotSent();
    void stopAbortsAndSendWaitsForTheReply();
    void errorBubble_data();
    void errorBubble();
    void contextLine_data();
    void contextLine();
    void contextFigures_data();
    void contextFigures();
    void pickersWritePreferences();
    void theChosenModelGoesOutWithTheSend();
    void goneProviderFallsBack();
    void modelMenuOffersSearchAboveEight_data();
    void modelMenuOffersSearchAboveEight();
    void prefillLandsInTheFocusedComposer();
    void focusNavRequests();
    void previousMessagesToggle();
    void thinkingSplit_data();
    void thinkingSplit();
    void longTranscriptLaysOutOnlyNearTheViewport();
    void hintAndModeBadge_data();
    void hintAndModeBadge();
    void modeRowsShowTheirWholeDescription();
    void compactBelow600_data();
    void compactBelow600();
    void pinnedFolderBar();
    void loadingSessionShowsOnlyTheLoadingView();
    void attachmentTagsShowWhole_data();
    void attachmentTagsShowWhole();
};

void TstChatScreens::typingEnterSendsAndReplyStreamsIn() {
    TestEnv env;
    // Spaces out the tokens so that the reply really arrives in pieces.
    env.standin().store<ChatStreamStore>().tokenDelayMs = 5;
    ChatScreenHost host;
    host.chat->setSelectedAgent(QStringLiteral("code-agent"));
    auto* window = new ChatWidget(host.deps(), QStringLiteral("user"), false, &host);
    host.show();
    QPlainTextEdit* field = window->composerField();
    field->setFocus();

    QTest::keyClicks(field, QStringLiteral("hello there"));
    // Shift+Enter with the caret inside the text adds the line break at the end.
    QTextCursor cursor = field->textCursor();
    // Position 3 lies inside "hello". A break inserted at the caret would give "hel", a new line
    // and "lo there"; the expected text has it at the end, with the caret moved to 12, the new
    // length.
    cursor.setPosition(3);
    field->setTextCursor(cursor);
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(field->toPlainText(), QStringLiteral("hello there\n"));
    QCOMPARE(field->textCursor().position(), field->toPlainText().size());
    QVERIFY(host.chat->getStateRepo()->messages.isEmpty());

    // The field is cleared and two messages, the user's and the one for the reply, exist as soon
    // as the key press returns. The stored text has lost the trailing line break that the field
    // still had.
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(field->toPlainText(), QString());
    auto repo = host.chat->getStateRepo();
    QCOMPARE(int(repo->messages.size()), 2);
    QCOMPARE(repo->messages.begin()->second.content, QStringLiteral("hello there"));
    QTRY_VERIFY(!host.chat->getStateRepo()->isSending);
    // After the reply the session is reloaded with the backend's ids: the reply is the last.
    QTRY_COMPARE(int(host.chat->getStateRepo()->messages.size()), 2);
    // There are two messages both before and after the reload, so the count cannot show that it
    // happened. The missing "_llm" ending on the first and last id does.
    QTRY_VERIFY(!host.chat->getStateRepo()->messages.begin()->first.endsWith(QStringLiteral("_llm")) &&
                !(host.chat->getStateRepo()->messages.end() - 1)->first.endsWith(QStringLiteral("_llm")));
    // The key is read only after the reload, because the live reply's id is replaced and would no
    // longer name a row.
    const QString replyKey = (host.chat->getStateRepo()->messages.end() - 1)->first;
    QTRY_COMPARE(replyTextOf(window->transcript(), replyKey), QStringLiteral("You said: hello there"));
    QTRY_VERIFY(window->intro()->isHidden());

    // Without the desktop bridge the pin offers nothing.
    auto* pin =
        window->transcript()->rowWidget(replyKey)->findChild<QToolButton*>(QStringLiteral("pinButton"));
    // The tooltip gives the reason why the pin does nothing, and the click below must not bring up
    // a snack message.
    QCOMPARE(pin->toolTip(), QStringLiteral("Start local server to save notes"));
    QTest::mouseClick(pin, Qt::LeftButton);
    QCOMPARE(Snack::lastText(), QString());

    // The reply keeps the name of the agent that wrote it.
    host.chat->setSelectedAgent(QStringLiteral("project-planner"));
    // Applies pending transcript changes at once, so the name is read after the agent switch has
    // had its chance to alter the row.
    window->transcript()->flush();
    // The agent name belongs to the message: switching to the planner changes the composer's
    // placeholder but not the header of an existing reply.
    QCOMPARE(agentNameOf(window->transcript(), replyKey), QStringLiteral("Kestrova Code Assistant"));
    QCOMPARE(field->placeholderText(), QStringLiteral("Ask the Project Planner…"));
}

void TstChatScreens::blankTextIsNotSent() {
    TestEnv env;
    ChatScreenHost host;
    auto* window = new ChatWidget(host.deps(), QStringLiteral("user"), false, &host);
    host.show();
    QPlainTextEdit* field = window->composerField();
    // Only spaces, a line break and a tab. Neither Enter nor the button may send this, and the
    // text stays in the field as it was typed instead of being cleared.
    field->setPlainText(QStringLiteral("  \n\t "));
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(field->toPlainText(), QStringLiteral("  \n\t "));
    QTest::mouseClick(sendStop(window->composer()), Qt::LeftButton);
    QCOMPARE(field->toPlainText(), QStringLiteral("  \n\t "));
    QVERIFY(host.chat->getStateRepo()->messages.isEmpty());
    QVERIFY(env.standin().requestsTo("POST", QStringLiteral("/api/v1/chat/stream")).isEmpty());
}

void TstChatScreens::stopAbortsAndSendWaitsForTheReply() {
    TestEnv env;
    // Keeps the stream open after its start. Otherwise the reply could finish before the test has
    // typed the second message and pressed Stop.
    env.standin().store<ChatStreamStore>().holdAfterStart = true;
    ChatScreenHost host;
    auto* window = new ChatWidget(host.deps(), QStringLiteral("user"), false, &host);
    host.show();
    QPlainTextEdit* field = window->composerField();
    QToolButton* button = sendStop(window->composer());
    QCOMPARE(button->toolTip(), QStringLiteral("Send"));

    field->setPlainText(QStringLiteral("first"));
    QTest::keyClick(field, Qt::Key_Return);
    QTRY_VERIFY(host.chat->getStateRepo()->isSending);
    QTRY_COMPARE(button->toolTip(), QStringLiteral("Stop"));

    // A second message while the reply streams stays in the field; nothing races the reply.
    field->setPlainText(QStringLiteral("second"));
    // Enter is refused while a reply is running: the text stays for a later send, and the request
    // count remains at the one stream for "first".
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(field->toPlainText(), QStringLiteral("second"));
    QCOMPARE(env.standin().requestsTo("POST", QStringLiteral("/api/v1/chat/stream")).size(), 1);

    DebugLog::startCapture();
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY(!host.chat->getStateRepo()->isSending);
    // The abort request is compared directly, so it must have gone out by the time the chat stops
    // reporting that it is sending.
    QCOMPARE(env.standin().requestsTo("POST", QStringLiteral("/api/v1/chat/stream/{id}/abort")).size(), 1);
    QVERIFY(DebugLog::captured().contains(
        QStringLiteral("[ChatInputField] Stop tapped — repo.activeStreamId=stream-1")));
    DebugLog::stopCapture();
    // Once the stream has ended, the same button has to offer sending again and accept clicks.
    QTRY_COMPARE(button->toolTip(), QStringLiteral("Send"));
    QVERIFY(button->isEnabled());
}

void TstChatScreens::errorBubble_data() {
    // Both rows use the same message type and differ only in their text, so it is the content that
    // decides whether the bubble offers to add a provider.
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("offersProvider");
    QTest::newRow("no provider") << QStringLiteral("🔑 No AI provider is set up yet. Add one in Settings.")
                                 << true;
    QTest::newRow("other failure") << QStringLiteral("Something went wrong (Status: 500)") << false;
}

void TstChatScreens::errorBubble() {
    QFETCH(QString, content);
    QFETCH(bool, offersProvider);
    TestEnv env;
    ChatScreenHost host;
    putMessages(host.chat, {msg("u1", "user", "hi"), msg("e1", "agent", content, "error")});
    // An error reply is drawn as the error bubble even while the chat is still sending.
    host.chat->getStateRepo()->isSending = true;
    auto* window = new ChatWidget(host.deps(), QStringLiteral("user"), false, &host);
    host.show();
    window->transcript()->flush();
    MessageRow* row = window->transcript()->rowWidget(QStringLiteral("e1"));
    QVERIFY(row);
    QCOMPARE(row->kind(), TranscriptRow::Kind::Error);
    QCOMPARE(row->findChild<QLabel*>(QStringLiteral("errorText"))->text(), content);
    auto* add = row->findChild<QPushButton*>(QStringLiteral("addProviderButton"));
    // For other failures the button must not exist at all; being hidden would not satisfy this
    // check.
    QCOMPARE(add != nullptr, offersProvider);
    if (add) {
        // The click opens no settings window itself. It asks the opener provided by the host, and
        // the signal's first argument names the section to show.
        QSignalSpy opened(lookup<SettingsOpener>(&host), &SettingsOpener::openRequested);
        QTest::mouseClick(add, Qt::LeftButton);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first().first().toString(), QStringLiteral("providers"));
    }
}

// A window of -1 means that none is set on the repository, an empty level that the warning level
// is left alone, and an empty text that the line has to stay hidden.
void TstChatScreens::contextLine_data() {
    QTest::addColumn<bool>("showIndicator");
    QTest::addColumn<qint64>("window");
    QTest::addColumn<QString>("level");
    QTest::addColumn<QString>("text");
    QTest::newRow("ok") << true << qint64(128000) << QString()
                        << QStringLiteral("Session context: 12.3k / 128.0k");
    QTest::newRow("warn") << true << qint64(128000) << QStringLiteral("warn")
                          << QStringLiteral("Session context: 12.3k / 128.0k");
    QTest::newRow("critical") << true << qint64(128000) << QStringLiteral("critical")
                              << QStringLiteral("Session context: 12.3k / 128.0k");
    QTest::newRow("no window yet") << true << qint64(-1) << QString() << QString();
    QTest::newRow("switched off") << false << qint64(128000) << QString() << QString();
}

void TstChatScreens::contextLine() {
    QFETCH(bool, showIndicator);
    QFETCH(qint64, window);
    QFETCH(QString, level);
    QFETCH(QString, text);
    TestEnv env;
    ChatScreenHost host;
    SettingsState settings = host.settings->state();
    // The setting is changed before the window is built, so the window starts out with it.
    settings.showContextIndicator = showIndicator;
    host.settings->emitState(settings);
    auto* chatWindow = new ChatWidget(host.deps(), QStringLiteral("user"), false, &host);
    host.show();
    auto repo = host.chat->getStateRepo();
    // 12345 tokens are shown as 12.3k: thousands with one decimal.
    repo->contextUsed = 12345;
    if (window > 0)
        repo->contextWindow = window;
    if (!level.isEmpty())
        repo->warnLevel = level;
    host.chat->reloadState();
    // Hidden is also the state before any update arrives, so the wait gives the line time to
    // appear if it is going to.
    if (text.isEmpty()) {
        QTest::qWait(40);
        QVERIFY(chatWindow->contextLine()->isHidden());
        return;
    }
    QTRY_VERIFY(chatWindow->contextLine()->isVisible());
    QCOMPARE(chatWindow->contextLine()->text(), text);
    const QColor expected = level == QLatin1String("critical") ? AppTheme::criticalAccent()
                            : level == QLatin1String("warn")
                                ? AppTheme::warnAccent()
                                : ContextIndicatorWidget::_color(QStringLiteral("ok"));
    QCOMPARE(ContextIndicatorWidget::_color(level.isEmpty() ? QStringLiteral("ok") : level), expected);
    // A level that was not set is exposed as "ok" and not as an empty value.
    QCOMPARE(chatWindow->contextLine()->property("warnLevel").toString(),
             level.isEmpty() ? QStringLiteral("ok") : level);
}

void TstChatScreens::contextFigures_data() {
    QTest::addColumn<qint64>("n");
    QTest::addColumn<QString>("text");
    // 999 and 1000 sit on either side of the switch to thousands. From there on one decimal is
    // always written, even a zero, as in 128.0k.
    QTest::newRow("999") << qint64(999) << QStringLiteral("999");
    QTest::newRow("1000") << qint64(1000) << QStringLiteral("1.0k");
    QTest::newRow("12345") << qint64(12345) << QStringLiteral("12.3k");
    QTest::newRow("128000") << qint64(128000) << QStringLiteral("128.0k");
}

void TstChatScreens::contextFigures() {
    QFETCH(qint64, n);
    QFETCH(QString, text);
    QCOMPARE(ContextIndicatorWidget::_fmt(n), text);
}

namespace {
void setProfiles(TestEnv& env, const Json& list) {
    auto& profiles = WorkspaceStore::of(env.standin()).profiles;
    profiles.clear();
    for (const Json& p : list)
        profiles.push_back(p);
}
void setProfiles(TestEnv& env, const char* jsonText) {
    setProfiles(env, json::parse(jsonText));
}
// Compares the end of the text, so an entry may have something in front of its label. The first
// match wins, so a short label must not also be the ending of an earlier entry. Returns null when
// nothing matches.
QAction* actionNamed(QMenu* menu, const QString& label) {
    for (QAction* a : menu->actions()) {
        if (a->text().endsWith(label))
            return a;
    }
    return nullptr;
}
} // namespace

void TstChatScreens::pickersWritePreferences() {
    TestEnv env;
    // p2 has no display name, and "b" appears in both lists; the steps below rely on both.
    setProfiles(env, R"([{"provider":"p1","displayName":"One","modelsList":["a","b"]},)"
                     R"({"provider":"p2","modelsList":["c","b"]}])");
    ChatScreenHost host;
    auto* window = new ChatWidget(host.deps(), QStringLiteral("user"), false, &host);
    host.show();
    ChatInputField* composer = window->composer();
    QVERIFY(composer->findChild<QWidget*>(QStringLiteral("controlBar"))->isHidden());
    QTRY_VERIFY(!composer->selection()->loading());
    Preferences& prefs = Preferences::instance();
    // No provider has been chosen yet in this test, so loading settles on the first one and its
    // first model and writes both to the preferences.
    QCOMPARE(prefs.getString("selected_provider"), QStringLiteral("p1"));
    QCOMPARE(prefs.getString("selected_model"), QStringLiteral("a"));
    QCOMPARE(prefs.getString("models_list"), QStringLiteral(R"(["a","b"])"));
    // The cached copy is not the raw reply: the missing display name of p2 has been filled in with
    // its provider key.
    QCOMPARE(prefs.getString("profiles_cache"),
             QStringLiteral(R"([{"provider":"p1","displayName":"One","modelsList":["a","b"]},)"
                            R"({"provider":"p2","displayName":"p2","modelsList":["c","b"]}])"));
    QCOMPARE(ChatInputField::globalModelNotifier().value(), std::optional<QString>(QStringLiteral("a")));

    // Open the set-up panel from the control bar and pick through the menus.
    QTest::mouseClick(composer->findChild<QToolButton*>(QStringLiteral("setupToggle")), Qt::LeftButton);
    QVERIFY(composer->findChild<QWidget*>(QStringLiteral("setupPanel"))->isVisible());
    waitForSetupPanel(composer);
    auto* modelPicker = composer->findChild<QToolButton*>(QStringLiteral("modelPicker"));
    QTest::mouseClick(modelPicker, Qt::LeftButton);
    // The menu is looked up after the click and used while open, so showing it must not block the
    // caller.
    QMenu* menu = composer->findChild<QMenu*>(QStringLiteral("modelMenu"));
    QVERIFY(menu);
    actionNamed(menu, QStringLiteral("b"))->trigger();
    menu->close();
    QCOMPARE(prefs.getString("selected_model"), QStringLiteral("b"));
    // Besides the current model, the choice is remembered per provider; going back to p1 further
    // down reads it from here.
    QCOMPARE(prefs.getString("model_by_provider"), QStringLiteral(R"({"p1":"b"})"));
    QVERIFY(modelPicker->text().endsWith(QStringLiteral("b")));
    // The choice is also reported to the backend; that request goes out on its own time, so it is
    // polled.
    QTRY_COMPARE(env.standin().requestsTo("PUT", QStringLiteral("/api/v1/llm-profiles/{p}/selection")).size(),
                 1);

    // p2 has the current model in its list and nothing remembered: the model stays.
    auto* providerPicker = composer->findChild<QToolButton*>(QStringLiteral("providerPicker"));
    QTest::mouseClick(providerPicker, Qt::LeftButton);
    menu = composer->findChild<QMenu*>(QStringLiteral("providerMenu"));
    actionNamed(menu, QStringLiteral("p2"))->trigger();
    menu->close();
    // The current model "b" is in p2's list, so it is kept even though "c" comes first there.
    QCOMPARE(prefs.getString("selected_provider"), QStringLiteral("p2"));
    QCOMPARE(prefs.getString("selected_model"), QStringLiteral("b"));
    QCOMPARE(prefs.getString("models_list"), QStringLiteral(R"(["c","b"])"));
    QVERIFY(providerPicker->text().endsWith(QStringLiteral("p2")));

    // Back to p1: its remembered model wins.
    composer->selection()->switchModel(QStringLiteral("c"));
    // The current model is "c" at this point and p1's list starts with "a", yet "b" must win
    // because it was the last pick made under p1.
    composer->selection()->switchProvider(QStringLiteral("p1"), {QStringLiteral("a"), QStringLiteral("b")});
    QCOMPARE(prefs.getString("selected_model"), QStringLiteral("b"));

    // A provider without models changes only the provider key.
    composer->selection()->switchProvider(QStringLiteral("p3"), {});
    // With an empty list there is no model to pick, so the stored model remains "b" next to the
    // new provider.
    QCOMPARE(prefs.getString("selected_provider"), QStringLiteral("p3"));
    QCOMPARE(prefs.getString("selected_model"), QStringLiteral("b"));

    // The settings screens ask every composer to reload.
    setProfiles(env, R"([{"provider":"p9","displayName":"Nine","modelsList":["z"]}])");
    // The number itself carries no meaning. It is raised by one because setting an observable to
    // the value it already holds would not notify anyone.
    ChatInputField::prefsChangedNotifier().set(ChatInputField::prefsChangedNotifier().value() + 1);
    // The list shrinks from two providers to one, which shows that the composer fetched it again.
    QTRY_COMPARE(composer->selection()->providers().size(), 1);
}

// What the composer shows chosen is what answers, even when the preferences were changed
// behind its back since.
void TstChatScreens::theChosenModelGoesOutWithTheSend() {
    TestEnv env;
    setProfiles(env, R"([{"provider":"p1","modelsList":["a","b"]}])");
    ChatScreenHost host;
    auto* window = new ChatWidget(host.deps(), QStringLiteral("user"), false, &host);
    host.show();
    QTRY_VERIFY(!window->composer()->selection()->loading());
    QCOMPARE(window->composer()->selection()->selectedModel(), std::optional<QString>(QStringLiteral("a")));
    // These writes go past the composer's selection object, so its own choice and the stored one
    // now differ.
    Preferences::instance().setString("selected_provider", "elsewhere");
    Preferences::instance().setString("selected_model", "z");

    window->composerField()->setPlainText(QStringLiteral("which model?"));
    QTest::keyClick(window->composerField(), Qt::Key_Return);
    QTRY_COMPARE(env.standin().requestsTo("POST", QStringLiteral("/api/v1/chat/stream")).size(), 1);
    const Json body = json::parseObject(
        env.standin().requestsTo("POST", QStringLiteral("/api/v1/chat/stream")).first().body);
    // The request has to name "a" and "p1", the pair the composer shows, and not the "z" and
    // "elsewhere" now in the preferences.
    QCOMPARE(body["modelName"], Json("a"));
    QCOMPARE(body["provider"], Json("p1"));
    // Lets the reply finish before the window and the host are torn down.
    QTRY_VERIFY(!host.chat->getStateRepo()->isSending);
}

void TstChatScreens::goneProviderFallsBack() {
    TestEnv env;
    setProfiles(env, R"([{"provider":"p1","modelsList":["a","b"]}])");
    // Two recoveries are set up for one load: a stored provider that the backend no longer lists,
    // and a stored model list that cannot be parsed.
    Preferences::instance().setString("selected_provider", "old");
    Preferences::instance().setString("selected_model", "x");
    Preferences::instance().setString("models_list", "{not json");
    // Capture starts before the host and window exist, so messages written during their
    // construction are caught as well.
    DebugLog::startCapture();
    ChatScreenHost host;
    auto* window = new ChatWidget(host.deps(), QStringLiteral("user"), false, &host);
    QTRY_VERIFY(!window->composer()->selection()->loading());
    const QStringList log = DebugLog::captured();
    DebugLog::stopCapture();
    QVERIFY(log.contains(QStringLiteral(
        "[ChatInput] selected provider \"old\" is gone server-side — falling back to \"p1\"")));
    // Only the start of the line is compared, because the rest is the parser's own error text.
    QVERIFY(std::any_of(log.begin(), log.end(),
                        [](const QString& l) { return l.startsWith("Error parsing models JSON: "); }));
    QCOMPARE(Preferences::instance().getString("selected_provider"), QStringLiteral("p1"));
    QCOMPARE(Preferences::instance().getString("selected_model"), QStringLiteral("a"));

    // Backend unreachable: the cached list still offers the providers.
    env.standin().script("GET", QStringLiteral("/api/v1/llm-profiles"), StandinReply::json(500, "{}"));
    // A fresh selection object shares nothing in memory with the window's one, so with the backend
    // answering 500 its provider can come only from the cache stored by the first load.
    ComposerModelSelection again(host.backend);
    await(again.loadModelsFromPrefs());
    QCOMPARE(again.providers().size(), 1);
    // The profile was given without a display name, so the label falls back to the provider key.
    QCOMPARE(again.providerLabel(), QStringLiteral("p1"));
}

void TstChatScreens::modelMenuOffersSearchAboveEight_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("search");
    // Eight and nine lie on either side of the limit: search is offered only when there are more
    // than eight models.
    QTest::newRow("eight") << 8 << false;
    QTest::newRow("nine") << 9 << true;
}

void TstChatScreens::modelMenuOffersSearchAboveEight() {
    QFETCH(int, count);
    QFETCH(bool, search);
    TestEnv env;
    // The names are m0, m1 and so on, so none of them can be mistaken for the search entry.
    Json models = Json::array();
    for (int i = 0; i < count; ++i)
        models.push_back(json::toStd(QStringLiteral("m%1").arg(i)));
    Json profiles = Json::array();
    profiles.push_back(Json{{"provider", "p"}, {"modelsList", models}});
    setProfiles(env, profiles);
    ChatScreenHost host;
    auto* window = new ChatWidget(host.deps(), QStringLiteral("user"), false, &host);
    host.show();
    ChatInputField* composer = window->composer();
    QTRY_VERIFY(!composer->selection()->loading());
    composer->setSetupOpen(true);
    waitForSetupPanel(composer);
    QTest::mouseClick(composer->findChild<QToolButton*>(QStringLiteral("modelPicker")), Qt::LeftButton);
    QMenu* menu = composer->findChild<QMenu*>(QStringLiteral("modelMenu"));
    // The fixed text with 9 is enough for both rows: with eight models the first action must not
    // be this one, and the result is compared with false.
    QCOMPARE(menu->actions().first()->text() == QStringLiteral("Search 9 models"), search);
    // Offering search adds two actions to the menu, so nine models give 11 and eight models give
    // 8.
    QCOMPARE(menu->actions().size(), count + (search ? 2 : 0));
    menu->close();
}

void TstChatScreens::prefillLandsInTheFocusedComposer() {
    TestEnv env;
    ChatScreenHost host;
    auto* window = new ChatWidget(host.deps(), QStringLiteral("user"), false, &host);
    auto* other = new QPlainTextEdit(&host);
    host.show();
    // A widget has keyboard focus only in the active window. Focus is first put on another field,
    // so that its later move to the composer proves something.
    QApplication::setActiveWindow(&host);
    other->setFocus();
    QTRY_VERIFY(other->hasFocus());
    host.chat->setComposerPrefill(QStringLiteral("Explain this lesson"));
    QCOMPARE(window->composerField()->toPlainText(), QStringLiteral("Explain this lesson"));
    // 19 is the length of the prefilled text, so the caret stands at its end, ready for more
    // typing.
    QCOMPARE(window->composerField()->textCursor().position(), 19);
    // Taking the prefill clears it on the chat, so it is used once and not inserted again by a
    // later update.
    QCOMPARE(host.chat->composerPrefill(), std::nullopt);
    QTRY_VERIFY(window->composerField()->hasFocus());

    // A floating window leaves the prefill for the floating composer.
    ChatScreenHost floatingHost;
    // The third argument makes this a floating window. No pointer is kept because the host owns it
    // as a child.
    new ChatWidget(floatingHost.deps(), QStringLiteral("user"), true, &floatingHost);
    floatingHost.chat->setComposerPrefill(QStringLiteral("kept"));
    QCOMPARE(floatingHost.chat->composerPrefill(), std::optional<QString>(QStringLiteral("kept")));
}

void TstChatScreens::focusNavRequests() {
    TestEnv env;
    FocusNav& nav = FocusNav::instance();
    QSignalSpy targets(&nav, &FocusNav::navigated);
    QSignalSpy requests(&nav.agentPickerRequest, &ObservableBase::changed);
    // Both calls lead to a navigation, but the request value goes to true only once. The second
    // call sets the same value again, which does not count as a change, hence one change and two
    // navigations.
    nav.requestAgentPicker();
    QCOMPARE(targets.size(), 0); // delivered after the sender's step
    nav.requestAgentPicker();
    QCOMPARE(requests.size(), 1); // the pending value did not change
    QTRY_COMPARE(targets.size(), 2);
    QCOMPARE(targets.first().first().toString(), QStringLiteral("chat"));
    QCOMPARE(nav.agentPickerRequest.value(), std::optional<bool>(true));

    // A surface takes the request; toggling while open closes without a navigation event.
    nav.agentPickerRequest.set(std::nullopt);
    // Plays the part of a surface that has taken the request and opened its picker. The toggle
    // reads this flag to decide between a closing request, false, and an opening one, true.
    nav.agentPickerOpen.set(true);
    nav.toggleAgentPicker();
    QCOMPARE(nav.agentPickerRequest.value(), std::optional<bool>(false));
    // Navigation is delivered later through the event loop, so the unchanged count means something
    // only after the loop has run.
    QTest::qWait(10);
    QCOMPARE(targets.size(), 2);
    nav.agentPickerOpen.set(false);
    nav.toggleAgentPicker();
    QTRY_COMPARE(targets.size(), 3);
    QCOMPARE(nav.agentPickerRequest.value(), std::optional<bool>(true));
}

void TstChatScreens::previousMessagesToggle() {
    TestEnv env;
    ChatScreenHost host;
    // The last user message, m2, starts the part that is always shown. The two messages before it
    // are folded behind the toggle, which is where the 2 in its label comes from.
    putMessages(host.chat, {msg("m0", "user", "a"), msg("m1", "agent", "b"), msg("m2", "user", "c"),
                            msg("m3", "agent", "d")});
    auto* window = new ChatWidget(host.deps(), QStringLiteral("user"), false, &host);
    host.show();
    ChatLists* lists = window->transcript();
    lists->flush();
    QCOMPARE(lists->rowKeys(), QStringList({"__previous", "m2", "m3"}));
    auto* toggle = lists->rowWidget("__previous")->findChild<QPushButton*>(QStringLiteral("previousToggle"));
    QVERIFY(toggle->text().endsWith(QStringLiteral("Show 2 previous messages")));
    QTest::mouseClick(toggle, Qt::LeftButton);
    QCOMPARE(lists->rowKeys(), QStringList({"__previous", "m0", "m1", "m2", "m3"}));
    // The view stays at the bottom; the toggle is at the top, above a small viewport.
    lists->verticalScrollBar()->setValue(0);
    // The toggle is fetched again through its row, because row widgets exist only near the
    // viewport and the earlier pointer may no longer be the current one.
    toggle = lists->rowWidget("__previous")->findChild<QPushButton*>(QStringLiteral("previousToggle"));
    QVERIFY(toggle->text().endsWith(QStringLiteral("Hide previous messages")));
    putMessages(host.chat, {msg("m4", "agent", "e")});
    lists->flush();
    // The earlier messages were unfolded a moment ago; a new message folds them away again.
    QCOMPARE(lists->rowKeys(), QStringList({"__previous", "m2", "m3", "m4"}));

    // Floating: the last user message is left out; the shared flag shows the others.
    ChatScreenHost floatingHost;
    // m2 is the last user message. Without the flag only what follows it is listed, m3 and m4;
    // with the flag m0 and m1 join them, but m2 itself stays out and there is no toggle row.
    putMessages(floatingHost.chat, {msg("m0", "agent", "a"), msg("m1", "agent", "b"), msg("m2", "user", "c"),
                                    msg("m3", "agent", "d"), msg("m4", "agent", "e")});
    // The source is a child of the host, which is declared before the list and therefore outlives
    // it.
    ChatLists floating(new ChatTranscriptSource(floatingHost.chat, QStringLiteral("user"), &floatingHost),
                       true);
    QCOMPARE(floating.rowKeys(), QStringList({"m3", "m4"}));
    // The chat screen hands the chat's shared flag to its list.
    floating.setShowsEarlierMessages(true);
    floating.flush();
    QCOMPARE(floating.rowKeys(), QStringList({"m0", "m1", "m3", "m4"}));
}

void TstChatScreens::thinkingSplit_data() {
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("reasoning");
    QTest::addColumn<QString>("body");
    // Text before and after the tags is joined without adding a space.
    QTest::newRow("closed") << "abc<think>plan</think>def"
                            << "plan"
                            << "abcdef";
    // With no closing tag, as in a reply still streaming, everything after the opening tag is
    // reasoning. Both parts are trimmed here: " plan" becomes "plan" and "abc " becomes "abc".
    QTest::newRow("open") << "abc <think> plan"
                          << "plan"
                          << "abc";
    // Reasoning that holds only whitespace counts as none, yet its tags are still removed from the
    // body.
    QTest::newRow("empty") << "abc<think> </think>def" << QString() << "abcdef";
    // Only the first pair is taken out; a later one stays in the body as plain text.
    QTest::newRow("second stays") << "<think>a</think>x<think>b</think>"
                                  << "a"
                                  << "x<think>b</think>";
    QTest::newRow("none") << "plain" << QString() << "plain";
}

void TstChatScreens::thinkingSplit() {
    QFETCH(QString, content);
    QFETCH(QString, reasoning);
    QFETCH(QString, body);
    const ThinkingSplit split = extractThinking(content);
    QCOMPARE(split.reasoning.value_or(QString()), reasoning);
    // No reasoning has to be an absent value and not an empty string, which the comparison above
    // could not tell apart.
    QCOMPARE(split.reasoning.has_value(), !reasoning.isEmpty());
    QCOMPARE(split.body, body);
}

void TstChatScreens::longTranscriptLaysOutOnlyNearTheViewport() {
    TestEnv env;
    ChatScreenHost host;
    QList<Message> messages;
    // Each text is repeated twenty times, so the rows are far taller in total than the window.
    for (int i = 0; i < 400; ++i)
        messages.append(msg(QString::number(i), i % 2 ? "agent" : "user",
                            QStringLiteral("message %1 ").arg(i).repeated(20)));
    putMessages(host.chat, messages);
    // No message has the sender "nobody", so there is no user message of one's own to fold the
    // earlier ones behind, and all 400 rows are listed.
    auto* window = new ChatWidget(host.deps(), QStringLiteral("nobody"), false, &host);
    host.show();
    ChatLists* lists = window->transcript();
    lists->flush();
    QCOMPARE(lists->rowKeys().size(), 400);
    // All rows are known by key, but only those near the viewport may have widgets. 60 is a loose
    // upper bound, still far below 400.
    QVERIFY2(lists->realizedCount() < 60, qPrintable(QString::number(lists->realizedCount())));
    // Following the bottom: the last row is on screen.
    QTRY_VERIFY(lists->rowWidget("399") && lists->rowWidget("399")->isVisible());
    // Scrolling to the top lays out the first rows and lets go of the last ones.
    lists->verticalScrollBar()->setValue(0);
    // Scrolling away from the bottom ends following, so later messages do not pull the view back
    // down.
    QVERIFY(!lists->follows());
    QVERIFY(lists->rowWidget("0"));
    // A released row has no widget, so the lookup gives null although its key is still in the
    // list.
    QVERIFY(!lists->rowWidget("399"));
    QVERIFY(lists->realizedCount() < 60);
}

void TstChatScreens::hintAndModeBadge_data() {
    QTest::addColumn<QString>("agent");
    QTest::addColumn<QString>("hint");
    // An empty agent stands for no agent chosen, which gives the same hint as the plain chat
    // agent.
    QTest::newRow("none") << QString() << QStringLiteral("Type a message…");
    QTest::newRow("chat-agent") << QStringLiteral("chat-agent") << QStringLiteral("Type a message…");
    QTest::newRow("planner") << QStringLiteral("project-planner")
                             << QStringLiteral("Ask the Project Planner…");
    QTest::newRow("search") << QStringLiteral("search-specialist")
                            << QStringLiteral("Ask Search Specialist…");
    // An id without a wording of its own is turned into a title: "my-agent" becomes "My Agent".
    QTest::newRow("custom") << QStringLiteral("my-agent") << QStringLiteral("Chat with My Agent…");
    QTest::newRow("morvik") << QStringLiteral("morvik") << QStringLiteral("Chat with Morvik…");
}

void TstChatScreens::hintAndModeBadge() {
    QFETCH(QString, agent);
    QFETCH(QString, hint);
    // The hint is checked on its own and needs no window; the steps below do not depend on the
    // row's data.
    QCOMPARE(ChatInputField::agentHint(agent.isEmpty() ? std::nullopt : std::optional<QString>(agent)), hint);

    TestEnv env;
    ChatScreenHost host;
    auto* window = new ChatWidget(host.deps(), QStringLiteral("user"), false, &host);
    host.show();
    QTRY_VERIFY(!window->composer()->selection()->loading());
    auto* badge = window->composer()->findChild<QLabel*>(QStringLiteral("modeBadge"));
    QVERIFY(badge->isHidden());
    window->composer()->setSetupOpen(true);
    waitForSetupPanel(window->composer());
    // Clicking a mode row has to change the chat's plan mode and the badge within the same call;
    // plain chat mode shows no badge.
    QTest::mouseClick(window->composer()->findChild<QPushButton*>(QStringLiteral("mode_plan")),
                      Qt::LeftButton);
    QVERIFY(host.chat->getStateRepo()->planMode);
    QVERIFY(badge->isVisible());
    QCOMPARE(badge->accessibleName(), QStringLiteral("Plan"));
    QTest::mouseClick(window->composer()->findChild<QPushButton*>(QStringLiteral("mode_chat")),
                      Qt::LeftButton);
    QVERIFY(!host.chat->getStateRepo()->planMode);
    QVERIFY(badge->isHidden());

    // Escape closes the panel wherever the focus is in the composer: on a mode row, in the
    // text field.
    QVERIFY(QTest::qWaitForWindowActive(&host));
    // Escape has closed the panel at the end of each round, so it is opened again for the next
    // focus target.
    for (const char* focus : {"mode_plan", "composerField"}) {
        window->composer()->setSetupOpen(true);
        waitForSetupPanel(window->composer());
        auto* target = window->composer()->findChild<QWidget*>(QLatin1String(focus));
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Escape);
        QVERIFY2(!window->composer()->isSetupOpen(), focus);
    }
}

void TstChatScreens::modeRowsShowTheirWholeDescription() {
    TestEnv env;
    ChatScreenHost host;
    auto* window = new ChatWidget(host.deps(), QStringLiteral("user"), false, &host);
    // As narrow as the docked side panel.
    host.resize(300, 800);
    // At 300 pixels the descriptions do not fit on one line, which makes this a test of wrapping.
    window->resize(300, 800);
    host.show();
    QTRY_VERIFY(!window->composer()->selection()->loading());
    window->composer()->setSetupOpen(true);
    waitForSetupPanel(window->composer());
    for (const char* name : {"mode_chat", "mode_plan", "mode_learn"}) {
        auto* row = window->composer()->findChild<QPushButton*>(QLatin1String(name));
        QVERIFY(row);
        auto* text = row->findChild<QLabel*>(QStringLiteral("modeText"));
        QVERIFY2(text, name);
        QVERIFY(row->findChild<QLabel*>(QStringLiteral("modeRadio")));
        // Sizes mean nothing before the layout has run, so the text must be visible and have a
        // width before it is measured.
        QTRY_VERIFY(text->isVisible() && text->width() > 0);
        QVERIFY(text->wordWrap());
        // heightForWidth gives the height the wrapped text needs at its present width; a smaller
        // label would cut off its last lines.
        QTRY_VERIFY2(text->height() >= text->heightForWidth(text->width()), name);
        // The label's geometry is in the row's coordinates, and bottom and right name the last
        // pixel inside it, so they must be strictly less than the row's height and width.
        QVERIFY(text->geometry().bottom() < row->height());
        QVERIFY(text->geometry().right() < row->width());
    }
}

void TstChatScreens::compactBelow600_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("compact");
    // The limit itself is not compact: 599 is the last compact width and 600 the first full one.
    QTest::newRow("599") << 599 << true;
    QTest::newRow("600") << 600 << false;
}

void TstChatScreens::compactBelow600() {
    QFETCH(int, width);
    QFETCH(bool, compact);
    TestEnv env;
    ChatScreenHost host;
    auto* window = new ChatWidget(host.deps(), QStringLiteral("user"), false, &host);
    host.resize(width, 600);
    host.show();
    // The width reaches the composer through the window's layout, so the switch is polled. The
    // size of the send button follows the same flag, 40 when compact and 44 otherwise.
    QTRY_COMPARE(window->composer()->isCompact(), compact);
    QCOMPARE(sendStop(window->composer())->width(), compact ? 40 : 44);
}

void TstChatScreens::pinnedFolderBar() {
    TestEnv env;
    ChatScreenHost host;
    auto* window = new ChatWidget(host.deps(), QStringLiteral("user"), false, &host);
    host.show();
    auto* bar = window->composer()->findChild<QWidget*>(QStringLiteral("pinnedPathBar"));
    QVERIFY(bar->isHidden());
    host.chat->setSelectedAgent(QStringLiteral("morvik"));
    // A Windows path ending in a backslash: the bar has to show the last folder name, "shop", and
    // not the empty piece after the final separator.
    host.chat->setPinnedHostPath(QStringLiteral("C:\\work\\shop\\"));
    QVERIFY(bar->isVisible());
    QCOMPARE(window->composer()->findChild<QLabel*>(QStringLiteral("pinnedPathText"))->text(),
             QStringLiteral("Learning source: shop"));
    auto* unpin = window->composer()->findChild<QToolButton*>(QStringLiteral("unpinFolder"));
    QCOMPARE(unpin->toolTip(), QStringLiteral("Stop learning from this folder"));
    // Unpinning goes through the chat, so the stored path is cleared as well, and the bar hides in
    // response without waiting.
    QTest::mouseClick(unpin, Qt::LeftButton);
    QCOMPARE(host.chat->pinnedHostPath(), std::nullopt);
    QVERIFY(bar->isHidden());
}

void TstChatScreens::loadingSessionShowsOnlyTheLoadingView() {
    TestEnv env;
    ChatScreenHost host;
    // Set before the window is built, so the window opens in the loading state instead of
    // switching to it.
    host.chat->getStateRepo()->stateConfig = EditorStateConfig::Loading;
    auto* window = new ChatWidget(host.deps(), QStringLiteral("user"), false, &host);
    host.show();
    QVERIFY(window->loadingView()->isVisible());
    QVERIFY(window->intro()->isHidden());
    QVERIFY(window->transcript()->isHidden());
    QVERIFY(window->composer()->isHidden());

    // The stored session arrives: its transcript and the composer replace the loading view.
    auto repo = host.chat->getStateRepo();
    // This changes only the repository; the reload inside putMessages is what makes the window
    // leave the loading view, with the messages already in place.
    repo->stateConfig.reset();
    putMessages(host.chat, {msg("a", "user", "hello"), msg("b", "agent", "hi")});
    QTRY_VERIFY(window->transcript()->isVisible());
    QVERIFY(window->loadingView()->isHidden());
    QVERIFY(window->composer()->isVisible());
}

void TstChatScreens::attachmentTagsShowWhole_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<int>("maxWidth");
    // A message shorter than its tag: the bubble has to widen for the tag and not just for its
    // text.
    QTest::newRow("one file under a short message") << "ok" << QStringList{"📎 ok.txt"} << 600;
    QTest::newRow("folder and file under one word") << "hi" << QStringList{"📁 shop", "📎 notes.md"} << 600;
    // These four labels are too wide together for a bubble of 220, so they have to go onto several
    // lines.
    QTest::newRow("many tags wrap in a narrow bubble")
        << "see" << QStringList{"📁 quarterly-reports", "📎 revenue-2026.csv", "📎 summary.md", "📎 chart.png"}
        << 220;
}

void TstChatScreens::attachmentTagsShowWhole() {
    QFETCH(QString, text);
    QFETCH(QStringList, labels);
    QFETCH(int, maxWidth);
    TestEnv env;
    // The window's own theme: its style sheet gives the tags their font.
    AppliedTheme::instance().apply(AppTheme::light(800));
    // The bubble is tested in a plain widget without a chat behind it, which is why its callback
    // can be an empty function.
    QWidget host;
    auto* column = new QVBoxLayout(&host);
    auto* bubble = new UserMessageBubble(
        text, [] {}, labels, &host);
    column->addWidget(bubble);
    bubble->setMaxBubbleWidth(maxWidth);
    host.resize(800, 400);
    host.show();
    // The real font and layout sizes are settled only once the window is on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    const QList<QLabel*> tags = bubble->findChildren<QLabel*>(QStringLiteral("attachmentTag"));
    QCOMPARE(tags.size(), labels.size());
    auto* frame = bubble->findChild<QFrame*>(QStringLiteral("userBubble"));
    QVERIFY(frame->width() <= maxWidth);
    // Tags are compared by index, so they must also have been created in the order of the labels.
    for (int i = 0; i < tags.size(); ++i) {
        QLabel* tag = tags[i];
        QCOMPARE(tag->text(), labels[i]);
        // Whole: as wide as its text wants and inside the bubble.
        QTRY_COMPARE(tag->width(), tag->sizeHint().width());
        // The tag's position is mapped to the bubble's frame, since it need not be the frame's
        // direct child; the whole rectangle has to lie inside, not only its corner.
        QVERIFY2(frame->rect().contains(QRect(tag->mapTo(frame, QPoint(0, 0)), tag->size())),
                 qPrintable(labels[i]));
    }
}

KS_TEST_MAIN(TstChatScreens)
} // namespace KS_TEST_UNIT

#include "tst_chat_screens.moc"
