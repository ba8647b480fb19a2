#include "api/backend_session.h"
#include "api/project_api.h"
#include "project_settings/project_embedding_selector.h"
#include "project_settings/project_settings_tab.h"
#include "project_state/project_cubit.h"
#include "routes/project_store.h"
#include "routes/route_helpers.h"
#include "settings/embedding_model_setting.h"
#include "shared/clock.h"
#include "support/shown_dialog.h"
#include "support/test_env.h"
#include "ui/elided_label.h"
#include "ui/snack.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

// Builds one entry of the options list. Empty or false values are left out instead of being
// written, so the code under test also has to cope with missing keys.
Json option(const char* id, const char* api, const char* model, bool needsUrl = false,
            bool needsModel = false) {
    Json o = Json{{"id", id}, {"label", std::string("Label ") + id}, {"api", api}};
    if (*model)
        o["model"] = model;
    if (needsUrl)
        o["needsUrl"] = true;
    if (needsModel)
        o["needsModel"] = true;
    return o;
}

// Builds an embedding configuration in the shape the static functions take. An empty source or url
// leaves its key out, and without a source the configuration counts as the global one.
Json configWith(const char* source, const char* api, const char* model, const char* url = "") {
    Json c = Json{{"api", api}, {"model", model}, {"dim", 768}};
    if (*source)
        c["source"] = source;
    if (*url)
        c["url"] = url;
    // The three options cover the three cases: one complete in itself, one that needs an address,
    // and one that needs an address and a typed model name and so names no model of its own.
    c["options"] = Json::array({option("local", "local", "mini"), option("ollama", "ollama", "nomic", true),
                                option("custom", "compat", "", true, true)});
    return c;
}

// Answers the confirmation dialog that is open now.
void answer(bool yes) {
    // The dialog may appear only after the click that asked for it, so it is polled for. Call this
    // after that click, once for each question.
    QDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = shownDialog(QStringLiteral("confirmDialog"))));
    dialog->findChild<QPushButton*>(yes ? QStringLiteral("confirmYes") : QStringLiteral("confirmNo"))
        ->click();
}

// The members are built in this order and destroyed in reverse. The window goes first and takes
// its child tabs and selectors with it while the backend session they use still exists.
struct Fixture {
    TestEnv env;
    ProjectStore& store = ProjectStore::of(env.standin());
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();

    Fixture() {
        env.backend().setToken(QStringLiteral("tok"));
        // These two projects are the "2 project(s)" that the application-wide switch reports.
        store.addProject(QStringLiteral("Home"), QStringLiteral("__default__"));
        store.addProject(QStringLiteral("Atlas"), QStringLiteral("p1"));
        window->resize(800, 900);
    }
    // Returns the body of the latest request to a route, given as a pattern with {id}. It is empty
    // while nothing was sent, so a waiting comparison can poll it.
    QByteArray lastBody(const QByteArray& method, const QString& route) {
        const auto sent = env.standin().requestsTo(method, route);
        return sent.isEmpty() ? QByteArray() : sent.last().body;
    }
    // Opens a settings tab in the fixture's window, which owns it. The projects argument is needed
    // only by the deletion test and may stay null elsewhere.
    ProjectSettingsTab* tab(const QString& id, const QString& name, ProjectCubit* projects = nullptr) {
        WorkspaceTabContext context{WorkspaceDeps(env.backend())};
        context.project.projectId = id;
        context.project.name = name;
        context.deps.projects = projects;
        auto* t = new ProjectSettingsTab(context, {}, window.get());
        t->resize(800, 900);
        window->show();
        return t;
    }
};

// Collects the texts of all labels with one object name, so a whole column can be compared as a
// list. An ElidedLabel may be showing a shortened text, so its full one is taken, and the result
// does not depend on the widget's width.
QStringList texts(QWidget* root, const QString& name) {
    QStringList out;
    for (QLabel* l : root->findChildren<QLabel*>(name)) {
        auto* cut = qobject_cast<ElidedLabel*>(l);
        out << (cut ? cut->fullText() : l->text());
    }
    return out;
}

} // namespace

class TstProjectSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void relTime_data() {
        // The age is in milliseconds and is rounded down to the whole unit: 59,999 ms gives 59s,
        // and 3,599,999 ms gives 59m. A negative age, from a time stamp ahead of the clock, is
        // shown as zero.
        QTest::addColumn<qint64>("age");
        QTest::addColumn<QString>("shown");
        QTest::newRow("just now") << qint64(0) << "0s ago";
        QTest::newRow("clock ahead") << qint64(-5000) << "0s ago";
        QTest::newRow("59,999 ms") << qint64(59'999) << "59s ago";
        QTest::newRow("60,000 ms") << qint64(60'000) << "1m ago";
        QTest::newRow("an hour less 1 ms") << qint64(3'599'999) << "59m ago";
        QTest::newRow("an hour") << qint64(3'600'000) << "1h ago";
        QTest::newRow("a day less 1 ms") << qint64(86'399'999) << "23h ago";
        // From a full day on, the date is shown instead of an age: one day before March 4 is March
        // 3.
        QTest::newRow("a day") << qint64(86'400'000) << "Mar 3";
    }
    void relTime() {
        QFETCH(qint64, age);
        QFETCH(QString, shown);
        // The fixed time is noon in local time, so the row that goes back one day lands well
        // inside March 3 whatever the time zone of the machine.
        const qint64 now = QDateTime(QDate(2025, 3, 4), QTime(12, 0), Qt::LocalTime).toMSecsSinceEpoch();
        QCOMPARE(ProjectSettingsTab::relTime(now - age, now), shown);
    }

    // When a project's own choice can be applied.
    void projectEnablement_data() {
        // The names in this column are turned into configurations by projectEnablement; a new name
        // needs a branch there, or it runs as if offline.
        QTest::addColumn<QString>(
            "config"); // "global", "override-local", "override-custom", "override-unknown", "none"
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("applying");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("default while global") << "global"
                                              << "__default__"
                                              << ""
                                              << "" << false << false;
        // Going back to the default is a change only while an override exists, since applying it
        // clears that override.
        QTest::newRow("default while overridden") << "override-local"
                                                  << "__default__"
                                                  << ""
                                                  << "" << false << true;
        // The entry for an unknown override stands for what is already set, so there is nothing to
        // send.
        QTest::newRow("unknown override kept") << "override-unknown"
                                               << "__unknown__"
                                               << ""
                                               << "" << false << false;
        QTest::newRow("an option while global") << "global"
                                                << "local"
                                                << ""
                                                << "" << false << true;
        QTest::newRow("the active option") << "override-local"
                                           << "local"
                                           << ""
                                           << "" << false << false;
        QTest::newRow("while applying") << "global"
                                        << "local"
                                        << ""
                                        << "" << true << false;
        // An address made only of spaces counts as missing.
        QTest::newRow("url needed, blank") << "global"
                                           << "ollama"
                                           << "   "
                                           << "" << false << false;
        QTest::newRow("url needed, typed") << "global"
                                           << "ollama"
                                           << "http://gpu:11434"
                                           << "" << false << true;
        // The address and the model both equal the configured ones, so nothing would change. The
        // next two rows alter one of them each, and either is enough.
        QTest::newRow("custom, same model") << "override-custom"
                                            << "custom"
                                            << "http://c"
                                            << "emb" << false << false;
        QTest::newRow("custom, other model") << "override-custom"
                                             << "custom"
                                             << "http://c"
                                             << "emb2" << false << true;
        QTest::newRow("custom, other url") << "override-custom"
                                           << "custom"
                                           << "http://d"
                                           << "emb" << false << true;
        // The address differs, which alone would allow the switch, but a blank model name leaves
        // the choice incomplete.
        QTest::newRow("custom, model blank") << "override-custom"
                                             << "custom"
                                             << "http://d"
                                             << " " << false << false;
        // The id is not among the options, so there is nothing that could be sent.
        QTest::newRow("no id matches") << "global"
                                       << "gone"
                                       << ""
                                       << "" << false << false;
        QTest::newRow("offline") << "none"
                                 << "local"
                                 << ""
                                 << "" << false << false;
    }
    void projectEnablement() {
        QFETCH(QString, config);
        QFETCH(QString, selected);
        QFETCH(QString, url);
        QFETCH(QString, model);
        QFETCH(bool, applying);
        QFETCH(bool, enabled);
        // Stays empty for "none", which stands for a configuration that could not be read.
        std::optional<Json> c;
        if (config == QLatin1String("global"))
            c = configWith("", "ollama", "nomic");
        else if (config == QLatin1String("override-local"))
            c = configWith("project", "local", "mini");
        else if (config == QLatin1String("override-custom"))
            c = configWith("project", "compat", "emb", "http://c");
        else if (config == QLatin1String("override-unknown"))
            c = configWith("project", "cohere", "embed-v3");
        QCOMPARE(ProjectEmbeddingSelector::canApply(c, selected, url, model, applying), enabled);
    }

    void projectSelection_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("api");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("selected");
        QTest::newRow("no source") << ""
                                   << "local"
                                   << "mini"
                                   << "__default__";
        QTest::newRow("global") << "global"
                                << "local"
                                << "mini"
                                << "__default__";
        QTest::newRow("override matched") << "project"
                                          << "local"
                                          << "mini"
                                          << "local";
        // The model name exists among the options, but under another api. Both have to match, so
        // the override counts as unknown.
        QTest::newRow("override of another api") << "project"
                                                 << "other"
                                                 << "mini"
                                                 << "__unknown__";
        // The custom option has no model of its own, so its api alone is enough for a match and
        // any typed name belongs to it.
        QTest::newRow("override with a typed model name") << "project"
                                                          << "compat"
                                                          << "bge-m3"
                                                          << "custom";
    }
    void projectSelection() {
        QFETCH(QString, source);
        QFETCH(QString, api);
        QFETCH(QString, model);
        QFETCH(QString, selected);
        // The byte arrays are temporaries that live until the end of this statement; that is long
        // enough, as the configuration keeps its own copies of the strings.
        const Json c =
            configWith(source.toUtf8().constData(), api.toUtf8().constData(), model.toUtf8().constData());
        QCOMPARE(ProjectEmbeddingSelector::selectionFor(c), selected);
    }

