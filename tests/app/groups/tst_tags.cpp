#include "api/backend_session.h"
#include "api/tags_api.h"
#include "groups/tag_chip.h"
#include "groups/tag_cloud_panel.h"
#include "groups/tag_color.h"
#include "groups/tag_explorer_overlay.h"
#include "groups_state/tags_cubit.h"
#include "routes/tag_store.h"
#include "routes/workspace_store.h"
#include "support/test_env.h"
#include "theme/app_theme.h"
#include "ui/elided_label.h"
#include "ui/icon_button.h"
#include "ui/overlay_sheet.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {
// A cloud of `n` tags whose counts grow along the list, so any sorting by count would show.
QByteArray cloudOf(int n) {
    // With n = 12 the list runs from t0 with count 1 to t11 with count 12, so reply order is the
    // exact reverse of a most-used-first order.
    Json list = Json::array();
    for (int i = 0; i < n; ++i) {
        // Appended rather than `"t" + std::to_string(i)`: GCC 12 at -O3 reports a false overflow
        // in the inlined concatenation, which fails the Release build of the tests.
        std::string name = "t";
        name += std::to_string(i);
        list.push_back(Json{{"name", name}, {"count", i + 1}, {"entityTypes", Json::array()}});
    }
    return json::dump(list);
}

TagExplorerOverlay* openExplorer(QWidget& window, const QString& tag, TagsCubit& tags) {
    TagExplorerOverlay* explorer = TagExplorerOverlay::open(&window, tag, &tags);
    return explorer;
}
} // namespace

// QTest runs the private slots in the order declared here. A slot ending in _data is not a test
// itself: it fills the table for the slot of the same name, which then runs once for each row.
class TstTags : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void colourRule_data();
    void colourRule();
    void tagAsPathSegment_data();
    void tagAsPathSegment();
    void dotTagsStayOneSegment_data();
    void dotTagsStayOneSegment();
    void requestsCarryTheTagAndHeaders();
    void noTokenSendsNothing();
    void badRepliesFail_data();
    void badRepliesFail();
    void holderStates();
    void cloudShowsTheFirstTenInReplyOrder();
    void cloudShowsNothingWithoutTags();
    void explorerGroupsByEntityType();
    void explorerLooksLikeEmptyWhenTheLookupFails();
    void sectionLabels_data();
    void sectionLabels();
    void chipTakesTheTagColourAndDeletes();
};

// The number in a row name is the sum of the tag's UTF-16 code units: "ab" is 97 + 98 = 195 and
// "api" is 97 + 112 + 105 = 314. The empty tag has a colour of its own row, so it must work as
// input too.
void TstTags::colourRule_data() {
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QRgb>("colour");
    QTest::newRow("empty") << "" << QRgb(0xFF5B8DEF);
    QTest::newRow("ab: 195") << "ab" << QRgb(0xFF00BCD4);
    QTest::newRow("api: 314") << "api" << QRgb(0xFF9C27B0);
    QTest::newRow("a: 97") << "a" << QRgb(0xFFFF5722);
    // Code units, not bytes: é is one unit of 233; 😀 is two (55357 + 56832).
    QTest::newRow("é: 233") << "é" << QRgb(0xFFE91E63);
    QTest::newRow("emoji: 112189") << "😀" << QRgb(0xFF795548);
}

void TstTags::colourRule() {
    QFETCH(QString, tag);
    QFETCH(QRgb, colour);
    QCOMPARE(tagColor(tag).rgba(), colour);
}

