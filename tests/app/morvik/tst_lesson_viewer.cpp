// The lesson viewer against the stand-in: facets and levels, a generating lesson filling in,
// a diagram that fails to render and is repaired, the toolbox's examples, and the lesson's
// hand-off to the chat and to a Markdown file.

#include "morvik/toolbox_view.h"
#include "morvik/topic_content_viewer.h"
#include "morvik_state/lesson_handoff.h"
#include "morvik_state/morvik_api.h"
#include "routes/morvik_store.h"
#include "shared/clock.h"
#include "shared/debug_log.h"
#include "shared/http/local_http_server.h"
#include "support/chat_fixture.h"
#include "support/fake_diagram_engine.h"
#include "ui/host_pickers.h"
#include "ui/snack.h"
#include "widgets/mermaid_renderer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDrag>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

// The demo lesson is seeded under this project, and generateTopic is called with the same id.
const QString kProject = QStringLiteral("p1");

struct Fixture {
    // Not owned: the instance is handed over to Clock, so this pointer is of use only until the
    // destructor installs another one.
    VirtualClock* clock;
    // Declared before standin, which is a reference into it and is bound in declaration order.
    ChatFixture chatFx;
    BackendStandin& standin = chatFx.standin;
    std::unique_ptr<QWidget> window;
    // A child of the window, which deletes it. Another call to open() replaces both, so widget
    // pointers taken before that call must not be used after it.
    TopicContentViewer* viewer = nullptr;

    // The members are constructed before this body runs, so the chat fixture is built before the
    // virtual clock is installed; the viewer comes later, in open(), and runs on the virtual one.
    Fixture() {
        auto owned = std::make_unique<VirtualClock>();
        clock = owned.get();
        Clock::setInstance(std::move(owned));
        MorvikStore::of(standin).seedDemo(kProject);
    }
    // The window goes first, while the backend, the chat and the virtual clock it works with still
    // exist. The picker and the clock are shared by the whole process, so both are put back for
    // the next test.
    ~Fixture() {
        window.reset();
        HostPickers::setSavePickerForTests({});
        Clock::setInstance(std::make_unique<SystemClock>());
    }
    BackendSession& backend() { return chatFx.env.backend(); }
    QString demoTopicId(int i = 0) const {
        return QString::fromStdString(
            MorvikStore::of(standin).topics[size_t(i)]["topicId"].get<std::string>());
    }
    // Waits until the topic has loaded or failed and the widgets have appeared, so callers can
    // look them up at once. The window has no layout: viewer and window are given the same size by
    // hand, and a test that resizes has to set the viewer's size itself.
    void open(const QString& topicId, const QString& title, int width = 1280) {
        window = std::make_unique<QWidget>();
        window->resize(width, 800);
        const LessonDeps deps{.backend = backend(), .chat = chatFx.chat};
        viewer = new TopicContentViewer(topicId, title, false, deps, window.get());
        viewer->resize(width, 800);
        window->show();
        QTRY_VERIFY(!viewer->isLoading());
        QTRY_VERIFY(settled());
    }
    // Widgets added to a shown layout appear on a later pass of the event loop: true once
    // every widget that is to be shown is.
    bool settled() const {
        for (QWidget* w : window->findChildren<QWidget*>()) {
            // isHidden() is also true for a new widget that nobody has shown yet. The attribute
            // separates that one, which is worth waiting for, from a widget hidden on purpose.
            const bool explicitlyHidden = w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide);
            if (!w->isVisible() && !explicitlyHidden && w->parentWidget() && w->parentWidget()->isVisible())
                return false;
        }
        return true;
    }
    // Several widgets can carry the same name, some hidden, so the search goes on to the first
    // visible one. It does not wait: right after a change the result can be null, which is why
    // many callers wrap it in QTRY_VERIFY.
    template <typename T = QWidget> T* visible(const QString& name) const {
        for (T* w : window->findChildren<T*>(name)) {
            if (w->isVisible())
                return w;
        }
        return nullptr;
    }
    // The demo lesson while it is still being written: two facets to come, one the service
    // added, and a lesson text long enough to scroll.
    void generatingLesson() {
        // A reference into the store, so the edits below are what the viewer loads. Call this
        // before open() to have the lesson start out unfinished.
        Json& topic = *MorvikStore::of(standin).topic(demoTopicId());
        topic["status"] = "running";
        for (const char* key : {"curiosity", "super-learner"}) {
            topic["facets"].erase(key);
            auto& keys = topic["facetKeys"];
            // The key has to be in the list at this point, since erasing the end iterator is not
            // allowed. Document and key are both removed, leaving the facet as one still to come.
            keys.erase(std::find(keys.begin(), keys.end(), Json(key)));
        }
        topic["facets"]["history"] =
            MorvikStore::facetDocument(QStringLiteral("Graphs"), QStringLiteral("analogies")).toStdString();
        topic["facetKeys"].push_back("history");
        QString lesson = QStringLiteral("audience_levels:\n  - audience: Beginner\n    content: |\n");
        // Eighty wrapping points make the text far taller than the window;
        // refreshKeepsTheReadingPlace needs more than 300 pixels of scroll range.
        for (int i = 1; i <= 80; ++i)
            lesson +=
                QStringLiteral("      - Point %1 of the lesson, long enough to wrap in a column.\n").arg(i);
        topic["facets"]["content"] = lesson.toStdString();
    }
    // The facet rows by key.
    QMap<QString, QPointer<QWidget>> navRows() const {
        // The guarded pointers turn null when a row is deleted. A map taken before a refresh can
        // therefore be compared with one taken after it to see which rows were kept.
        QMap<QString, QPointer<QWidget>> rows;
        for (QWidget* w : window->findChildren<QWidget*>()) {
            if (w->isVisible() && w->property("navRow").toBool())
                rows.insert(w->property("facetKey").toString(), w);
        }
        return rows;
    }
    // The lesson text's scroll bar.
    QScrollBar* lessonScroll() const {
        // Climbs from the visible lesson text to the nearest scroll area around it. Looking it up
        // afresh matters after a refresh, since the text widget may have been replaced.
        QWidget* body = visible(QStringLiteral("facetText"));
        for (QWidget* w = body; w; w = w->parentWidget()) {
            if (auto* scroll = qobject_cast<QScrollArea*>(w))
                return scroll->verticalScrollBar();
        }
        return nullptr;
    }
    // Moves the clock by one refresh interval of 4000 ms and waits for the count to rise by
    // exactly one. The count is read first because the refresh may begin while the clock is being
    // advanced.
    void refresh() {
        const int before = viewer->refreshCount();
        clock->advance(4000);
        QTRY_COMPARE(viewer->refreshCount(), before + 1);
    }
    QString labelText(const QString& name) const {
        auto* label = visible<QLabel>(name);
        return label ? label->text() : QStringLiteral("<none>");
    }
};

} // namespace

