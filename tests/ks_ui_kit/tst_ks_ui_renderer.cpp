// The UI block renderer offscreen: every kind builds, inputs flow into sent messages, grid
// selection and the viewer, and random documents never crash or build without bound.
#include "ks_ui_kit/ks_image_viewer.h"
#include "ks_ui_kit/ks_node_button.h"
#include "ks_ui_kit/ks_ui_form_state.h"
#include "ks_ui_kit/ks_ui_picture.h"
#include "ks_ui_kit/ks_ui_renderer.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSlider>
#include <QtTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

// Nothing listens there: pictures fail quickly and without leaving the machine.
const char* kPicture = "http://127.0.0.1:9/p.png";

// Hosts one renderer in a shown window and collects what it sends. The send callback holds this
// object's address, so a Block has to stay where it was built. The window is declared after the
// list and so is destroyed first, which means the callback can't outlive the list it appends to.
struct Block {
    QStringList sent;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    KsUiRenderer* view = nullptr;

    // The parameter hides nothing here: a name before :: is looked up only among namespaces and
    // types, so this still calls the library's parse.
    explicit Block(const QByteArray& json) : Block(json::parse(json)) {}
    explicit Block(Json spec) {
        window->resize(700, 900);
        // The window is the parent and deletes the view; the raw pointer only borrows it.
        view = new KsUiRenderer(
            std::move(spec), [this](const QString& t) { sent << t; }, window.get());
        view->resize(700, 900);
        window->show();
    }
    // Searches the whole tree for an exact label and returns the first match, or null when there
    // is none. Tests wait for a button with QTRY_VERIFY before they click it through this.
    QPushButton* button(const QString& text) const {
        for (auto* b : view->findChildren<QPushButton*>())
            if (b->text() == text)
                return b;
        return nullptr;
    }
    QList<KsUiPicture*> pictures() const { return view->findChildren<KsUiPicture*>(); }
    // The marker tells an id with no value from one whose value is an empty string, a difference
    // the chip test relies on.
    QString form(const QString& id) const {
        return view->formState()->value(id).value_or(QStringLiteral("<none>"));
    }
};

// Declared ahead because nodes hold random values and values may in turn be nodes.
Json randomValue(QRandomGenerator& rng, int depth);

// Nodes generated for the current document: deep and wide enough to pass every limit, small
// enough to build quickly.
int g_budget = 0;
// Reset along with the budget for each document, so at most one wide list is made per reset.
bool g_wideDone = false;

// Makes an object with a widget name and up to five random properties whose values need not suit
// their keys. Each call spends one unit of budget. Once that is used up no more child nodes are
// drawn and values become scalars, so the recursion ends even though the budget can drop below
// zero.
Json randomNode(QRandomGenerator& rng, int depth) {
    --g_budget;
    static const char* kinds[] = {"column", "row",     "button_row", "card",    "text",
                                  "badge",  "divider", "spacer",     "button",  "chip_group",
                                  "slider", "image",   "image_grid", "Mystery", ""};
    static const char* keys[] = {"children", "gap",    "wrap",     "title",       "padding",  "content",
                                 "style",    "bold",   "label",    "color",       "height",   "action",
                                 "variant",  "id",     "options",  "multiSelect", "onSubmit", "question",
                                 "min",      "max",    "value",    "step",        "url",      "caption",
                                 "fit",      "images", "tileSize", "aspect"};
    Json node = Json::object();
    node["widget"] = kinds[rng.bounded(int(std::size(kinds)))];
    const int count = rng.bounded(6);
    // A key drawn twice keeps the later value. "children" can be drawn too, so a node may carry a
    // number or a string where a list belongs.
    for (int i = 0; i < count; ++i)
        node[keys[rng.bounded(int(std::size(keys)))]] = randomValue(rng, depth + 1);
    // Half of the nodes get a real array, which replaces whatever the loop above stored under
    // "children".
    if (rng.bounded(2) == 0) {
        Json children = Json::array();
        // Now and then a wide list of cheap leaves, far past every limit.
        if (g_budget > 0 && !g_wideDone && rng.bounded(8) == 0) {
            g_wideDone = true; // one per document keeps the generator cheap
            // The upper bound is excluded, so this gives 2000 to 5999 leaves. They are built in
            // place and cost no budget.
            const int wide = rng.bounded(2000, 6000);
            for (int i = 0; i < wide; ++i)
                children.push_back(Json{{"widget", i % 2 ? "divider" : "Mystery"}});
            node["children"] = children;
            return node;
        }
        // Up to 39 children near the root but at most 3 from depth 3 on. The count is drawn before
        // the siblings recurse, so a node started within budget still finishes its list after the
        // budget has run out.
        const int n = g_budget > 0 ? rng.bounded(depth < 3 ? 40 : 4) : 0;
        for (int i = 0; i < n; ++i)
            children.push_back(rng.bounded(5) == 0 ? randomValue(rng, depth + 1)
                                                   : randomNode(rng, depth + 1));
        node["children"] = children;
    }
    return node;
}