// The expected text is what goes on the wire. Everything outside letters, digits and the kept
// marks becomes percent-encoded UTF-8 bytes, so é, two bytes long, gives two escapes. A percent
// sign is itself escaped, which keeps a tag that already looks encoded apart from the one it would
// decode to.
void TstTags::tagAsPathSegment_data() {
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("encoded");
    QTest::newRow("blank") << "a b"
                           << "a%20b";
    QTest::newRow("ampersand") << "r&d"
                               << "r%26d";
    QTest::newRow("slash and query") << "x/y?z#w"
                                     << "x%2Fy%3Fz%23w";
    QTest::newRow("kept marks") << "A-z_0.9!~*'()"
                                << "A-z_0.9!~*'()";
    QTest::newRow("percent and plus") << "50%+"
                                      << "50%25%2B";
    QTest::newRow("utf-8") << "é"
                           << "%C3%A9";
    // Dots alone would climb the path.
    QTest::newRow("dot dot") << ".."
                             << "%252E%252E";
    // A lone dot or pair of dots is encoded twice: the dot becomes %2E and its percent sign %25,
    // giving %252E. Decoding once yields the text %2E and still not a dot segment. Three dots, or
    // dots among other characters, have no special meaning in a path and stay as they are.
    QTest::newRow("dot") << "."
                         << "%252E";
    QTest::newRow("three dots") << "..."
                                << "...";
    QTest::newRow("dots inside") << "v1..2"
                                 << "v1..2";
}

void TstTags::tagAsPathSegment() {
    QFETCH(QString, tag);
    // QTEST fetches the "encoded" column by itself, so only the input needs a QFETCH.
    QTEST(TagsApi::encodeTag(tag), "encoded");
}

// Whatever the tag, the request reaches the tag's own route with the tag as its one last
// segment: dots alone climb nowhere.
void TstTags::dotTagsStayOneSegment_data() {
    // The last row is a tag that is literally the text %2e%2e. It must not pass through unescaped,
    // since URL handling treats that spelling as two dots.
    QTest::addColumn<QString>("tag");
    QTest::newRow("dot") << ".";
    QTest::newRow("dot dot") << "..";
    QTest::newRow("three dots") << "...";
    QTest::newRow("dot dot slash") << "../x";
    QTest::newRow("encoded dot dot") << "%2e%2e";
}
void TstTags::dotTagsStayOneSegment() {
    QFETCH(QString, tag);
    TestEnv env;
    auto& s = env.standin();
    env.backend().setToken(QStringLiteral("t"));
    try {
        await(env.backend().client<TagsApi>().getByTag(tag));
    } catch (const std::exception&) {
        // An unknown tag may be answered with an error; only where the request went matters.
    }
    // The log is read instead of the reply, because the call above may have succeeded or thrown. A
    // null here means nothing was sent, so it is checked before the path is looked at.
    const HttpRequest* r = s.lastRequest();
    QVERIFY(r);
    QVERIFY2(r->rawPath.startsWith("/api/v1/tags/"), r->target.constData());
    const QByteArray last = r->rawPath.mid(int(strlen("/api/v1/tags/")));
    QVERIFY2(!last.isEmpty() && !last.contains('/'), r->target.constData());
    // Encoded dots are refused as well as plain ones, because URL normalisation treats %2e like a
    // dot. Lowering the case first lets one comparison cover both %2E and %2e.
    QVERIFY2(last != "." && last != ".." && last.toLower() != "%2e" && last.toLower() != "%2e%2e",
             r->target.constData());
}

void TstTags::requestsCarryTheTagAndHeaders() {
    TestEnv env;
    auto& s = env.standin();
    // The two project entries are split by a note on purpose: grouping has to gather p1 and p2
    // under one key, and not merely join neighbours. The note has no label and the last entry
    // belongs to another tag, which the lookup must leave out.
    TagStore::of(s).entries = {{"a b & c", "project", "p1", "Infra", 1},
                               {"a b & c", "note", "n1", {}, 2},
                               {"a b & c", "project", "p2", "Web", 3},
                               {"other", "group", "g1", "G", 4}};
    env.backend().setToken(QStringLiteral("t"));
    const TagEntriesByType found = await(env.backend().client<TagsApi>().getByTag(QStringLiteral("a b & c")));
    const HttpRequest* r = s.lastRequest();
    QCOMPARE(r->target, QByteArray("/api/v1/tags/a%20b%20%26%20c"));
    QCOMPARE(r->header("Authorization"), QByteArray("Bearer t"));
    QCOMPARE(r->header("Content-Type"), QByteArray("application/json"));
    QVERIFY(r->body.isEmpty());
    QCOMPARE(found.size(), size_t(2));
    // Groups come in the order in which their type first appears, so project precedes note
    // although p2 is stored after n1. Within a group the stored order is kept.
    QCOMPARE(found[0].first, QStringLiteral("project"));
    QCOMPARE(found[0].second, (std::vector<TagEntry>{{"p1", "Infra"}, {"p2", "Web"}}));
    QCOMPARE(found[1].first, QStringLiteral("note"));
    // A missing label arrives as nullopt, not as an empty string, so a caller can tell that there
    // is none.
    QCOMPARE(found[1].second, (std::vector<TagEntry>{{"n1", std::nullopt}}));

    const std::vector<TagSummary> cloud = await(env.backend().client<TagsApi>().getTagCloud());
    QCOMPARE(s.lastRequest()->target, QByteArray("/api/v1/tags"));
    // The counts are per entry, not per type: "a b & c" has two projects and one note, hence 3.
    QCOMPARE(cloud, (std::vector<TagSummary>{{"a b & c", 3}, {"other", 1}}));
}