class TstLessonViewer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Has to come before the first viewer opens, so that the diagrams in these tests are drawn by
    // the fake engine.
    void initTestCase() { useFakeDiagramEngine(); }
    void facetsLevelsAndSplit();
    void levelsAndActionsShowWhole_data();
    void levelsAndActionsShowWhole();
    void generatingLessonFillsIn();
    void messagesWithoutFacets_data();
    void messagesWithoutFacets();
    void brokenDiagramIsRepaired();
    void brokenDiagramSaysSoPlainly();
    void bannerTextWrapsInANarrowPane();
    void toolboxFetchesExamplesOnce();
    void toolboxExampleEndsWhateverViewGetsIt_data();
    void toolboxExampleEndsWhateverViewGetsIt();
    void refreshKeepsTheReadingPlace_data();
    void refreshKeepsTheReadingPlace();
    void dragOfAFacetSurvivesARefresh();
    void askAndAttachGoToTheChat();
    void markdownExport();
};

void TstLessonViewer::facetsLevelsAndSplit() {
    Fixture f;
    f.open(f.demoTopicId(), QStringLiteral("Graphs & Trees"));
    QCOMPARE(f.viewer->listedKeys(), TopicContentViewer::canonicalFacets());
    QVERIFY(f.viewer->pendingKeys().isEmpty());
    // The demo lesson is complete, so there is nothing to wait for and no timer keeps asking the
    // backend.
    QVERIFY(!f.viewer->isPolling());
    QCOMPARE(f.labelText(QStringLiteral("lessonTitle")), QStringLiteral("Graphs & Trees"));
    // Wide enough: the lesson and its diagram side by side.
    QTRY_VERIFY(f.visible(QStringLiteral("lessonSplit")));
    QVERIFY(f.visible(QStringLiteral("sources")));

    f.visible<QAbstractButton>(QStringLiteral("level:Expert"))->click();
    QCOMPARE(f.viewer->level(), QStringLiteral("Expert"));
    // An attachment is made from the facet's text at the chosen level, and its file name carries
    // that level, so both must follow the click on Expert.
    QVERIFY(
        f.viewer->_facetAttachment(QStringLiteral("code"))->content.contains(QStringLiteral("Expert level")));
    QVERIFY(f.viewer->_facetAttachment(QStringLiteral("content"))
                ->fileName.endsWith(QStringLiteral("— Lesson (Expert)")));

    // At 719 pixels for the facet area the lesson stands alone.
    f.window->resize(184 + 1 + 719, 800);
    // The navigation and its divider take 184 + 1 pixels, so a viewer 904 wide leaves 719 for the
    // facet, one short of the split.
    f.viewer->resize(184 + 1 + 719, 800);
    QTRY_VERIFY(!f.visible(QStringLiteral("lessonSplit")));
    // 905 - 185 = 720, the smallest width at which lesson and diagram stand side by side; the
    // limit itself is included.
    f.viewer->resize(184 + 1 + 720, 800);
    QTRY_VERIFY(f.visible(QStringLiteral("lessonSplit")));

    // A facet written as plain Markdown has nothing for any level.
    Json* topic = MorvikStore::of(f.standin).topic(f.demoTopicId());
    (*topic)["facets"]["analogies"] = "# Just markdown\n\nNo levels here.";
    // Opening again builds a new viewer that loads the edited topic. It starts at Beginner, not at
    // the Expert chosen above, which is why the message names that level.
    f.open(f.demoTopicId(), QStringLiteral("Graphs & Trees"));
    f.viewer->selectFacet(QStringLiteral("analogies"));
    QTRY_COMPARE(f.labelText(QStringLiteral("facetMissing")),
                 QStringLiteral("No \"Beginner\" content for this facet."));
    // With no text at this level there is nothing to attach, so the button goes away for this
    // facet and stays for the others that have content.
    QVERIFY(!f.visible(QStringLiteral("addToChat:analogies")));
    QVERIFY(f.visible(QStringLiteral("addToChat:content")));
}

void TstLessonViewer::levelsAndActionsShowWhole_data() {
    QTest::addColumn<int>("width");
    QTest::newRow("wide") << 1280;
    // A side panel opened beside the lesson leaves it this narrow.
    QTest::newRow("beside a side panel") << 580;
}

