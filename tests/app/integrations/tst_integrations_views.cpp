#include "api/backend_session.h"
#include "api/project_api.h"
#include "api/session_api.h"
#include "integrations/add_mcp_tools_sheet.h"
#include "integrations/agent_service_template.h"
#include "integrations/integration_connect_sheet.h"
#include "integrations/integrations_settings_section.h"
#include "integrations/template_gallery_dialog.h"
#include "integrations/template_spec_dialog.h"
#include "integrations_state/integration_api.h"
#include "integrations_state/integration_cubit.h"
#include "routes/integration_store.h"
#include "support/shown_dialog.h"
#include "support/test_env.h"
#include "ui/snack.h"
#include "ui/toggle_switch.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

// A window with the section of project "p1" in it, its holder loaded.
struct SectionFixture {
    // Declared first so that it is destroyed last: the section, a child of the window, goes away
    // while the backend it was given still exists.
    TestEnv env;
    QWidget window;
    IntegrationCubit* holder = nullptr;
    // Owned by the window once the layout takes it, so the fixture must not delete it.
    IntegrationsSettingsSection* section = nullptr;

    explicit SectionFixture(std::function<void(BackendStandin&)> seed = {}) {
        env.backend().setToken(QStringLiteral("tok"));
        if (seed)
            seed(env.standin());
        else
            env.standin();
        window.resize(1000, 800);
        auto* column = new QVBoxLayout(&window);
        section = IntegrationsSettingsSection::create(
            env.backend(), QStringLiteral("p1"), false, [] { return std::optional<QString>(); }, &window);
        column->addWidget(section);
        holder = section->holder();
        window.show();
    }
    // Null until the holder reaches its loaded state, which is why tests wait on it first. The
    // pointer leads into the holder's current state, so fetch it again after anything that may
    // change that state.
    const IntegrationLoaded* loaded() const { return std::get_if<IntegrationLoaded>(&holder->state()); }
    // Searches the whole widget tree and gives the first match, or null when there is none;
    // callers that dereference the result rely on the widget being there.
    template <typename T> T* find(const char* name) const {
        return window.findChild<T*>(QLatin1String(name));
    }
};

// The id is built from the provider, so "github" becomes "int-github", the value the row checks
// compare with. Seeding one provider twice would give two records the same id.
void seedIntegration(BackendStandin& s, const char* provider, const char* name, bool enabled = true) {
    StandinIntegration i;
    i.record = Json{{"integrationId", std::string("int-") + provider},
                    {"provider", provider},
                    {"displayName", name},
                    {"projectId", "p1"},
                    {"status", "connected"},
                    {"config", Json{{"owner", "acme"}}},
                    {"enabled", enabled}};
    // The secret sits beside the record, not in it, so a test can check what is stored without it
    // being part of the record's fields.
    i.credentials = Json{{"token", "stored-secret"}};
    IntegrationStore::of(s).integrations.push_back(i);
}

} // namespace

// QTest runs the private slots as tests, and a slot ending in _data supplies the rows for the one
// it is named after. Because the class is declared in a .cpp file, the .moc include at the end is
// needed for Q_OBJECT to link.
class TstIntegrationsViews : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void emptyCatalogueAndSearchLines();
    void searchFindsAndOrdersChips();
    void editNeedsAnExactCatalogueKey();
    void connectSheetSendsSecretsMaskedAndStarts();
    void updateLeavesBlankSecretsOut();
    void failedSaveKeepsTheSheet();
    void failedSwitchRevertsAndSaysSo();
    void removeAsksFirst();
    void pastedToolsFillInputsAndStore();
    void templateGate_data();
    void templateGate();
    void portField_data();
    void portField();
    void templateFlowCreatesFromTheAnswers();
};

void TstIntegrationsViews::emptyCatalogueAndSearchLines() {
    SectionFixture f([](BackendStandin& s) { IntegrationStore::of(s).providers = Json::array(); });
    QTRY_VERIFY(f.loaded());
    auto* hint = f.find<QLabel>("integrationsHint");
    QCOMPARE(hint->text(), QStringLiteral("Start typing to find a provider — 0 available."));
    QVERIFY(f.find<QLabel>("integrationsNoProviders")->isVisible());
    QCOMPARE(f.find<QLabel>("integrationsAddLabel")->text(), QStringLiteral("Add an integration"));
    // The hint is compared right after the typing with no wait, so the search has to answer from
    // the loaded catalogue, without a request or a delay.
    QTest::keyClicks(f.section->searchField(), QStringLiteral("Jira"));
    QCOMPARE(hint->text(), QStringLiteral("No provider matches \"Jira\"."));
}

