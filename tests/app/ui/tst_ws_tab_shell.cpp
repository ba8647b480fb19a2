/*
 * Drives real widgets and reads back geometry, visible texts and call counters to test a tab
 * shell, its card grid and its create panel. The grid tests use MasonryGrid directly with cards of
 * known height, so expected positions can be worked out by hand. The shell tests hand in a Config
 * and check which body, chips or page results. In the panel tests PendingAction takes the place of
 * the submitted work: its coroutine halts at a signal until the test completes it, so the busy
 * state can be examined in between. Builders and callbacks capture test locals by reference, so
 * those locals must outlive the calls.
 */
#include "shared/errors.h"
#include "shared/observable.h"
#include "support/layout_settling.h"
#include "support/test_env.h"
#include "ui/filter_chip.h"
#include "ui/icon_button.h"
#include "ui/masonry_grid.h"
#include "ui/ws_ai_create_panel.h"
#include "ui/ws_tab_shell.h"

#include <QCoro/QCoroSignal>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {
// The label that shows `text`, if any.
QLabel* labelShowing(QWidget* root, const QString& text) {
    // Searches the whole subtree, hidden labels included, and compares the exact text, so markup
    // in `text` must be in the label as written. The first match wins; callers check the result
    // for null before they use it.
    for (QLabel* label : root->findChildren<QLabel*>())
        if (label->text() == text)
            return label;
    return nullptr;
}

// A card of a given height, labelled with its index.
QWidget* card(int index, int height) {
    // The fixed height makes each card's position predictable for the tests, while the width stays
    // free for the column to set.
    auto* w = new QLabel(QString::number(index));
    w->setFixedHeight(height);
    return w;
}

} // namespace

// An action the test completes by hand: succeed, or fail with a text.
class PendingAction : public QObject {
    Q_OBJECT
public:
    // Set as soon as run() begins, before it waits, so false after a submit means that the action
    // was not called.
    bool started = false;
    // Set after the wait and before a failure is thrown, so it turns true on both outcomes.
    bool finished = false;
    QString received;
    // While this holds a value, run() ends by throwing an ApiException whose JSON body carries the
    // text. It is inserted without escaping, so it must not contain quotes or backslashes.
    std::optional<QString> failure;

    // Wakes a run() that is already waiting. A signal is not stored, so a call made before run()
    // would leave that run waiting.
    void complete() { Q_EMIT opened(); }

    // A QCoro task starts at once, so `started` and `received` are set by the time the caller gets
    // the task back; the result or the exception comes after complete().
    QCoro::Task<void> run(QString text) {
        started = true;
        received = text;
        co_await qCoro(this, &PendingAction::opened);
        finished = true;
        if (failure)
            throw ApiException(QStringLiteral("create failed (HTTP 500)"), 500,
                               QStringLiteral(R"({"error":"%1"})").arg(*failure));
    }

Q_SIGNALS:
    void opened();
};

class TstWsTabShell : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void columnCount_data();
    void columnCount();
    void itemsDealtToColumnsInTurn();
    void onlyVisibleCardsExist();
    void measuredHeightsAreKept();
    void layoutSettlesWhereTheBarComesAndGoes_data();
    void layoutSettlesWhereTheBarComesAndGoes();
    void bodyFollowsFirstMatch_data();
    void bodyFollowsFirstMatch();
    void chipsCallTheirAction();
    void addTriggerOpensCreatePanelUntilClosed();
    void createPanelSubmit_data();
    void createPanelSubmit();
    void closingWhileBusyDropsTheOutcome();
};

// 480 gives two columns, 239 gives one, and a width of 0 still gives one, so the count can be
// divided by. At the rate of 480 for two, 2000 would hold eight; the expected six shows that a
// maximum applies.
void TstWsTabShell::columnCount_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("columns");
    QTest::newRow("239") << 239 << 1;
    QTest::newRow("0") << 0 << 1;
    QTest::newRow("480") << 480 << 2;
    QTest::newRow("2000") << 2000 << 6;
}

void TstWsTabShell::columnCount() {
    QFETCH(int, width);
    QFETCH(int, columns);
    QCOMPARE(MasonryGrid::columnCountFor(width, WsTabShell::gridMetrics({})), columns);
}