// Every level's label shows whole, the chosen one in its heavier weight too, and the actions
// stay inside the viewer.
void TstLessonViewer::levelsAndActionsShowWhole() {
    QFETCH(int, width);
    Fixture f;
    f.open(f.demoTopicId(), QStringLiteral("Graphs & Trees"), width);
    for (const QString& name : TopicContentViewer::levels()) {
        auto* level = f.visible<QAbstractButton>(QStringLiteral("level:") + name);
        // Measured in the heavier weight even for levels not chosen, because choosing one makes
        // its text wider. The added 28 pixels are room around the text: a name 60 pixels wide
        // needs a button of at least 88.
        QFont heavy = level->font();
        heavy.setWeight(QFont::DemiBold);
        QTRY_VERIFY2(level->width() >= QFontMetrics(heavy).horizontalAdvance(name) + 28, qPrintable(name));
    }
    for (const char* name : {"askMorvik", "lessonDownload"}) {
        QWidget* action = f.visible(QLatin1String(name));
        // Maps the action's right edge into the viewer's coordinates: a button at x 1100 that is
        // 120 wide ends at 1220, inside a viewer of 1280. Waiting allows the layout to settle
        // first.
        QTRY_VERIFY2(action->mapTo(f.viewer, QPoint(action->width(), 0)).x() <= f.viewer->width(), name);
    }
}

void TstLessonViewer::generatingLessonFillsIn() {
    Fixture f;
    MorvikApi api(f.backend());
    const Json reply = await(api.generateTopic(kProject, QString(), QStringLiteral("Heaps"),
                                               QStringLiteral("Heaps"), std::nullopt));
    const QString jobId = QString::fromStdString(reply["jobId"].get<std::string>());
    const QString topicId = QString::fromStdString(reply["topicId"].get<std::string>());
    for (int i = 0; i < 3; ++i)
        await(api.jobStatus(jobId)); // the lesson, analogies and code are written together
    f.open(topicId, QStringLiteral("Heaps"));
    QVERIFY(f.viewer->isPolling());
    QCOMPARE(f.viewer->listedKeys(), TopicContentViewer::canonicalFacets());
    // The list shows the full set of facets from the start. Three of the nine are written, which
    // leaves six pending.
    QCOMPARE(f.viewer->pendingKeys().size(), 6);
    QTRY_VERIFY(f.visible(QStringLiteral("pending:toolbox")));
    // A facet can be chosen before it exists; its place then shows a loading title until a refresh
    // brings the content.
    f.viewer->selectFacet(QStringLiteral("toolbox"));
    QTRY_COMPARE(f.labelText(QStringLiteral("facetLoadingTitle")), QStringLiteral("Generating \"Toolbox\"…"));

    for (int i = 0; i < 3; ++i)
        await(api.jobStatus(jobId)); // diagrams, toolbox, hands-on
    // Asking for the job's status changed only the backend. The viewer learns of it when its own
    // 4-second timer fires, which the virtual clock brings about here.
    f.clock->advance(4000);
    QTRY_VERIFY(f.visible(QStringLiteral("facet:toolbox")));
    QVERIFY(!f.visible(QStringLiteral("facetLoadingTitle")));
    // The arrival replaces the loading view with the content but must not move the reader to
    // another facet.
    QCOMPARE(f.viewer->selectedFacet(), QStringLiteral("toolbox"));

    for (int i = 0; i < 3; ++i)
        await(api.jobStatus(jobId));
    f.clock->advance(4000);
    QTRY_VERIFY(f.viewer->pendingKeys().isEmpty());
    // Once nothing is pending, the refresh that found this out is also the last one.
    QTRY_VERIFY(!f.viewer->isPolling());
}

void TstLessonViewer::messagesWithoutFacets_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("queued") << "queued"
                            << "This topic is still generating — check back shortly.";
    QTest::newRow("complete") << "complete"
                              << "No content was generated for this topic yet.";
}

void TstLessonViewer::messagesWithoutFacets() {
    QFETCH(QString, status);
    QFETCH(QString, message);
    Fixture f;
    // No facets and no facetKeys at all: the viewer has to cope with both being absent and choose
    // its message by status.
    Json topic = Json::object(
        {{"topicId", "bare"}, {"projectId", "p1"}, {"title", "Bare"}, {"status", status.toStdString()}});
    MorvikStore::of(f.standin).topics.push_back(topic);
    f.open(QStringLiteral("bare"), QStringLiteral("Bare"));
    QCOMPARE(f.labelText(QStringLiteral("viewerMessage")), message);

    // A failed load says why and offers Retry.
    f.standin.script("GET", "/api/v1/morvik/topics/{id}", StandinReply::json(500, "{}"), 1);
    // The failure is scripted before opening because the load starts with the viewer. isLoading()
    // turns false after an error too, so open() returns normally.
    f.open(QStringLiteral("bare"), QStringLiteral("Bare"));
    QVERIFY(
        f.labelText(QStringLiteral("viewerMessage")).startsWith(QStringLiteral("Could not load topic:\n")));
    // The scripted reply was good for one request and is used up by now, so Retry reaches the
    // ordinary answer and the topic's own message comes back.
    f.visible<QAbstractButton>(QStringLiteral("viewerRetry"))->click();
    QTRY_COMPARE(f.labelText(QStringLiteral("viewerMessage")), message);
}

