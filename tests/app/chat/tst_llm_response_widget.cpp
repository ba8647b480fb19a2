#include "chat/chat_widget.h"
#include "chat_screen_host.h"
#include "ks_ui_kit/ks_ui_renderer.h"
#include "routes/chat_stream_routes.h"
#include "support/test_env.h"
#include "theme/fixed_colours.h"
#include "transcript/chat_lists.h"
#include "transcript/llm_response_widget.h"
#include "transcript/message_row.h"
#include "transcript/plan_confirm_card.h"
#include "widgets/code_block_view.h"
#include "widgets/mermaid_renderer.h"
#include "widgets/sandbox_file_card.h"
#include "widgets/web_search_card.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

// The messages the stand-in received on its chat stream, in order.
QStringList sentMessages(BackendStandin& standin) {
    // Rebuilt from the recorded requests on each call, so a QTRY_ macro can poll it while a
    // request is still on its way. Nothing is cleared between calls: the counts and lists the
    // tests expect cover the whole test, not the last step.
    QStringList out;
    for (const HttpRequest& r : standin.requestsTo("POST", QStringLiteral("/api/v1/chat/stream")))
        out << json::toQString(json::parseObject(r.body)["message"].get<std::string>());
    return out;
}

// The text must match exactly. Hidden buttons are found too, so a caller that cares about
// visibility has to check it. With two buttons of the same label the first in the child order
// wins.
QPushButton* buttonLabelled(QWidget* root, const QString& text) {
    for (QPushButton* b : root->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// Names the views a reply shows, in order, as the dispatch chose them.
QStringList viewKinds(LLMResponseWidget* reply) {
    // Looks at direct children in child order, which stands for the order in the reply. isHidden()
    // asks for the widget's own state, not whether its parents are on screen, so a reply that is
    // itself not shown can still be listed. A plan card is looked for beneath the child, since it
    // sits inside a wrapper. A child that fits none of the four kinds adds nothing to the list.
    QStringList out;
    for (QObject* child : reply->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w || w->isHidden())
            continue;
        if (qobject_cast<KsUiRenderer*>(w))
            out << QStringLiteral("ui");
        else if (qobject_cast<WebSearchCard*>(w))
            out << QStringLiteral("search");
        else if (w->findChild<PlanConfirmCard*>())
            out << QStringLiteral("plan");
        else if (w->objectName() == QLatin1String("markdownBody"))
            out << QStringLiteral("md");
    }
    return out;
}

// The plan's id, title and status come back in what the tests expect: "plan-7" and "Ship it" in
// the sent sentence, "Active" on the status chip. Change them together.
const char* kPlan =
    R"({"__type":"plan_execution_proposal","planId":"plan-7","projectId":"p1","title":"Ship it","status":"Active"})";

} // namespace

class TstLlmResponseWidget : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs a slot once for each row that the slot of the same name with _data adds. The
    // column names there must match the QFETCH names in the test, and so must their types.
    void dispatchBuildsTheViews_data();
    void dispatchBuildsTheViews();
    void growingContentIsTakenAsAWhole();
    void streamedUiBlockIsShownAsItCame();
    void uiBlockButtonSendsThroughTheChat();
    void replyOfOneBlockShowsAndWorks_data();
    void replyOfOneBlockShowsAndWorks();
    void planCardSendsToTheSelectedAgent();
    void planCardButtonsStackWhenNarrow();
    void planCardStates_data();
    void planCardStates();
    void planCardReportsARefusedSend();
    void sandboxFilesBecomeCards();
};