void TstIntegrationsViews::searchFindsAndOrdersChips() {
    SectionFixture f;
    QTRY_VERIFY(f.loaded());
    auto* clear = f.find<QToolButton>("integrationsSearchClear");
    // Blanks count as no search, so no chip shows, yet the field is not empty and the clear button
    // must still be offered.
    f.section->searchField()->setText(QStringLiteral("   "));
    QVERIFY(f.section->shownChips().isEmpty());
    QVERIFY(clear->isVisible());
    f.section->searchField()->setText(QStringLiteral("GIT"));
    QCOMPARE(f.section->shownChips(), (QStringList{"github", "gitlab"}));
    // "sql" is not part of the key "postgres", so the search has to look at more than the key.
    f.section->searchField()->setText(QStringLiteral("sql"));
    QCOMPARE(f.section->shownChips(), QStringList{"postgres"});
    clear->click();
    QVERIFY(f.section->searchField()->text().isEmpty());
    QVERIFY(!clear->isVisible());
}

void TstIntegrationsViews::editNeedsAnExactCatalogueKey() {
    // The second record's provider differs from the catalogue key "gitlab" only in case. Its row
    // must still be listed, but with editing switched off, since the key has to match exactly.
    SectionFixture f([](BackendStandin& s) {
        seedIntegration(s, "github", "GitHub");
        seedIntegration(s, "GitLab", "Shouty GitLab", false);
    });
    QTRY_COMPARE(f.section->shownRows(), (QStringList{"int-github", "int-GitLab"}));
    // The index checks below rely on the widgets being found in row order: 0 is GitHub, 1 is
    // Shouty GitLab.
    const auto edits = f.window.findChildren<QToolButton*>(QStringLiteral("integrationEdit"));
    QCOMPARE(edits.size(), 2);
    QVERIFY(edits[0]->isEnabled());
    QVERIFY(!edits[1]->isEnabled());
    const auto subtitles = f.window.findChildren<QLabel*>(QStringLiteral("integrationSubtitle"));
    QCOMPARE(f.find<QLabel>("integrationsAddLabel")->text(), QStringLiteral("Add another"));
    // The switches follow each record's own enabled flag, seeded true and then false.
    QVERIFY(f.window.findChildren<ToggleSwitch*>().at(0)->isChecked());
    QVERIFY(!f.window.findChildren<ToggleSwitch*>().at(1)->isChecked());
    Q_UNUSED(subtitles);
}

void TstIntegrationsViews::connectSheetSendsSecretsMaskedAndStarts() {
    SectionFixture f;
    QTRY_VERIFY(f.loaded());
    // Narrowing the search first makes GitHub's chip the one that the lookup by name finds.
    f.section->searchField()->setText(QStringLiteral("github"));
    f.window.findChild<QPushButton*>(QStringLiteral("providerChip"))->click();
    auto* sheet = f.find<IntegrationConnectSheet>("integrationConnectSheet");
    QVERIFY(sheet);
    QCOMPARE(f.find<QLabel>("connectTitle")->text(), QStringLiteral("Connect GitHub"));
    QLineEdit* token = sheet->field(QStringLiteral("token"));
    QCOMPARE(token->echoMode(), QLineEdit::Password);
    QVERIFY(token->text().isEmpty());
    // The blanks around the token are there to be trimmed: the request further down must carry
    // "ghp_typed".
    token->setText(QStringLiteral("  ghp_typed  "));
    sheet->field(QStringLiteral("owner"))->setText(QStringLiteral("acme"));
    // The eye shows the secret only while asked.
    token->findChild<QAction*>(QStringLiteral("connectEye_token"))->trigger();
    QCOMPARE(token->echoMode(), QLineEdit::Normal);
    token->findChild<QAction*>(QStringLiteral("connectEye_token"))->trigger();
    QCOMPARE(token->echoMode(), QLineEdit::Password);
    sheet->saveButton()->click();
    // The request counts below are read without waiting, so this snack must come only after both
    // the create and the start request were made.
    QTRY_COMPARE(Snack::lastText(), QStringLiteral("✅ GitHub connected — MCP tools registered!"));
    auto& s = f.env.standin();
    const auto created = s.requestsTo("POST", "/api/v1/integration/integrations");
    QCOMPARE(created.size(), 1);
    // Compared as bytes, which also fixes the order of the keys. The untouched "repo" is sent as
    // an empty string, unlike a blank secret in an update, which is left out.
    QCOMPARE(created.front().body,
             QByteArray(R"({"provider":"github","displayName":"GitHub","scope":"project","projectId":"p1",)"
                        R"("credentials":{"token":"ghp_typed"},"config":{"owner":"acme","repo":""}})"));
    QCOMPARE(s.requestsTo("POST", "/api/v1/integration/integrations/{id}/mcp/start").size(), 1);
    QTRY_COMPARE(f.section->shownRows().size(), 1);
    // The sheet is deleted through the event loop after it closes, so its absence has to be
    // awaited.
    QTRY_VERIFY(!f.window.findChild<IntegrationConnectSheet*>());
}