void TstLessonViewer::brokenDiagramIsRepaired() {
    Fixture f;
    f.open(f.demoTopicId(), QStringLiteral("Graphs & Trees"));
    f.viewer->selectFacet(QStringLiteral("diagrams"));
    // Errors are kept by level, since each level can have a diagram of its own. The demo's
    // Beginner diagram is the broken one.
    QTRY_VERIFY(f.viewer->renderErrors().contains(QStringLiteral("Beginner")));
    QTRY_VERIFY(f.visible(QStringLiteral("fixDiagramBanner")));
    // The banner is as tall as what it holds, not a strip over the diagram.
    QTRY_VERIFY(f.visible<QAbstractButton>(QStringLiteral("fixDiagram")));
    QWidget* banner = f.visible(QStringLiteral("fixDiagramBanner"));
    // The wrapped text decides how tall the banner must be at its present width; the fixed 20
    // below guards against a needed height that is itself close to nothing.
    QVERIFY(banner->height() >= banner->heightForWidth(banner->width()));
    QVERIFY(banner->height() > 20);
    // Practitioner's diagram renders: no banner there.
    f.viewer->setLevel(QStringLiteral("Practitioner"));
    QTRY_VERIFY(!f.visible(QStringLiteral("fixDiagramBanner")));
    // Coming back must bring the banner back as well: the error belongs to the level and is not
    // cleared by visiting another one.
    f.viewer->setLevel(QStringLiteral("Beginner"));
    QTRY_VERIFY(f.visible<QAbstractButton>(QStringLiteral("fixDiagram")));

    f.standin.script("POST", "/api/v1/morvik/topics/{id}/repair-diagram", StandinReply::json(200, "{}"), 1);
    f.visible<QAbstractButton>(QStringLiteral("fixDiagram"))->click();
    QTRY_COMPARE(Snack::lastText(),
                 QStringLiteral("Could not auto-repair this diagram. Try \"Ask Morvik\" to regenerate it."));
    // repairs() holds the levels being repaired. A failed attempt must leave it too, or the button
    // would not return for another try.
    QTRY_VERIFY(f.viewer->repairs().isEmpty());

    QTRY_VERIFY(f.visible<QAbstractButton>(QStringLiteral("fixDiagram")));
    f.visible<QAbstractButton>(QStringLiteral("fixDiagram"))->click();
    // Checked without waiting: the level is marked as under repair within the click itself, before
    // any answer can arrive.
    QVERIFY(f.viewer->repairs().contains(QStringLiteral("Beginner")));
    // The repair may finish before the spinner is seen, so an already empty list is accepted as
    // well.
    QTRY_VERIFY(f.visible(QStringLiteral("repairSpinner")) || f.viewer->repairs().isEmpty());
    QTRY_VERIFY(f.viewer->repairs().isEmpty());
    // The error is cleared once the new source has been drawn, which happens after the repair
    // request is done, hence another wait.
    QTRY_VERIFY(!f.viewer->renderErrors().contains(QStringLiteral("Beginner")));
    QVERIFY(!f.viewer->topic()->facet(QStringLiteral("diagrams"))->contains(QStringLiteral("BROKEN")));
    QTRY_VERIFY(!f.visible(QStringLiteral("fixDiagramBanner")));
    const auto repairs = f.standin.requestsTo("POST", "/api/v1/morvik/topics/{id}/repair-diagram");
    QCOMPARE(repairs.size(), 2);
    QCOMPARE(json::parse(repairs.last().body)["level"], Json("Beginner"));
    QVERIFY(json::parse(repairs.last().body).contains("error"));
}

// Under the banner, a diagram that fails says so in a plain sentence, not in the engine's words
// about the source; those go to the log (and with the repair).
void TstLessonViewer::brokenDiagramSaysSoPlainly() {
    Fixture f;
    // Capturing starts before the viewer opens, because the lesson view draws the diagram too and
    // the failure could be logged as soon as that happens.
    DebugLog::startCapture();
    f.open(f.demoTopicId(), QStringLiteral("Graphs & Trees"));
    f.viewer->selectFacet(QStringLiteral("diagrams"));
    QTRY_VERIFY(f.visible<QAbstractButton>(QStringLiteral("fixDiagram")));
    // Taken from the viewer, not written out here, so the log is searched for exactly what the
    // engine reported.
    const QString engineSaid = f.viewer->renderErrors().value(QStringLiteral("Beginner"));
    QVERIFY(engineSaid.contains(QStringLiteral("Parse error")));
    auto* diagram = f.visible<MermaidRenderer>(QStringLiteral("lessonDiagram"));
    QVERIFY(diagram);
    QTRY_COMPARE(diagram->failureNote(),
                 QStringLiteral("Something in this diagram’s source could not be read, so it can’t be drawn. "
                                "“Fix diagram” asks Morvik to repair it."));
    const QStringList logged = DebugLog::captured();
    DebugLog::stopCapture();
    // The engine's message can span several lines; simplified() folds line breaks and runs of
    // spaces into single spaces, the form looked for within one log line.
    QVERIFY(std::any_of(logged.begin(), logged.end(),
                        [&](const QString& line) { return line.contains(engineSaid.simplified()); }));
}

void TstLessonViewer::bannerTextWrapsInANarrowPane() {
    // Beside the lesson at the narrowest split, the diagram pane is too narrow for the banner's
    // text and button on one line: the text wraps instead of being cut off behind the button.
    Fixture f;
    // 185 + 720 = 905 is the smallest width that still splits, and so the narrowest the diagram
    // pane gets beside the lesson.
    f.open(f.demoTopicId(), QStringLiteral("Graphs & Trees"), 184 + 1 + 720);
    QTRY_VERIFY(f.visible(QStringLiteral("lessonSplit")));
    QTRY_VERIFY(f.visible<QAbstractButton>(QStringLiteral("fixDiagram")));
    QWidget* banner = f.visible(QStringLiteral("fixDiagramBanner"));
    auto* text = f.visible<QLabel>(QStringLiteral("fixDiagramText"));
    auto* fix = f.visible<QAbstractButton>(QStringLiteral("fixDiagram"));
    QVERIFY(text);
    // Either the text fits on one line, or it wraps and is tall enough for its wrapped lines. A
    // label that wraps but is too low would cut off its last line, so wrapping alone is not
    // enough.
    QTRY_VERIFY2(text->width() >= text->sizeHint().width() ||
                     (text->wordWrap() && text->height() >= text->heightForWidth(text->width())),
                 qPrintable(QStringLiteral("text %1x%2 needs %3")
                                .arg(text->width())
                                .arg(text->height())
                                .arg(text->sizeHint().width())));
    // From left to right there must be text, then button, then the banner's edge, without overlap;
    // the last check keeps 8 pixels free between the banner and the right side of its pane.
    QVERIFY(text->geometry().right() < fix->geometry().left());
    QVERIFY(fix->geometry().right() < banner->width());
    QVERIFY(banner->geometry().right() <= banner->parentWidget()->width() - 8);
}