// Returns any JSON value, with nested ones only while depth and budget allow.
Json randomValue(QRandomGenerator& rng, int depth) {
    // A bound of 6 leaves just the scalar cases 0 to 5; a bound of 8 adds lists and nodes. Past
    // depth 8 or without budget the smaller bound stops the mutual recursion.
    switch (rng.bounded(depth > 8 || g_budget <= 0 ? 6 : 8)) {
    case 0:
        // Becomes a JSON null, so the key is present without a usable value, unlike a key that is
        // missing.
        return nullptr;
    case 1:
        return rng.bounded(2) == 0;
    case 2:
        return rng.bounded(-1000000, 1000000);
    case 3:
        return rng.generateDouble() * 1e9 - 5e8;
    case 4:
        // One string in ten may be up to 199999 characters long, the others at most 29.
        return std::string(static_cast<size_t>(rng.bounded(rng.bounded(10) == 0 ? 200000 : 30)), 'w');
    case 5:
        return "send_template:{slider} {chips}";
    case 6: {
        Json list = Json::array();
        // Huge lists hold only flat elements, so the generator itself stays cheap.
        const bool huge = rng.bounded(10) == 0;
        // Up to 2999 elements in a huge list, up to 7 otherwise. About a third are picture entries
        // in both, so image lists get some entries of the right shape.
        const int n = rng.bounded(huge ? 3000 : 8);
        for (int i = 0; i < n; ++i) {
            if (rng.bounded(3) == 0)
                list.push_back(Json{{"url", kPicture}, {"caption", "c"}});
            else
                list.push_back(huge ? Json(i) : randomValue(rng, depth + 1));
        }
        return list;
    }
    default:
        // The depth is passed on unchanged because the caller has already raised it for this
        // value.
        return randomNode(rng, depth);
    }
}

} // namespace