void TstWsTabShell::itemsDealtToColumnsInTurn() {
    MasonryGrid grid;
    grid.setMetrics(WsTabShell::gridMetrics({}));
    // The room of the scroll bar stays free while there is no bar: the cards share the rest.
    const int bar = grid.verticalScrollBar()->sizeHint().width();
    // Three columns of 240 with 10 to spare, too little for a fourth, so the count does not rest
    // on an exact fit.
    grid.resize(3 * 240 + 10 + bar, 600);
    // Unequal heights tell dealing in turn from filling the shortest column: the latter would put
    // item 3 under item 2 (height 30), not under item 0 (height 50).
    const QList<int> heights{50, 120, 30, 40, 60, 70, 80};
    grid.setItems(7, [&](int i) { return card(i, heights[i]); });
    grid.show();
    QCOMPARE(grid.columnCount(), 3);
    // Column 1 holds items 1, 4, 7 (from 1), stacked with 8 below each card.
    QList<int> firstColumn;
    for (int i = 0; i < 7; ++i)
        if (grid.columnOf(i) == 0)
            firstColumn << i;
    QCOMPARE(firstColumn, (QList<int>{0, 3, 6}));
    QCOMPARE(grid.itemRect(0).top(), 0);
    // Item 3 starts at 50 + 8 = 58 and item 6 at 58 + 40 + 8 = 106, while item 4 lies under the
    // tall item 1 at 128.
    QCOMPARE(grid.itemRect(3).top(), 50 + 8);
    QCOMPARE(grid.itemRect(6).top(), 50 + 8 + 40 + 8);
    QCOMPARE(grid.itemRect(4).top(), 120 + 8);
    // Columns share the width, 4 in from each side of each column, all starting at the top.
    QCOMPARE(grid.itemRect(1).left(), (grid.viewport()->width() - bar) / 3 + 4);
    QCOMPARE(grid.itemRect(2).top(), 0);
    QCOMPARE(grid.itemRect(0).height(), 50);
}

void TstWsTabShell::onlyVisibleCardsExist() {
    MasonryGrid grid;
    // The top margin of 10 and the bottom margin of 80 count into the content height checked
    // further down.
    grid.setMetrics(WsTabShell::gridMetrics(QMargins(12, 10, 12, 80)));
    grid.resize(1000, 700);
    int built = 0;
    // The last argument tells each height without building a card, so 2000 items can be laid out
    // while few cards exist. `built` counts the calls of the factory alone.
    grid.setItems(
        2000,
        [&](int i) {
            ++built;
            return card(i, 100);
        },
        [](int, int) { return 100; });
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QCOMPARE(grid.columnCount(), 4);
    // A viewport of 700 shows at most 7 rows of four cards.
    QVERIFY2(grid.liveCardCount() <= 4 * 8, qPrintable(QString::number(grid.liveCardCount())));
    QVERIFY(grid.cardAt(0));
    QVERIFY(!grid.cardAt(1999));
    // 2000 cards in 4 columns make 500 rows of 100 + 8, which is 54000, and the two margins bring
    // it to 54090.
    QCOMPARE(grid.contentHeight(), 500 * 108 + 10 + 80);
    grid.ensureItemVisible(1999);
    QTRY_VERIFY(grid.cardAt(1999));
    // The first card must be gone after the jump, or the number of live cards would grow with
    // scrolling.
    QVERIFY(!grid.cardAt(0));
    QVERIFY(grid.liveCardCount() <= 4 * 8);
    // Jumping to the end must not build the cards that are passed on the way.
    QVERIFY(built < 100);
}

void TstWsTabShell::measuredHeightsAreKept() {
    MasonryGrid grid;
    grid.resize(500, 400);
    int built = 0;
    // Each item has its own height (40, 41, 42), so a height kept under the wrong key would show.
    auto factory = [&](int i) {
        ++built;
        return card(i, 40 + i);
    };
    // With no height function the grid has to learn heights from cards it builds; the keys let it
    // recognise the same items in the second call.
    const QStringList keys{"a", "b", "c"};
    grid.setItems(3, factory, {}, keys);
    grid.show();
    QCOMPARE(grid.itemRect(2).height(), 42);
    // The first layout may build cards just to measure them, so its count is not fixed here and
    // only the difference from it is judged.
    const int afterFirst = built;
    // The same items again (a state change): nothing is measured twice.
    grid.setItems(3, factory, {}, keys);
    QCOMPARE(built - afterFirst, 3); // the three visible cards, no probes
    QCOMPARE(grid.itemRect(1).height(), 41);
}

void TstWsTabShell::layoutSettlesWhereTheBarComesAndGoes_data() {
    QTest::addColumn<bool>("inPage");
    QTest::newRow("grid scrolling itself") << false;
    QTest::newRow("grid in a scrolling page") << true;
}