void TstLessonViewer::toolboxFetchesExamplesOnce() {
    Fixture f;
    f.open(f.demoTopicId(), QStringLiteral("Graphs & Trees"));
    f.viewer->selectFacet(QStringLiteral("toolbox"));
    QTRY_VERIFY(f.visible<ToolboxView>(QStringLiteral("toolboxView")));
    ToolboxView* toolbox = f.visible<ToolboxView>(QStringLiteral("toolboxView"));
    // The topic already carries networkx's Beginner example: known before it is opened.
    QCOMPARE(toolbox->_exampleFor(QStringLiteral("networkx")).has_value(), true);
    QCOMPARE(toolbox->_exampleFor(QStringLiteral("graphviz")).has_value(), false);
    // Three calls, one request: networkx is already known, and the second call for graphviz finds
    // the first still under way. Without that check a repeated click would ask the service again.
    toolbox->_fetch(QStringLiteral("networkx"));
    toolbox->_fetch(QStringLiteral("graphviz"));
    toolbox->_fetch(QStringLiteral("graphviz"));
    QTRY_VERIFY(toolbox->_exampleFor(QStringLiteral("graphviz")).has_value());
    QCOMPARE(f.standin.requestsTo("POST", "/api/v1/morvik/topics/{id}/tool-example").size(), 1);

    // Another level asks for its own example; coming back keeps the fetched one.
    f.viewer->setLevel(QStringLiteral("Expert"));
    // A change of level builds a new toolbox view, so the old pointer is replaced before it is
    // used again.
    QTRY_VERIFY(f.visible<ToolboxView>(QStringLiteral("toolboxView")) != nullptr);
    toolbox = f.visible<ToolboxView>(QStringLiteral("toolboxView"));
    QVERIFY(!toolbox->_exampleFor(QStringLiteral("graphviz")));
    f.standin.script("POST", "/api/v1/morvik/topics/{id}/tool-example", StandinReply::json(500, "{}"), 1);
    // Opening a card starts its fetch without a further click, so the failing reply has to be
    // scripted beforehand.
    toolbox->toggleCard(1);
    QTRY_VERIFY(f.visible<QLabel>(QStringLiteral("exampleError")));
    QVERIFY(f.labelText(QStringLiteral("exampleError"))
                .startsWith(QStringLiteral("Could not generate an example: ")));
    f.viewer->setLevel(QStringLiteral("Beginner"));
    // The rebuilt view is shown on the next pass of the event loop.
    QTRY_VERIFY(f.visible<ToolboxView>(QStringLiteral("toolboxView")));
    toolbox = f.visible<ToolboxView>(QStringLiteral("toolboxView"));
    // The view that fetched this example is gone, so the example has to be kept outside the view
    // and by level for the new one to find it.
    QVERIFY(toolbox->_exampleFor(QStringLiteral("graphviz")).has_value());
}

void TstLessonViewer::askAndAttachGoToTheChat() {
    Fixture f;
    f.open(f.demoTopicId(), QStringLiteral("Graphs & Trees"));
    // Asking sets the composer's text, the chat's agent and the notice within the click, so all
    // three are compared without waiting. The prefill ends in a colon and a space, ready for the
    // question.
    f.visible<QAbstractButton>(QStringLiteral("askMorvik"))->click();
    QCOMPARE(
        f.chatFx.chat->composerPrefill(),
        std::optional<QString>(QStringLiteral("About the lesson \"Graphs & Trees\" (Beginner level): ")));
    QCOMPARE(f.chatFx.repo()->selectedAgentName, std::optional<QString>(QStringLiteral("morvik")));
    QCOMPARE(Snack::lastText(), QStringLiteral("Opened Morvik in chat — add your question and send."));

    // One facet more than the chat takes: mid(0, 4) attaches the first four, and "curiosity" is
    // kept for the refused fifth.
    const QStringList facets{"content", "code", "diagrams", "glossary", "curiosity"};
    for (const QString& key : facets.mid(0, 4)) {
        f.visible<QAbstractButton>(QStringLiteral("addToChat:") + key)->click();
        QCOMPARE(Snack::lastText(),
                 QStringLiteral("Added \"%1\" to Morvik chat — add your question and send.")
                     .arg(LessonHandoff::_facetLabel(key)));
    }
    QCOMPARE(f.chatFx.repo()->attachments.size(), 4);
    // Attachments keep the order of the clicks, so index 2 is the diagram. It is handed over as
    // its source text, broken or not, which gives the chat something to work on.
    QCOMPARE(f.chatFx.repo()->attachments[2].content, MorvikStore::brokenDiagram().trimmed());
    // A fifth does not fit: the viewer says so instead of claiming it was added.
    f.visible<QAbstractButton>(QStringLiteral("addToChat:curiosity"))->click();
    QCOMPARE(f.chatFx.repo()->attachments.size(), 4);
    QVERIFY2(Snack::lastText().startsWith(QStringLiteral("\"Q&A\" was not added")),
             qPrintable(Snack::lastText()));
    // A full chat of another agent: the switch to Morvik opens a new, empty chat, and the
    // attachment goes there.
    f.chatFx.repo()->selectedAgentName = QStringLiteral("travel-planner");
    // A message makes the earlier chat a used one; together with its four attachments it shows
    // that nothing of that chat is carried over.
    Message earlier;
    earlier.id = QStringLiteral("m1");
    earlier.senderId = QStringLiteral("u1");
    earlier.content = QStringLiteral("Plan a trip");
    earlier.messageType = QStringLiteral("text");
    f.chatFx.repo()->messages.insert(earlier.id, earlier);
    f.visible<QAbstractButton>(QStringLiteral("addToChat:curiosity"))->click();
    QCOMPARE(Snack::lastText(), QStringLiteral("Added \"Q&A\" to Morvik chat — add your question and send."));
    QCOMPARE(f.chatFx.repo()->selectedAgentName, std::optional<QString>(QStringLiteral("morvik")));
    QVERIFY(f.chatFx.repo()->messages.isEmpty());
    // One attachment, not five: the four belonged to the chat that was left, so the limit does not
    // stand in the way of this one.
    QCOMPARE(f.chatFx.repo()->attachments.size(), 1);

    f.viewer->setLevel(QStringLiteral("Expert"));
    // The request is put into the composer for the user to send, and the level is the one chosen
    // just before.
    f.viewer->_delegateExport(QStringLiteral("video"));
    QCOMPARE(
        *f.chatFx.chat->composerPrefill(),
        QStringLiteral(
            "Create a narrated course video for \"Graphs & Trees\" at the Expert level (use one analogy, "
            "the lesson, hands-on, and toolbox)."));
    QCOMPARE(Snack::lastText(),
             QStringLiteral("Asked Morvik to create the video — review and press send in the chat."));
}

