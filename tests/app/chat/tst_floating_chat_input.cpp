#include "chat/chat_input_field.h"
#include "chat/chat_widget.h"
#include "chat/composer_mode_menu.h"
#include "chat/floating_chat_input.h"
#include "chat/floating_mode_switch.h"
#include "chat_screen_host.h"
#include "chat_state/focus_nav.h"
#include "routes/chat_stream_routes.h"
#include "routes/workspace_store.h"
#include "support/test_env.h"
#include "transcript/chat_lists.h"
#include "transcript/message_row.h"
#include "ui/toggle_switch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {
// Fills just these four fields and leaves the others at their defaults. The sender id matters
// most: the tests use "user" for the composer's own account and other ids for replies.
Message msg(const QString& id, const QString& sender, const QString& content) {
    Message m;
    m.id = id;
    m.senderId = sender;
    m.content = content;
    m.messageType = QStringLiteral("text");
    return m;
}

// Bypasses sending: the messages go straight into the repository, keyed by id, so callers give
// each one its own id. The single reload after the loop makes the chat take up the whole batch;
// inserting alone does not call it.
void putMessages(ChatCubit* chat, const QList<Message>& messages) {
    auto repo = chat->getStateRepo();
    for (const Message& m : messages)
        repo->messages.insert(m.id, m);
    chat->reloadState();
}

// A body of the given size inside a window that provides the chat, with the floating
// composer over it.
struct Floating {
    // The composer is created after the button, which stacks it above that sibling, so a click
    // reaching the button proves the overlay let it through. The final wait matters because the
    // overlay takes the body's size, and card positions computed before that would belong to
    // another size.
    explicit Floating(QSize body = QSize(1000, 700)) {
        host.resize(body);
        auto* column = new QVBoxLayout(&host);
        column->setContentsMargins(0, 0, 0, 0);
        bodyWidget = new QWidget(&host);
        column->addWidget(bodyWidget);
        underneath = new QPushButton(QStringLiteral("underneath"), bodyWidget);
        underneath->setGeometry(400, 40, 200, 40);
        input = new FloatingChatInput(host.deps(), QStringLiteral("user"), bodyWidget);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QTRY_COMPARE(input->size(), body);
    }
    QSize measured() const { return input->measuredSize(); }
    // Takes the position from the placed card but the size from the measurement, so the edge
    // arithmetic in the drag tests rests on the measured size whatever size cardRect() itself
    // reports.
    QRect card() const { return QRect(input->cardRect().topLeft(), measured()); }

    // The host is the Qt parent at the root of the tree: destroying it deletes the body, the
    // button and the composer, so the three pointers below own nothing.
    ChatScreenHost host;
    QWidget* bodyWidget = nullptr;
    QPushButton* underneath = nullptr;
    FloatingChatInput* input = nullptr;
};
} // namespace