void TstLlmResponseWidget::dispatchBuildsTheViews_data() {
    QTest::addColumn<QString>("content");
    QTest::addColumn<QStringList>("views");
    const QString ui = QStringLiteral(
        R"({"__type":"ks_ui","widget":"column","children":[{"widget":"text","content":"Hi"}]})");
    QTest::newRow("markdown") << QStringLiteral("Just **text**") << QStringList{QStringLiteral("md")};
    // Prose on either side of a record makes a view of its own, so "Before", the block and "After"
    // give md, ui, md.
    QTest::newRow("ui block in prose")
        << QStringLiteral("Before\n") + ui + QStringLiteral("\nAfter")
        << QStringList{QStringLiteral("md"), QStringLiteral("ui"), QStringLiteral("md")};
    QTest::newRow("plan alone") << QString::fromUtf8(kPlan) << QStringList{QStringLiteral("plan")};
    // The separator line between the search record and the answer adds no view: the list goes
    // straight from search to md.
    QTest::newRow("web search and answer")
        << QStringLiteral(R"({"__type":"web_search","summary":"s","sources":[]})") +
               QStringLiteral("\n<<<CONTENT_SEPARATOR>>>\nThe answer")
        << QStringList{QStringLiteral("search"), QStringLiteral("md")};
    // Code with braces and fences before a record: prose until the record comes.
    const QString code = QStringLiteral("Some code:\n\n```cpp\nint f() { return g({1, 2}); }\n```\n\n");
    QTest::newRow("ui block after code")
        << code + ui + QStringLiteral("\nAfter")
        << QStringList{QStringLiteral("md"), QStringLiteral("ui"), QStringLiteral("md")};
    // The fence around the record adds no view either: the result is the same as in the row above,
    // where the record stands bare.
    QTest::newRow("fenced ui block after code")
        << code + QStringLiteral("```json\n") + ui + QStringLiteral("\n```\nAfter")
        << QStringList{QStringLiteral("md"), QStringLiteral("ui"), QStringLiteral("md")};
    // Braces in prose do not start a record, and a YAML fence with a widget at its top needs no
    // "__type" to count as a UI block. Nothing follows the fence, so no md view closes the list.
    QTest::newRow("widget as YAML after prose")
        << QStringLiteral("Some {braces} first.\n\n```yaml\nwidget: column\nchildren:\n  - widget: text\n"
                          "    content: \"Hi\"\n```\n")
        << QStringList{QStringLiteral("md"), QStringLiteral("ui")};
    QTest::newRow("plan after code") << code + QString::fromUtf8(kPlan)
                                     << QStringList{QStringLiteral("md"), QStringLiteral("plan")};
}

void TstLlmResponseWidget::dispatchBuildsTheViews() {
    QFETCH(QString, content);
    QFETCH(QStringList, views);
    TestEnv env;
    ChatScreenHost host;
    // The host is the parent and deletes the reply. It is declared after the TestEnv, so the
    // widgets go before the environment they use.
    auto* reply = new LLMResponseWidget(content, std::nullopt, &host);
    reply->setGeometry(0, 0, 600, 500);
    host.show();
    QCOMPARE(viewKinds(reply), views);
    // Streamed a few characters at a time, the reply ends with the same views.
    auto* streamed = new LLMResponseWidget(QString(), std::nullopt, &host);
    streamed->setGeometry(0, 0, 600, 500);
    // The loop runs past the end so that the last step gives the whole text, cut to size by qMin.
    // For the 13 characters of "Just **text**" the prefixes are 3, 6, 9, 12 and 13 long. A step
    // passes the text so far, not the new characters, and the flush makes the reply work on each
    // half-arrived state, such as a record whose braces are still open.
    for (qsizetype i = 3; i < content.size() + 3; i += 3) {
        streamed->growContent(QStringView(content).left(qMin(i, content.size())));
        streamed->flushPending();
    }
    QCOMPARE(viewKinds(streamed), views);
    QCOMPARE(streamed->plainText(), reply->plainText());
}

// A streamed text is read by what arrived; a text that started again (shorter, or another text
// where the old one ended) is shown whole.
void TstLlmResponseWidget::growingContentIsTakenAsAWhole() {
    TestEnv env;
    LLMResponseWidget reply;
    reply.setGeometry(0, 0, 600, 500);
    QString text = QStringLiteral("First words");
    // No flush stands between the two calls, so the second text takes over while the first may
    // still be waiting. What counts after the flush is the latest text.
    reply.growContent(text);
    text += QStringLiteral(" and more");
    reply.growContent(text);
    reply.flushPending();
    QCOMPARE(reply.content(), QStringLiteral("First words and more"));
    QCOMPARE(reply.plainText(), QStringLiteral("First words and more"));
    // The second text comes when the reply holds "Again". It is longer than that, so its length
    // alone looks like growth; the reply has to see that it does not continue the old text, or it
    // would keep "Again" and add a tail to it.
    for (const QString& next :
         {QStringLiteral("Again"), QStringLiteral("First words and mare, now longer")}) {
        reply.growContent(next);
        reply.flushPending();
        QCOMPARE(reply.content(), next);
        QCOMPARE(reply.plainText(), next);
    }
}