void TstIntegrationsViews::updateLeavesBlankSecretsOut() {
    SectionFixture f([](BackendStandin& s) { seedIntegration(s, "github", "Team GitHub"); });
    QTRY_COMPARE(f.section->shownRows().size(), 1);
    f.window.findChild<QToolButton*>(QStringLiteral("integrationEdit"))->click();
    auto* sheet = f.find<IntegrationConnectSheet>("integrationConnectSheet");
    QVERIFY(sheet->isUpdate());
    QCOMPARE(sheet->displayNameField()->text(), QStringLiteral("Team GitHub"));
    // The stored secret is never shown again; the non-secret value is.
    QVERIFY(sheet->field(QStringLiteral("token"))->text().isEmpty());
    QCOMPARE(sheet->field(QStringLiteral("owner"))->text(), QStringLiteral("acme"));
    QCOMPARE(sheet->saveButton()->text(), QStringLiteral("Save changes"));
    sheet->saveButton()->click();
    QTRY_COMPARE(Snack::lastText(), QStringLiteral("✅ Team GitHub updated — MCP tools registered!"));
    auto& s = f.env.standin();
    // An update travels by the same POST as a create, so the body alone shows how the two differ.
    const Json body =
        json::parseObject(s.requestsTo("POST", "/api/v1/integration/integrations").front().body);
    // The whole key must be missing. An empty token sent along would ask for the stored one to be
    // replaced, and the last check here proves that it survived.
    QVERIFY(!body.contains("credentials"));
    // Config is sent complete: "repo" goes out blank although the seeded record had only "owner".
    QCOMPARE(body["config"], (Json{{"owner", "acme"}, {"repo", ""}}));
    QCOMPARE(IntegrationStore::of(s).integrations.front().credentials["token"], "stored-secret");
}

void TstIntegrationsViews::failedSaveKeepsTheSheet() {
    SectionFixture f;
    QTRY_VERIFY(f.loaded());
    f.env.standin().script("POST", "/api/v1/integration/integrations",
                           StandinReply::json(400, R"({"detail":"The token was refused"})"));
    // Opened directly, without going through a chip; nullopt stands for no existing integration,
    // so this is a create.
    f.section->_openSheet(f.loaded()->providers.front(), std::nullopt);
    auto* sheet = f.find<IntegrationConnectSheet>("integrationConnectSheet");
    sheet->field(QStringLiteral("token"))->setText(QStringLiteral("t"));
    sheet->saveButton()->click();
    QTRY_COMPARE(Snack::lastText(), QStringLiteral("❌ The token was refused"));
    // After a refusal the user must be able to correct and retry: the sheet stays, the saving
    // state ends, and the typed token is kept.
    QVERIFY(sheet->isOpen());
    QVERIFY(!sheet->isSaving());
    QCOMPARE(sheet->field(QStringLiteral("token"))->text(), QStringLiteral("t"));
}