void TstLessonViewer::markdownExport() {
    Fixture f;
    f.open(f.demoTopicId(), QStringLiteral("Graphs & Trees!"));
    QTemporaryDir dir;
    QStringList proposed;
    // Captured by reference below, so changing it later changes what the user seems to answer: a
    // path saves, nullopt cancels.
    std::optional<QString> answer = dir.filePath(QStringLiteral("saved.md"));
    // Takes the place of the save dialog. It notes the proposed name and answers at once, and the
    // number of names tells how often a dialog would have opened.
    HostPickers::setSavePickerForTests([&](QWidget*, QString name) -> QCoro::Task<std::optional<QString>> {
        proposed << name;
        // A copy: GCC 12 moves from a by-reference capture named in `co_return`.
        std::optional<QString> chosen = answer;
        co_return chosen;
    });
    // The sheet rises as far as its rows need, not to half the window; Escape closes it.
    f.visible<QAbstractButton>(QStringLiteral("lessonDownload"))->click();
    QTRY_VERIFY(f.visible(QStringLiteral("lessonDownloadSheet")));
    QWidget* sheet = f.visible(QStringLiteral("lessonDownloadSheet"));
    // The sheet may be as tall as its content or 30 percent of the window, whichever is more, plus
    // a pixel for rounding. In a window of 800 that is 241 for a short sheet.
    QTRY_VERIFY2(sheet->height() <= std::max(sheet->sizeHint().height(), int(f.window->height() * 0.3)) + 1,
                 qPrintable(QString::number(sheet->height())));
    QTRY_VERIFY2(sheet->height() >= sheet->sizeHint().height(), qPrintable(QString::number(sheet->height())));
    // The key goes to the sheet's parent widget, and the sheet is then waited for until it is
    // gone.
    QTest::keyClick(sheet->parentWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!f.visible(QStringLiteral("lessonDownloadSheet")));

    f.viewer->setLevel(QStringLiteral("Expert"));
    await(f.viewer->_downloadMarkdown(false));
    // The name comes from the title given to the viewer: lower case, with the space and
    // punctuation between the words folded into one hyphen and the final exclamation mark dropped.
    QCOMPARE(proposed, QStringList{QStringLiteral("graphs-trees.md")});
    QCOMPARE(f.standin.lastRequest()->rawQuery, QByteArray("level=Expert&allLevels=false"));
    QFile saved(*answer);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // The heading has no exclamation mark: the document comes from the backend with the stored
    // title, not the one this viewer was opened with.
    QVERIFY(saved.readAll().startsWith("# Graphs & Trees"));
    QCOMPARE(Snack::lastText(), QStringLiteral("Saved to ") + *answer);

    // Cancelled: nothing written, nothing said.
    const QString before = Snack::lastText();
    // From here on the picker answers as if the user had cancelled.
    answer = std::nullopt;
    await(f.viewer->_downloadMarkdown(true));
    // The request is made even though the user cancels: the export is fetched first and the place
    // to save it is asked for afterwards.
    QCOMPARE(f.standin.lastRequest()->queryValue(QStringLiteral("allLevels")), QStringLiteral("true"));
    QCOMPARE(Snack::lastText(), before);

    // A failed export is reported before any dialog opens.
    f.standin.script("GET", "/api/v1/morvik/topics/{id}/export.md", StandinReply::json(500, "{}"), 1);
    await(f.viewer->_downloadMarkdown(false));
    // Still two names, one from the save and one from the cancelled attempt, so the failed export
    // did not reach the picker.
    QCOMPARE(proposed.size(), 2);
    QCOMPARE(Snack::lastText(),
             QStringLiteral("Download failed: The server ran into a problem. Please try again in a moment."));
}

// An example asked for at one level and answered after a level change (which makes the
// toolbox view anew) ends its "Generating a usage example…" in whichever view shows it.
void TstLessonViewer::toolboxExampleEndsWhateverViewGetsIt_data() {
    QTest::addColumn<bool>("answerWhileAway");
    QTest::newRow("answered at another level") << true;
    QTest::newRow("answered after coming back") << false;
}