// A UI block that the stream delivers is shown as it came, even after a reply text that quotes
// another block in a code fence: read back from the text, the quoted block would win and the
// real one show as raw JSON.
void TstLlmResponseWidget::streamedUiBlockIsShownAsItCame() {
    TestEnv env;
    // The first line quotes a block inside prose, the second is a record of its own. The button
    // labelled "Go" exists in the second alone, so finding it proves which of the two was drawn.
    env.standin().store<ChatStreamStore>().nextReplyLines = QStringList{
        QStringLiteral(
            R"(A block looks like ```json {"__type":"ks_ui","widget":"text","content":"Quoted"} ```)"),
        QStringLiteral(R"({"__type":"ks_ui","widget":"column","children":[)"
                       R"({"widget":"button","label":"Go","action":"send:go"}]})")};
    ChatScreenHost host;
    auto* window = new ChatWidget(host.deps(), QStringLiteral("user"), false, &host);
    host.show();
    await(host.chat->sendMessageToCloud(QStringLiteral("show me a block")));
    const auto repo = host.chat->getStateRepo();
    const QString key = (repo->messages.end() - 1)->first;
    QVERIFY(key.endsWith(QStringLiteral("_llm"))); // a shown UI block is not reloaded
    QVERIFY((repo->messages.end() - 1)->second.layout);
    // The row is fetched once and not looked up again by the retry below, so the transcript must
    // have built its pending rows first.
    window->transcript()->flush();
    MessageRow* row = window->transcript()->rowWidget(key);
    QTRY_VERIFY(row && row->responseView());
    LLMResponseWidget* reply = row->responseView();
    // Under load (the sanitizer run) the views came a turn after the row.
    const auto shown = [reply] {
        reply->flushPending();
        return viewKinds(reply);
    };
    // The outer parentheses keep the comma inside the braces from being read as a further macro
    // argument. One "ui" in the list also shows that the quoted block stayed text.
    QTRY_COMPARE(shown(), (QStringList{QStringLiteral("md"), QStringLiteral("ui")}));
    QVERIFY(buttonLabelled(reply, QStringLiteral("Go")));
    QVERIFY(reply->plainText().contains(QStringLiteral("Quoted")));
}

// A reply that is nothing but a UI block, a code block or a diagram shows it, streamed and
// reloaded, in the transcript: the block takes room in its bubble and works (the block's
// button sends, the code is readable).
void TstLlmResponseWidget::replyOfOneBlockShowsAndWorks_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("kind");
    // The two string pieces join without a line break, so the record is a single line and can be
    // streamed as one.
    QTest::newRow("UI block") << QStringLiteral(R"({"__type":"ks_ui","widget":"column","children":[)"
                                                R"({"widget":"button","label":"Go","action":"send:go"}]})")
                              << QStringLiteral("ui");
    QTest::newRow("code") << QStringLiteral("```python\nprint(\"only code\")\n```") << QStringLiteral("code");
    QTest::newRow("diagram") << QStringLiteral("```mermaid\ngraph TD\n  A-->B\n```")
                             << QStringLiteral("diagram");
}

