#include "api/backend_session.h"
#include "home/notes_board.h"
#include "home_state/project_notes_cubit.h"
#include "project_state/project_cubit.h"
#include "routes/project_store.h"
#include "shared/clock.h"
#include "shared/external_url.h"
#include "shared/network_image_loader.h"
#include "support/strip_settling.h"
#include "support/test_env.h"
#include "task_plans/board_tasks_tab.h"
#include "timeline/note_insight.h"
#include "timeline/project_notes_tab.h"
#include "timeline/timeline_entry_view.h"
#include "timeline/timeline_media_block.h"
#include "timeline/timeline_tab.h"
#include "timeline_state/timeline_days.h"
#include "timeline_state/timeline_links.h"
#include "timeline_state/timeline_rows.h"
#include "ui/icon_button.h"
#include "ui/lazy_column.h"
#include "ui/not_ready_dialog.h"
#include "ui/scrolling_strip.h"
#include "ui/snack.h"
#include "ui/start_autopilot_button.h"
#include "ui/strip_tab.h"
#include "workspace/context_drag.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

// The entry goes through fromJson, so the time text is read by the same parser as backend data.
// Entries made with the default id all share "l"; the grouping tests still expect each of them to
// be counted.
ProgressLog logAt(const QString& createdAt, const QString& content = QStringLiteral("x"),
                  const QString& id = QStringLiteral("l")) {
    return ProgressLog::fromJson(Json{{"logId", id.toStdString()},
                                      {"content", content.toStdString()},
                                      {"createdAt", createdAt.toStdString()}});
}

// The result is in the process's local zone, so it means New York time once initTestCase has run.
QDateTime local(int y, int m, int d, int h, int min) {
    return QDateTime(QDate(y, m, d), QTime(h, min), Qt::LocalTime);
}

// Each day becomes its heading, a space and its number of entries: "Sunday, March 2 1" is the day
// "Sunday, March 2" with one entry.
QStringList headings(const std::vector<TimelineDay>& days) {
    QStringList out;
    for (const TimelineDay& d : days)
        out << QStringLiteral("%1 %2").arg(d.heading).arg(d.entries.size());
    return out;
}

// Passing nullopt leaves the autopilot status unset, which is a different state from a status of
// "idle".
ProjectDetailLoaded detailOf(const QString& id, std::vector<ProgressLog> logs,
                             std::optional<QString> autopilot) {
    ProjectDetailLoaded d;
    d.project.projectId = id;
    d.project.name = QStringLiteral("Atlas");
    d.logs = std::move(logs);
    if (autopilot) {
        AutopilotState s;
        s.status = *autopilot;
        d.autopilotStatus = s;
    }
    return d;
}

// The Notes tab of a project whose agents wrote notes of every category (the seven tabs), in a
// window `width` pixels wide, and its category bar.
struct NotesTabWindow {
    // The state goes out before the tab is built, so the tab finds the notes at once and the bar
    // already exists when it is looked up by name. The zero margins give the tab the full window
    // width, which is the width the tests choose.
    explicit NotesTabWindow(int width) {
        projects.emitState(detailOf(QStringLiteral("p1"), notes(0), std::nullopt));
        window.resize(width, 600);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        tab = new ProjectNotesTab(&projects, QStringLiteral("p1"), new NotesBoard(&board, nullptr), nullptr,
                                  false);
        column->addWidget(tab);
        bar = tab->findChild<ScrollingStrip*>(QStringLiteral("notesInsightsBar"));
        window.show();
    }
    // Six notes of the five categories, and `risks` more risks.
    static std::vector<ProgressLog> notes(int risks) {
        auto note = [](const QString& text) {
            ProgressLog l = logAt("2025-03-05T09:00:00", text, text);
            l.sourceType = QStringLiteral("NOTE");
            return l;
        };
        std::vector<ProgressLog> out{note("RISK: cache"),     note("Question: why"),
                                     note("💡 Insight: hits"), note("Assumption: one region"),
                                     note("no colon here"),   note("📝 Note: x")};
        for (int i = 0; i < risks; ++i)
            out.push_back(note(QStringLiteral("RISK: more %1").arg(i)));
        return out;
    }
    // The tabs come in row order. An entry of another class would turn up as a null pointer here.
    QList<StripTab*> tabs() const {
        QList<StripTab*> out;
        for (StripEntry* e : bar->entries())
            out << qobject_cast<StripTab*>(e);
        return out;
    }
    // Pass only entries of the strip: the cast result is used without a null check. The geometry
    // and the cut mark are both asked, because a tab may lie inside the view while its mark still
    // dates from the layout before.
    bool whole(const QWidget* e) const {
        return e->isVisible() && bar->view().contains(e->geometry()) &&
               !qobject_cast<const StripEntry*>(e)->isCut();
    }
    // The row laid out: the chevrons there while the labels need more room than the bar has, and
    // every tab in view only in part cut, none whole in view.
    bool settled() const {
        // The two chevrons come and go together. The row's need is measured against the bar's full
        // width, not against the part of the row in view.
        const bool overflow = bar->row()->minimumSizeHint().width() > bar->width();
        if (bar->moreButton()->isVisible() != overflow || bar->backButton()->isVisible() != overflow)
            return false;
        return cutsFollowTheView(*bar);
    }
    // In pixels; 0 means the first tab stands at the left edge.
    int scroll() const { return bar->scroller()->horizontalScrollBar()->value(); }

    // The order of these members matters. Both cubits take env's backend in their initialisers, so
    // env comes first; destruction runs backwards, so the window and the tab in it go before the
    // cubits they use, and env goes last.
    TestEnv env;
    ProjectCubit projects{env.backend()};
    ProjectNotesCubit board{QStringLiteral("p1"), env.backend()};
    QWidget window;
    // Neither pointer owns anything: the layout makes the tab a child of the window, and the bar
    // lives inside the tab.
    ProjectNotesTab* tab = nullptr;
    ScrollingStrip* bar = nullptr;
};

// Opening a URL is recorded instead of launching a browser.
struct UrlRecorder : QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    // QDesktopServices calls this by the name "open" with a QUrl, so it has to remain a slot with
    // this name and argument.
    void open(const QUrl& url) { opened << url; }
};

} // namespace