    // The application-wide choice: something must change, and be complete.
    void globalEnablement_data() {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("the one in use") << "ollama"
                                        << "http://x"
                                        << "" << false;
        // The same option with a different address is a change, as the server it points to is
        // another one.
        QTest::newRow("its address changed") << "ollama"
                                             << "http://y"
                                             << "" << true;
        // The address left over from the other option does not matter here, because the local one
        // does not ask for any.
        QTest::newRow("another") << "local"
                                 << "http://x"
                                 << "" << true;
        QTest::newRow("model name blank") << "custom"
                                          << "http://x"
                                          << "  " << false;
        QTest::newRow("model name typed") << "custom"
                                          << "http://x"
                                          << "m" << true;
    }
    void globalEnablement() {
        QFETCH(QString, selected);
        QFETCH(QString, url);
        QFETCH(QString, model);
        QFETCH(bool, enabled);
        // The configuration in use is the ollama option together with its address, and the rows
        // are measured against both.
        const Json c = configWith("", "ollama", "nomic", "http://x");
        QCOMPARE(EmbeddingModelSetting::canApply(c, selected, url, model, false), enabled);
    }

    // What a switch sends, byte for byte, and what the selector shows after it.
    void projectApply() {
        Fixture f;
        // An entry in this map is an override for that project. Its api is in none of the options
        // offered, so the selector starts out on the unknown entry.
        f.store.projectEmbedding[QStringLiteral("p1")] =
            Json{{"api", "cohere"}, {"model", "embed-v3"}, {"dim", 1024}};
        auto* selector = new ProjectEmbeddingSelector(QStringLiteral("p1"), f.env.backend(), f.window.get());
        f.window->show();
        QComboBox* combo = nullptr;
        // The list appears only after the configuration has been read, so the test waits for it
        // before looking at anything else.
        QTRY_VERIFY((combo = selector->findChild<QComboBox*>(QStringLiteral("embeddingOptions"))));
        QCOMPARE(selector->selectedId(), QStringLiteral("__unknown__"));
        QCOMPARE(combo->currentText(), QStringLiteral("Unknown override (embed-v3)"));
        QVERIFY(!selector->findChild<QPushButton*>(QStringLiteral("embeddingApply"))->isEnabled());
        QCOMPARE(texts(selector, QStringLiteral("embeddingActive")),
                 QStringList{QString::fromUtf8("Active: embed-v3 (1024d) · project override")});

        // An option that needs the server's address.
        const int ollama = combo->findData(QStringLiteral("ollama-nomic"));
        // Setting the index from code does not emit activated, which Qt keeps for a choice made by
        // the user. The signal is therefore sent by hand; without it the selector would not take
        // this as a pick.
        combo->setCurrentIndex(ollama);
        Q_EMIT combo->activated(ollama);
        auto* url = selector->findChild<QLineEdit*>(QStringLiteral("embeddingUrl"));
        QVERIFY(url->isVisible());
        QVERIFY(!selector->findChild<QPushButton*>(QStringLiteral("embeddingApply"))->isEnabled());
        // The spaces around the address are typed on purpose: the body compared below must hold it
        // without them.
        url->setText(QStringLiteral("  http://gpu:11434 "));
        QVERIFY(selector->findChild<QPushButton*>(QStringLiteral("embeddingApply"))->isEnabled());
        selector->findChild<QPushButton*>(QStringLiteral("embeddingApply"))->click();
        answer(true);
        const QString route = QStringLiteral("/api/v1/project/{id}/embedding-config");
        QTRY_COMPARE(
            f.lastBody("POST", route),
            QByteArray("{\"api\":\"ollama\",\"model\":\"nomic-embed-text\",\"url\":\"http://gpu:11434\"}"));
        QTRY_COMPARE(Snack::lastText(),
                     QString::fromUtf8("Set to Ollama · nomic-embed-text — re-indexing this project."));
        // The switch is over once the new override is read back and the choice is offered again
        // (the chosen option is selected all along, so it says nothing).
        QTRY_COMPARE(texts(selector, QStringLiteral("embeddingActive")),
                     QStringList{QString::fromUtf8("Active: nomic-embed-text (768d) · project override")});
        QTRY_VERIFY(selector->findChild<QComboBox*>(QStringLiteral("embeddingOptions"))->isEnabled());
        QCOMPARE(selector->selectedId(), QStringLiteral("ollama-nomic"));

        // Back to the global model: the override is cleared.
        combo = selector->findChild<QComboBox*>(QStringLiteral("embeddingOptions"));
        // The first entry is the global default. Applying it sends only the clear flag, with no
        // api or model.
        combo->setCurrentIndex(0);
        Q_EMIT combo->activated(0);
        selector->findChild<QPushButton*>(QStringLiteral("embeddingApply"))->click();
        answer(true);
        QTRY_COMPARE(f.lastBody("POST", route), QByteArray(R"({"clear":true})"));
        QTRY_COMPARE(texts(selector, QStringLiteral("embeddingActive")),
                     QStringList{QString::fromUtf8("Active: nomic-embed-text (768d) · global default")});
        // The list is disabled while a switch is running, so the next choice has to wait for it.
        QTRY_VERIFY(selector->findChild<QComboBox*>(QStringLiteral("embeddingOptions"))->isEnabled());

        // A refused switch says why and keeps the choice.
        f.env.standin().script("POST", route, StandinReply::json(500, "{}"), 1);
        combo = selector->findChild<QComboBox*>(QStringLiteral("embeddingOptions"));
        const int local = combo->findData(QStringLiteral("local-minilm"));
        combo->setCurrentIndex(local);
        Q_EMIT combo->activated(local);
        selector->findChild<QPushButton*>(QStringLiteral("embeddingApply"))->click();
        answer(true);
        QTRY_COMPARE(
            Snack::lastText(),
            QStringLiteral("Switch failed: The server ran into a problem. Please try again in a moment."));
        // The failed choice still differs from the configuration in use, so it can be applied
        // again without being picked anew.
        QTRY_VERIFY(selector->findChild<QPushButton*>(QStringLiteral("embeddingApply"))->isEnabled());
        QCOMPARE(selector->selectedId(), QStringLiteral("local-minilm"));
    }