// Private slots run as tests, and a slot ending in _data feeds rows to the slot of the same name
// without the ending. Q_OBJECT in a .cpp also needs the .moc include at the end, or the link fails
// for lack of the meta-object.
class TstFloatingChatInput : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The rows fit half the body width held between 320 and 560: 500 halves to 250 and is raised
    // to 320, 800 gives 400, and 1400 halves to 700 and is cut to 560.
    void cardWidth_data() {
        QTest::addColumn<int>("body");
        QTest::addColumn<int>("width");
        QTest::newRow("narrow") << 500 << 320;
        QTest::newRow("half") << 800 << 400;
        QTest::newRow("wide") << 1400 << 560;
    }
    void cardWidth() {
        QFETCH(int, body);
        // Checks the formula by itself first, then the width of a card that has really been laid
        // out, so a layout that ignores the formula fails on the second check.
        QTEST(FloatingChatInput::cardWidth(body), "width");
        TestEnv env;
        Floating f(QSize(body, 600));
        QTEST(f.input->card()->width(), "width");
    }

    // A new composer rests in the bottom-left corner; only the card takes the pointer.
    void restsBottomLeftAndLetsThePointerThrough() {
        TestEnv env;
        Floating f;
        // QRect::bottom() is top plus height minus one, hence the extra 1: with a 16 pixel margin
        // in a body 700 high, the last pixel row of the card is 683.
        QTRY_COMPARE(f.input->card()->geometry().bottomLeft(), QPoint(16, 700 - 16 - 1));
        // The card fits its composer: nothing to scroll.
        auto* body = f.input->findChild<QScrollArea*>(QStringLiteral("floatingBody"));
        QTRY_VERIFY(!body->verticalScrollBar()->isVisible());
        QTRY_COMPARE(body->viewport()->height(), f.input->composer()->sizeHint().height());
        // One margin of 16 above and one below leave 668 of the 700 pixels.
        QCOMPARE(f.input->maxCardHeight(), 700 - 16 - 16);
        // The button spans x 400 to 599 and y 40 to 79, so this point lies on it. The overlay
        // covers the whole body, yet childAt() must still find the button there.
        QCOMPARE(f.bodyWidget->childAt(QPoint(450, 50)), f.underneath);
        const QPoint inCard = f.input->card()->geometry().center();
        QVERIFY(f.bodyWidget->childAt(inCard) != f.underneath);
        QVERIFY(f.input->isAncestorOf(f.bodyWidget->childAt(inCard)) ||
                f.bodyWidget->childAt(inCard) == f.input);
    }

    // Over a window with a side rail, a new card rests over its home (the workspace), so the
    // rail's bottom button stays clickable, and follows the home as the rail widens; the
    // transcript under the card keeps room to scroll its last lines above it.
    void restsOverItsHomeAndKeepsTheTranscriptClear() {
        TestEnv env;
        ChatScreenHost host;
        host.resize(1000, 700);
        auto* body = new QWidget(&host);
        auto* outer = new QVBoxLayout(&host);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(body);
        auto* row = new QHBoxLayout(body);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        auto* rail = new QWidget(body);
        // The fixed width is the home's left edge in body coordinates, since the row has neither
        // margins nor spacing. Changing it later moves the home without resizing the window.
        rail->setFixedWidth(60);
        auto* railColumn = new QVBoxLayout(rail);
        railColumn->addStretch(1);
        auto* gear = new QPushButton(QStringLiteral("gear"), rail);
        railColumn->addWidget(gear);
        row->addWidget(rail);
        auto* home = new QWidget(body);
        auto* homeColumn = new QVBoxLayout(home);
        homeColumn->setContentsMargins(0, 0, 0, 0);
        auto* window = new ChatWidget(host.deps(), QStringLiteral("user"), true, home);
        homeColumn->addWidget(window);
        row->addWidget(home, 1);
        QList<Message> messages{msg(QStringLiteral("m0"), QStringLiteral("user"), QStringLiteral("Tell me"))};
        // Four replies of twelve paragraphs each give 48 paragraphs, enough text for the
        // transcript to scroll, without which the last row would not need to clear the card.
        for (int i = 1; i <= 4; ++i) {
            QStringList lines;
            for (int l = 0; l < 12; ++l)
                lines << QStringLiteral("Reply %1, paragraph %2 with some words in it.").arg(i).arg(l);
            messages << msg(QStringLiteral("m%1").arg(i), QStringLiteral("agent"), lines.join(u"\n\n"));
        }
        putMessages(host.chat, messages);
        auto* input = new FloatingChatInput(host.deps(), QStringLiteral("user"), body);
        // The overlay's parent is the whole body, rail included. Naming the home is what shifts
        // the resting place from the body's edge to the workspace's.
        input->setHome(home);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));

        // The card's left edge is the rail's width plus the margin: 60 + 16 = 76 here, and 200 +
        // 16 = 216 once the rail is widened.
        QTRY_COMPARE(input->card()->geometry().left(), 60 + 16);
        // childAt() takes a point in the body's coordinates, so the button's centre has to be
        // mapped there first.
        const QPoint gearAt = gear->mapTo(body, gear->rect().center());
        QCOMPARE(body->childAt(gearAt), gear);
        rail->setFixedWidth(200);
        QTRY_COMPARE(input->card()->geometry().left(), 200 + 16);

        ChatLists* lists = window->transcript();
        QTRY_VERIFY(lists->isVisible());
        QTRY_VERIFY(lists->bottomInset() > 0);
        lists->scrollToBottom();
        const QString last = lists->rowKeys().last();
        // The row's widget may not exist right after the scroll, so it is waited for before its
        // geometry is read.
        QTRY_VERIFY(lists->rowWidget(last));
        // Compared below with a point from mapToGlobal(), so both sides are in screen coordinates.
        // A row's height as y is the first pixel under it, which is why touching the card's top
        // edge passes.
        const QRect cover = input->coverRect();
        QTRY_VERIFY2(
            lists->rowWidget(last)->mapToGlobal(QPoint(0, lists->rowWidget(last)->height())).y() <=
                cover.top(),
            qPrintable(
                QStringLiteral("last row ends at %1, the card starts at %2")
                    .arg(lists->rowWidget(last)->mapToGlobal(QPoint(0, lists->rowWidget(last)->height())).y())
                    .arg(cover.top())));
        // Moved to the top, the card leaves the bottom free and the top gets the room.
        input->_onDragUpdate(QPointF(0, -5000));
        // The drop settles the anchor, and with it the edge of the transcript that gets the inset:
        // the bottom one must return to zero while the top one grows.
        input->_onDragEnd();
        QTRY_COMPARE(lists->bottomInset(), 0);
        QVERIFY(lists->topInset() > 0);
        // A composer made after the transcript (the layout switched back and forth) is followed
        // as well.
        delete input;
        auto* again = new FloatingChatInput(host.deps(), QStringLiteral("user"), body);
        again->setHome(home);
        // A child added to a window already on screen stays hidden until shown explicitly, unlike
        // the first composer, which host.show() brought up.
        again->show();
        QTRY_VERIFY(lists->bottomInset() > 0);
        // The new composer starts at the bottom again, so the top inset left by the deleted one
        // must be gone.
        QCOMPARE(lists->topInset(), 0);
    }

    void maxHeightKeepsAFloor() {
        TestEnv env;
        Floating f(QSize(800, 200));
        // Two margins of 16 would leave 200 - 32 = 168, less than the floor, so the limit is 220
        // even though that is taller than the body.
        QCOMPARE(f.input->maxCardHeight(), 220);
    }

    // Dragging past an edge keeps the whole card inside; the drop anchors to the nearer
    // corner, which the card then follows as the body resizes.
    void dragAndDrop_data() {
        QTest::addColumn<QPointF>("delta");
        QTest::addColumn<QString>("anchored");
        QTest::newRow("past the top-left") << QPointF(-5000, -5000) << "left top";
        QTest::newRow("past the bottom-right") << QPointF(5000, 5000) << "right bottom";
        // The card rests with its left edge at 16 and its bottom 16 above the body's end. Before
        // clamping, the move puts the left edge at 536, past the middle at 500, and the bottom at
        // 284, above the middle at 350.
        QTest::newRow("upper right quarter") << QPointF(520, -400) << "right top";
    }
    void dragAndDrop() {
        QFETCH(QPointF, delta);
        QFETCH(QString, anchored);
        TestEnv env;
        Floating f;
        // Calls the drag handlers directly with an offset from the resting place;
        // handleDragsTheCard() covers the way from mouse events to the same movement.
        f.input->_onDragUpdate(delta);
        const QRect dragged = f.card();
        QVERIFY2(QRect(0, 0, 1000, 700).contains(dragged), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                          .arg(dragged.x())
                                                                          .arg(dragged.y())
                                                                          .arg(dragged.width())
                                                                          .arg(dragged.height())));
        f.input->_onDragEnd();
        // Dropping picks an anchor but must not make the card jump.
        QCOMPARE(f.card().topLeft(), dragged.topLeft());
        // The gap to the right edge is the width minus right() minus one, because right() is the
        // last pixel inside the card. A card ending at pixel 983 of 1000 has a gap of 16.
        const int toRight = 1000 - dragged.right() - 1;
        const int toBottom = 700 - dragged.bottom() - 1;

        // Both dimensions grow, by 300 and 100, so a card anchored right or bottom has to move and
        // one anchored left or top has to stay. Only the anchored edges are compared, since the
        // card's width can change with the body's.
        f.host.resize(1300, 800);
        QTRY_COMPARE(f.input->width(), 1300);
        const QRect after = f.card();
        if (anchored.startsWith(QLatin1String("left")))
            QCOMPARE(after.left(), dragged.left());
        else
            QCOMPARE(1300 - after.right() - 1, toRight);
        if (anchored.endsWith(QLatin1String("top")))
            QCOMPARE(after.top(), dragged.top());
        else
            QCOMPARE(800 - after.bottom() - 1, toBottom);
    }

    // A card whose centre is dropped exactly on the vertical middle line anchors right.
    void dropOnTheMiddleLineAnchorsRight() {
        TestEnv env;
        Floating f;
        const QSize m = f.measured();
        const QPoint rest = f.card().topLeft();
        // Solves for the offset that puts the centre at x 500, the middle of 1000. A card 500 wide
        // resting at 16 needs its left edge at 250, so the offset is 234. Dividing by 2.0 keeps
        // the half pixel of an odd width.
        f.input->_onDragUpdate(QPointF(500 - m.width() / 2.0 - rest.x(), 0));
        f.input->_onDragEnd();
        const QRect dropped = f.card();
        f.host.resize(1200, 700);
        QTRY_COMPARE(f.input->width(), 1200);
        // The body grew by 200, so the right edge must move by exactly that; anchored left, the
        // card would have kept its left edge instead.
        QCOMPARE(f.card().right(), dropped.right() + 200);
    }

    // Dragging the handle with the mouse moves the card.
    void handleDragsTheCard() {
        TestEnv env;
        Floating f;
        auto* handle = f.input->findChild<QWidget*>(QStringLiteral("floatingHandle"));
        const QPoint before = f.card().topLeft();
        const QPoint at = handle->rect().center();
        // Builds the events by hand to control both positions and the button state. Qt reports a
        // move with no changed button but with the held one in buttons(), and a release with the
        // button already gone from buttons(). sendEvent() delivers at once, so the result can be
        // compared without waiting.
        auto send = [&](QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
            QMouseEvent e(type, QPointF(local), handle->mapToGlobal(QPointF(local)),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
            QCoreApplication::sendEvent(handle, &e);
        };
        send(QEvent::MouseButtonPress, at, Qt::LeftButton);
        send(QEvent::MouseMove, at + QPoint(100, -150), Qt::LeftButton);
        send(QEvent::MouseButtonRelease, at + QPoint(100, -150), Qt::NoButton);
        QCOMPARE(f.card().topLeft(), before + QPoint(100, -150));
    }

    // The floating composer sends through the chat, repeats the sent message above the
    // field, and offers the earlier messages once there are some.
    void sendsThroughTheChat() {
        TestEnv env;
        // A delay of one millisecond per token keeps the streamed reply short, as the test waits
        // for its end.
        env.standin().store<ChatStreamStore>().tokenDelayMs = 1;
        // The backend stores the message under the signed-in account, here the composer's.
        WorkspaceStore::of(env.standin()).userId = QStringLiteral("user");
        Floating f;
        QVERIFY(f.input->lastMessageBar()->isHidden());
        QVERIFY(f.input->previousChip()->isHidden());
        f.input->field()->setPlainText(QStringLiteral("first question"));
        QTest::keyClick(f.input->field(), Qt::Key_Return);
        QCOMPARE(f.input->field()->toPlainText(), QString());
        // Exactly one request: the Return key must not send the text twice.
        QTRY_COMPARE(env.standin().requestsTo("POST", QStringLiteral("/api/v1/chat/stream")).size(), 1);
        QTRY_VERIFY(f.input->lastMessageBar()->isVisible());
        QCOMPARE(f.input->lastMessageBar()->findChild<QLabel*>(QStringLiteral("lastUserMessageFull"))->text(),
                 QStringLiteral("first question"));
        // The last user message is the first one: nothing earlier to show.
        QVERIFY(f.input->previousChip()->isHidden());
        // Lets the reply finish before the window and the environment are torn down.
        QTRY_VERIFY(!f.host.chat->getStateRepo()->isSending);
    }

    // The expected number is how many messages of either sender stand before the last user
    // message. In user, agent, user, agent the last user message has index 2, so two are offered;
    // with no user message the count is zero.
    void previousMessagesChip_data() {
        QTest::addColumn<QStringList>("senders");
        QTest::addColumn<int>("previous");
        QTest::newRow("no user message") << QStringList{"agent", "agent"} << 0;
        QTest::newRow("user message first") << QStringList{"user", "agent"} << 0;
        QTest::newRow("one before") << QStringList{"agent", "user", "agent"} << 1;
        QTest::newRow("two before") << QStringList{"user", "agent", "user", "agent"} << 2;
    }
    void previousMessagesChip() {
        QFETCH(QStringList, senders);
        QFETCH(int, previous);
        TestEnv env;
        Floating f;
        QList<Message> messages;
        for (int i = 0; i < senders.size(); ++i)
            messages << msg(QStringLiteral("m%1").arg(i), senders[i], QStringLiteral("text %1").arg(i));
        putMessages(f.host.chat, messages);
        QToolButton* chip = f.input->previousChip();
        QTRY_COMPARE(chip->isVisible(), previous > 0);
        // A hidden chip cannot be clicked, so the rows expecting zero end here.
        if (!previous)
            return;
        // The plural depends on the count: "Show 1 previous message", but "Show 2 previous
        // messages".
        QCOMPARE(chip->toolTip(),
                 QStringLiteral("Show %1 previous message%2").arg(previous).arg(previous == 1 ? "" : "s"));
        QCOMPARE(chip->text(), QString::number(previous));
        QTest::mouseClick(chip, Qt::LeftButton);
        QVERIFY(f.host.chat->showPreviousMessages());
        QCOMPARE(chip->toolTip(), QStringLiteral("Hide previous messages"));
        QCOMPARE(chip->text(), QString());
        QTest::mouseClick(chip, Qt::LeftButton);
        QVERIFY(!f.host.chat->showPreviousMessages());
    }

    // Collapsed, the round button pulses until the reply has finished; a tap opens the card.
    void collapsesAndPulsesWhileAReplyRuns() {
        TestEnv env;
        // Holds the reply after it has started, so the pulsing state lasts until the test stops
        // the stream and cannot pass unseen.
        env.standin().store<ChatStreamStore>().holdAfterStart = true;
        Floating f;
        QTest::mouseClick(f.input->findChild<QToolButton*>(QStringLiteral("collapseComposer")),
                          Qt::LeftButton);
        QVERIFY(f.input->isCollapsed());
        QVERIFY(f.input->card()->isHidden());
        QVERIFY(f.input->fab()->isVisible());
        // The round button takes over the card's corner with the same margin: its top is 700 - 16
        // - 56 = 628.
        QCOMPARE(f.input->fab()->geometry(), QRect(16, 700 - 16 - 56, 56, 56));
        QVERIFY(!f.input->pulses());

        f.host.chat->sendMessageToCloud(QStringLiteral("long task"));
        QTRY_VERIFY(f.input->pulses());
        // Sending begins before the stream has an id; waiting for the id makes sure the stop meets
        // a running stream.
        QTRY_VERIFY(f.host.chat->getStateRepo()->activeStreamId.has_value());
        f.host.chat->stopCurrentStream();
        QTRY_VERIFY(!f.host.chat->getStateRepo()->isSending && !f.host.chat->getStateRepo()->activeStreamId);
        QTRY_VERIFY(!f.input->pulses());

        QTest::mouseClick(f.input->fab(), Qt::LeftButton);
        QVERIFY(!f.input->isCollapsed());
        QVERIFY(f.input->card()->isVisible());
        QVERIFY(f.input->fab()->isHidden());
    }

    // A prefill arriving while collapsed opens the card with the text and the caret at its end.
    void prefillOpensTheCard() {
        TestEnv env;
        Floating f;
        f.input->setCollapsed(true);
        f.host.chat->setComposerPrefill(QStringLiteral("Explain this file"));
        QVERIFY(!f.input->isCollapsed());
        QCOMPARE(f.input->field()->toPlainText(), QStringLiteral("Explain this file"));
        // The text has 17 characters, so position 17 is just behind the last one.
        QCOMPARE(f.input->field()->textCursor().position(), 17);
        // The composer consumes the prefill, leaving nothing in the chat to be applied a second
        // time.
        QCOMPARE(f.host.chat->composerPrefill(), std::nullopt);
        QTRY_VERIFY(f.input->field()->hasFocus());
    }

    // The agent and history chips follow the focus bus.
    void chipsFollowTheFocusBus() {
        TestEnv env;
        Floating f;
        auto* agent = f.input->findChild<QToolButton*>(QStringLiteral("switchAgentChip"));
        auto* history = f.input->findChild<QToolButton*>(QStringLiteral("historyChip"));
        QVERIFY(!agent->property("active").toBool());
        // Both flags are set on the shared instance, not through the chips, to show that the chips
        // follow changes made elsewhere.
        FocusNav::instance().agentPickerOpen.set(true);
        FocusNav::instance().historyOpen.set(true);
        QVERIFY(agent->property("active").toBool());
        QVERIFY(history->property("active").toBool());
        QString target;
        connect(&FocusNav::instance(), &FocusNav::navigated, this,
                [&target](const QString& t) { target = t; });
        QTest::mouseClick(history, Qt::LeftButton);
        QTRY_COMPARE(target, QStringLiteral("history"));
    }

    // The floating composer offers the modes in its menu too; the current one is checked.
    void modeMenuSetsTheMode() {
        TestEnv env;
        Floating f;
        auto* button = f.input->composer()->findChild<ComposerModeMenu*>(QStringLiteral("modeMenu"));
        QVERIFY(button);
        QCOMPARE(button->text(), QStringLiteral("Chat"));
        QCOMPARE(button->toolTip(), QStringLiteral("Mode"));
        // The caller owns the menu that buildMenu() returns. It is never popped up; its entries
        // are found by name and clicked directly.
        std::unique_ptr<QMenu> menu(button->buildMenu());
        QCOMPARE(menu->actions().size(), 3);
        auto* plan = menu->findChild<QPushButton*>(QStringLiteral("modeEntry_plan"));
        QVERIFY(plan);
        QTest::mouseClick(plan, Qt::LeftButton);
        QVERIFY(f.host.chat->getStateRepo()->planMode);
        QCOMPARE(button->text(), QStringLiteral("Plan"));
        // The docked composer's badge stays hidden next to the menu.
        QTRY_VERIFY(f.input->composer()->findChild<QLabel*>(QStringLiteral("modeBadge"))->isHidden());
    }

    // The composer's own switch flips the setting that chooses the floating layout.
    void composerSwitchesTheLayout() {
        TestEnv env;
        ChatScreenHost host;
        ChatInputOptions options;
        options.chat = host.chat;
        options.settings = host.settings;
        // Parented to the host before host.show(), so it appears along with it. No floating
        // composer is involved here: the switch belongs to the input field itself.
        auto* composer = new ChatInputField(std::move(options), &host);
        host.show();
        // The switch sits in the setup area, so that is opened before the row is expected to be
        // visible.
        composer->setSetupOpen(true);
        auto* row = composer->findChild<FloatingModeSwitch*>();
        QVERIFY(row);
        QTRY_VERIFY(row->isVisible());
        QVERIFY(!row->toggle()->isChecked());
        QTest::mouseClick(row->toggle(), Qt::LeftButton);
        QTRY_VERIFY(host.settings->state().floatingInputMode);
        QVERIFY(row->toggle()->isChecked());
        // The second click checks the way back, so a switch that can only turn the setting on
        // would fail.
        QTest::mouseClick(row->toggle(), Qt::LeftButton);
        QTRY_VERIFY(!host.settings->state().floatingInputMode);
        QVERIFY(!row->toggle()->isChecked());
    }
};

KS_TEST_MAIN(TstFloatingChatInput)
} // namespace KS_TEST_UNIT

#include "tst_floating_chat_input.moc"