class TstTimeline : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // A zone with daylight saving time, so that "yesterday" and zone conversions show.
        qputenv("TZ", "America/New_York");
        // Changing the environment variable alone may leave the C library on the zone it has
        // already read; this makes it read TZ again before any local time is worked out.
        tzset();
    }

    // Entries are grouped by the local calendar day, in order of first occurrence.
    void dayGrouping_data() {
        // The current time is a column rather than the clock, so "Today" and "Yesterday" mean
        // fixed dates. Each expected text is a heading followed by its entry count, in the form
        // headings() builds.
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QStringList>("times");
        QTest::addColumn<QStringList>("expected");
        const QDateTime now = local(2025, 3, 5, 10, 0);
        QTest::newRow("today, yesterday")
            << now << QStringList{"2025-03-05T09:00:00", "2025-03-05T08:00:00", "2025-03-04T23:00:00"}
            << QStringList{"Today 2", "Yesterday 1"};
        // New York is five hours behind UTC in early March, so 03:30Z on March 5 is 22:30 on March
        // 4.
        QTest::newRow("a zoned time is shown in local time")
            << now << QStringList{"2025-03-05T03:30:00Z"} << QStringList{"Yesterday 1"};
        // The year is written only when it differs from the current one. The two March 2 entries
        // share month and day but not year, so they form two groups, and the groups follow the
        // list although it is not in date order.
        QTest::newRow("older days of this year, then another year")
            << now << QStringList{"2025-03-02T12:00:00", "2024-03-02T12:00:00", "2024-12-30T12:00:00"}
            << QStringList{"Sunday, March 2 1", "Saturday, March 2, 2024 1", "Monday, December 30, 2024 1"};
        // The 07:00 entry joins the group opened by the 09:00 one, even with a March 3 entry
        // between them; a day never gets a second heading.
        QTest::newRow("one day apart from the list order")
            << now << QStringList{"2025-03-05T09:00:00", "2025-03-03T09:00:00", "2025-03-05T07:00:00"}
            << QStringList{"Today 2", "Monday, March 3 1"};
        // The night the clocks go forward has 23 hours: 24 hours before 00:30 is two days back.
        QTest::newRow("yesterday is a calendar day across the clock change")
            << local(2025, 3, 10, 0, 30) << QStringList{"2025-03-09T00:10:00"} << QStringList{"Yesterday 1"};
        // Zoned times one after another over the 23-hour day: each falls in its own local day.
        QTest::newRow("zoned times across local midnights and the clock change")
            << local(2025, 3, 10, 10, 0)
            << QStringList{"2025-03-09T04:30:00Z", "2025-03-09T05:30:00Z", "2025-03-10T03:30:00Z",
                           "2025-03-10T04:30:00Z"}
            << QStringList{"Saturday, March 8 1", "Yesterday 2", "Today 1"};
        // The digits stand for a JSON number; dayGrouping turns them back into one before the
        // entry is read.
        QTest::newRow("epoch milliseconds")
            << now << QStringList{QString::number(local(2025, 3, 5, 6, 0).toMSecsSinceEpoch())}
            << QStringList{"Today 1"};
    }
    // For the row of zoned times over the clock change: 04:30Z on March 9 is 23:30 on March 8, and
    // 05:30Z is 00:30 on March 9, both five hours behind UTC. After the change the gap is four
    // hours, so 03:30Z on March 10 is 23:30 on March 9 and 04:30Z is 00:30 on March 10.
    void dayGrouping() {
        QFETCH(QDateTime, now);
        QFETCH(QStringList, times);
        QFETCH(QStringList, expected);
        std::vector<ProgressLog> logs;
        for (const QString& t : times) {
            bool number = false;
            // The conversion succeeds only when the whole text is a number, so ISO times fail it
            // and go to logAt as strings, while digits become a numeric createdAt.
            const qint64 ms = t.toLongLong(&number);
            logs.push_back(number ? ProgressLog::fromJson(Json{{"createdAt", ms}}) : logAt(t));
        }
        QCOMPARE(headings(TimelineDays::group(logs, now)), expected);
    }

    void timeText() {
        // Summer time is four hours behind UTC, giving 08:34:56. The January time is 11:34:56 in
        // UTC once its +01:00 is taken off, and five hours less gives 06:34:56.
        QCOMPARE(TimelineDays::timeText(logAt("2025-07-01T12:34:56Z").createdAt), QStringLiteral("08:34:56"));
        QCOMPARE(TimelineDays::timeText(logAt("2025-01-01T12:34:56+01:00").createdAt),
                 QStringLiteral("06:34:56"));
    }

    void links_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("rest");
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");
        // The kinds travel as int, so the enum needs no metatype of its own. A kind of -1 marks a
        // row without an address, where kind and name are not compared.
        const int image = int(MediaKind::image), video = int(MediaKind::video), audio = int(MediaKind::audio),
                  link = int(MediaKind::link);
        // The ending is recognised in capitals and with a query behind it. The query stays in the
        // address but not in the name, and the dash before the address goes from the remaining
        // text.
        QTest::newRow("screenshot with a query")
            << "Screenshot — https://cdn.example.com/shots/a.PNG?size=2"
            << "Screenshot"
            << "https://cdn.example.com/shots/a.PNG?size=2" << image << "a.PNG";
        QTest::newRow("only an address") << "https://example.com/docs"
                                         << ""
                                         << "https://example.com/docs" << link << "docs";
        QTest::newRow("a bare host is a link") << "see https://example.com"
                                               << "see"
                                               << "https://example.com" << link << "example.com";
        // Nothing follows the last slash, so the name is empty; the bare host above, with no path
        // at all, shows its host instead.
        QTest::newRow("an address ending in a slash") << "https://example.com/folder/"
                                                      << ""
                                                      << "https://example.com/folder/" << link << "";
        // The address stops before the closing parenthesis. Text follows it, so the now empty pair
        // is left standing.
        QTest::newRow("in parentheses, text after it stays")
            << "Demo (https://example.com/v/demo.mp4) recorded"
            << "Demo () recorded"
            << "https://example.com/v/demo.mp4" << video << "demo.mp4";
        // Colon, middle dot, hyphen and the spaces among them are all stripped from the end,
        // leaving "Listen". The fragment belongs to the address and not to the name.
        QTest::newRow("separators before it go") << "Listen: · - https://x.io/track.mp3#t=3"
                                                 << "Listen"
                                                 << "https://x.io/track.mp3#t=3" << audio << "track.mp3";
        // Removing the address leaves the space before it and the one after it, hence two spaces;
        // the second address is plain text.
        QTest::newRow("only the first address") << "a http://one.io/x.gif b https://two.io/y.png"
                                                << "a  b https://two.io/y.png"
                                                << "http://one.io/x.gif" << image << "x.gif";
        QTest::newRow("no web address") << "ftp://files.example.com/a.png"
                                        << "ftp://files.example.com/a.png"
                                        << "" << -1 << "";
    }
    void links() {
        QFETCH(QString, content);
        QFETCH(QString, rest);
        QFETCH(QString, url);
        QFETCH(int, kind);
        QFETCH(QString, name);
        const TimelineText text = TimelineLinks::split(content);
        QCOMPARE(text.rest, rest);
        QCOMPARE(text.url.value_or(QString()), url);
        if (text.url) {
            QCOMPARE(int(TimelineLinks::mediaKindFor(*text.url)), kind);
            QCOMPARE(TimelineLinks::displayName(*text.url), name);
        }
    }

    // Drag titles are cut at whole characters.
    void dragTitles_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("chip");
        // A title holds up to 60 characters and a chip up to 40, with the ellipsis added on top
        // only when something was cut. Sixty letters are therefore a whole title but a cut chip.
        const QString sixty(60, QLatin1Char('a'));
        // One character to the reader but two UTF-16 units in a QString, so counting by size()
        // would cut in the wrong place.
        const QString face = QString::fromUtf8("😀");
        QTest::newRow("60 characters") << sixty << sixty << QString(40, QLatin1Char('a')) + "…";
        QTest::newRow("61 characters") << sixty + "b" << sixty + "…" << QString(40, QLatin1Char('a')) + "…";
        // The face is the 60th character but takes units 60 and 61. A cut after 60 units would
        // leave half of it; the title must keep it whole and then end in the ellipsis.
        QTest::newRow("a pair at the cut")
            << QString(59, QLatin1Char('a')) + face + "bc" << QString(59, QLatin1Char('a')) + face + "…"
            << QString(40, QLatin1Char('a')) + "…";
        // Forty-five faces are 90 units, yet below 60 characters, so the title stays whole while
        // the chip keeps 40 of them.
        QTest::newRow("pairs throughout")
            << face.repeated(45) << face.repeated(45) << face.repeated(40) + "…";
    }
    void dragTitles() {
        QFETCH(QString, content);
        QFETCH(QString, title);
        QFETCH(QString, chip);
        TestEnv env;
        auto look = std::make_shared<TimelineLook>(TimelineLook::make(false, QFont()));
        TimelineEntryView entry(logAt("2025-03-05T09:00:00", content), TimelineLinks::split(content), false,
                                look);
        QCOMPARE(entry.dragTitle(), title);
        QCOMPARE(entry.dragChipText(), chip);
        QVERIFY(!entry.dragTitle().back().isHighSurrogate());
    }

    void entryChips() {
        TestEnv env;
        ProgressLog log =
            ProgressLog::fromJson(Json{{"logId", "l1"},
                                       {"content", "Started"},
                                       {"planId", "p"},
                                       {"tags", Json::array({"type:plan", "ui", "api", "db", "infra"})}});
        auto look = std::make_shared<TimelineLook>(TimelineLook::make(true, QFont()));
        TimelineEntryView entry(log, TimelineLinks::split(log.content), true, look);
        // The "type:" tag is left out, and of the four that remain the first three are shown.
        QCOMPARE(entry.shownTags(), (QStringList{"ui", "api", "db"}));
        // Heights are whole numbers, so this asks that the entry be at least as tall at 400 pixels
        // as at 2000; equal heights pass.
        QVERIFY(entry.heightForWidth(400) > entry.heightForWidth(2000) - 1);
    }

    // The tab: empty texts, the autopilot offer, days and entries, rows made only near the view.
    void timelineTab() {
        TestEnv env;
        ProjectCubit projects(env.backend());
        projects.emitState(detailOf(QStringLiteral("__default__"), {}, std::nullopt));
        {
            // The tab reads the cubit's present state when it is made, so the state is emitted
            // first. This tab lives in its own scope and is gone before the states of "p1" go out.
            TimelineTab tab(&projects, std::get<ProjectDetailLoaded>(projects.state()).project, false);
            QCOMPARE(tab.body(), TimelineTab::Body::Empty);
            QVERIFY(!tab.offersAutopilot());
            QVERIFY(!tab.startButton());
            QVERIFY(tab.findChild<QLabel*>() != nullptr);
        }
        ProjectDetailLoaded real = detailOf(QStringLiteral("p1"), {}, QStringLiteral("running"));
        projects.emitState(real);
        TimelineTab tab(&projects, real.project, false);
        tab.resize(700, 500);
        tab.show();
        QCOMPARE(tab.body(), TimelineTab::Body::Empty);
        QVERIFY(!tab.offersAutopilot());
        // The same tab gains the offer from a new state alone: "running" had none, "idle" brings
        // the banner's button.
        projects.emitState(detailOf(QStringLiteral("p1"), {}, QStringLiteral("idle")));
        QVERIFY(tab.offersAutopilot());
        QVERIFY(tab.startButton() && tab.startButton()->isVisible());

        std::vector<ProgressLog> logs;
        const QDateTime now = Clock::instance().now();
        // Entries ten minutes apart: 2000 of them reach back almost 14 days, so the list has many
        // headings, and the first entry is from this moment, which puts "Today" on top.
        for (int i = 0; i < 2000; ++i) {
            ProgressLog l;
            l.logId = QStringLiteral("l%1").arg(i);
            l.content = QStringLiteral("Entry %1 with some words to wrap over a line or two").arg(i);
            l.createdAt = now.addSecs(-i * 600);
            logs.push_back(l);
        }
        projects.emitState(detailOf(QStringLiteral("p1"), logs, std::nullopt));
        QCOMPARE(tab.body(), TimelineTab::Body::List);
        QVERIFY(tab.banner()->isVisible());
        QCOMPARE(tab.days().front().heading, QStringLiteral("Today"));
        size_t entries = 0;
        for (const TimelineDay& d : tab.days())
            entries += d.entries.size();
        QCOMPARE(entries, size_t(2000));
        // Each heading is a row of the list too, so the count is entries plus days.
        QCOMPARE(tab.list()->count(), int(2000 + tab.days().size()));
        QTRY_VERIFY(tab.list()->liveRowCount() > 0);
        // The bound shows that a 500-pixel window does not make widgets for over two thousand
        // rows.
        QVERIFY(tab.list()->liveRowCount() < 60);
        // Another project's state leaves the tab as it is.
        projects.emitState(detailOf(QStringLiteral("p2"), {}, std::nullopt));
        // The state of "p2" has no entries, so a tab that took it would have turned Empty.
        QCOMPARE(tab.body(), TimelineTab::Body::List);
    }

    // A refresh compares entries by id: one changed, added or removed entry leaves every other
    // row's widget (the same object) where it was on screen, with the list scrolled away from
    // its top; the changed entry alone gets a new row.
    void refreshInPlace_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("changed in view") << "changed";
        QTest::newRow("added above the view") << "added";
        QTest::newRow("removed above the view") << "removed";
    }
    // Pictures of the live rows are taken before and after the new state and compared by entry id.
    // Entries 0 and 10, where one is added or removed, lie far above row 120, so those two changes
    // happen out of sight and nothing seen may move.
    void refreshInPlace() {
        QFETCH(QString, change);
        TestEnv env;
        ProjectCubit projects(env.backend());
        std::vector<ProgressLog> logs;
        const QDateTime now = Clock::instance().now();
        for (int i = 0; i < 300; ++i) {
            ProgressLog l;
            l.logId = QStringLiteral("l%1").arg(i);
            l.content = QStringLiteral("Entry %1 with some words to wrap over a line or two").arg(i);
            l.createdAt = now.addSecs(-i * 600);
            logs.push_back(l);
        }
        ProjectDetailLoaded detail = detailOf(QStringLiteral("p1"), logs, QStringLiteral("running"));
        projects.emitState(detail);
        TimelineTab tab(&projects, detail.project, false);
        tab.resize(700, 500);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        tab.list()->scrollToRow(120);
        QCoreApplication::processEvents();
        QVERIFY(tab.list()->verticalScrollBar()->value() > 0);

        // The QPointer becomes null when the row's widget is deleted, which is how a replaced row
        // is noticed. The position is copied, since the widget itself may move later.
        struct Seen {
            QPointer<QWidget> row;
            int y = 0;
        };
        const auto shown = [&tab] {
            QHash<QString, Seen> rows;
            // Searches the live widgets rather than the row numbers, because an insertion or
            // removal above shifts the numbers.
            for (auto* entry : tab.list()->viewport()->findChildren<TimelineEntryView*>())
                rows.insert(entry->log().logId, Seen{entry, entry->y()});
            return rows;
        };
        const QHash<QString, Seen> before = shown();
        // Guards against a pass with nothing to compare.
        QVERIFY(before.size() > 3);
        // The entry to change is one in view, below the view's top.
        int inView = -1;
        for (int i = 0; i < int(logs.size()) && inView < 0; ++i) {
            auto it = before.constFind(logs[size_t(i)].logId);
            // The first entry starting more than 40 pixels below the top leaves something above it
            // on screen, and that part must hold still when this entry changes.
            if (it != before.constEnd() && it->y > 40)
                inView = i;
        }
        QVERIFY(inView > 0);
        // Stays empty for "added" and "removed", and then every row seen before is held to its old
        // place.
        QString touched;
        if (change == QLatin1String("changed")) {
            touched = logs[size_t(inView)].logId;
            detail.logs[size_t(inView)].content = QStringLiteral("Entry rewritten with other words");
        } else if (change == QLatin1String("added")) {
            ProgressLog fresh;
            fresh.logId = QStringLiteral("fresh");
            fresh.content = QStringLiteral("A new entry");
            fresh.createdAt = now;
            detail.logs.insert(detail.logs.begin(), fresh);
        } else {
            detail.logs.erase(detail.logs.begin() + 10);
        }
        projects.emitState(detail);
        QCoreApplication::processEvents();

        const QHash<QString, Seen> after = shown();
        for (auto it = before.constBegin(); it != before.constEnd(); ++it) {
            if (it.key() == touched) {
                QVERIFY(!it->row); // its old row went
                continue;
            }
            QVERIFY2(it->row, qPrintable(it.key()));
            QVERIFY(after.contains(it.key()));
            QCOMPARE(after.value(it.key()).row.data(), it->row.data());
            // Rows above a changed one (and all of them otherwise) stay where they were.
            const bool below = !touched.isEmpty() && it->y > before.value(touched).y;
            // The new text may wrap to another height and push the rows beneath it, so for those
            // only the widget is compared, not the position.
            if (!below)
                QCOMPARE(after.value(it.key()).y, it->y);
        }
        if (!touched.isEmpty()) {
            QVERIFY(after.contains(touched));
            auto* rewritten = qobject_cast<TimelineEntryView*>(after.value(touched).row.data());
            QVERIFY(rewritten);
            QCOMPARE(rewritten->log().content, QStringLiteral("Entry rewritten with other words"));
        }
    }

    // A refresh keeps the key of every entry shown as before, wherever it moved, and gives a new
    // one to a new or changed entry; the rows are those a first reading of the same log makes.
    void rowKeysFollowEntries_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("added at the top") << "top";
        QTest::newRow("gone at the bottom") << "bottom";
        QTest::newRow("gone in the middle") << "middle";
        QTest::newRow("changed in the middle") << "changed";
        QTest::newRow("moved down") << "moved";
        QTest::newRow("new at both ends, gone between") << "mixed";
        QTest::newRow("an id twice") << "twice";
    }
    void rowKeysFollowEntries() {
        QFETCH(QString, change);
        // At one entry an hour from 23:00, l0 to l23 fall on March 5 and l24 to l39 on March 4.
        // That makes two headings, with l23 and l39 as the last of their days.
        const QDateTime now = local(2025, 3, 5, 23, 0);
        std::vector<ProgressLog> logs;
        for (int i = 0; i < 40; ++i) {
            ProgressLog l;
            l.logId = QStringLiteral("l%1").arg(i);
            l.content = QStringLiteral("Entry %1").arg(i);
            l.createdAt = now.addSecs(-qint64(i) * 3600); // over two days
            logs.push_back(l);
        }
        const auto fresh = [&now](const QString& id) {
            ProgressLog l;
            l.logId = id;
            l.content = QStringLiteral("New ") + id;
            l.createdAt = now;
            return l;
        };
        // (id, which of the rows of that id, last of its day) → key; headings by their text.
        const auto keysOf = [](const TimelineRows& r) {
            // The label carries whatever changes a row's look apart from its text, so a label
            // found both before and after names a row that must keep its key.
            QHash<QString, quint64> keys;
            QHash<QString, int> seen;
            for (size_t i = 0; i < r.rows().size(); ++i) {
                const TimelineRow& row = r.rows()[i];
                if (row.heading) {
                    keys.insert(QStringLiteral("day:") + row.text, r.keys()[i]);
                    continue;
                }
                // The first row of an id has the bare id as its label, the second gets "#1". In
                // the "twice" case the earlier l30 row must keep the old key and the later one,
                // "l30#1", must get a new key.
                const int nth = seen[row.log->logId]++;
                keys.insert(row.log->logId + (nth ? QStringLiteral("#%1").arg(nth) : QString()) +
                                (row.lastOfDay ? QStringLiteral("|last") : QString()),
                            r.keys()[i]);
            }
            return keys;
        };
        TimelineRows rows;
        // update() returns whether the rows changed; the first reading always does, as there were
        // none.
        QVERIFY(rows.update(logs, now));
        const QHash<QString, quint64> before = keysOf(rows);

        std::vector<ProgressLog> next = logs;
        QStringList touched;
        if (change == QLatin1String("top")) {
            next.insert(next.begin(), fresh(QStringLiteral("n1")));
        } else if (change == QLatin1String("bottom")) {
            // Without l39 the last entry of its day is l38. Its label turns from "l38" to
            // "l38|last", so it counts as changed and needs a new key although its text is the
            // same.
            next.pop_back();
        } else if (change == QLatin1String("middle")) {
            next.erase(next.begin() + 17);
        } else if (change == QLatin1String("changed")) {
            next[20].content = QStringLiteral("Rewritten");
            touched << QStringLiteral("l20");
        } else if (change == QLatin1String("moved")) {
            // Positions 3 to 8 now hold l4, l5, l6, l7, l8, l3. Neither the times nor the last
            // entry of the day change, so every key, including that of l3, must be kept.
            std::rotate(next.begin() + 3, next.begin() + 4, next.begin() + 9); // l3 moves below l8
        } else if (change == QLatin1String("mixed")) {
            next.erase(next.begin() + 10, next.begin() + 14);
            next.insert(next.begin(), fresh(QStringLiteral("n1")));
            // This entry carries the present time but stands after yesterday's entries, so the log
            // is out of date order and today's day gets an entry from the very end.
            next.push_back(fresh(QStringLiteral("n2")));
        } else {
            const ProgressLog again = next[30];
            next.insert(next.begin() + 2, again);
        }
        QVERIFY(rows.update(next, now));
        // Reading the same log again must report no change, or the list would be refreshed for
        // nothing.
        QVERIFY(!rows.update(next, now));

        // As a first reading makes them.
        TimelineRows first;
        // A separate object with no earlier rows gives the reference: updating step by step has to
        // end in the same rows as starting afresh.
        first.update(next, now);
        QCOMPARE(rows.rows().size(), first.rows().size());
        QCOMPARE(rows.keys().size(), rows.rows().size());
        for (size_t i = 0; i < first.rows().size(); ++i) {
            const TimelineRow& a = rows.rows()[i];
            const TimelineRow& b = first.rows()[i];
            QCOMPARE(a.heading, b.heading);
            QCOMPARE(a.text, b.text);
            QCOMPARE(a.lastOfDay, b.lastOfDay);
            if (!a.heading) {
                QCOMPARE(a.log->logId, b.log->logId);
                QCOMPARE(a.log->content, b.log->content);
                QCOMPARE(a.split->rest, b.split->rest);
            }
        }
        // Kept keys for what looks the same, new ones for the rest, one key per look.
        const QHash<QString, quint64> after = keysOf(rows);
        // All keys in use before the change. A new or altered row may not take one of them, or the
        // list would go on showing the old widget for it.
        QSet<quint64> earlier;
        for (quint64 key : before)
            earlier.insert(key);
        for (auto it = after.constBegin(); it != after.constEnd(); ++it) {
            // The part before the bar is the id, so "l20|last" would still be recognised as the
            // touched entry l20.
            const bool touchedEntry = touched.contains(it.key().section(QLatin1Char('|'), 0, 0));
            if (before.contains(it.key()) && !touchedEntry)
                QCOMPARE(it.value(), before.value(it.key()));
            else
                QVERIFY2(!earlier.contains(it.value()), qPrintable(it.key()));
        }
        // The number of different keys equals the number of different labels, so no two rows share
        // a key.
        QCOMPARE(QSet<quint64>(rows.keys().begin(), rows.keys().end()).size(), after.size());
    }

    // Entries without an id, and entries of an id the log repeats, are each an entry of their
    // own: every row shows its own text, first and after a refresh, and a row whose entry still
    // looks the same keeps its widget.
    void entriesWithoutOwnIds_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("as first read") << "";
        QTest::newRow("a new one without an id on top") << "top";
        QTest::newRow("one of the twins rewritten") << "twin";
        QTest::newRow("one without an id gone") << "gone";
    }
    void entriesWithoutOwnIds() {
        QFETCH(QString, change);
        TestEnv env;
        ProjectCubit projects(env.backend());
        const QDateTime now = Clock::instance().now();
        const auto entry = [&now](const QString& id, const QString& content, int minutesAgo) {
            ProgressLog l;
            l.logId = id;
            l.content = content;
            l.createdAt = now.addSecs(-60 * minutesAgo);
            return l;
        };
        // Three entries have no id and two share "dup", but all six texts differ, so the text can
        // tell the test which entry a row shows.
        std::vector<ProgressLog> logs{
            entry(QString(), QStringLiteral("Read the brief"), 1),
            entry(QStringLiteral("dup"), QStringLiteral("Drafted the schema"), 2),
            entry(QString(), QStringLiteral("Asked for the logo"), 3),
            entry(QStringLiteral("own"), QStringLiteral("Set up the repository"), 4),
            entry(QStringLiteral("dup"), QStringLiteral("Reviewed the schema"), 5),
            entry(QString(), QStringLiteral("Closed the sprint"), 6),
        };
        ProjectDetailLoaded detail = detailOf(QStringLiteral("p1"), logs, QStringLiteral("running"));
        projects.emitState(detail);
        TimelineTab tab(&projects, detail.project, false);
        tab.resize(700, 900);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        const auto shown = [&tab] {
            QList<QPointer<TimelineEntryView>> rows;
            // Goes by row number, which gives the rows in list order. Headings are skipped by the
            // cast, and so are rows whose widget is not made, so the count reaches the number of
            // entries only when all are live.
            for (int i = 0; i < tab.list()->count(); ++i) {
                if (auto* view = qobject_cast<TimelineEntryView*>(tab.list()->rowAt(i)))
                    rows << view;
            }
            return rows;
        };
        QTRY_COMPARE(shown().size(), int(logs.size()));
        const QList<QPointer<TimelineEntryView>> before = shown();

        // "twin" rewrites the second "dup" entry, so the first must keep its row; "gone" removes
        // the middle entry without an id, which must not confuse the two others without one.
        std::vector<ProgressLog> next = logs;
        if (change == QLatin1String("top"))
            next.insert(next.begin(), entry(QString(), QStringLiteral("Opened the review"), 0));
        else if (change == QLatin1String("twin"))
            next[4].content = QStringLiteral("Approved the schema");
        else if (change == QLatin1String("gone"))
            next.erase(next.begin() + 2);
        detail.logs = next;
        projects.emitState(detail);
        QTRY_COMPARE(shown().size(), int(next.size()));

        const QList<QPointer<TimelineEntryView>> after = shown();
        // Rows known by their text. Widgets deleted in the refresh are left out, so looking up
        // their text gives null, which equals no present row.
        QHash<QString, TimelineEntryView*> earlier;
        for (const auto& view : before) {
            if (view)
                earlier.insert(view->log().content, view);
        }
        for (int i = 0; i < after.size(); ++i) {
            QCOMPARE(after[i]->log().content, next[size_t(i)].content);
            QCOMPARE(after[i]->log().logId, next[size_t(i)].logId);
            // Unchanged entries keep their rows; a new or rewritten one has a row of its own.
            const bool keptLook = std::any_of(logs.begin(), logs.end(), [&](const ProgressLog& l) {
                return l.content == next[size_t(i)].content;
            });
            // The comparison holds both ways: a text that was there before must be shown by the
            // same widget, and a new text must not be shown by an old one.
            QCOMPARE(earlier.value(next[size_t(i)].content) == after[i].data(), keptLook);
        }
        // The list is told one key per row.
        TimelineRows rows;
        // The second update works from the rows of the first, so uniqueness is checked on keys
        // carried over and not only on freshly given ones.
        rows.update(logs, now);
        rows.update(next, now);
        QCOMPARE(QSet<quint64>(rows.keys().begin(), rows.keys().end()).size(), qsizetype(rows.keys().size()));
    }

    // A new entry arriving while the list shows its top comes in at the top: every row in view
    // keeps its widget and moves down by the new row's height, and no other row is made.
    void newEntryAtTheTop() {
        TestEnv env;
        ProjectCubit projects(env.backend());
        std::vector<ProgressLog> logs;
        const QDateTime now = Clock::instance().now();
        // Plans on every third entry and tags on every fourth give the rows different chips, so
        // the rows are not all alike when they shift.
        for (int i = 0; i < 300; ++i) {
            ProgressLog l;
            l.logId = QStringLiteral("l%1").arg(i);
            l.content = QStringLiteral("Entry %1 with some words to wrap over a line or two").arg(i);
            l.createdAt = now.addSecs(-qint64(i) * 60);
            if (i % 3 == 0)
                l.planId = QStringLiteral("plan-1");
            if (i % 4 == 0)
                l.tags = QStringList{"cache", "perf"};
            logs.push_back(l);
        }
        ProjectDetailLoaded detail = detailOf(QStringLiteral("p1"), logs, QStringLiteral("running"));
        projects.emitState(detail);
        TimelineTab tab(&projects, detail.project, false);
        tab.resize(700, 500);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        // The list must stand at its top here; refreshInPlace covers the other case, where the
        // view holds still instead.
        QCOMPARE(tab.list()->verticalScrollBar()->value(), 0);
        QHash<QString, QPair<QPointer<TimelineEntryView>, int>> before;
        for (auto* entry : tab.list()->viewport()->findChildren<TimelineEntryView*>())
            before.insert(entry->log().logId, {entry, entry->y()});
        QVERIFY(before.size() > 3);

        ProgressLog arrived;
        arrived.logId = QStringLiteral("arrived");
        arrived.content = QStringLiteral("Just now");
        // One second later than the newest entry and put first in the log, so it belongs directly
        // under the first heading.
        arrived.createdAt = now.addSecs(1);
        detail.logs.insert(detail.logs.begin(), arrived);
        projects.emitState(detail);
        QCoreApplication::processEvents();

        QCOMPARE(tab.list()->verticalScrollBar()->value(), 0);
        // Row 0 is the day's heading, so the new entry is row 1.
        const auto* top = qobject_cast<TimelineEntryView*>(tab.list()->rowAt(1));
        QVERIFY(top);
        QCOMPARE(top->log().logId, QStringLiteral("arrived"));
        // The height the new row really got, not an estimate; the rows below must have moved by
        // exactly this much.
        const int shift = top->height();
        QVERIFY(shift > 0);
        int inView = 0;
        for (auto it = before.constBegin(); it != before.constEnd(); ++it) {
            // Rows made in advance below the viewport are not checked, since they may be dropped
            // when the new row pushes them further away.
            if (it->second >= tab.list()->viewport()->height())
                continue;
            ++inView;
            QVERIFY2(it->first, qPrintable(it.key()));
            QCOMPARE(it->first->y(), it->second + shift);
        }
        QVERIFY(inView > 3);
    }

    // A refused start opens "Project Not Ready" with the issues the backend listed; a body
    // that is not JSON still opens it, with no lines; any other failure is a message.
    void startRefusals_data() {
        // An issue that is not a string is shown as its JSON text, so the number 3 becomes "3". An
        // "issues" value that is not a list gives no lines, the same as a body that cannot be
        // read.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("issues");
        QTest::newRow("issues") << 409 << QByteArray(R"({"issues":["Write the vision", 3]})")
                                << QStringList{"Write the vision", "3"};
        QTest::newRow("not JSON") << 500 << QByteArray("Bad gateway") << QStringList{};
        QTest::newRow("no issues list") << 400 << QByteArray(R"({"issues":"none"})") << QStringList{};
        QTest::newRow("nested issue as its JSON text")
            << 422 << QByteArray(R"({"issues":[{"step":"vision","missing":["scope"]}]})")
            << QStringList{R"({"step":"vision","missing":["scope"]})"};
        // Nested past the reader's limit: read as no list at all, never walked down.
        QTest::newRow("nested too deep")
            << 422
            << QByteArray(R"({"issues":[)") + QByteArray(400, '[') + QByteArray(400, ']') + QByteArray("]}")
            << QStringList{};
    }
    void startRefusals() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, issues);
        TestEnv env;
        // With no token the start fails with a message and opens no dialog, as
        // startFailsWithoutToken shows, so the scripted refusal needs one.
        env.backend().setToken(QStringLiteral("tok"));
        env.standin().script("POST", QStringLiteral("/api/v1/projects/{id}/ceo/start"),
                             StandinReply::text(status, body));
        ProjectStore::of(env.standin()).addProject(QStringLiteral("Atlas"), QStringLiteral("p1"));
        // The reader of the body is checked by itself first, so a failure here points to the
        // parsing and not to the dialog.
        QCOMPARE(NotReadyDialog::issuesFrom(QString::fromUtf8(body)), issues);
        ProjectCubit projects(env.backend());
        // Declared after the cubit so that it goes first: the window owns the button, and the
        // button's start action holds a pointer to the cubit.
        QWidget window;
        auto* button =
            new StartAutopilotButton(autopilotStart(&projects, QStringLiteral("p1")), false, false, &window);
        window.show();
        QTest::mouseClick(button, Qt::LeftButton);
        // The button turns busy and disabled within the click itself, before any answer, so a
        // second click cannot send a second start.
        QVERIFY(button->isStarting());
        QVERIFY(!button->isEnabled());
        QTRY_VERIFY(window.findChild<NotReadyDialog*>());
        auto* dialog = window.findChild<NotReadyDialog*>();
        QCOMPARE(dialog->issues(), issues);
        // One label for each issue, and therefore none at all when the list is empty.
        QCOMPARE(dialog->findChildren<QLabel*>(QStringLiteral("notReadyIssue")).size(), issues.size());
        // The workspace's form: one action, "OK", and no closing line.
        QCOMPARE(dialog->actionText(), QStringLiteral("OK"));
        QVERIFY(dialog->closingLine().isEmpty());
        QVERIFY(!dialog->findChild<QLabel*>(QStringLiteral("notReadyClosing")));
        QVERIFY(!button->isStarting());
        dialog->accept();
    }

    void startFailsWithoutToken() {
        // No token is set in this environment, which is what makes the start fail.
        TestEnv env;
        ProjectCubit projects(env.backend());
        QWidget window;
        auto* button =
            new StartAutopilotButton(autopilotStart(&projects, QStringLiteral("p1")), false, true, &window);
        window.show();
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(!button->isStarting());
        // Only the fixed beginning is compared, as the rest tells the cause.
        QVERIFY(Snack::lastText().startsWith(QStringLiteral("Failed to start Autopilot: ")));
        QVERIFY(!window.findChild<NotReadyDialog*>());
    }

    // Pictures load over http(s) only and never carry the backend's credentials, even from
    // the backend's own host; a picture that cannot load becomes the link card.
    void mediaLoadsWithoutCredentials() {
        TestEnv env;
        BackendStandin& standin = env.standin();
        // This would hand out a token for any address, so its absence from the request below shows
        // that timeline pictures do not ask for it.
        NetworkImageLoader::instance().setAuthorizer([](const QUrl&) { return QByteArray("Bearer secret"); });
        auto look = std::make_shared<TimelineLook>(TimelineLook::make(false, QFont()));
        const QString url = standin.baseUrl() + QStringLiteral("/media/timeline/chart.png");
        TimelineMediaBlock image(url, MediaKind::image, look);
        QCOMPARE(image.shows(), TimelineMediaBlock::Shows::Loading);
        QTRY_COMPARE(image.shows(), TimelineMediaBlock::Shows::Image);
        const auto requests = standin.requestsTo("GET", QStringLiteral("/media/timeline/{name}"));
        // Exactly one request: showing the picture must not fetch it twice.
        QCOMPARE(requests.size(), 1);
        QVERIFY(!requests.front().hasHeader("Authorization"));
        // Even with 1000 pixels offered, the picture stays within 280 by 160.
        QVERIFY(image.sizeFor(1000).width() <= 280 && image.sizeFor(1000).height() <= 160);

        TimelineMediaBlock missing(standin.baseUrl() + QStringLiteral("/media/timeline/none.png"),
                                   MediaKind::image, look);
        QTRY_COMPARE(missing.shows(), TimelineMediaBlock::Shows::Card);
        // The loader is one instance for the whole process, so the token source is taken away
        // again before other tests load pictures.
        NetworkImageLoader::instance().setAuthorizer({});

        UrlRecorder recorder;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
        // The handler for "javascript" is there to catch an opening that must not happen; without
        // it such a call would leave no trace in the recorder.
        QDesktopServices::setUrlHandler(QStringLiteral("javascript"), &recorder, "open");
        TimelineMediaBlock::open(QStringLiteral("https://example.com/docs"));
        TimelineMediaBlock::open(QStringLiteral("javascript:alert(1)"));
        TimelineMediaBlock::open(QStringLiteral("https://exa mple.com/%%"));
        // Three addresses were tried and one is recorded: the script address and the malformed one
        // with a space and stray percent signs are dropped.
        QCOMPARE(recorder.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/docs"))});
        // The handlers refer to the local recorder, so they are removed before it goes out of
        // scope.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("javascript"));
    }

    void noteLabels_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("badge");
        QTest::newRow("note with an emoji") << "📝 Note:  a remark "
                                            << "Note"
                                            << "a remark"
                                            << "NOTE"
                                            << "📝 NOTE";
        // With nothing before the colon the text is left whole, colon included. Compare "blank
        // label" below, where an emoji stands before the colon: the label is empty there too, but
        // the body starts after the colon.
        QTest::newRow("starts with a colon") << ": whole text"
                                             << ""
                                             << ": whole text"
                                             << "NOTE"
                                             << "";
        // Type and badge are worked out separately: the type comes from the whole text, the badge
        // from the label, and a lone "Q" gets the plain note badge.
        QTest::newRow("Q counts as a question") << "Q: why"
                                                << "Q"
                                                << "why"
                                                << "QUESTION"
                                                << "📝 NOTE";
        // The label holds both words, so the order in which the categories are tried decides, and
        // risk comes first.
        QTest::newRow("risk wins over question") << "Risk question: both"
                                                 << "Risk question"
                                                 << "both"
                                                 << "RISK"
                                                 << "⚠️ RISK";
        QTest::newRow("no colon") << "just words"
                                  << ""
                                  << "just words"
                                  << "NOTE"
                                  << "";
        QTest::newRow("blank label") << " 📝 : body"
                                     << ""
                                     << "body"
                                     << "NOTE"
                                     << "";
        QTest::newRow("assumption") << "Assumption: x"
                                    << "Assumption"
                                    << "x"
                                    << "ASSUMPTION"
                                    << "🔲 ASSUMPTION";
    }
    void noteLabels() {
        QFETCH(QString, text);
        QFETCH(QString, label);
        QFETCH(QString, body);
        QFETCH(QString, type);
        QFETCH(QString, badge);
        const NoteInsight insight = NoteInsight::of(text);
        QCOMPARE(insight.label, label);
        QCOMPARE(insight.body, body);
        QCOMPARE(NoteInsight::canonicalType(text), type);
        // A note without a label has no badge to look up; the empty badge in those rows is not
        // compared.
        if (!label.isEmpty())
            QCOMPARE(NoteInsight::badgeFor(label).text, badge);
    }

    // The Notes tab: the board alone until agents write notes; then Pinned, All Insights and
    // one tab per category that has notes, and the bar keeps its place across refreshes.
    void notesTabs() {
        TestEnv env;
        ProjectCubit projects(env.backend());
        ProjectNotesCubit notes(QStringLiteral("p1"), env.backend());
        // Only the source type "NOTE" marks an agent's note; the text alone does not make one.
        auto note = [](const QString& text, bool agent = true) {
            ProgressLog l = logAt("2025-03-05T09:00:00", text, text);
            if (agent)
                l.sourceType = QStringLiteral("NOTE");
            return l;
        };
        // The text reads like a risk but was not written as an agent's note, so no tabs may
        // appear.
        projects.emitState(detailOf(QStringLiteral("p1"), {note("RISK: x", false)}, std::nullopt));
        auto* board = new NotesBoard(&notes, nullptr);
        ProjectNotesTab tab(&projects, QStringLiteral("p1"), board, nullptr, false);
        QVERIFY(tab.tabLabels().isEmpty());
        QCOMPARE(tab.board(), board);
        projects.emitState(detailOf(QStringLiteral("p1"),
                                    {note("RISK: cache"), note("Question: why"), note("💡 Insight: hits"),
                                     note("no colon here"), note("plain", false)},
                                    std::nullopt));
        // Four of the five entries count, as "plain" is not an agent's note. There is no
        // assumption among them, so that category has no tab.
        QCOMPARE(tab.tabLabels(), (QStringList{"📌 Pinned", "✨ All Insights (4)", "⚠️ Risks (1)",
                                               "❓ Questions (1)", "💡 Insights (1)", "📝 Notes (1)"}));
        // Index 5 is the Notes tab. The next state has only risks and so three tabs, and the
        // selection ends on the last one left, index 2.
        tab.setCurrentIndex(5);
        projects.emitState(
            detailOf(QStringLiteral("p1"), {note("RISK: cache"), note("RISK: disk")}, std::nullopt));
        QCOMPARE(tab.tabLabels(), (QStringList{"📌 Pinned", "✨ All Insights (2)", "⚠️ Risks (2)"}));
        QCOMPARE(tab.currentIndex(), 2);
    }

    // The Notes tab's categories stand in one row from the left that scrolls sideways when it is
    // too narrow (the workspace's room in a 1280-pixel window is): a label shows whole, never
    // elided, or is not drawn and takes no click; the chevrons reach the last one; a click
    // chooses a tab.
    void notesTabsShowWholeLabels_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("the room at 1280 pixels") << 840;
        QTest::newRow("the room at 1600 pixels") << 1160;
        QTest::newRow("narrow") << 360;
    }
    void notesTabsShowWholeLabels() {
        QFETCH(int, width);
        NotesTabWindow w(width);
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        const QStringList labels = w.tab->tabLabels();
        // Pinned, All Insights and the five categories.
        QCOMPARE(labels.size(), 7);
        QVERIFY(w.bar && w.bar->isVisible());
        QAbstractButton* more = w.bar->moreButton();
        QAbstractButton* back = w.bar->backButton();
        const QList<StripTab*> tabs = w.tabs();
        QCOMPARE(tabs.size(), labels.size());
        QTRY_VERIFY(w.settled());
        // One row, as tall as a tab.
        QVERIFY(w.bar->height() < 2 * tabs.first()->height());
        // Labels are added the first time their tab is seen whole, so equality with the full list
        // further down proves both that each was reached and that they came from left to right.
        QStringList seenWhole;
        // Run after every chevron click, so the rules on whole and cut tabs hold at each stop and
        // not only at the two ends.
        const auto check = [&] {
            QVERIFY(w.settled());
            for (int i = 0; i < tabs.size(); ++i) {
                StripTab* e = tabs[i];
                QCOMPARE(e->text(), labels[i]);
                QCOMPARE(e->y(), tabs.first()->y());
                // Room for the whole label in the selected face, whichever is selected.
                QFont bold = e->font();
                bold.setWeight(QFont::DemiBold);
                // The heavier face is measured for every tab, so selecting one does not need more
                // width and push its neighbours along. The 20 pixels are the least room required
                // beside the text.
                QVERIFY2(e->width() >= QFontMetrics(bold).horizontalAdvance(labels[i]) + 20,
                         qPrintable(labels[i]));
                const QRect at = e->geometry();
                if (w.bar->view().contains(at)) {
                    QVERIFY2(!e->isCut(), qPrintable(labels[i]));
                    if (!seenWhole.contains(labels[i]))
                        seenWhole << labels[i];
                } else if (w.bar->view().intersects(at)) {
                    // Its visible part takes no click.
                    const int selected = w.tab->currentIndex();
                    // The tab and the view are in the row's coordinates, the click in the
                    // viewport's; adding the row's position converts them. With the row scrolled
                    // to x = -100, a point at 420 in the row is clicked at 320.
                    const QRect part = at.intersected(w.bar->view()).translated(w.bar->row()->pos());
                    QTest::mouseClick(w.bar->scroller()->viewport(), Qt::LeftButton, {}, part.center());
                    QCOMPARE(w.tab->currentIndex(), selected);
                }
            }
        };
        check();
        // The limit of 20 ends the loop even if the chevron never becomes disabled. Where all
        // labels fit, the chevron is hidden and the loop does not run.
        for (int i = 0; i < 20 && more->isVisible() && more->isEnabled(); ++i) {
            QTest::mouseClick(more, Qt::LeftButton);
            check();
        }
        QCOMPARE(seenWhole, labels);
        // The last tab, now in view, is chosen with a click.
        QVERIFY(w.whole(tabs.last()));
        QTest::mouseClick(tabs.last(), Qt::LeftButton);
        QCOMPARE(w.tab->currentIndex(), 6);
        QVERIFY(tabs.last()->isChecked() && !tabs.first()->isChecked());
        for (int i = 0; i < 20 && back->isVisible() && back->isEnabled(); ++i) {
            QTest::mouseClick(back, Qt::LeftButton);
            check();
        }
        // Clicking back until the chevron is disabled has to end exactly at the first tab.
        QCOMPARE(w.scroll(), 0);
    }

    // The bar changes in place when the notes do: its tabs, its scroll and the selected tab stay;
    // the arrow keys move the selection along it and the wheel scrolls it, each keeping the
    // selected tab whole in view.
    void notesTabBarKeepsItsPlace() {
        NotesTabWindow w(360);
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        // At 360 pixels the labels cannot all fit, so the chevrons must show; the rest of the test
        // depends on scrolling.
        QTRY_VERIFY(w.settled() && w.bar->moreButton()->isVisible());
        const QList<StripTab*> tabs = w.tabs();
        QCOMPARE(w.tab->currentIndex(), 0);
        QVERIFY(w.whole(tabs[0]));
        // The user scrolls on and picks Insights.
        while (!w.whole(tabs[4]))
            QTest::mouseClick(w.bar->moreButton(), Qt::LeftButton);
        QTest::mouseClick(tabs[4], Qt::LeftButton);
        QCOMPARE(w.tab->currentIndex(), 4);
        QCoreApplication::processEvents();
        // Must be above zero, or a bar that jumps back to its start on a refresh would go
        // unnoticed.
        const int scrolled = w.scroll();
        QVERIFY(scrolled > 0);
        // Equal addresses alone could hide a tab deleted and made again in the same place; a
        // QPointer becomes null on deletion and shows it.
        QList<QPointer<StripTab>> kept;
        for (StripTab* t : tabs)
            kept << t;
        // The risk count goes up twice and then repeats, so the bar is refreshed both with changed
        // labels and with the same ones: "All Insights" reads 7, 8 and 8.
        for (int risks : {1, 2, 2}) {
            w.projects.emitState(detailOf(QStringLiteral("p1"), NotesTabWindow::notes(risks), std::nullopt));
            QCoreApplication::processEvents();
            QCOMPARE(w.tab->tabLabels()[1], QStringLiteral("✨ All Insights (%1)").arg(6 + risks));
            QCOMPARE(w.tabs(), tabs);
            QVERIFY(std::all_of(kept.cbegin(), kept.cend(),
                                [](const QPointer<StripTab>& t) { return !t.isNull(); }));
            QCOMPARE(w.tab->currentIndex(), 4);
            QVERIFY(tabs[4]->isChecked());
            QCOMPARE(w.scroll(), scrolled);
            QTRY_VERIFY(w.settled() && w.whole(tabs[4]));
        }

        // Only the selected tab takes the keyboard's Tab; the arrows move the selection.
        for (StripTab* t : tabs)
            QCOMPARE(t->focusPolicy(), t == tabs[4] ? Qt::TabFocus : Qt::NoFocus);
        // Keyboard focus is given only in an active window, so activation is awaited before the
        // focus is set.
        w.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        tabs[4]->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(tabs[4]->hasFocus());
        for (int i = 5; i < tabs.size(); ++i) {
            // The key goes to whichever widget has focus, so each step also relies on the one
            // before having moved the focus along with the selection.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
            QCOMPARE(w.tab->currentIndex(), i);
            QVERIFY(tabs[i]->hasFocus() && tabs[i]->isChecked());
            QTRY_VERIFY(w.settled() && w.whole(tabs[i]));
        }
        // At the last tab the right arrow does nothing; the selection does not wrap round to the
        // first.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QCOMPARE(w.tab->currentIndex(), 6);
        for (int i = 5; i >= 0; --i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
            QCOMPARE(w.tab->currentIndex(), i);
            QVERIFY(tabs[i]->hasFocus() && tabs[i]->isChecked());
            QTRY_VERIFY(w.settled() && w.whole(tabs[i]));
        }
        QCOMPARE(w.scroll(), 0);
        // Scrolled away with the chevron, the selected tab comes back into view when the keyboard
        // reaches it.
        QTest::mouseClick(w.bar->moreButton(), Qt::LeftButton);
        QTest::mouseClick(w.bar->moreButton(), Qt::LeftButton);
        // Scrolling moves only the view: the first tab is still selected but no longer whole on
        // screen.
        QTRY_VERIFY(w.settled() && !w.whole(tabs[0]));
        QVERIFY(w.bar->moreButton()->hasFocus());
        // The chevron took the focus when clicked, and the selected tab is the next stop for the
        // Tab key, since it is the only tab with a tab focus policy.
        QTest::keyClick(w.bar->moreButton(), Qt::Key_Tab);
        QVERIFY(tabs[0]->hasFocus());
        QTRY_VERIFY(w.settled() && w.whole(tabs[0]));
        QCOMPARE(w.scroll(), 0);

        // The wheel turned over a label steps along the row by whole tabs, and back.
        const auto turn = [&](int delta) {
            // The turn is given as an angle, where 120 is one notch of an ordinary wheel and a
            // negative value moves on along the row. The pixel delta is left empty, so the bar has
            // only the angle to go by.
            QWheelEvent wheel(QPointF(5, 5), tabs[0]->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, delta),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            // Goes to the first label while it is whole in view, to test that a label passes the
            // wheel on; once scrolled off, the viewport gets the event.
            QApplication::sendEvent(w.whole(tabs[0]) ? tabs[0] : w.bar->scroller()->viewport(), &wheel);
        };
        turn(-120);
        QVERIFY(w.scroll() > 0);
        QTRY_VERIFY(w.settled());
        const int stepped = w.scroll();
        // A touchpad's small turns add up to a notch.
        turn(-60);
        // Half a notch moves nothing yet but is remembered; the next -60 makes up -120 and gives
        // the step.
        QCOMPARE(w.scroll(), stepped);
        turn(-60);
        QVERIFY(w.scroll() > stepped);
        for (int i = 0; i < 20 && w.scroll() > 0; ++i)
            turn(120);
        QCOMPARE(w.scroll(), 0);
    }

    void boardTasks_data() {
        // The priority is matched without regard to case, and any word that is neither high nor
        // low gets the medium badge.
        QTest::addColumn<QString>("priority");
        QTest::addColumn<QString>("badge");
        QTest::newRow("high") << "high"
                              << "HIGH";
        QTest::newRow("Low") << "Low"
                             << "LOW";
        QTest::newRow("other") << "urgent"
                               << "MED";
        QTest::newRow("medium") << "MEDIUM"
                                << "MED";
    }
    void boardTasks() {
        QFETCH(QString, priority);
        QFETCH(QString, badge);
        QCOMPARE(BoardTasksTab::priorityStyle(priority).text, badge);
    }

    void boardTasksLists() {
        TestEnv env;
        BoardTasksTab empty({}, {}, false);
        QVERIFY(empty.isEmpty());
        ProjectDecision withDate{QStringLiteral("2025-02-14"), QStringLiteral("Use SQLite")};
        ProjectDecision noDate{QString(), QStringLiteral("Ship as a library")};
        // The task list is empty, so its header must be missing rather than show a count of zero.
        BoardTasksTab decisions({}, {withDate, noDate}, true);
        QVERIFY(!decisions.findChild<QLabel*>(QStringLiteral("tasksHeader")));
        QCOMPARE(decisions.findChild<QLabel*>(QStringLiteral("decisionsHeader"))->text(),
                 QStringLiteral("Key Decisions (2)"));
        const auto dates = decisions.findChildren<QLabel*>(QStringLiteral("decisionDate"));
        // Two decisions but one date label: a decision without a date gets no empty label in its
        // place.
        QCOMPARE(dates.size(), 1);
        QCOMPARE(dates.front()->text(), QStringLiteral("2025-02-14"));
    }

    // A long column makes only the rows near the view; rows measured taller than estimated
    // above the view do not move what is shown.
    void lazyColumnKeepsTheView() {
        TestEnv env;
        LazyColumn column;
        column.resize(300, 400);
        column.show();
        // Takes the number of rows, a function that makes row i under the given parent, and one
        // that estimates a height. The estimate is always 40 while the real heights alternate
        // between 30 and 60, so each row proves it wrong once made.
        column.setRows(
            1000,
            [](int i, QWidget* parent) {
                auto* w = new QWidget(parent);
                w->setMinimumHeight(i % 2 ? 60 : 30);
                w->setObjectName(QString::number(i));
                return w;
            },
            [](int, int) { return 40; });
        // Some ten estimated rows fill the 400-pixel view; the bound leaves room for rows made in
        // advance on either side.
        QVERIFY(column.liveRowCount() < 40);
        column.scrollToRow(500);
        QWidget* row = column.rowAt(500);
        QVERIFY(row);
        const int y = row->y();
        // Row 500 must stand exactly at the top of the view, although most rows above it were
        // never made and count only by their estimate.
        QCOMPARE(y, 0);
        column.scrollToRow(0);
        // Back at the top, row 500 is far away and its widget has been given up, so a pointer from
        // rowAt() must not be kept across a scroll.
        QVERIFY(!column.rowAt(500));
        // The height covers all thousand rows, made or not: it has to exceed what they would take
        // if each were the shortest, 30 pixels.
        QVERIFY(column.contentHeight() > 1000 * 30);
    }
};

KS_TEST_MAIN(TstTimeline)
} // namespace KS_TEST_UNIT

#include "tst_timeline.moc"