    // The active line beside the button is cut with an ellipsis where the selector is narrow,
    // and says the whole line on hover.
    void activeLineCut() {
        Fixture f;
        // The model name is long enough that the line cannot fit the width set below.
        f.store.projectEmbedding[QStringLiteral("p1")] = Json{
            {"api", "ollama"}, {"model", "nomic-embed-text-v1.5-multilingual-long-context"}, {"dim", 768}};
        auto* selector = new ProjectEmbeddingSelector(QStringLiteral("p1"), f.env.backend(), f.window.get());
        // A fixed size keeps the layout from widening the selector to suit the text.
        selector->setFixedSize(360, 500);
        f.window->show();
        ElidedLabel* line = nullptr;
        QTRY_VERIFY((line = selector->findChild<ElidedLabel*>(QStringLiteral("embeddingActive"))));
        const QString whole = QString::fromUtf8(
            "Active: nomic-embed-text-v1.5-multilingual-long-context (768d) · project override");
        QCOMPARE(line->fullText(), whole);
        QCOMPARE(line->toolTip(), whole);
        // The label has its real width only after the layout has run, and the measurements below
        // depend on it.
        QTRY_VERIFY(line->isVisible() && line->width() > 0);
        // Makes sure the text really is too long for the label; if it fitted, the checks on the
        // ellipsis would say nothing about the cutting.
        QVERIFY(line->fontMetrics().horizontalAdvance(whole) > line->width());
        QVERIFY2(line->text().endsWith(QStringLiteral("…")), qPrintable(line->text()));
        // The ellipsis is a single character. Without it the shown text must be the exact
        // beginning of the whole line, so the cut is at the end and not in the middle.
        QVERIFY(whole.startsWith(line->text().chopped(1)));
        QVERIFY(line->fontMetrics().horizontalAdvance(line->text()) <= line->width());
    }