void TstTags::noTokenSendsNothing() {
    TestEnv env;
    auto& s = env.standin();
    try {
        await(env.backend().client<TagsApi>().getTagCloud());
        // Reached only if the call returned normally; QFAIL records the failure and leaves the
        // test.
        QFAIL("no token must fail");
    } catch (const ApiException& e) {
        QCOMPARE(e.message, QStringLiteral("Auth token not set"));
        QCOMPARE(e.statusCode, 401);
        QVERIFY(e.body.isEmpty());
    }
    // The cubit meets the same missing token but lets no exception out: load ends in TagsError and
    // getByTag gives an empty optional. The empty log at the end covers all three calls.
    TagsCubit tags(env.backend());
    await(tags.load());
    QVERIFY(std::holds_alternative<TagsError>(tags.state()));
    QCOMPARE(await(tags.getByTag(QStringLiteral("x"))), std::optional<TagEntriesByType>());
    QVERIFY(s.requests().isEmpty());
}

void TstTags::badRepliesFail_data() {
    QTest::addColumn<bool>("cloud");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    // This body would be a valid empty cloud, so the status alone has to cause the failure. The
    // rows with status 200 do the reverse: the reply is accepted as HTTP and fails on the shape or
    // type of its JSON.
    QTest::newRow("cloud: refused") << true << 500 << QByteArray("[]");
    QTest::newRow("cloud: object") << true << 200 << QByteArray("{}");
    QTest::newRow("cloud: count text") << true << 200 << QByteArray(R"([{"name":"a","count":"1"}])");
    QTest::newRow("cloud: count fraction") << true << 200 << QByteArray(R"([{"name":"a","count":1.5}])");
    QTest::newRow("cloud: types text") << true << 200 << QByteArray(R"([{"name":"a","entityTypes":"x"}])");
    QTest::newRow("tag: refused") << false << 404 << QByteArray("{}");
    QTest::newRow("tag: array") << false << 200 << QByteArray("[]");
    QTest::newRow("tag: entries not a list") << false << 200 << QByteArray(R"({"note":{}})");
    QTest::newRow("tag: entry not an object") << false << 200 << QByteArray(R"({"note":[1]})");
    QTest::newRow("tag: id number") << false << 200 << QByteArray(R"({"note":[{"entityId":5}]})");
    QTest::newRow("tag: createdAt text") << false << 200 << QByteArray(R"({"note":[{"createdAt":"x"}]})");
}

void TstTags::badRepliesFail() {
    QFETCH(bool, cloud);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    TestEnv env;
    auto& s = env.standin();
    // The route is scripted by its template, so the lookup of "x" below gets this reply.
    s.script("GET", cloud ? "/api/v1/tags" : "/api/v1/tags/{tag}", StandinReply::json(status, body));
    env.backend().setToken(QStringLiteral("t"));
    TagsCubit tags(env.backend());
    if (cloud) {
        await(tags.load());
        QVERIFY(std::holds_alternative<TagsError>(tags.state()));
        // The exception type is pinned down only for a refused status. For a malformed body with
        // status 200 the test asks no more than that the cubit ends in TagsError.
        if (status != 200)
            QVERIFY_THROWS_EXCEPTION(ApiException, await(env.backend().client<TagsApi>().getTagCloud()));
    } else {
        QCOMPARE(await(tags.getByTag(QStringLiteral("x"))), std::optional<TagEntriesByType>());
        QVERIFY(std::holds_alternative<TagsInitial>(tags.state())); // a lookup emits nothing
    }
}