void TstIntegrationsViews::failedSwitchRevertsAndSaysSo() {
    SectionFixture f([](BackendStandin& s) { seedIntegration(s, "github", "GitHub"); });
    QTRY_COMPARE(f.section->shownRows().size(), 1);
    // The body carries no detail, so the snack falls back to a general sentence, whereas the 400
    // in failedSaveKeepsTheSheet shows the server's own words.
    f.env.standin().script("PATCH", "/api/v1/integration/integrations/{id}/enabled",
                           StandinReply::json(503, "{}"));
    f.window.findChild<ToggleSwitch*>()->click();
    QTRY_COMPARE(Snack::lastText(),
                 QStringLiteral("❌ The server ran into a problem. Please try again in a moment."));
    // The seeded integration was on and the click asked for off, so both the holder's state and
    // the switch have to come back to on.
    QTRY_VERIFY(f.loaded()->connected.front().enabled);
    QTRY_VERIFY(f.window.findChild<ToggleSwitch*>()->isChecked());
}

void TstIntegrationsViews::removeAsksFirst() {
    SectionFixture f([](BackendStandin& s) { seedIntegration(s, "github", "GitHub"); });
    QTRY_COMPARE(f.section->shownRows().size(), 1);
    f.window.findChild<QToolButton*>(QStringLiteral("integrationRemove"))->click();
    QDialog* dialog = nullptr;
    // The assignment sits inside the macro so that the lookup is repeated on each try until the
    // dialog exists. The extra parentheses mark it as a deliberate assignment.
    QTRY_VERIFY((dialog = f.window.findChild<QDialog*>(QStringLiteral("removeIntegrationDialog"))));
    QCOMPARE(
        dialog->findChild<QLabel*>(QStringLiteral("removeIntegrationText"))->text(),
        QStringLiteral("Remove \"GitHub\"? Its stored credentials are deleted and the MCP server stops."));
    dialog->reject();
    // Once this passes, the first dialog is deleted and the pointer is stale, so the second round
    // must look the dialog up again.
    QTRY_VERIFY(!f.window.findChild<QDialog*>(QStringLiteral("removeIntegrationDialog")));
    QCOMPARE(IntegrationStore::of(f.env.standin()).integrations.size(), size_t(1));
    f.window.findChild<QToolButton*>(QStringLiteral("integrationRemove"))->click();
    QTRY_VERIFY((dialog = f.window.findChild<QDialog*>(QStringLiteral("removeIntegrationDialog"))));
    dialog->findChild<QPushButton*>(QStringLiteral("removeIntegrationYes"))->click();
    QTRY_VERIFY(f.section->shownRows().isEmpty());
    QVERIFY(IntegrationStore::of(f.env.standin()).integrations.empty());
}