// One card of wrapping text in columns of 200: just wider than two columns the card is narrow
// and tall, and beside a scroll bar it has the one column to itself and is short. With the view
// between the two heights, the bar came with the two columns and went with the one for ever. At
// every width around there the layout settles at once, the bar shows exactly when the content
// is taller than the view, and no card lies under it.
void TstWsTabShell::layoutSettlesWhereTheBarComesAndGoes() {
    QFETCH(bool, inPage);
    MasonryGrid::Metrics metrics;
    metrics.columnUnit = 200;
    metrics.maxColumns = 0;
    const QString words =
        QStringLiteral("Words that wrap over more lines the narrower their column is. ").repeated(3);
    // Unlike card(), this sets no fixed height: the height follows from the width through the
    // wrapping, which makes the layout and the scroll bar depend on each other.
    auto wrapping = [&words](int) {
        auto* label = new QLabel(words);
        label->setWordWrap(true);
        return label;
    };
    // Owns the top-level widget in both cases. `grid` is either that widget or a descendant
    // deleted with it.
    std::unique_ptr<QWidget> window;
    QAbstractScrollArea* barOwner = nullptr;
    QWidget* content = nullptr; // what the bar scrolls
    MasonryGrid* grid = nullptr;
    if (inPage) {
        auto* page = new QScrollArea;
        window.reset(page);
        page->setFrameShape(QFrame::NoFrame);
        // The body takes the width of the page's viewport, so a bar that appears narrows the body
        // and the grid inside it.
        page->setWidgetResizable(true);
        page->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        grid = new MasonryGrid(body);
        grid->setMetrics(metrics);
        grid->setFitsContent(true);
        column->addWidget(grid);
        page->setWidget(body);
        barOwner = page;
        content = body;
    } else {
        grid = new MasonryGrid;
        window.reset(grid);
        grid->setFrameShape(QFrame::NoFrame);
        grid->setMetrics(metrics);
        barOwner = grid;
    }
    grid->setItems(1, wrapping);
    const int bar = barOwner->verticalScrollBar()->sizeHint().width();
    // The widths tried are derived from the bar's width, and `bar / 2` needs it to be above 1 to
    // be more than zero.
    QVERIFY(bar > 1);
    // The content's height when laid out in a width: one card in its column, and the gap below.
    QLabel probe(words);
    probe.setWordWrap(true);
    auto contentAt = [&](int width) {
        // At 400 there are two columns of 200 each; at 400 - bar the single column takes the whole
        // width, so the same text wraps over fewer lines.
        const int columns = MasonryGrid::columnCountFor(width, metrics);
        return probe.heightForWidth(width / columns - 2 * metrics.columnPadding) + metrics.gapBelow;
    };
    // The premise of the test: the wider window must give the taller content. If a font or style
    // breaks that, the test stops here instead of passing without having tried the case.
    QVERIFY(contentAt(400) > contentAt(400 - bar) + 1);
    window->resize(400 + bar / 2, contentAt(400));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    WidthChanges changes(grid->viewport(), barOwner);
    // Goes pixel by pixel from one bar width below the threshold to two above it, which includes
    // the widths where the bar alone tips the column count.
    for (int width = 400 - bar; width < 400 + 2 * bar; ++width) {
        const int wide = contentAt(width);
        const int narrow = contentAt(width - bar);
        // Halfway between the content heights with and without the bar: where the two differ, the
        // content fits in one layout and not in the other.
        const int view = (wide + narrow) / 2;
        changes.resizeAndSettle(window.get(), QSize(width, view));
        const QString at = QStringLiteral("%1 x %2").arg(width).arg(view);
        QVERIFY2(!changes.endless(), qPrintable(at));
        const int contentHeight = inPage ? content->height() : grid->contentHeight();
        QVERIFY2(barOwner->verticalScrollBar()->isVisible() ==
                     (contentHeight > barOwner->viewport()->height()),
                 qPrintable(at));
        QWidget* card = grid->cardAt(0);
        QVERIFY2(card, qPrintable(at));
        // Card and viewport have different parents, so both edges are mapped into the window's
        // coordinates. The card's last pixel must lie left of the first one past the viewport.
        const QPoint right = card->mapTo(window.get(), QPoint(card->width() - 1, 0));
        QVERIFY2(right.x() <
                     barOwner->viewport()->mapTo(window.get(), QPoint(barOwner->viewport()->width(), 0)).x(),
                 qPrintable(at));
    }
}