void TstTags::holderStates() {
    TestEnv env;
    auto& s = env.standin();
    TagStore::of(s).entries = {{"x", "project", "p", "P", 0}};
    env.backend().setToken(QStringLiteral("t"));
    TagsCubit tags(env.backend());
    QStringList seen;
    // The slot reads the state when the signal arrives, so the list records each step and not just
    // the final one.
    connect(&tags, &CubitBase::stateChanged, &tags, [&] {
        seen << (std::holds_alternative<TagsLoading>(tags.state())  ? "loading"
                 : std::holds_alternative<TagsLoaded>(tags.state()) ? "loaded"
                                                                    : "other");
    });
    await(tags.load());
    await(tags.load());
    QCOMPARE(seen, (QStringList{"loading", "loaded", "loading", "loaded"}));

    // load emits "loading" before its first wait, which makes the fifth entry after the four
    // above. The cubit is closed while the reply is still pending, so "loaded" must not follow as
    // a sixth.
    auto late = tags.load();
    tags.close();
    await(std::move(late));
    QCOMPARE(seen.size(), 5); // the load after the close emits nothing more
}

void TstTags::cloudShowsTheFirstTenInReplyOrder() {
    TestEnv env;
    auto& s = env.standin();
    s.script("GET", "/api/v1/tags", StandinReply::json(200, cloudOf(12)));
    env.backend().setToken(QStringLiteral("t"));
    TagsCubit tags(env.backend());
    // Locals are destroyed in reverse order, so the window and the panel it owns go before the
    // cubit whose pointer the panel was given. Declaring the window first would leave the panel
    // with a dangling pointer during teardown.
    QWidget window;
    window.resize(600, 400);
    auto* cloud = new TagCloudPanel(&tags, &window);
    cloud->setGeometry(0, 0, 600, 200);
    window.show();
    // The load is started but not yet awaited, so the spinner can be seen before the reply is
    // handled.
    auto loading = tags.load();
    QVERIFY(cloud->isShowingSpinner());
    await(std::move(loading));
    // Twelve tags came in and ten are shown. Sorting by falling count would have given t11 down to
    // t2 instead.
    QCOMPARE(cloud->shownTags(), (QStringList{"t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8", "t9"}));
    QVERIFY(cloud->chip("t3")->findChild<QLabel*>() != nullptr);

    // The refresh icon loads again; the chip opens the explorer for its tag.
    s.clearLog();
    QTest::mouseClick(static_cast<QWidget*>(cloud->refreshButton()), Qt::LeftButton);
    QTRY_COMPARE(s.requestsTo("GET", "/api/v1/tags").size(), 1);
    // The request being logged does not mean its reply has reached the panel, so the chip is
    // polled for and looked up afresh instead of reusing an earlier pointer.
    QTRY_VERIFY(cloud->chip("t3"));
    QTest::mouseClick(cloud->chip("t3"), Qt::LeftButton);
    auto* explorer = window.findChild<TagExplorerOverlay*>();
    QVERIFY(explorer);
    QTRY_VERIFY(!explorer->isLoading());
    QCOMPARE(s.lastRequest()->target, QByteArray("/api/v1/tags/t3"));
}

void TstTags::cloudShowsNothingWithoutTags() {
    TestEnv env;
    auto& s = env.standin();
    env.backend().setToken(QStringLiteral("t"));
    TagsCubit tags(env.backend());
    // The panel exists before the load, so it has to follow the cubit's state changes to be right
    // afterwards.
    TagCloudPanel cloud(&tags);
    await(tags.load()); // the stand-in has no tags at all
    QVERIFY(std::holds_alternative<TagsLoaded>(tags.state()));
    QVERIFY(cloud.shownTags().isEmpty());
    QVERIFY(!cloud.refreshButton());
    QVERIFY(!cloud.findChild<QLabel*>());
    s.script("GET", "/api/v1/tags", StandinReply::json(500, "{}"));
    await(tags.load());
    // A failed load leaves the panel without any label too, so no error text appears in it.
    QVERIFY(!cloud.findChild<QLabel*>());
}