void TstIntegrationsViews::pastedToolsFillInputsAndStore() {
    SectionFixture f([](BackendStandin& s) { seedIntegration(s, "github", "GitHub"); });
    QTRY_COMPARE(f.section->shownRows().size(), 1);
    f.find<QPushButton>("addMcpTools")->click();
    auto* sheet = f.find<AddMcpToolsSheet>("addMcpToolsSheet");
    QVERIFY(sheet);
    // One declared input, "pat", is used in the header as ${input:pat}. The sheet must offer a
    // field for it and put the typed value in its place when saving.
    const QString config = QStringLiteral(
        R"({"inputs":[{"id":"pat","description":"Access token","password":true}],)"
        R"("servers":{"tracker":{"type":"http","url":"https://tools.example/mcp","headers":{"Authorization":"Bearer ${input:pat}"}}}})");
    sheet->configField()->setPlainText(config);
    QVERIFY(sheet->inputField(QStringLiteral("pat")));
    QCOMPARE(sheet->inputField(QStringLiteral("pat"))->echoMode(), QLineEdit::Password);
    // The quote and the backslash would break the JSON if pasted in raw. Escaped properly, the
    // value comes back unchanged when the stored text is parsed at the end.
    sheet->inputField(QStringLiteral("pat"))->setText(QStringLiteral(R"(a"b\c)"));
    // An edit that keeps the same inputs keeps what was typed.
    sheet->configField()->setPlainText(config + QStringLiteral(" "));
    QCOMPARE(sheet->inputField(QStringLiteral("pat"))->text(), QStringLiteral(R"(a"b\c)"));
    sheet->nameField()->setText(QStringLiteral("GitHub"));
    sheet->saveButton()->click();
    // The name is reduced to a key, "GitHub" to "github", which the seeded integration already
    // has. The error is there at once and no POST was made, so the clash is found before the
    // server is asked.
    QCOMPARE(sheet->error(),
             std::optional<QString>(
                 QStringLiteral("An integration named \"GitHub\" (github) already exists on this project.")));
    QVERIFY(f.env.standin().requestsTo("POST", "/api/v1/integration/integrations").isEmpty());
    sheet->nameField()->setText(QStringLiteral("Team Tracker"));
    sheet->saveButton()->click();
    QTRY_COMPARE(Snack::lastText(), QStringLiteral("✅ MCP tools added — Team Tracker"));
    const auto& stored = IntegrationStore::of(f.env.standin()).integrations;
    QCOMPARE(stored.size(), size_t(2));
    // The key is the name in lower case with a hyphen for the blank: "Team Tracker" gives
    // "team-tracker".
    QCOMPARE(stored.back().record["provider"], "team-tracker");
    QCOMPARE(stored.back().record["kind"], "mcp");
    // The server list is stored as JSON text inside a credential string, so it needs a parse of
    // its own.
    const Json servers = json::parseObject(
        QByteArray::fromStdString(stored.back().credentials["mcpServers"].get<std::string>()));
    QCOMPARE(servers["servers"]["tracker"]["headers"]["Authorization"], R"(Bearer a"b\c)");
    // Unlike the connect sheet, adding pasted tools sends no start request.
    QVERIFY(f.env.standin().requestsTo("POST", "/api/v1/integration/integrations/{id}/mcp/start").isEmpty());
    QTRY_COMPARE(f.section->shownRows().size(), 2);
    QTRY_VERIFY(!f.window.findChild<AddMcpToolsSheet*>());
}

// Only a successful reply with a real boolean true opens the gate. The text "true", a missing key
// and a body that is not an object all count as no, and a 403 wins over a body that says yes.
void TstIntegrationsViews::templateGate_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("yes") << 200 << QByteArray(R"({"canCreate":true})") << true;
    QTest::newRow("text true") << 200 << QByteArray(R"({"canCreate":"true"})") << false;
    QTest::newRow("missing") << 200 << QByteArray("{}") << false;
    QTest::newRow("array") << 200 << QByteArray("[]") << false;
    QTest::newRow("refused") << 403 << QByteArray(R"({"canCreate":true})") << false;
}

void TstIntegrationsViews::templateGate() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    TestEnv env;
    env.backend().setToken(QStringLiteral("tok"));
    env.standin().script("GET", "/api/v1/project/agent-service-template/can-create",
                         StandinReply::json(status, body));
    // QTEST reads the expected value from the "allowed" column itself, so that column needs no
    // QFETCH.
    QTEST(await(canUseAgentServiceTemplates(env.backend().client<ProjectApi>())), "allowed");
}

void TstIntegrationsViews::portField_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<qint64>("port");
    QTest::newRow("default") << "8090" << qint64(8090);
    // The whole text has to be a number: "80a" gives the fallback 8090, not 80.
    QTest::newRow("letters") << "80a" << qint64(8090);
    QTest::newRow("empty") << "" << qint64(8090);
    // Zero is a valid number and must not be taken for a failed parse.
    QTest::newRow("zero") << "0" << qint64(0);
    // Blanks are trimmed and no range is applied, so a value above 65535 comes back as typed.
    QTest::newRow("too big kept") << " 99999 " << qint64(99999);
    // The 0x prefix selects base 16: 4096 + 3840 + 144 = 8080.
    QTest::newRow("hex") << "0x1F90" << qint64(8080);
    QTest::newRow("signed") << "+3000" << qint64(3000);
}

void TstIntegrationsViews::portField() {
    QFETCH(QString, typed);
    QTEST(TemplateSpecDialog::parsePort(typed, 8090), "port");
}