void TstLessonViewer::toolboxExampleEndsWhateverViewGetsIt() {
    QFETCH(bool, answerWhileAway);
    Fixture f;
    // Guarded, because the responder belongs to the server; the pointer turns null if the request
    // goes away before it is answered.
    QPointer<HttpResponder> held;
    f.standin.route(
        "POST", QStringLiteral("/api/v1/morvik/topics/{id}/tool-example"),
        [&held](const HttpRequest&, const BackendStandin::Params&, HttpResponder* out) { held = out; });
    f.open(f.demoTopicId(), QStringLiteral("Graphs & Trees"));
    f.viewer->selectFacet(QStringLiteral("toolbox"));
    // Clicks the head of a tool's card as a user would. The card is looked up on every call and
    // waited for, since a level change makes new cards and they appear on a later pass of the
    // event loop.
    auto openCard = [&](const QString& tool) {
        QWidget* card = nullptr;
        QTRY_VERIFY([&] {
            for (QWidget* w : f.window->findChildren<QWidget*>(QStringLiteral("toolCard")))
                if (w->isVisible() && w->property("tool").toString() == tool)
                    card = w;
            return card != nullptr;
        }());
        QWidget* head = card->findChild<QWidget*>(QStringLiteral("toolHead"));
        QTest::mouseClick(head, Qt::LeftButton, {}, head->rect().center());
    };
    openCard(QStringLiteral("graphviz"));
    QTRY_VERIFY(held);
    QTRY_VERIFY(f.visible(QStringLiteral("exampleLoading")));
    const QByteArray answer = R"({"markdown":"Run `dot -Tpng` on a small graph."})";
    auto reply = [&] { held->respondJson(200, answer); };

    // The view that asked is gone before the answer comes.
    const QPointer<QWidget> asked = f.visible(QStringLiteral("toolboxView"));
    QVERIFY(asked);
    f.viewer->setLevel(QStringLiteral("Expert"));
    // Waits until the view is deleted, not merely hidden, so the answer cannot reach the widget
    // that asked for it.
    QTRY_VERIFY(!asked);
    QVERIFY(!f.visible(QStringLiteral("exampleLoading")));
    if (answerWhileAway)
        reply();
    f.viewer->setLevel(QStringLiteral("Beginner"));
    // The new view starts with its cards closed, so the card is opened again. This must join the
    // request already made, or show its answer, without sending another.
    openCard(QStringLiteral("graphviz"));
    if (!answerWhileAway) {
        QTRY_VERIFY(f.visible(QStringLiteral("exampleLoading")));
        reply();
    }
    QTRY_VERIFY(f.visible(QStringLiteral("exampleView")));
    QVERIFY(!f.visible(QStringLiteral("exampleLoading")));
    // Two openings in two different views led to one request in both rows.
    QCOMPARE(f.standin.requestsTo("POST", "/api/v1/morvik/topics/{id}/tool-example").size(), 1);
}

// While the lesson is written, each 4 s refresh changes only what changed: the facet rows keep
// their widgets and the focus, and the lesson being read keeps its place, its divider and its
// diagram when another facet arrives, changes or goes.
void TstLessonViewer::refreshKeepsTheReadingPlace_data() {
    // A row names what is changed in the store, which navigation row may be replaced or removed,
    // whether the text widget survives, and where the focus sits.
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("row");   // the facet row it makes anew or removes (none: every row stays)
    QTest::addColumn<bool>("textKept"); // the lesson's text widget stays too
    // The facet whose row has the focus, before and after (a row made anew takes it over).
    QTest::addColumn<QString>("focus");
    QTest::newRow("a facet arrives") << QStringLiteral("arrives") << QStringLiteral("curiosity") << true
                                     << QStringLiteral("code");
    // The hardest case for the focus: the focused row is itself replaced, so the focus has to pass
    // to the new row with the same key.
    QTest::newRow("the focused facet arrives")
        << QStringLiteral("arrives") << QStringLiteral("curiosity") << true << QStringLiteral("curiosity");
    QTest::newRow("another facet changes")
        << QStringLiteral("changes") << QString() << true << QStringLiteral("code");
    QTest::newRow("a facet goes") << QStringLiteral("goes") << QStringLiteral("history") << true
                                  << QStringLiteral("code");
    // The lesson explains terms from the glossary, so its text is built anew although the lesson
    // itself is unchanged. Scroll position, divider and diagram must still stay.
    QTest::newRow("the glossary the lesson uses changes")
        << QStringLiteral("glossary") << QString() << false << QStringLiteral("code");
    QTest::newRow("nothing changed") << QStringLiteral("nothing") << QString() << true
                                     << QStringLiteral("code");
}