    // The application-wide switch re-indexes every project.
    void globalApply() {
        Fixture f;
        auto* setting = new EmbeddingModelSetting(&f.env.backend(), f.window.get());
        f.window->show();
        QComboBox* combo = nullptr;
        QTRY_VERIFY((combo = setting->findChild<QComboBox*>(QStringLiteral("embeddingOptions"))));
        QCOMPARE(combo->currentData().toString(), QStringLiteral("ollama-nomic"));
        QCOMPARE(texts(setting, QStringLiteral("embeddingCurrent")),
                 QStringList{"Current: nomic-embed-text (768d)"});
        // This option needs a model name as well. The name is typed with spaces that must be gone
        // from the body; the address is not typed at all, yet the body has to carry one.
        const int custom = combo->findData(QStringLiteral("openai-compatible"));
        combo->setCurrentIndex(custom);
        Q_EMIT combo->activated(custom);
        setting->findChild<QLineEdit*>(QStringLiteral("embeddingModelName"))
            ->setText(QStringLiteral(" bge-m3 "));
        setting->findChild<QPushButton*>(QStringLiteral("embeddingApply"))->click();
        answer(true);
        QTRY_COMPARE(
            f.lastBody("POST", QStringLiteral("/api/v1/project/embedding-config")),
            QByteArray(
                "{\"api\":\"openai-compatible\",\"model\":\"bge-m3\",\"url\":\"http://localhost:11434\"}"));
        QTRY_COMPARE(Snack::lastText(),
                     QString::fromUtf8("Switched to OpenAI-compatible server — re-indexing 2 project(s)."));
    }