void TstLlmResponseWidget::replyOfOneBlockShowsAndWorks() {
    QFETCH(QString, reply);
    QFETCH(QString, kind);
    TestEnv env;
    env.standin().store<ChatStreamStore>().tokenDelayMs = 1;
    // The stream's lines hold no line breaks: a fence streams line by line. The session stores
    // the reply as written, a UI block as its record.
    env.standin().store<ChatStreamStore>().nextReplyLines =
        kind == QLatin1String("ui") ? QStringList{reply} : reply.split(QLatin1Char('\n'));
    // The stored text is the one with its line breaks. For the code row the stream gets three
    // lines, the opening fence, the print call and the closing fence, while the session keeps them
    // as one string.
    env.standin().store<ChatStreamStore>().nextStoredReply = reply;
    ChatScreenHost host;
    // Tall enough that the reply stays in sight after the exchange its button starts.
    host.resize(800, 1400);
    auto* streamedWindow = new ChatWidget(host.deps(), QStringLiteral("user"), false, &host);
    host.show();
    await(host.chat->sendMessageToCloud(QStringLiteral("one block please")));
    // The chat refuses a message while a reply is running, so the press on "Go" further down needs
    // it idle first.
    QTRY_VERIFY(!host.chat->getStateRepo()->isSending);

    // The chat as the stream left it, then the same chat opened again.
    for (const bool reloaded : {false, true}) {
        ChatWidget* window = streamedWindow;
        if (reloaded) {
            // Both windows share the host's chat, so the new one shows the same messages. The host
            // is already on screen, and a child made after that stays hidden until it is shown
            // itself, hence the explicit size and show().
            streamedWindow->hide();
            window = new ChatWidget(host.deps(), QStringLiteral("user"), false, &host);
            window->resize(host.size());
            window->show();
        }
        // The reply with the block (the one a press on "Go" brings follows it), by its key once
        // the session settled on it.
        const auto blockRow = [&]() -> MessageRow* {
            // Reads the messages afresh on each try, because the keys can change until the session
            // has settled. It stops at the first agent message: in the second pass the answer to
            // the first "Go" stands after it and must not be taken for the block.
            const auto repo = host.chat->getStateRepo();
            if (repo->isSending)
                return nullptr;
            for (const auto& [key, message] : repo->messages)
                if (message.messageType == QLatin1String("agent")) {
                    window->transcript()->flush();
                    MessageRow* found = window->transcript()->rowWidget(key);
                    return found && found->responseView() ? found : nullptr;
                }
            return nullptr;
        };
        MessageRow* row = nullptr;
        // The inner parentheses mark the assignment as meant. The retry runs blockRow() again
        // until it gives a row, and that row is used for the rest of the pass.
        QTRY_VERIFY((row = blockRow()));
        LLMResponseWidget* view = row->responseView();
        view->flushPending();
        QWidget* block = nullptr;
        // The view that shows the block (a view left from streaming may wait hidden for reuse).
        const auto shownBlock = [&]() -> QWidget* {
            QList<QWidget*> candidates;
            if (kind == QLatin1String("ui")) {
                for (QPushButton* b : view->findChildren<QPushButton*>())
                    if (b->text() == QLatin1String("Go"))
                        candidates << b;
            } else {
                for (CodeBlockView* c : view->findChildren<CodeBlockView*>())
                    candidates << c;
                for (MermaidRenderer* m : view->findChildren<MermaidRenderer*>())
                    candidates << m;
            }
            for (QWidget* c : candidates)
                if (c->isVisible())
                    return c;
            // Falls back to a hidden candidate, or to null when there is none, so the failure text
            // below can tell "hidden" from "none".
            return candidates.value(0);
        };
        // The predicate assigns block on each try, so after a timeout it still holds what was last
        // found. A failure then reads like "code, reloaded: none in a reply of" followed by the
        // reply's size.
        const bool found = QTest::qWaitFor([&] { return (block = shownBlock()) && block->isVisible(); });
        QVERIFY2(found, qPrintable(QStringLiteral("%1%2: %3 in a reply of %4×%5")
                                       .arg(kind, reloaded ? QStringLiteral(", reloaded") : QString())
                                       .arg(block ? QStringLiteral("hidden") : QStringLiteral("none"))
                                       .arg(view->width())
                                       .arg(view->height())));
        // Drawn inside its bubble, at a size that can be seen and pressed.
        QTRY_VERIFY2(view->height() >= block->height() && block->height() >= 20 && block->width() >= 40,
                     qPrintable(QStringLiteral("%1 of %2×%3 in a reply of %4×%5")
                                    .arg(kind)
                                    .arg(block->width())
                                    .arg(block->height())
                                    .arg(view->width())
                                    .arg(view->height())));
        // The size check above says nothing about position. Mapped into the row's coordinates, the
        // whole rectangle must lie inside the row, so a block pushed past an edge fails here.
        const QRect at(block->mapTo(row, QPoint(0, 0)), block->size());
        QVERIFY2(row->rect().contains(at), qPrintable(QStringLiteral("%1 at %2,%3 in a row of %4×%5")
                                                          .arg(kind)
                                                          .arg(at.x())
                                                          .arg(at.y())
                                                          .arg(row->width())
                                                          .arg(row->height())));
        if (kind == QLatin1String("ui")) {
            QTest::mouseClick(block, Qt::LeftButton);
            // The count runs over both passes: the opening message and one "go" make 2, and the
            // "go" pressed in the reopened window makes 3.
            QTRY_COMPARE(sentMessages(env.standin()).size(), reloaded ? 3 : 2);
            QCOMPARE(sentMessages(env.standin()).last(), QStringLiteral("go"));
            // The next pass cannot find its row while the chat is sending.
            QTRY_VERIFY(!host.chat->getStateRepo()->isSending);
        } else if (auto* code = qobject_cast<CodeBlockView*>(block)) {
            // A diagram may be shown by its renderer or as a code block. Just the code block has a
            // text to compare, and for the diagram that is its source.
            QVERIFY(code->shownText().contains(kind == QLatin1String("code") ? QStringLiteral("only code")
                                                                             : QStringLiteral("A-->B")));
        }
    }
}