void TstWsTabShell::bodyFollowsFirstMatch_data() {
    QTest::addColumn<bool>("loading");
    QTest::addColumn<bool>("error");
    QTest::addColumn<bool>("custom");
    QTest::addColumn<int>("items");
    QTest::addColumn<int>("body");
    using B = WsTabShell::Body;
    // The first three rows also set a condition of lower rank, so they test the order and not just
    // each condition alone.
    QTest::newRow("loading beats error") << true << true << false << 3 << int(B::Spinner);
    QTest::newRow("error beats custom") << false << true << true << 3 << int(B::Error);
    QTest::newRow("custom beats items") << false << false << true << 3 << int(B::Custom);
    QTest::newRow("items") << false << false << false << 3 << int(B::Grid);
    QTest::newRow("empty") << false << false << false << 0 << int(B::Empty);
}

void TstWsTabShell::bodyFollowsFirstMatch() {
    QFETCH(bool, loading);
    QFETCH(bool, error);
    QFETCH(bool, custom);
    QFETCH(int, items);
    QFETCH(int, body);
    TestEnv env;
    WsTabShell shell;
    int retries = 0;
    WsTabShell::Config c;
    c.isLoading = loading;
    if (error)
        c.error = QStringLiteral("ApiException: <b>down</b> (Status: 503)");
    c.onRetry = [&] { ++retries; };
    if (custom)
        c.customBody = new QLabel(QStringLiteral("custom"));
    c.itemCount = items;
    c.itemBuilder = [](int i) { return card(i, 80); };
    c.emptyTitle = QStringLiteral("No agents yet");
    shell.setConfig(c);
    shell.resize(800, 600);
    shell.show();
    QCOMPARE(int(shell.body()), body);
    // No filter chips were configured, so their row takes no part in the page.
    QVERIFY(!shell.chipRow()->isVisible());
    if (body == int(WsTabShell::Body::Error)) {
        // The backend's words are shown as written, markup and all.
        QVERIFY(labelShowing(&shell, *c.error));
        QCOMPARE(labelShowing(&shell, *c.error)->textFormat(), Qt::PlainText);
        shell.retryButton()->click();
        QCOMPARE(retries, 1);
    }
}

void TstWsTabShell::chipsCallTheirAction() {
    TestEnv env;
    WsTabShell shell;
    QString chosen = QStringLiteral("all");
    std::function<void()> apply;
    // Builds the whole config anew from `chosen`. A chip's action calls it again, so the shell
    // gets its next config from within the handling of a click. It is a std::function declared
    // beforehand so that the lambda can call itself.
    apply = [&] {
        WsTabShell::Config c;
        // The action captures `label` by value because the loop variable is gone when a chip is
        // clicked.
        for (const QString& label :
             {QStringLiteral("all"), QStringLiteral("custom"), QStringLiteral("built-in")})
            c.filterChips << WsFilterChipConfig{label, chosen == label, [&, label] {
                                                    chosen = label;
                                                    apply();
                                                }};
        shell.setConfig(c);
    };
    apply();
    shell.show();
    QVERIFY(shell.chipRow()->isVisible());
    QCOMPARE(shell.chipRow()->chipCount(), 3);
    QVERIFY(shell.chipRow()->chip(0)->isSelected());
    QTest::mouseClick(shell.chipRow()->chip(1), Qt::LeftButton);
    QCOMPARE(chosen, QStringLiteral("custom"));
    // The chips are fetched again after the click, as the new config may have replaced them.
    QVERIFY(shell.chipRow()->chip(1)->isSelected());
    QVERIFY(!shell.chipRow()->chip(0)->isSelected());
}

void TstWsTabShell::addTriggerOpensCreatePanelUntilClosed() {
    TestEnv env;
    WsTabShell shell;
    Observable<int> trigger(0);
    std::function<void()> closeIt;
    int built = 0;
    WsTabShell::Config c;
    c.itemCount = 2;
    c.itemBuilder = [](int i) { return card(i, 80); };
    // The shell passes in the function that closes the panel. Keeping it lets the test close the
    // panel from outside; a later build overwrites it.
    c.createPanelBuilder = [&](std::function<void()> close) {
        ++built;
        closeIt = close;
        return new QLabel(QStringLiteral("panel"));
    };
    shell.setConfig(c);
    shell.setAddTrigger(&trigger);
    shell.show();
    // Before the trigger changes, the page is a plain QWidget and not the QLabel that the panel
    // builder makes.
    QCOMPARE(shell.shownPage()->metaObject()->className(), "QWidget");
    trigger.set(1);
    QVERIFY(shell.isCreating());
    QCOMPARE(shell.shownPage(), shell.createPanel());
    closeIt();
    QVERIFY(!shell.isCreating());
    QCOMPARE(int(shell.body()), int(WsTabShell::Body::Grid));
    // A new trigger replaces the old one.
    Observable<int> other(0);
    shell.setAddTrigger(&other);
    trigger.set(2);
    QVERIFY(!shell.isCreating());
    other.set(1);
    QVERIFY(shell.isCreating());
    // Two openings give two builds: the panel is made anew each time, and the replaced trigger
    // built nothing.
    QCOMPARE(built, 2);
}