    // The stats card: one row per repository, resume for a stopped one with an id.
    void stats() {
        Fixture f;
        // Ages are computed against this clock, so a record stamped 90,000 ms earlier is shown as
        // exactly "1m ago", however long the test takes.
        Clock::setInstance(std::make_unique<VirtualClock>(1'700'000'000'000));
        // The pointer is null, but a shared_ptr made with a deleter calls it even so. This takes
        // the virtual clock out again when a failed check returns early, so later tests are not
        // left with it.
        const std::shared_ptr<void> systemClockAfter(nullptr, [](void*) { Clock::setInstance(nullptr); });
        const qint64 now = 1'700'000'000'000;
        // Each record covers one case: fresh with a time stamp, stopped with an id, stopped
        // without an id, stale, and one with a numeric id, an unfamiliar status and no counts.
        f.store.indexRepos[QStringLiteral("p1")] = {
            Json{{"repoId", "core"},
                 {"status", "FRESH"},
                 {"fileCount", 100},
                 {"chunkCount", 3000},
                 {"updatedAt", now - 90'000}},
            Json{{"repoId", "geo"}, {"status", "ERROR"}, {"fileCount", 20}, {"chunkCount", 1000}},
            Json{{"status", "ERROR"}},
            Json{{"repoId", "docs"}, {"status", "STALE"}, {"fileCount", 0}, {"chunkCount", 0}},
            Json{{"repoId", 7}, {"status", "ODD"}}};
        ProjectSettingsTab* tab = f.tab(QStringLiteral("p1"), QStringLiteral("Atlas"));
        QTRY_COMPARE(tab->findChildren<QWidget*>(QStringLiteral("repoStatRow")).size(), 5);
        // Files add up as 100 + 20 + 0 and chunks as 3000 + 1000 + 0; records without counts add
        // nothing.
        QCOMPARE(texts(tab, QStringLiteral("indexTotals")),
                 QStringList{QString::fromUtf8("120 files · 4000 chunks")});
        // A missing id is shown as a dash and the number 7 as text, and the rows keep the order of
        // the records.
        QCOMPARE(texts(tab, QStringLiteral("repoName")),
                 (QStringList{"core", "geo", QString::fromUtf8("—"), "docs", "7"}));
        // Only the fresh repository shows its age; the others show their status in that place,
        // with "unknown" for one that is not recognised.
        QCOMPARE(texts(tab, QStringLiteral("repoAge")),
                 (QStringList{"1m ago", "error", "error", "stale", "unknown"}));
        // Two records are stopped, but only geo has an id with which it could be resumed.
        QCOMPARE(tab->findChildren<QPushButton*>(QStringLiteral("resumeRepo")).size(), 1);
        QVERIFY(tab->findChild<QWidget*>(QStringLiteral("integrationsSection")));

        tab->findChild<QPushButton*>(QStringLiteral("resumeRepo"))->click();
        QTRY_COMPARE(Snack::lastText(), QString::fromUtf8("Resuming geo from where it stopped…"));
        // Index 1 is the geo row. The test never advances the clock, so a record updated by the
        // resume is zero seconds old.
        QTRY_COMPARE(texts(tab, QStringLiteral("repoAge")).at(1), QStringLiteral("0s ago"));
        QCOMPARE(tab->findChildren<QPushButton*>(QStringLiteral("resumeRepo")).size(), 0);

        // A status read that fails leaves no stats.
        f.env.standin().script("GET", QStringLiteral("/api/v1/project/{id}/index-status"),
                               StandinReply::json(500, "{}"), 1);
        // The failing reply was scripted after the first load, so it is this refresh that receives
        // it. The old rows must not stay, and the message is the one for a project without
        // repositories.
        tab->findChild<QPushButton*>(QStringLiteral("statsRefresh"))->click();
        QTRY_COMPARE(texts(tab, QStringLiteral("statsMessage")),
                     QStringList{"No repos indexed yet for this project."});
        Clock::setInstance(nullptr);
    }

    // Reset after a confirmation; the message counts the repositories, or says "?".
    void reset_data() {
        QTest::addColumn<QByteArray>("scripted");
        QTest::addColumn<QString>("message");
        QTest::newRow("counted") << QByteArray()
                                 << QString::fromUtf8("Reset — re-indexing Atlas (2 repo(s))…");
        QTest::newRow("no count") << QByteArray(R"({"status":"reset"})")
                                  << QString::fromUtf8("Reset — re-indexing Atlas (? repo(s))…");
        QTest::newRow("refused") << QByteArray(R"({"error":"index busy"})")
                                 << QStringLiteral("Reset failed: index busy");
    }
    void reset() {
        QFETCH(QByteArray, scripted);
        QFETCH(QString, message);
        Fixture f;
        f.store.indexRepos[QStringLiteral("p1")] = {Json{{"repoId", "a"}, {"status", "FRESH"}},
                                                    Json{{"repoId", "b"}, {"status", "FRESH"}}};
        // The scripted body also decides the status: one that contains "error" is sent as a
        // refusal with 409, the other as a success with 200.
        if (!scripted.isEmpty())
            f.env.standin().script("POST", QStringLiteral("/api/v1/project/{id}/reset-index"),
                                   StandinReply::json(scripted.contains("error") ? 409 : 200, scripted));
        ProjectSettingsTab* tab = f.tab(QStringLiteral("p1"), QStringLiteral("Atlas"));
        // The button exists as soon as the tab is built, so there is no need to wait for the index
        // status.
        tab->findChild<QPushButton*>(QStringLiteral("resetIndex"))->click();
        answer(true);
        QTRY_COMPARE(Snack::lastText(), message);
        // The button has to come back after a refusal as well as after a success, or the reset
        // could not be tried again.
        QTRY_VERIFY(tab->findChild<QPushButton*>(QStringLiteral("resetIndex"))->isEnabled());
    }

    // The reset asks first; Enter in that question keeps the index: the safe answer is the
    // default, and the reset needs its own click.
    void resetEnterKeepsTheIndex() {
        Fixture f;
        ProjectSettingsTab* tab = f.tab(QStringLiteral("p1"), QStringLiteral("Atlas"));
        tab->findChild<QPushButton*>(QStringLiteral("resetIndex"))->click();
        // A guarded pointer, because the dialog may be deleted when it closes; the wait below
        // takes null as closed.
        QPointer<QDialog> dialog;
        QTRY_VERIFY((dialog = shownDialog(QStringLiteral("confirmDialog"))));
        auto* no = dialog->findChild<QPushButton*>(QStringLiteral("confirmNo"));
        auto* yes = dialog->findChild<QPushButton*>(QStringLiteral("confirmYes"));
        QVERIFY(no->isDefault());
        // It is not enough that the button is not the default: in a dialog, an autoDefault button
        // becomes the default once it has the focus, and Enter would then press it.
        QVERIFY(!yes->isDefault() && !yes->autoDefault());
        QTest::keyClick(dialog, Qt::Key_Return);
        QTRY_VERIFY(!dialog || !dialog->isVisible());
        QTRY_VERIFY(tab->findChild<QPushButton*>(QStringLiteral("resetIndex"))->isEnabled());
        // One round trip: a reset sent before it would have arrived by then.
        await(f.env.backend().client<ProjectApi>().listProjects());
        QCOMPARE(
            f.env.standin().requestsTo("POST", QStringLiteral("/api/v1/project/{id}/reset-index")).size(), 0);
    }

    // The user's own workspace cannot be deleted; a real project goes after a confirmation.
    void deleteProject() {
        Fixture f;
        QVERIFY(!ProjectSettingsTab::canDelete(QStringLiteral("__default__")));
        ProjectCubit projects{f.env.backend()};
        ProjectSettingsTab* home = f.tab(QStringLiteral("__default__"), QStringLiteral("Home"), &projects);
        QVERIFY(!home->findChild<QPushButton*>(QStringLiteral("deleteProject"))->isEnabled());
        QVERIFY(!home->findChild<QWidget*>(QStringLiteral("integrationsSection")));
        // Called directly, past the disabled button, to show that the method itself refuses this
        // project and sends no request.
        await(home->deleteProject());
        QCOMPARE(f.env.standin().requestsTo("DELETE", QStringLiteral("/api/v1/project/{id}")).size(), 0);
        // Deleting a child widget also takes it out of its parent, so the window will not delete
        // it a second time.
        delete home;

        QPointer<ProjectSettingsTab> atlas = f.tab(QStringLiteral("p1"), QStringLiteral("Atlas"), &projects);
        atlas->findChild<QPushButton*>(QStringLiteral("deleteProject"))->click();
        answer(false);
        // A full round trip after the "no", so that a deletion sent by mistake would already have
        // been recorded when the requests are counted.
        await(f.env.backend().client<ProjectApi>().listProjects());
        QCOMPARE(f.env.standin().requestsTo("DELETE", QStringLiteral("/api/v1/project/{id}")).size(), 0);
        atlas->findChild<QPushButton*>(QStringLiteral("deleteProject"))->click();
        answer(true);
        QTRY_COMPARE(Snack::lastText(), QStringLiteral("Deleted \"Atlas\"."));
        QVERIFY(!f.store.findProject(QStringLiteral("p1")));
    }
};

KS_TEST_MAIN(TstProjectSettings)
} // namespace KS_TEST_UNIT

#include "tst_project_settings.moc"