void TstLlmResponseWidget::uiBlockButtonSendsThroughTheChat() {
    TestEnv env;
    env.standin().store<ChatStreamStore>().tokenDelayMs = 1;
    ChatScreenHost host;
    // The ids of the inputs are the names in the template's braces. The slider is left at its
    // start value 3 and "Large" is pressed, so "Order {qty} {size} boxes" becomes "Order 3 Large
    // boxes".
    const QString block = QStringLiteral(R"({"__type":"ks_ui","widget":"column","children":[
        {"widget":"chip_group","id":"size","options":["Small","Large"],"multiSelect":false},
        {"widget":"slider","id":"qty","min":1,"max":5,"value":3},
        {"widget":"button","label":"Order","action":"send_template:Order {qty} {size} boxes"},
        {"widget":"button","label":"Empty","action":"send:"}]})");
    auto* reply = new LLMResponseWidget(QStringLiteral("Pick a box.\n") + block, std::nullopt, &host);
    reply->setGeometry(0, 0, 600, 600);
    host.show();
    // The block is drawn with native widgets.
    QTRY_VERIFY(buttonLabelled(reply, QStringLiteral("Order")));
    QVERIFY(reply->findChild<KsUiRenderer*>());
    // A spy records signals from its creation on, so it has to exist before the first press.
    QSignalSpy requested(reply, &LLMResponseWidget::sendRequested);

    buttonLabelled(reply, QStringLiteral("Large"))->click();
    buttonLabelled(reply, QStringLiteral("Order"))->click();
    QCOMPARE(requested.size(), 1);
    QTRY_COMPARE(sentMessages(env.standin()), QStringList{QStringLiteral("Order 3 Large boxes")});
    // Without this wait the "Empty" press could go unsent because the chat is busy, and the check
    // below would prove nothing about empty messages.
    QTRY_VERIFY(!host.chat->getStateRepo()->isSending);
    // An empty message sends nothing.
    buttonLabelled(reply, QStringLiteral("Empty"))->click();
    // The signal count stays at 1 as well: the empty message is stopped before the reply asks the
    // chat to send.
    QCOMPARE(requested.size(), 1);
    QCOMPARE(sentMessages(env.standin()).size(), 1);
}

void TstLlmResponseWidget::planCardSendsToTheSelectedAgent() {
    TestEnv env;
    env.standin().store<ChatStreamStore>().tokenDelayMs = 1;
    ChatScreenHost host;
    host.chat->setSelectedAgent(QStringLiteral("project-planner"));
    auto* reply = new LLMResponseWidget(QStringLiteral("Here is the plan:\n") + QString::fromUtf8(kPlan),
                                        std::nullopt, &host);
    reply->setGeometry(0, 0, 600, 500);
    host.show();
    auto* card = reply->findChild<PlanConfirmCard*>();
    QVERIFY(card);
    QCOMPARE(viewKinds(reply), (QStringList{QStringLiteral("md"), QStringLiteral("plan")}));
    // The button names the agent the request really goes to.
    QCOMPARE(card->executeButton()->text(), QStringLiteral("Ask project-planner"));
    QCOMPARE(card->findChild<QLabel*>(QStringLiteral("planStatusChip"))->text(), QStringLiteral("Active"));
    // An active plan's chip is green: the shade of it that reads on the card.
    const QColor chip(
        card->findChild<QLabel*>(QStringLiteral("planStatusChip"))->property("chipColor").toString());
    // Compares the hue alone, within 3 degrees, so the chip may be lighter or darker than the
    // swatch to suit the card behind it.
    QVERIFY2(qAbs(chip.hslHue() - swatch(Swatch::green700).hslHue()) <= 3, qPrintable(chip.name()));

    QTest::mouseClick(card->executeButton(), Qt::LeftButton);
    // The card reports success as soon as the chat has taken the message, with no wait for the
    // reply. That the request really arrived is checked separately below.
    QCOMPARE(card->runState(), PlanConfirmCard::RunState::Success);
    QVERIFY(card->findChild<QLabel*>(QStringLiteral("planResult"))
                ->text()
                .contains(QStringLiteral("Sent to project-planner — check the conversation for progress.")));
    QVERIFY(!card->executeButton()->isVisible());
    QTRY_COMPARE(sentMessages(env.standin()),
                 QStringList{QStringLiteral("Execute the plan titled \"Ship it\" (plan ID: plan-7).")});
    // first() needs a non-empty list, which the wait above has ensured. The agent in the body must
    // be the one the button named.
    const HttpRequest request =
        env.standin().requestsTo("POST", QStringLiteral("/api/v1/chat/stream")).first();
    QCOMPARE(json::parseObject(request.body)["agentName"].get<std::string>(), std::string("project-planner"));
}