void TstTags::explorerGroupsByEntityType() {
    TestEnv env;
    auto& s = env.standin();
    TagStore::of(s).entries = {{"ops", "project", "p-1", "Infra", 0}, {"ops", "task", "t-9", {}, 0}};
    Json note = Json::object();
    note["noteId"] = "n-1";
    note["title"] = "Staging";
    note["tags"] = Json::array({"ops"});
    // The note is stored in the workspace and not among the tag entries, yet the lookup must find
    // it through its own tags list and use its title as the label.
    WorkspaceStore::of(s).notes.push_back(note);
    env.backend().setToken(QStringLiteral("t"));
    TagsCubit tags(env.backend());
    QWidget window;
    window.resize(800, 600);
    window.show();
    TagExplorerOverlay* explorer = openExplorer(window, QStringLiteral("ops"), tags);
    QVERIFY(explorer);
    // No events have been processed since the sheet opened, so its lookup is still under way.
    QVERIFY(explorer->isLoading());
    OverlaySheet* sheet = explorer->sheet();
    QCOMPARE(sheet->heightFraction(), 0.55);
    // The sheet takes its fraction of the window's height: 0.55 of 600 is 330. The calls below go
    // past both ends of the range and come back as 0.90 and 0.30.
    QCOMPARE(explorer->height(), 330);
    sheet->setHeightFraction(0.95);
    QCOMPARE(sheet->heightFraction(), 0.90);
    sheet->setHeightFraction(0.1);
    QCOMPARE(sheet->heightFraction(), 0.30);
    QTRY_VERIFY(!explorer->isLoading());
    QCOMPARE(explorer->findChild<QLabel*>("tagExplorerTitle")->text(), QStringLiteral("#ops"));

    QStringList sections;
    // Sections are recognised by object name, and the 11 characters cut off are the prefix
    // "tagSection:". The order compared below is the order of the child widgets.
    for (QWidget* w : explorer->findChildren<QWidget*>()) {
        if (w->objectName().startsWith("tagSection:"))
            sections << w->objectName().mid(11);
    }
    QCOMPARE(sections, (QStringList{"project", "task", "note"}));
    QStringList titles, subtitles;
    for (auto* t : explorer->findChildren<ElidedLabel*>("tagEntryTitle"))
        titles << t->fullText();
    for (auto* t : explorer->findChildren<QLabel*>("tagEntrySubtitle"))
        subtitles << t->text();
    // Without a label the id is both title and subtitle.
    QCOMPARE(titles, (QStringList{"Infra", "t-9", "Staging"}));
    QCOMPARE(subtitles, (QStringList{"p-1", "t-9", "n-1"}));
    // Opening the sheet costs exactly one lookup, whatever the number of sections.
    QCOMPARE(s.requestsTo("GET", "/api/v1/tags/{tag}").size(), 1);

    QSignalSpy closed(sheet, &OverlaySheet::dismissed);
    QTest::mouseClick(explorer->findChild<IconButton*>("tagExplorerClose"), Qt::LeftButton);
    // The count is read straight after the click with no waiting, so dismissed has to be emitted
    // while the click is handled.
    QCOMPARE(closed.size(), 1);
    QVERIFY(!tags.isClosed()); // the sheet does not own the holder
}