void TstIntegrationsViews::templateFlowCreatesFromTheAnswers() {
    TestEnv env;
    env.backend().setToken(QStringLiteral("tok"));
    auto& s = env.standin();
    QWidget window;
    window.resize(800, 600);
    window.show();
    // The outer optional tells whether the flow has finished, the inner one whether it gave a
    // project. A single optional could not tell "still running" from "gave nothing".
    std::optional<std::optional<Project>> result;
    // The lambda captures nothing and takes what it needs as parameters, because the closure is
    // gone after this statement while the coroutine runs on. Parameters are kept in the
    // coroutine's own frame.
    auto flow = [](QWidget* w, ProjectApi& api,
                   std::optional<std::optional<Project>>* out) -> QCoro::Task<void> {
        *out = co_await startProjectFromTemplate(w, api);
    }(&window, env.backend().client<ProjectApi>(), &result);
    TemplateGalleryDialog* gallery = nullptr;
    QTRY_VERIFY((gallery = shownDialog<TemplateGalleryDialog>()));
    // Each card is as tall as its wrapped lines, and the dialog as its content: no gaps.
    QTRY_VERIFY(gallery->isVisible());
    auto* card = gallery->findChild<QPushButton*>(QStringLiteral("templateCard"));
    QCOMPARE(card->height(), card->layout()->totalHeightForWidth(card->width()));
    QVERIFY2(gallery->height() <= gallery->layout()->totalHeightForWidth(gallery->width()),
             qPrintable(QStringLiteral("%1 > %2")
                            .arg(gallery->height())
                            .arg(gallery->layout()->totalHeightForWidth(gallery->width()))));
    card->click();
    TemplateSpecDialog* spec = nullptr;
    QTRY_VERIFY((spec = shownDialog<TemplateSpecDialog>()));
    QCOMPARE(spec->portField()->text(), QStringLiteral("8090"));
    spec->create(); // an empty name keeps the dialog open
    QVERIFY(spec->isVisible());
    // These answers test the clean-up together: the name is trimmed, the blank package is left out
    // of the body, and "80a" falls back to port 8090.
    spec->nameField()->setText(QStringLiteral("  news-agent "));
    spec->packageField()->setText(QStringLiteral("   "));
    spec->portField()->setText(QStringLiteral("80a"));
    spec->create();
    QTRY_VERIFY(result.has_value());
    QVERIFY(result->has_value());
    const auto sent = s.requestsTo("POST", "/api/v1/project/agent-service-template");
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.front().body, QByteArray(R"({"name":"news-agent","port":8090})"));
    QCOMPARE(Snack::lastText(),
             QStringLiteral("Created \"%1\" from Agentic service (ks-agent-core). Open it and ask "
                            "the code-agent to add tools/agents.")
                 .arg((*result)->name));

    // A refused creation says so and gives nothing.
    s.script("POST", "/api/v1/project/agent-service-template", StandinReply::json(500, "{}"));
    // Clears the outer optional, so the wait below sees this run's end and not the value left by
    // the previous one.
    result.reset();
    auto again = [](QWidget* w, ProjectApi& api,
                    std::optional<std::optional<Project>>* out) -> QCoro::Task<void> {
        *out = co_await startProjectFromTemplate(w, api);
    }(&window, env.backend().client<ProjectApi>(), &result);
    // Both dialogs are looked up afresh, as the old pointers belong to the first run.
    QTRY_VERIFY((gallery = shownDialog<TemplateGalleryDialog>()));
    gallery->findChild<QPushButton*>(QStringLiteral("templateCard"))->click();
    QTRY_VERIFY((spec = shownDialog<TemplateSpecDialog>()));
    spec->nameField()->setText(QStringLiteral("x"));
    spec->create();
    QTRY_VERIFY(result.has_value());
    // A refused creation ends with an empty inner optional, just as a cancelled one does; the
    // snack is what tells the user about the failure.
    QVERIFY(!result->has_value());
    QCOMPARE(Snack::lastText(),
             QStringLiteral("Create failed: The server ran into a problem. Please try again in a moment."));
    // Dismissing the gallery cancels.
    result.reset();
    auto cancelled = [](QWidget* w, ProjectApi& api,
                        std::optional<std::optional<Project>>* out) -> QCoro::Task<void> {
        *out = co_await startProjectFromTemplate(w, api);
    }(&window, env.backend().client<ProjectApi>(), &result);
    QTRY_VERIFY((gallery = shownDialog<TemplateGalleryDialog>()));
    // Rejecting here ends the flow before any answers are asked for.
    gallery->reject();
    QTRY_VERIFY(result.has_value());
    QVERIFY(!result->has_value());
}

KS_TEST_MAIN(TstIntegrationsViews)
} // namespace KS_TEST_UNIT

#include "tst_integrations_views.moc"