void TstLessonViewer::refreshKeepsTheReadingPlace() {
    QFETCH(QString, change);
    QFETCH(QString, row);
    QFETCH(bool, textKept);
    QFETCH(QString, focus);
    Fixture f;
    f.generatingLesson();
    f.open(f.demoTopicId(), QStringLiteral("Graphs & Trees"));
    // A widget takes the keyboard focus only in the active window, and hasFocus() below depends on
    // that.
    QApplication::setActiveWindow(f.window.get());
    QVERIFY(f.viewer->isPolling());
    QTRY_VERIFY(f.visible(QStringLiteral("lessonSplit")));
    QScrollBar* bar = f.lessonScroll();
    QVERIFY(bar);
    // The range grows as the text is laid out. Setting 250 too early would be cut down to whatever
    // the maximum was at that moment.
    QTRY_VERIFY(bar->maximum() > 300);
    bar->setValue(250);
    QWidget* focused = f.navRows().value(focus);
    QVERIFY(focused);
    focused->setFocus();
    QTRY_VERIFY(focused->hasFocus());
    // Taken after the focus is set and before the store changes, so it records the rows that the
    // refresh has to keep.
    const QMap<QString, QPointer<QWidget>> rows = f.navRows();
    const QPointer<QWidget> split = f.visible(QStringLiteral("lessonSplit"));
    const QPointer<QWidget> diagram = f.visible(QStringLiteral("lessonDiagram"));
    const QPointer<QWidget> text = f.visible(QStringLiteral("facetText"));
    QVERIFY(diagram && text);

    Json& topic = *MorvikStore::of(f.standin).topic(f.demoTopicId());
    if (change == QLatin1String("arrives")) {
        topic["facets"]["curiosity"] =
            MorvikStore::facetDocument(QStringLiteral("Graphs"), QStringLiteral("curiosity")).toStdString();
        topic["facetKeys"].push_back("curiosity");
    } else if (change == QLatin1String("changes")) {
        topic["facets"]["analogies"] =
            MorvikStore::facetDocument(QStringLiteral("Trees"), QStringLiteral("hands-on")).toStdString();
    } else if (change == QLatin1String("goes")) {
        // The key stays in facetKeys and just the document goes; a facet outside the standard set
        // then has nothing to show, and its row must disappear.
        topic["facets"].erase("history");
    } else if (change == QLatin1String("glossary")) {
        topic["facets"]["glossary"] = "audience_levels:\n  - audience: Beginner\n    content: |\n"
                                      "      - **Point**: one step of the lesson\n";
    }
    f.refresh();
    // The refresh count can rise before the new widgets are visible, so the awaited row is checked
    // before the rows are compared.
    if (change == QLatin1String("arrives"))
        QTRY_VERIFY(f.visible(QStringLiteral("facet:curiosity")));
    if (change == QLatin1String("goes"))
        QTRY_VERIFY(!f.navRows().contains(QStringLiteral("history")));

    const QMap<QString, QPointer<QWidget>> after = f.navRows();
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        // The named row is exempt because it is replaced or removed. The other rows must be the
        // same widgets as before, not new ones that look alike.
        if (it.key() != row)
            QVERIFY2(it.value() && after.value(it.key()) == it.value(), qPrintable(it.key()));
    }
    QVERIFY(split && f.visible(QStringLiteral("lessonSplit")) == split);
    QVERIFY(diagram && f.visible(QStringLiteral("lessonDiagram")) == diagram);
    if (textKept)
        QVERIFY(text && f.visible(QStringLiteral("facetText")) == text);
    // The scroll bar is fetched again because the glossary case replaces the text, and the
    // position may be restored a little after that.
    QTRY_COMPARE(f.lessonScroll()->value(), 250);
    // Compared with the row that now stands under the key, which for the arriving facet is a
    // different widget from the one focused earlier.
    QCOMPARE(QApplication::focusWidget(), f.navRows().value(focus).data());
}

// A facet's drag runs an event loop of its own; a refresh that lands meanwhile (here one that
// brings a new facet) leaves the dragged row, which owns the drag, in place.
void TstLessonViewer::dragOfAFacetSurvivesARefresh() {
    Fixture f;
    f.generatingLesson();
    f.open(f.demoTopicId(), QStringLiteral("Graphs & Trees"));
    QPointer<QWidget> row = f.visible(QStringLiteral("facet:content"));
    QVERIFY(row);
    Json& topic = *MorvikStore::of(f.standin).topic(f.demoTopicId());
    // The document is in the store from here on, but the viewer first sees it in the refresh that
    // takes place during the drag.
    topic["facets"]["curiosity"] =
        MorvikStore::facetDocument(QStringLiteral("Graphs"), QStringLiteral("curiosity")).toStdString();
    bool dragged = false;
    bool survived = false;
    QByteArray carried;
    // Called in place of the drag's own event loop. The refresh is made to happen in here, while
    // the drag object is alive and belongs to the row.
    TopicContentViewer::setDragRunnerForTests([&](QDrag* drag) {
        dragged = true;
        carried = drag->mimeData()->data(QStringLiteral("application/x-ks-attachment-draft"));
        const int before = f.viewer->refreshCount();
        f.clock->advance(4000);
        const bool refreshed = QTest::qWaitFor([&] {
            return f.viewer->refreshCount() > before && f.visible(QStringLiteral("facet:curiosity"));
        });
        // Whatever the refresh dropped is gone by now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The row is tested before its address is used. If the refresh had deleted the row, the
        // drag would have gone with it as its child, so the order of these conditions matters.
        survived = refreshed && row && drag->parent() == row.data();
        return Qt::IgnoreAction;
    });
    const QPoint at = row->rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, at, row->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(row, &press);
    // A drag begins after the pointer has moved the system's start distance; 4 more pixels make
    // sure of it. With a distance of 10 the move is 14 pixels.
    const QPoint away = at + QPoint(QApplication::startDragDistance() + 4, 0);
    QMouseEvent move(QEvent::MouseMove, away, row->mapToGlobal(away), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    // sendEvent delivers the event at once, so the whole drag, with the refresh inside it, is over
    // when this returns.
    QApplication::sendEvent(row, &move);
    // The runner is shared by all viewers and refers to locals of this test, so it is removed
    // before they go out of scope.
    TopicContentViewer::setDragRunnerForTests({});
    QVERIFY(dragged);
    QVERIFY(json::parse(carried)["fileName"].get<std::string>().find("Lesson (Beginner)") !=
            std::string::npos);
    QVERIFY(survived);
    QVERIFY(f.visible(QStringLiteral("facet:curiosity")));
    QCOMPARE(f.visible(QStringLiteral("facet:content")), row.data());
    // The row stays in use after the drag, so no graphics effect may be left on it.
    QVERIFY(!row->graphicsEffect());
}

KS_TEST_MAIN(TstLessonViewer)
} // namespace KS_TEST_UNIT

#include "tst_lesson_viewer.moc"