void TstLlmResponseWidget::planCardButtonsStackWhenNarrow() {
    // The card knows its surroundings through these two callbacks alone, so it can be tested
    // without a chat. An empty optional from send means the message was taken.
    PlanConfirmCard::Target target;
    target.agentName = [] { return QStringLiteral("project-planner"); };
    target.send = [](const QString&) -> std::optional<QString> { return std::nullopt; };
    PlanConfirmCard card(Json::parse(kPlan), false, target);
    auto* cancel = card.findChild<QPushButton*>(QStringLiteral("planCancel"));
    QPushButton* execute = card.executeButton();
    // As narrow as a reply in the docked side panel: the agent's name is not cut.
    card.resize(200, 400);
    card.show();
    QTRY_COMPARE(execute->text(), QStringLiteral("Ask project-planner"));
    // The button's top must lie below the last pixel row of the other one, so the two do not
    // overlap. The layout follows the resize through the event loop, hence the retry.
    QTRY_VERIFY(execute->y() > cancel->geometry().bottom());
    // A button narrower than its size hint would cut its label.
    QVERIFY(execute->width() >= execute->sizeHint().width());
    // Given the room, both stand in one row.
    card.resize(420, 400);
    QTRY_VERIFY(qAbs(execute->geometry().center().y() - cancel->geometry().center().y()) <= 3);
    QVERIFY(execute->x() > cancel->x());
    QVERIFY(execute->width() >= execute->sizeHint().width());
}

void TstLlmResponseWidget::planCardStates_data() {
    QTest::addColumn<QByteArray>("plan");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("complete") << QByteArray(kPlan) << QStringLiteral("Ship it") << QStringLiteral("Active")
                              << true;
    // Title and status are optional and have defaults. The plan and project ids are not: without a
    // project, or with an empty plan id, the button is disabled.
    QTest::newRow("no title or status") << QByteArray(R"({"planId":"x","projectId":"p"})")
                                        << QStringLiteral("Untitled Plan") << QStringLiteral("draft") << true;
    QTest::newRow("no project") << QByteArray(R"({"planId":"x","title":"T"})") << QStringLiteral("T")
                                << QStringLiteral("draft") << false;
    QTest::newRow("empty plan id") << QByteArray(R"({"planId":"","projectId":"p"})")
                                   << QStringLiteral("Untitled Plan") << QStringLiteral("draft") << false;
    // Wrong types must not throw. A number as plan id still counts as an id, a null title gets the
    // default, and a status that is a list is shown as its JSON text.
    QTest::newRow("wrong types") << QByteArray(R"({"planId":7,"projectId":"p","title":null,"status":["x"]})")
                                 << QStringLiteral("Untitled Plan") << QStringLiteral("[\"x\"]") << true;
}