void TstTags::explorerLooksLikeEmptyWhenTheLookupFails() {
    TestEnv env;
    auto& s = env.standin();
    env.backend().setToken(QStringLiteral("t"));
    TagsCubit tags(env.backend());
    QWidget window;
    window.resize(800, 600);
    // isVisible is true only if every ancestor is shown as well, so the check on the empty text
    // below depends on this call.
    window.show();
    // Both passes send the same body, so only the status differs: a tag without entities and a
    // failed lookup must look alike to the user.
    for (const int status : {200, 500}) {
        s.script("GET", "/api/v1/tags/{tag}", StandinReply::json(status, "{}"));
        TagExplorerOverlay* explorer = openExplorer(window, QStringLiteral("none"), tags);
        QTRY_VERIFY(!explorer->isLoading());
        QLabel* empty = explorer->findChild<QLabel*>("tagExplorerEmpty");
        QVERIFY(empty->isVisible());
        QCOMPARE(empty->text(), QStringLiteral("No entities with this tag."));
        explorer->closeSheet();
    }
}

void TstTags::sectionLabels_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("icon");
    QTest::newRow("project") << "project"
                             << "Projects" << 0xe2c8;
    QTest::newRow("group") << "group"
                           << "Groups" << 0xe7fc;
    QTest::newRow("plan") << "plan"
                          << "Plans" << 0xe55b;
    QTest::newRow("meeting") << "meeting"
                             << "Meetings" << 0xe91f;
    QTest::newRow("note") << "note"
                          << "Notes" << 0xe06f;
    QTest::newRow("agent") << "agent"
                           << "Agents" << 0xf06c;
    QTest::newRow("progresslog") << "progresslog"
                                 << "Progress Logs" << 0xe889;
    // An unlisted type is shown under its raw name with a shared fallback icon. Matching is
    // case-sensitive, so "Project" takes this path as well and is not turned into "Projects".
    QTest::newRow("unknown type") << "task"
                                  << "task" << 0xe893;
    QTest::newRow("case differs") << "Project"
                                  << "Project" << 0xe893;
}

void TstTags::sectionLabels() {
    QFETCH(QString, type);
    QFETCH(int, icon);
    QTEST(TagExplorerOverlay::sectionLabel(type), "label");
    // The cast gives both sides the type of the int column, as QCOMPARE needs matching types.
    QCOMPARE(int(TagExplorerOverlay::sectionIcon(type)), icon);
}

void TstTags::chipTakesTheTagColourAndDeletes() {
    TestEnv env;
    auto& s = env.standin();
    env.backend().setToken(QStringLiteral("t"));
    TagsCubit tags(env.backend());
    QWidget window;
    window.resize(800, 600);
    int deletes = 0;
    auto* chip = new TagChip(
        QStringLiteral("api"), [&] { ++deletes; }, &tags, &window);
    chip->move(10, 10);
    window.show();
    // Tinted with the tag's colour, the word in the same hue, as deep as reads on the tint.
    QVERIFY(chip->styleSheet().contains(AppTheme::css(tagColor("api"), 0.12)));
    const QColor word = chip->label()->palette().color(chip->label()->foregroundRole());
    // Only the hue is compared, because the word's lightness may differ from the tag's. The 3
    // degrees allow for rounding to 8-bit channels. The colour for "api" has a hue near 291, far
    // from the wrap at 360, so a plain difference is enough.
    QVERIFY2(qAbs(word.hslHue() - tagColor("api").hslHue()) <= 3, qPrintable(word.name()));
    QTest::mouseClick(chip->deleteButton(), Qt::LeftButton);
    QCOMPARE(deletes, 1);
    // The delete click must stop at the button: if it also counted as a click on the chip, an
    // explorer would be open now.
    QVERIFY(!window.findChild<TagExplorerOverlay*>());
    // The point is in the chip's own coordinates, near its top left corner. This click must do the
    // opposite of the one before: open the explorer and leave the delete count at 1.
    QTest::mouseClick(chip, Qt::LeftButton, {}, QPoint(4, 4));
    QCOMPARE(deletes, 1);
    auto* explorer = window.findChild<TagExplorerOverlay*>();
    QVERIFY(explorer);
    QTRY_VERIFY(!explorer->isLoading());
    QCOMPARE(s.lastRequest()->target, QByteArray("/api/v1/tags/api"));
}

KS_TEST_MAIN(TstTags)
} // namespace KS_TEST_UNIT

#include "tst_tags.moc"