void TstWsTabShell::createPanelSubmit_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("called");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QString>("error");
    // Blank text stops before the action is called and gives the panel's own error, without
    // closing it.
    QTest::newRow("blank") << "  \n "
                           << "" << false << false << "Please describe what you want to create.";
    QTest::newRow("success") << "  a server note \n"
                             << "" << true << true << "";
    QTest::newRow("failure") << "a server note"
                             << "Quota <i>reached</i>" << true << false << "Quota <i>reached</i>";
}

void TstWsTabShell::createPanelSubmit() {
    QFETCH(QString, typed);
    QFETCH(QString, failure);
    QFETCH(bool, called);
    QFETCH(bool, closed);
    QFETCH(QString, error);
    TestEnv env;
    PendingAction action;
    // The optional stays unset when the row names no failure, since run() throws whenever it holds
    // a value.
    if (!failure.isEmpty())
        action.failure = failure;
    int closes = 0;
    WsAiCreatePanel::Config c;
    c.hint = QStringLiteral("e.g. …");
    c.submitLabel = QStringLiteral("Save with AI");
    c.onSubmit = [&](QString text) { return action.run(text); };
    c.onClose = [&] { ++closes; };
    WsAiCreatePanel panel(c);
    panel.show();
    panel.setText(typed);
    panel.submitButton()->click();
    QCOMPARE(action.started, called);
    if (called) {
        // The action receives the text trimmed, while the panel keeps it as typed, which the last
        // check confirms.
        QCOMPARE(action.received, typed.trimmed());
        // The action still waits for its signal, which holds the panel busy. With both buttons
        // disabled a second submit cannot be clicked.
        QVERIFY(panel.isBusy());
        QVERIFY(!panel.submitButton()->isEnabled());
        QVERIFY(!panel.cancelButton()->isEnabled());
        action.complete();
        // The outcome may arrive in a later turn of the event loop, so it is waited for: success
        // calls onClose, failure ends the busy state and leaves the panel open.
        if (closed) {
            QTRY_COMPARE(closes, 1);
        } else {
            QTRY_VERIFY(!panel.isBusy());
        }
    }
    QCOMPARE(closes, closed ? 1 : 0);
    QCOMPARE(panel.error().value_or(QString()), error);
    if (!error.isEmpty()) {
        QVERIFY(labelShowing(&panel, error));
        QCOMPARE(labelShowing(&panel, error)->textFormat(), Qt::PlainText);
    }
    // The user's text survives anything but a success (which removes the panel).
    QCOMPARE(panel.text(), typed);
}

void TstWsTabShell::closingWhileBusyDropsTheOutcome() {
    TestEnv env;
    PendingAction action;
    action.failure = QStringLiteral("late failure");
    int closes = 0;
    WsAiCreatePanel::Config c;
    c.onSubmit = [&](QString text) { return action.run(text); };
    c.onClose = [&] { ++closes; };
    // Made on the heap so that the test can delete it in the middle of a submit.
    auto* panel = new WsAiCreatePanel(c);
    panel->setText(QStringLiteral("x"));
    panel->submit();
    QVERIFY(action.started);
    // × stays usable while busy; the caller removes the panel.
    QVERIFY(panel->closeButton()->isEnabled());
    // The panel goes while run() is still suspended. `action` and `closes` are locals of the test
    // and outlive it, so the late outcome still finds them.
    delete panel;
    action.complete();
    // The action runs to its end and throws with the panel already gone; neither a crash nor a
    // call of onClose may follow.
    QTRY_VERIFY(action.finished);
    QCOMPARE(closes, 0);
    // The exception prefix is taken out, in the middle of a text as well, and the rest stays,
    // including a status in brackets.
    QCOMPARE(WsAiCreatePanel::friendlyError("Exception: boom"), QStringLiteral("boom"));
    QCOMPARE(WsAiCreatePanel::friendlyError("ApiException: no (Status: 400)"),
             QStringLiteral("no (Status: 400)"));
    QCOMPARE(WsAiCreatePanel::friendlyError("failed: Exception: x"), QStringLiteral("failed: x"));
}

KS_TEST_MAIN(TstWsTabShell)
} // namespace KS_TEST_UNIT

#include "tst_ws_tab_shell.moc"