void TstLlmResponseWidget::planCardStates() {
    QFETCH(QByteArray, plan);
    QFETCH(QString, title);
    QFETCH(QString, status);
    QFETCH(bool, enabled);
    // The send callback holds a reference to this list, so it is declared before the card and
    // outlives it.
    QStringList sent;
    PlanConfirmCard::Target target;
    target.agentName = [] { return QStringLiteral("chat-agent"); };
    target.send = [&sent](const QString& text) -> std::optional<QString> {
        sent << text;
        return std::nullopt;
    };
    PlanConfirmCard card(Json::parse(plan.toStdString()), true, target);
    card.show();
    QCOMPARE(card.title(), title);
    QCOMPARE(card.findChild<QLabel*>(QStringLiteral("planStatusChip"))->text(), status);
    QCOMPARE(card.executeButton()->isEnabled(), enabled);
    QCOMPARE(card.executeButton()->text(), QStringLiteral("Ask chat-agent"));
    QVERIFY(card.findChild<QPushButton*>(QStringLiteral("planCancel"))->isVisible());
    // Called directly, since a disabled button would swallow a click. This way the card's own
    // check is tested: an incomplete plan stays Idle and sends nothing.
    card.execute();
    QCOMPARE(card.runState(), enabled ? PlanConfirmCard::RunState::Success : PlanConfirmCard::RunState::Idle);
    QCOMPARE(sent.size(), enabled ? 1 : 0);
    // A second press does nothing.
    card.execute();
    QCOMPARE(sent.size(), enabled ? 1 : 0);
}

void TstLlmResponseWidget::planCardReportsARefusedSend() {
    TestEnv env;
    env.standin().store<ChatStreamStore>().holdAfterStart = true;
    ChatScreenHost host;
    auto* reply = new LLMResponseWidget(QString::fromUtf8(kPlan), std::nullopt, &host);
    reply->setGeometry(0, 0, 600, 400);
    host.show();
    // A reply is still streaming: the chat takes no second message, and the card says so.
    host.chat->sendMessageToCloud(QStringLiteral("first"));
    // The send above is not awaited, because its reply is held back until releaseHeld(). Once the
    // request has been recorded the chat is surely busy, and the card's press meets that state.
    QTRY_COMPARE(sentMessages(env.standin()), QStringList{QStringLiteral("first")});
    auto* card = reply->findChild<PlanConfirmCard*>();
    QTest::mouseClick(card->executeButton(), Qt::LeftButton);
    QCOMPARE(card->runState(), PlanConfirmCard::RunState::Error);
    QCOMPARE(card->errorText().value_or(QString()),
             QStringLiteral("A reply is still streaming: send again when it has ended."));
    QVERIFY(card->findChild<QLabel*>(QStringLiteral("planResult"))->isVisible());
    QCOMPARE(sentMessages(env.standin()), QStringList{QStringLiteral("first")});
    env.standin().releaseHeld();

    // Without a chat around it, nothing is sent and the card says why.
    LLMResponseWidget alone(QString::fromUtf8(kPlan));
    // This reply has no parent, so the card finds no chat to send through. It reports that with a
    // different text than the busy chat, and both cases end in the Error state.
    alone.show();
    auto* lonely = alone.findChild<PlanConfirmCard*>();
    lonely->execute();
    QCOMPARE(lonely->runState(), PlanConfirmCard::RunState::Error);
    QCOMPARE(lonely->errorText().value_or(QString()),
             QStringLiteral("No conversation is open to send this to."));
}

void TstLlmResponseWidget::sandboxFilesBecomeCards() {
    TestEnv env;
    ChatScreenHost host;
    // Local mode on the default port: the same path twice gives one card, an image stays inline.
    auto* reply = new LLMResponseWidget(
        QStringLiteral("Results: /files/out/report.pdf and /files/a.csv**.\nAgain /files/out/report.pdf"),
        std::nullopt, &host);
    reply->setGeometry(0, 0, 600, 500);
    host.show();
    const QList<SandboxFileCard*> cards = reply->findChildren<SandboxFileCard*>();
    // Three mentions name two paths, and the repeated one adds no card. The checks below rely on
    // the cards standing in the order of first mention.
    QCOMPARE(cards.size(), 2);
    QCOMPARE(cards[0]->artifact().url, QStringLiteral("http://localhost:9090/files/out/report.pdf"));
    QCOMPARE(cards[0]->findChild<QLabel*>(QStringLiteral("fileKindLabel"))->text(), QStringLiteral("PDF"));
    // The asterisks and the full stop after the path belong to the prose, not to the file name.
    QCOMPARE(cards[1]->artifact().name, QStringLiteral("a.csv"));
}

KS_TEST_MAIN(TstLlmResponseWidget)
} // namespace KS_TEST_UNIT

#include "tst_llm_response_widget.moc"