// Each private slot is a test of its own, and a slot ending in _data supplies the rows for the
// test it is named after. Gestures on pictures are made by emitting their signals, so no mouse
// positions or timings are involved. Q_OBJECT in a source file is why the generated .moc is
// included at the end.
class TstKsUiRenderer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyKindBuilds() {
        // The document mixes in awkward input: a negative spacer height, a slider value between
        // two steps and an unknown widget. In JSON \/ is simply an escaped slash, so the parsed
        // addresses are ordinary ones.
        Block block(QByteArray(R"({"__type":"ks_ui","widget":"column","gap":12,"children":[
            {"widget":"text","content":"Pick a size","style":"headline"},
            {"widget":"row","wrap":true,"children":[{"widget":"badge","label":"new","color":"info"},{"widget":"badge","label":"old"}]},
            {"widget":"card","title":"Options","padding":20,"children":[{"widget":"text","content":"inside"}]},
            {"widget":"divider"},{"widget":"spacer","height":-5},
            {"widget":"slider","id":"size","label":"Size","min":0,"max":10,"value":2.5,"step":3},
            {"widget":"chip_group","id":"colour","options":["red","blue"],"multiSelect":false,"onSubmit":"send:ok"},
            {"widget":"image","url":"http:\/\/127.0.0.1:9/p.png","caption":"A picture"},
            {"widget":"image_grid","images":[{"url":"http:\/\/127.0.0.1:9/p.png"}]},
            {"widget":"button","label":"Go","action":"send_template:Size {size}, colour {colour}"},
            {"widget":"hologram"}
        ]})"));
        QTRY_VERIFY(block.view->formState() != nullptr);
        QVERIFY(block.view->findChild<QSlider*>());
        QVERIFY(block.button(QStringLiteral("Go")));
        // Comes from the chip group, which is single-choice and has an onSubmit.
        QVERIFY(block.button(QStringLiteral("Confirm →")));
        // One from the image and one from the grid's only tile.
        QCOMPARE(block.pictures().size(), 2);
        QStringList texts;
        for (auto* l : block.view->findChildren<QLabel*>())
            texts << l->text();
        // An unknown kind leaves a label with its name, and its siblings are still built.
        QVERIFY(texts.contains(QStringLiteral("[?] hologram")));
        QVERIFY(texts.contains(QStringLiteral("Size: 3")));
        QVERIFY(texts.contains(QStringLiteral("Pick a size")));
        // The slider's starting value, rounded; the untouched chip group keeps its placeholder.
        block.button(QStringLiteral("Go"))->click();
        QCOMPARE(block.sent, QStringList{QStringLiteral("Size 3, colour {colour}")});
        // Images that cannot load show their broken state, never a crash.
        QTRY_VERIFY(block.pictures().at(0)->status() == KsUiPicture::Status::Failed);
        // Only http and https are fetched at all.
        KsUiPicture local(QStringLiteral("file:///etc/passwd"), KsUiPicture::Fit::Cover, 0);
        // Compared without waiting, so the refusal has to be settled by the time the constructor
        // returns.
        QCOMPARE(local.status(), KsUiPicture::Status::Failed);
    }

    // The test below runs once for each of these rows.
    void buttonsWithoutSendDismiss_data() {
        QTest::addColumn<QByteArray>("button");
        QTest::newRow("no action") << QByteArray(R"({"widget":"button","label":"Go"})");
        QTest::newRow("dismiss") << QByteArray(R"({"widget":"button","label":"Go","action":"dismiss"})");
        QTest::newRow("empty send") << QByteArray(R"({"widget":"button","label":"Go","action":"send:"})");
    }
    // Nothing is sent in any row, but the outcome differs: a missing action and "dismiss" both
    // close the block, while "send:" with no text after it leaves the block open and visible.
    void buttonsWithoutSendDismiss() {
        QFETCH(QByteArray, button);
        Block block(QByteArray(R"({"widget":"column","children":[)") + button + "]}");
        QTRY_VERIFY(block.button(QStringLiteral("Go")));
        block.button(QStringLiteral("Go"))->click();
        QVERIFY(block.sent.isEmpty());
        const bool bareSend = button.contains("send:");
        QCOMPARE(block.view->isDismissed(), !bareSend);
        QCOMPARE(block.view->isVisible(), bareSend);
    }

    // Squeezes three buttons into 300 pixels, then widens the row again, to show that shortening
    // affects only what is drawn.
    void longLabelsEndInAnEllipsis() {
        Block block(QByteArray(R"({"widget":"row","children":[
            {"widget":"button","label":"Go"},
            {"widget":"button","label":"Surprise me with something far away","variant":"secondary"},
            {"widget":"button","label":"Not now, maybe another weekend"}
        ]})"));
        block.view->resize(300, 200);
        const QString longLabel = QStringLiteral("Surprise me with something far away");
        // The lookup by full label still works on the narrowed button because text() keeps the
        // whole string; shownText() gives the shortened one.
        QTRY_VERIFY(block.button(longLabel) && block.button(longLabel)->width() < 150);
        auto* go = qobject_cast<KsNodeButton*>(block.button(QStringLiteral("Go")));
        auto* surprise = qobject_cast<KsNodeButton*>(block.button(longLabel));
        QVERIFY(go && surprise);
        QCOMPARE(go->shownText(), QStringLiteral("Go"));
        const QString shown = surprise->shownText();
        QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
        // With the ellipsis cut off, the rest must be the unchanged beginning of the label.
        QVERIFY(longLabel.startsWith(shown.chopped(1)));
        // Given the room, the whole label shows again.
        block.view->resize(1400, 200);
        // Waits, since the new width reaches the button only once the layout has run.
        QTRY_COMPARE(surprise->shownText(), longLabel);
    }

    // Covers a group that allows several choices, which is what it does when multiSelect is
    // absent, next to a single-choice group that submits both values.
    void chipsFillTheForm() {
        Block block(QByteArray(R"({"widget":"column","children":[
            {"widget":"chip_group","id":"c","options":["A","B","C"],"onSubmit":"send:x"},
            {"widget":"chip_group","id":"one","options":["X","Y"],"multiSelect":false,"onSubmit":"send_template:Chose {one} and {c}."}
        ]})"));
        QTRY_VERIFY(block.button(QStringLiteral("C")));
        // A multi-select group has no confirm button even with onSubmit.
        QCOMPARE(block.view->findChildren<QPushButton*>().size(), 6);
        block.button("C")->click();
        block.button("A")->click();
        // Values are joined in the order they were picked, not in the order of the options.
        QCOMPARE(block.form("c"), QStringLiteral("C, A"));
        QVERIFY(block.button("C")->isChecked() && block.button("A")->isChecked());
        block.button("C")->click();
        QCOMPARE(block.form("c"), QStringLiteral("A"));
        block.button("A")->click();
        // A group that was used and then cleared holds an empty string rather than no value, which
        // decides how the template below is filled.
        QCOMPARE(block.form("c"), QString());

        QPushButton* confirm = block.button(QStringLiteral("Confirm →"));
        QVERIFY(!confirm->isEnabled());
        block.button("Y")->click();
        // The second click must not clear the choice: a single-choice group keeps its chip checked
        // once one is picked.
        block.button("Y")->click();
        QVERIFY(block.button("Y")->isChecked());
        QVERIFY(confirm->isEnabled());
        confirm->click();
        // {c} is replaced by nothing because its group was cleared. An untouched group would have
        // left the placeholder standing, as in everyKindBuilds.
        QCOMPARE(block.sent, QStringList{QStringLiteral("Chose Y and .")});
    }

    // Two sliders with one id show one value at different resolutions: moving either position has
    // to carry over to the other.
    void slidersShareTheirId() {
        Block block(QByteArray(R"({"widget":"column","children":[
            {"widget":"slider","id":"n","label":"N","min":0,"max":10,"value":1,"step":3},
            {"widget":"slider","id":"n","min":0,"max":10,"value":7.5,"step":0},
            {"widget":"slider","id":"flat","min":5,"max":5},
            {"widget":"button","label":"Send","action":"send_template:{ n }"}
        ]})"));
        QTRY_VERIFY(block.view->findChild<QSlider*>());
        // The indexes below count on findChildren returning the sliders in document order.
        const auto sliders = block.view->findChildren<QSlider*>();
        QCOMPARE(sliders.size(), 3);
        QCOMPARE(sliders[0]->maximum(), 3);             // (10 - 0) / 3 rounded
        QCOMPARE(sliders[1]->maximum(), 1000);          // continuous
        QVERIFY(!sliders[2]->isEnabled());              // no range: fixed
        QCOMPARE(block.form("n"), QStringLiteral("8")); // the later one seeds, halves away from zero
        // Position 1 of 3 on a range of 10 is 3.33, which the form shows as "3".
        sliders[0]->setValue(1);
        QCOMPARE(block.form("n"), QStringLiteral("3"));
        // The exact value is shared, not the rounded text: 3.33 of 10 on 1000 positions is 333,
        // where a rounded 3 would give 300.
        QCOMPARE(sliders[1]->value(), 333);
        // The spaces inside "{ n }" don't stop the id from being found.
        block.button("Send")->click();
        QCOMPARE(block.sent, QStringList{QStringLiteral("3")});
    }

    // A known kind with content of the wrong type is refused as a whole, so the label doesn't name
    // the widget as it does for an unknown kind.
    void refusedBlockShowsAPlaceholder() {
        Block block(QByteArray(R"({"widget":"text","content":42})"));
        QTRY_VERIFY(block.view->findChild<QLabel*>());
        QCOMPARE(block.view->findChild<QLabel*>()->text(), QStringLiteral("[?] invalid block"));
    }

    // Walks the grid through selecting, asking, cancelling and browsing. The steps build on each
    // other, as the same tap selects in one mode and opens the viewer in the other.
    void gridSelection() {
        Block block(QByteArray(R"({"widget":"image_grid","images":[
            {"url":"http:\/\/127.0.0.1:9/1.png","caption":"first"},{"url":"http:\/\/127.0.0.1:9/2.png"},{"url":"http:\/\/127.0.0.1:9/3.png"}]})"));
        QTRY_COMPARE(block.pictures().size(), 3);
        const auto tiles = block.pictures();
        // The button exists from the start and is only hidden, so its visibility tells which mode
        // the grid is in.
        QVERIFY(!block.button(QStringLiteral("Cancel"))->isVisible());
        // The long press both enters selection mode and selects the pressed tile.
        Q_EMIT tiles[2]->longPressed();
        QVERIFY(block.button(QStringLiteral("Cancel"))->isVisible());
        Q_EMIT tiles[0]->tapped();
        Q_EMIT tiles[1]->tapped();
        QPushButton* ask = nullptr;
        // Matched by its ending because other text may come before these words on the button.
        for (auto* b : block.view->findChildren<QPushButton*>())
            if (b->text().endsWith(QStringLiteral("Ask about selected")))
                ask = b;
        QVERIFY(ask && ask->isVisible());
        ask->click();
        // Names follow the order of selection. A picture without a caption is named by its
        // position counted from 1, so tiles[2] becomes "Image 3".
        QCOMPARE(block.sent, QStringList{QStringLiteral("Tell me more about: Image 3, first, Image 2")});
        // Sending also ends selection mode.
        QVERIFY(!block.button(QStringLiteral("Cancel"))->isVisible());
        // Long press then tap on the same tile: back to browsing with nothing selected.
        Q_EMIT tiles[1]->longPressed();
        Q_EMIT tiles[1]->tapped();
        QVERIFY(!block.button(QStringLiteral("Cancel"))->isVisible());
        // None of the taps so far may have opened a viewer, since all of them fell within
        // selection mode.
        QVERIFY(!block.window->findChild<KsImageViewer*>());
        // Outside selection mode a tap opens the viewer at that picture.
        Q_EMIT tiles[1]->tapped();
        // Searched from the window, because the viewer is placed over the window and not inside
        // the block's view.
        auto* viewer = block.window->findChild<KsImageViewer*>();
        QVERIFY(viewer);
        QCOMPARE(viewer->currentIndex(), 1);
    }

    void viewerPagesAndAsks() {
        // Declared before the window so that it outlives the viewers, whose callbacks hold a
        // reference to it.
        QStringList sent;
        QWidget window;
        window.resize(800, 600);
        window.show();
        // A widget gets the keyboard focus only in an active window, and the arrow key checks
        // below need that.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        std::vector<ImageItem> images{{QString::fromLatin1(kPicture), QStringLiteral("cat")},
                                      {QString::fromLatin1(kPicture), std::nullopt}};
        auto* viewer = new KsImageViewer(
            images, 0, [&](const QString& t) { sent << t; }, &window);
        viewer->open();
        QCOMPARE(viewer->geometry(), window.rect());
        // It fades in, then draws without the effect.
        QVERIFY(viewer->isFadingIn());
        QTRY_VERIFY(!viewer->isFadingIn());
        // Its buttons hold their icon and label whole.
        for (auto* b : viewer->findChildren<QPushButton*>())
            QVERIFY2(b->width() >= b->layout()->sizeHint().width(), qPrintable(b->accessibleName()));
        // The close button is a small round button around its icon.
        for (auto* b : viewer->findChildren<QPushButton*>())
            if (b->accessibleName() == QStringLiteral("Close"))
                QCOMPARE(b->width(), b->layout()->sizeHint().width());
        // Skips hidden labels, so text left in a label that is not showing doesn't count.
        auto labelTexts = [&] {
            QStringList out;
            for (auto* l : viewer->findChildren<QLabel*>())
                if (l->isVisible())
                    out << l->text();
            return out;
        };
        QVERIFY(labelTexts().contains(QStringLiteral("1 / 2")));
        QVERIFY(labelTexts().contains(QStringLiteral("cat")));
        // The arrows page wherever the focus is inside the viewer, also on one of its buttons
        // (which would take arrow keys to move the focus).
        QPushButton* focused = viewer->findChildren<QPushButton*>().first();
        focused->setFocus();
        QTest::keyClick(focused, Qt::Key_Right);
        QCOMPARE(viewer->currentIndex(), 1);
        QTest::keyClick(focused, Qt::Key_Left);
        QCOMPARE(viewer->currentIndex(), 0);
        QTest::keyClick(viewer, Qt::Key_Right);
        QCOMPARE(viewer->currentIndex(), 1);
        QVERIFY(labelTexts().contains(QStringLiteral("2 / 2")));
        // The second picture has no caption, so the first one's must not linger.
        QVERIFY(!labelTexts().contains(QStringLiteral("cat")));
        QTest::keyClick(viewer, Qt::Key_Right); // stays on the last page
        QCOMPARE(viewer->currentIndex(), 1);
        // Turns null when the viewer is deleted; the raw pointer must not be used after asking.
        QPointer<KsImageViewer> alive(viewer);
        viewer->askAboutThis();
        // Page 2 is showing and has no caption, hence the general wording in place of a name.
        QCOMPARE(sent, QStringList{QStringLiteral("Tell me more about: this image")});
        QTRY_VERIFY(!alive);

        // With a single picture there is nothing to page through, so no visible label may show a
        // counter.
        auto* single = new KsImageViewer(
            {images[0]}, 0, [&](const QString& t) { sent << t; }, &window);
        single->open();
        for (auto* l : single->findChildren<QLabel*>())
            QVERIFY(!(l->isVisible() && l->text().contains(QStringLiteral(" / "))));
        single->close();
    }

    // The action column is a piece of JSON with its leading comma, spliced in before the closing
    // brace; an empty piece leaves the key out altogether.
    void imageTapFiresOrOpens_data() {
        QTest::addColumn<QByteArray>("action");
        QTest::addColumn<bool>("viewer");
        QTest::addColumn<bool>("dismissed");
        QTest::addColumn<QStringList>("sent");
        QTest::newRow("no action opens the viewer") << QByteArray() << true << false << QStringList();
        QTest::newRow("send") << QByteArray(R"(,"action":"send:look")") << false << false
                              << QStringList{"look"};
        QTest::newRow("empty dismisses") << QByteArray(R"(,"action":"")") << false << true << QStringList();
    }
    // Every row checks all three outcomes, so a tap that sends must also neither open the viewer
    // nor dismiss the block.
    void imageTapFiresOrOpens() {
        QFETCH(QByteArray, action);
        QFETCH(bool, viewer);
        QFETCH(bool, dismissed);
        QFETCH(QStringList, sent);
        Block block(QByteArray(R"({"widget":"image","url":"http:\/\/127.0.0.1:9/p.png")") + action + "}");
        QTRY_COMPARE(block.pictures().size(), 1);
        Q_EMIT block.pictures()[0]->tapped();
        QCOMPARE(block.window->findChild<KsImageViewer*>() != nullptr, viewer);
        QCOMPARE(block.view->isDismissed(), dismissed);
        QCOMPARE(block.sent, sent);
    }

    // Blocks come from a remote model: whatever their shape, building one never crashes and
    // never builds more than the limits allow.
    void randomDocumentsStayBounded() {
        // The fixed seed repeats the same documents on every run, so a failing round can be
        // reproduced. All rounds draw from this one generator, so a change to the drawing code
        // changes the documents that follow.
        QRandomGenerator rng(20261214);
        for (int round = 0; round < 150; ++round) {
            g_budget = 300;
            g_wideDone = false;
            Json spec = randomNode(rng, 0);
            // Every tenth round replaces the node with any value at all, so the root may also be
            // null, a scalar or a list. The budget is refilled because the discarded node has
            // spent from it.
            if (round % 10 == 0) {
                g_budget = 300;
                spec = randomValue(rng, 0);
            }
            // Replaces the document after the random one has been drawn, so the later rounds stay
            // the same as without this case.
            if (round == 7) {
                // One list far wider than any limit: fifty thousand children.
                spec = Json{{"widget", "column"}, {"children", Json::array()}};
                for (int i = 0; i < 50000; ++i)
                    spec["children"].push_back(Json{{"widget", "text"}, {"content", "x"}});
            }
            Block block(spec);
            // The form state must exist even when the root was refused.
            QVERIFY(block.view->formState() != nullptr);
            // The limit comes to 600 + 2500 = 3100 widgets, far below the fifty thousand children
            // of round 7.
            const auto widgets = block.view->findChildren<QWidget*>();
            // 50 nodes, each at most a handful of widgets, plus 50 chips or tiles per list node.
            QVERIFY2(widgets.size() < 50 * 12 + 50 * 50, qPrintable(QString::number(widgets.size())));
            // The list is taken once, before any click. A click may dismiss the block, and
            // visibility is therefore checked again for each button. This holds only as long as no
            // click deletes a button on the spot.
            for (auto* b : block.view->findChildren<QPushButton*>())
                if (b->isVisible() && b->isEnabled())
                    b->click();
        }
    }
};

KS_TEST_MAIN(TstKsUiRenderer)
} // namespace KS_TEST_UNIT

#include "tst_ks_ui_renderer.moc"
