#include "api/backend_session.h"
#include "main/sign_in_gate.h"
#include "onboarding/llm_provider_gate.h"
#include "routes/workspace_store.h"
#include "settings/llm_settings_page.h"
#include "settings/models_section.h"
#include "settings/provider_config_sheet.h"
#include "settings_state/endpoint_risk.h"
#include "settings_state/llm_profiles_cubit.h"
#include "settings_state/llm_provider_catalog.h"
#include "settings_state/llm_selection_events.h"
#include "settings_state/model_by_provider.h"
#include "shared/cubit.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "shared/preferences.h"
#include "shared/secure_store.h"
#include "support/shown_dialog.h"
#include "support/test_env.h"
#include "ui/model_search_sheet.h"
#include "ui/provider_set.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

// Lets the enum travel through a QVariant, which QtTest's data columns and QFETCH use. It has to
// stand outside any namespace and before the first addColumn with this type.
Q_DECLARE_METATYPE(ks::settings::EndpointRisk)

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

// Gives the tests the map itself, to seed and compare directly. The cast is not checked at run
// time, so the process-wide instance has to be a MemorySecureStore.
MemorySecureStore& secure() {
    return static_cast<MemorySecureStore&>(SecureStore::instance());
}

// Replaces the backend's whole list without a request, so nothing is added to the request log. The
// text has to be a JSON array. A cubit sees the new list only with its next load.
void setProfiles(TestEnv& env, const char* jsonText) {
    auto& profiles = WorkspaceStore::of(env.standin()).profiles;
    profiles.clear();
    for (const Json& p : json::parse(QByteArray(jsonText)))
        profiles.push_back(p);
}

// Looks the dialog up anew on every call and gives null when none is shown, so callers can wait
// for it to come or go.
QDialog* openDialog() {
    return shownDialog(QStringLiteral("confirmDialog"));
}

// Waits for the question, clicks and waits until the dialog is gone. The last wait keeps a
// following openDialog from finding the question just answered, and both waits run the event loop
// that the dialog and the paused task need.
void answer(bool yes) {
    QTRY_VERIFY(openDialog());
    QTest::mouseClick(openDialog()->findChild<QPushButton*>(yes ? QStringLiteral("confirmYes")
                                                                : QStringLiteral("confirmNo")),
                      Qt::LeftButton);
    QTRY_VERIFY(!openDialog());
}

// A started stand-in with a token, and a holder of the profiles.
struct Providers {
    // The order of the members matters. They are built from top to bottom, so env is there before
    // standin is bound to it and before profiles gets its backend, and it is destroyed after them.
    TestEnv env;
    BackendStandin& standin;
    LlmProfilesCubit profiles{env.backend()};
    Preferences& prefs = Preferences::instance();
    // The signal comes from a shared instance. The spy is made anew with each fixture, so its
    // count starts at zero in every test.
    QSignalSpy bumps{&LlmSelectionEvents::instance(), &LlmSelectionEvents::prefsChanged};

    Providers() : standin(env.standin()) { env.backend().setToken(QStringLiteral("tok")); }
    QString fakeUrl() const { return standin.baseUrl() + QStringLiteral("/fake-llm/v1"); }
};

} // namespace

// QtTest calls a method ending in _data first and then runs the method of the same name once for
// each row. The tests share no members: one that needs a backend builds its own Providers.
class TstLlmProviders : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void catalogueLookUp_data();
    void catalogueLookUp();
    void profileReading();
    void riskClassification_data();
    void riskClassification();
    void sheetAsksForAddressesAStrictReadingRefuses_data();
    void sheetAsksForAddressesAStrictReadingRefuses();
    void profileKeys();
    void modelFilter();
    void loadMirrorsTheBackend();
    void aFailedFetchIsNotNoProfiles();
    void aMirrorTheBackendLacksIsKeptUntilRemoved_data();
    void aMirrorTheBackendLacksIsKeptUntilRemoved();
    void anAnswerFromBeforeASaveKeepsTheSavedMirror();
    void activateAndRemove();
    void aRefusedRemoveKeepsTheLocalCopy_data();
    void aRefusedRemoveKeepsTheLocalCopy();
    void gateInvitesOnlyWithoutProfiles_data();
    void gateInvitesOnlyWithoutProfiles();
    void sheetSavesAgainstTheStandin();
    void sheetSavesWithEnterInTheModelName();
    void sheetKeepsARefusedSaveOpen();
    void sheetIsUsedFromTheKeyboard();
    void sheetAsksBeforeAKeyGoesOutUnencrypted();
    void sheetFetchesAndTestsModels();
    void pageListsCardsAndPicker();
    void modelsSection();
};

void TstLlmProviders::catalogueLookUp_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("row");
    QTest::newRow("custom") << "custom"
                            << "custom";
    QTest::newRow("custom with a slug") << "custom-home"
                                        << "custom";
    // An unknown key is no error. It falls back to the custom row, and so does "Groq", since this
    // look-up heeds case.
    QTest::newRow("unknown") << "acme"
                             << "custom";
    QTest::newRow("groq") << "groq"
                          << "groq";
    QTest::newRow("case matters") << "Groq"
                                  << "custom";
}

void TstLlmProviders::catalogueLookUp() {
    QFETCH(QString, key);
    QFETCH(QString, row);
    // A change in the size of the catalogue has to be repeated here.
    QCOMPARE(providerCatalog().size(), 11);
    QCOMPARE(providerDefFor(key).id, row);
}

void TstLlmProviders::profileReading() {
    const LlmProfileEntry bare = LlmProfileEntry::fromJson(json::parse(R"({"provider":"groq"})"));
    // Without a display name the provider's key stands in for it.
    QCOMPARE(bare.displayName, QStringLiteral("groq"));
    QVERIFY(!bare.maskedApiKey);
    // A null list counts like a missing one, and a missing provider gives an empty key instead of
    // an exception.
    const LlmProfileEntry none = LlmProfileEntry::fromJson(json::parse(R"({"modelsList":null})"));
    QCOMPARE(none.provider, QString());
    QCOMPARE(none.displayName, QString());
    // A value of the wrong type is refused rather than skipped: a text for the list, a number for
    // the name, a number inside the list, and an array where the profile object belongs.
    for (const char* bad : {R"({"provider":"p","modelsList":"gpt"})", R"({"provider":"p","displayName":3})",
                            R"({"provider":"p","modelsList":["a",2]})", R"([1])"})
        QVERIFY_THROWS_EXCEPTION(FormatException, LlmProfileEntry::fromJson(json::parse(QByteArray(bad))));
    // Model kinds by key, as the models section reads them.
    QCOMPARE(llmProviderFromKey(QStringLiteral("Anthropic")), LlmProvider::anthropic);
    // This look-up differs from the catalogue's: it accepts "Anthropic" with a capital, and a
    // custom key with a slug counts as OpenAI while the bare "custom" keeps a kind of its own.
    QCOMPARE(llmProviderFromKey(QStringLiteral("custom-home")), LlmProvider::openAi);
    QCOMPARE(llmProviderFromKey(QStringLiteral("custom")), LlmProvider::custom);
}

void TstLlmProviders::riskClassification_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<EndpointRisk>("risk");
    // The address serves as the row's name as well, so a failure shows which one was judged
    // wrongly.
    const auto row = [](const char* url, EndpointRisk risk) {
        QTest::newRow(url) << QString::fromLatin1(url) << risk;
    };
    // An empty text, an address without a scheme and one with a scheme other than http carry no
    // warning, even with a public host such as 8.8.8.8.
    row("", EndpointRisk::secure);
    row("https://api.example.com/v1", EndpointRisk::secure);
    row("api.example.com/v1", EndpointRisk::secure);
    row("ftp://8.8.8.8/", EndpointRisk::secure);
    // The scheme is recognised in capitals too.
    row("HTTP://8.8.8.8/v1", EndpointRisk::publicInternet);
    row("http://localhost:11434/v1", EndpointRisk::loopback);
    row("http://gpu.localhost/v1", EndpointRisk::loopback);
    row("http://127.0.0.5:8000", EndpointRisk::loopback);
    row("http://10.1.2.3/v1", EndpointRisk::privateNetwork);
    row("http://192.168.1.20:8000/v1", EndpointRisk::privateNetwork);
    row("http://172.16.0.1/", EndpointRisk::privateNetwork);
    row("http://172.31.255.1/", EndpointRisk::privateNetwork);
    row("http://172.32.0.1/", EndpointRisk::publicInternet);
    row("http://169.254.1.1/", EndpointRisk::privateNetwork);
    row("http://100.64.0.1/", EndpointRisk::privateNetwork);
    row("http://100.128.0.1/", EndpointRisk::publicInternet);
    // A host name counts as private when it is a single label or ends in .lan, .home.arpa or
    // .local. The name llm.example.com below is neither and counts as public.
    row("http://gpubox:8000/v1", EndpointRisk::privateNetwork);
    row("http://llm.lan/v1", EndpointRisk::privateNetwork);
    row("http://llm.home.arpa/v1", EndpointRisk::privateNetwork);
    row("http://nas.local/v1", EndpointRisk::privateNetwork);
    row("http://llm.example.com/v1", EndpointRisk::publicInternet);
    row("http://[::1]:8000/v1", EndpointRisk::loopback);
    // fd12 belongs to the unique local range fc00::/7 and fe80 to the link-local one, so both are
    // private.
    row("http://[fd12:3456::1]/v1", EndpointRisk::privateNetwork);
    row("http://[fe80::1]/v1", EndpointRisk::privateNetwork);
    row("http://[2001:db8::1]/v1", EndpointRisk::publicInternet);
    // An IPv4 address wrapped in IPv6 is judged by the inner address, here 192.168.1.2.
    row("http://[::ffff:192.168.1.2]/v1", EndpointRisk::privateNetwork);
    // Texts a strict reading refuses are still requested: judged by the host they reach.
    row("http://203.0.113.9/my models/v1", EndpointRisk::publicInternet);
    row("http://203.0.113.9/v1/%zz", EndpointRisk::publicInternet);
    row("http://203.0.113.9/v1/{}", EndpointRisk::publicInternet);
    row("http://203.0.113.9/v1|x", EndpointRisk::publicInternet);
    row("http://203.0.113.9/v1\\x", EndpointRisk::publicInternet);
    row("http://203.0.113.9/\"v1\"", EndpointRisk::publicInternet);
    row("http://10.1.2.3/my models/v1", EndpointRisk::privateNetwork);
    row("http://localhost:11434/{v1}", EndpointRisk::loopback);
    // A plain-http text whose host cannot be made out is asked about as public.
    row("http:203.0.113.9/v1", EndpointRisk::publicInternet);
    row("http://[203.0.113.9/v1", EndpointRisk::publicInternet);
    // The same path with a blank is no concern over https, whatever the host.
    row("https://203.0.113.9/my models/v1", EndpointRisk::secure);
}

void TstLlmProviders::riskClassification() {
    QFETCH(QString, url);
    QFETCH(EndpointRisk, risk);
    QCOMPARE(EndpointRiskCheck::assess(url), risk);
}

void TstLlmProviders::profileKeys() {
    const ProviderDef& custom = providerDefFor(QStringLiteral("custom"));
    const ProviderDef& openai = providerDefFor(QStringLiteral("openai"));
    // Keys that are already taken. The calls with {} show the same rules when every key is free.
    const QSet<QString> keys{"custom-home-llm", "custom-home-llm-2", "custom", "openai"};
    QCOMPARE(LlmProfilesCubit::profileKeyFor(custom, std::nullopt, QStringLiteral("Home LLM"), {}),
             QStringLiteral("custom-home-llm"));
    // The name is trimmed and lower-cased, and what is neither letter nor digit shrinks to single
    // hyphens: "  Home -- LLM!" gives custom-home-llm. That key and the one with -2 are taken, so
    // -3 is the first free one.
    QCOMPARE(LlmProfilesCubit::profileKeyFor(custom, std::nullopt, QStringLiteral("  Home -- LLM!"), keys),
             QStringLiteral("custom-home-llm-3"));
    // A name without a letter or digit leaves nothing to append, so the key is the provider's bare
    // id.
    QCOMPARE(LlmProfilesCubit::profileKeyFor(custom, std::nullopt, QStringLiteral("?!"), {}),
             QStringLiteral("custom"));
    // The bare id is numbered like the others: "custom" is taken, which gives custom-2.
    QCOMPARE(LlmProfilesCubit::profileKeyFor(custom, std::nullopt, QStringLiteral(""), keys),
             QStringLiteral("custom-2"));
    // A provider from the catalogue keeps its id even when it is taken and whatever name is typed,
    // so saving it again replaces the profile instead of adding a second one.
    QCOMPARE(LlmProfilesCubit::profileKeyFor(openai, std::nullopt, QStringLiteral("Mine"), keys),
             QStringLiteral("openai"));
    LlmProfileEntry edited;
    edited.provider = QStringLiteral("custom-old");
    edited.displayName = QStringLiteral("Old");
    // An edited profile keeps its key when it is renamed. A new key would leave the old profile
    // behind as a second entry.
    QCOMPARE(LlmProfilesCubit::profileKeyFor(custom, edited, QStringLiteral("New name"), keys),
             QStringLiteral("custom-old"));
    // A blank name falls back to the edited profile's name, and without an edited profile to the
    // catalogue's.
    QCOMPARE(LlmProfilesCubit::displayNameFor(QStringLiteral("  "), edited, custom), QStringLiteral("Old"));
    QCOMPARE(LlmProfilesCubit::displayNameFor(QString(), std::nullopt, openai), QStringLiteral("OpenAI"));
}

void TstLlmProviders::modelFilter() {
    const QStringList models{"gpt-4o", "GPT-4o-mini", "o3-mini", "claude"};
    // The query is trimmed and matched anywhere in the name without regard to case. The models
    // keep their order and their own spelling.
    QCOMPARE(filterModels(models, QStringLiteral("  Gpt-4O ")), (QStringList{"gpt-4o", "GPT-4o-mini"}));
    // A query of blanks filters nothing.
    QCOMPARE(filterModels(models, QStringLiteral(" ")), models);
    QCOMPARE(filterModels(models, QStringLiteral("MINI")), (QStringList{"GPT-4o-mini", "o3-mini"}));
    QVERIFY(filterModels(models, QStringLiteral("llama")).isEmpty());
}

void TstLlmProviders::loadMirrorsTheBackend() {
    Providers p;
    setProfiles(p.env,
                R"([{"provider":"groq","displayName":"Groq","inferenceUrl":"u","modelsList":["a","b"]},)"
                R"({"provider":"custom-x","modelsList":[]}])");
    // Only the model is chosen beforehand, not the provider. The load makes the first profile,
    // groq, the active one and keeps "b", which that profile offers.
    p.prefs.setString(QStringLiteral("selected_model"), QStringLiteral("b"));
    await(p.profiles.load());
    const LlmProfilesState& s = p.profiles.state();
    QCOMPARE(s.profiles.size(), 2);
    QCOMPARE(s.activeKey, std::optional<QString>("groq"));
    QCOMPARE(s.activeModel, std::optional<QString>("b"));
    QVERIFY(!s.loading && !s.error);
    // The cache leaves out the address and fills a missing display name with the key, as custom-x
    // shows. It is compared as text, so the order of the fields counts too.
    QCOMPARE(p.prefs.getString(QStringLiteral("profiles_cache")),
             QString::fromUtf8(R"([{"provider":"groq","displayName":"Groq","modelsList":["a","b"]},)"
                               R"({"provider":"custom-x","displayName":"custom-x","modelsList":[]}])"));
    QCOMPARE(p.bumps.count(), 1);

    // No profile at the backend and nothing in the secure store: the four keys go.
    setProfiles(p.env, "[]");
    // A provider chosen in the preferences does not keep a profile alive by itself. Compare
    // aMirrorTheBackendLacksIsKeptUntilRemoved, where the secure store names it as well.
    p.prefs.setString(QStringLiteral("selected_provider"), QStringLiteral("groq"));
    await(p.profiles.load());
    QVERIFY(p.profiles.state().profiles.isEmpty());
    for (const char* key : {"profiles_cache", "models_list", "selected_model", "selected_provider"})
        QVERIFY2(!p.prefs.contains(QString::fromLatin1(key)), key);
    // Clearing the keys is announced like filling them, once per load.
    QCOMPARE(p.bumps.count(), 2);
}

// The backend's answer is what the user has: a mirror naming a profile the backend does not
// list (removed elsewhere, or kept by a backend that lost it) goes, key and all, instead of
// showing as a provider in use that the chat is then refused with.
void TstLlmProviders::aMirrorTheBackendLacksIsKeptUntilRemoved_data() {
    QTest::addColumn<QByteArray>("remote");
    // How many profiles the cubit shows: those of the backend and the local one, so 0 + 1 and 1 +
    // 1.
    QTest::addColumn<int>("listed");
    QTest::newRow("no profile at the backend") << QByteArray("[]") << 1;
    QTest::newRow("other profiles only") << QByteArray(R"([{"provider":"groq","modelsList":["a"]}])") << 2;
}

// A backend answer without the profile this machine keeps wipes nothing the user typed or
// chose: the profile is listed as no longer on the account, and goes only when removed.
void TstLlmProviders::aMirrorTheBackendLacksIsKeptUntilRemoved() {
    QFETCH(QByteArray, remote);
    QFETCH(int, listed);
    Providers p;
    setProfiles(p.env, remote.constData());
    // One value in all four entries is enough: llm_provider has to name the same profile as
    // selected_provider, and the others only have to come through unchanged.
    for (const char* key : {"llm_provider", "llm_inference_url", "llm_api_key", "llm_model_name"})
        secure().values.insert(QString::fromLatin1(key), QStringLiteral("ollama-ish"));
    p.prefs.setString(QStringLiteral("selected_provider"), QStringLiteral("ollama-ish"));
    p.prefs.setString(QStringLiteral("selected_model"), QStringLiteral("llama3.2"));
    p.prefs.setString(QStringLiteral("models_list"), QStringLiteral(R"(["llama3.2"])"));
    p.prefs.setString(QStringLiteral("profiles_cache"), QStringLiteral(R"([{"provider":"ollama-ish"}])"));
    // A copy of the whole map, so that a key added, changed or dropped by the load shows up in one
    // comparison.
    const auto secureBefore = secure().values;
    await(p.profiles.load());
    QCOMPARE(p.profiles.state().profiles.size(), listed);
    // The local profile comes after those of the backend. It is copied because removing it later
    // changes the list it is read from.
    const LlmProfileEntry kept = p.profiles.state().profiles.last();
    QCOMPARE(kept.provider, QStringLiteral("ollama-ish"));
    QVERIFY(kept.notListed);
    // With two profiles the first is the backend's and must not be marked. With one, the first is
    // the local profile itself, so the check does not apply.
    QVERIFY(!p.profiles.state().profiles.first().notListed || listed == 1);
    QCOMPARE(secure().values, secureBefore);
    for (const char* key : {"selected_provider", "selected_model", "models_list", "profiles_cache"})
        QVERIFY2(p.prefs.contains(QString::fromLatin1(key)), key);
    QCOMPARE(p.profiles.state().activeKey, std::optional<QString>("ollama-ish"));

    // The page says so on the profile's card.
    {
        // The page lives in a block of its own, so it is gone before the profile is removed below.
        LlmSettingsPage page(p.profiles);
        page.resize(700, 600);
        page.show();
        // Searches the labels anew at every poll, since the cards may appear only after the page
        // is shown.
        const auto marked = [&page] {
            const QList<QLabel*> labels = page.findChildren<QLabel*>();
            return std::any_of(labels.cbegin(), labels.cend(), [](QLabel* l) {
                return l->text() == QStringLiteral("No longer on your account");
            });
        };
        QTRY_VERIFY(marked());
    }

    // Removing it takes it off this machine only: the backend has nothing to delete.
    await(p.profiles.remove(kept));
    // The request would be pointless for an entry marked notListed. Compare activateAndRemove,
    // where the backend has the profile and one DELETE is sent.
    QCOMPARE(p.standin.requestsTo("DELETE", QStringLiteral("/api/v1/llm-profiles/ollama-ish")).size(), 0);
    QVERIFY(secure().values.isEmpty());
    QVERIFY(!p.prefs.contains(QStringLiteral("selected_provider")));
    QVERIFY(!p.prefs.contains(QStringLiteral("selected_model")));
    QCOMPARE(p.profiles.state().profiles.size(), listed - 1);
    QVERIFY(!p.bumps.isEmpty());

    // While the backend cannot be asked, the mirror is all there is: it is listed, keyless.
    secure().values.insert(QStringLiteral("llm_provider"), QStringLiteral("ollama"));
    secure().values.insert(QStringLiteral("llm_inference_url"), QStringLiteral("http://localhost:11434/v1"));
    secure().values.insert(QStringLiteral("llm_model_name"), QStringLiteral("llama3.2"));
    p.standin.script("GET", QStringLiteral("/api/v1/llm-profiles"), StandinReply::json(503, "{}"));
    // A new cubit starts without the state of the old one, so the profile it lists can only come
    // from the secure store.
    LlmProfilesCubit fresh(p.env.backend());
    await(fresh.load());
    QVERIFY(fresh.state().error);
    QCOMPARE(fresh.state().profiles.size(), 1);
    QCOMPARE(fresh.state().profiles[0].modelsList, QStringList{"llama3.2"});
    // The removal above emptied the secure store and no key was put back, so there is none to
    // show.
    QVERIFY(!fresh.state().profiles[0].maskedApiKey);
    QCOMPARE(secure().values.value(QStringLiteral("llm_provider")), QStringLiteral("ollama"));
}

// An answer asked for before a save, and arriving after it, says nothing about the saved
// profile: the mirror it wrote stays, and only the latest load shows its list.
void TstLlmProviders::anAnswerFromBeforeASaveKeepsTheSavedMirror() {
    Providers p;
    const auto holdNextFetch = [&p] {
        p.standin.script("GET", QStringLiteral("/api/v1/llm-profiles"),
                         StandinReply::stream({{0, QByteArray("[]"), false}}, StandinReply::End::Hold), 1);
    };
    holdNextFetch();
    auto early = p.profiles.load();
    QTRY_COMPARE(p.standin.requestsTo("GET", QStringLiteral("/api/v1/llm-profiles")).size(), 1);
    LlmProfileSave save;
    save.profileKey = QStringLiteral("ollama");
    save.displayName = QStringLiteral("Ollama");
    save.url = QStringLiteral("http://localhost:11434/v1");
    save.models = {QStringLiteral("llama3.2"), QStringLiteral("qwen2.5")};
    save.model = QStringLiteral("llama3.2");
    await(p.profiles.save(save));
    // Let go only after the save is done. The empty list now arrives at a cubit whose mirror
    // already names ollama.
    p.standin.releaseHeld();
    await(std::move(early));
    QCOMPARE(secure().values.value(QStringLiteral("llm_provider")), QStringLiteral("ollama"));
    QCOMPARE(secure().values.value(QStringLiteral("llm_inference_url")),
             QStringLiteral("http://localhost:11434/v1"));
    QCOMPARE(p.prefs.getString(QStringLiteral("selected_provider")), QStringLiteral("ollama"));
    QCOMPARE(p.prefs.getString(QStringLiteral("selected_model")), QStringLiteral("llama3.2"));

    // A load started later shows its list, whichever answer arrives last.
    holdNextFetch();
    auto stale = p.profiles.load();
    // The log covers the whole test: the early fetch and this one make two.
    QTRY_COMPARE(p.standin.requestsTo("GET", QStringLiteral("/api/v1/llm-profiles")).size(), 2);
    // This newer load finishes first and lists the saved profile. The held one then ends with an
    // empty list, which must not replace it.
    await(p.profiles.load());
    p.standin.releaseHeld();
    await(std::move(stale));
    const LlmProfilesState& s = p.profiles.state();
    QCOMPARE(s.profiles.size(), 1);
    QCOMPARE(s.profiles[0].displayName, QStringLiteral("Ollama"));
    QCOMPARE(s.profiles[0].modelsList.size(), 2);
    QCOMPARE(s.activeKey, std::optional<QString>("ollama"));
    // The overtaken load must not leave the state marked as loading either.
    QVERIFY(!s.loading);
    QCOMPARE(secure().values.value(QStringLiteral("llm_provider")), QStringLiteral("ollama"));
}

void TstLlmProviders::aFailedFetchIsNotNoProfiles() {
    Providers p;
    DebugLog::startCapture();
    p.standin.script("GET", QStringLiteral("/api/v1/llm-profiles"),
                     StandinReply::json(500, R"({"error":"down"})"));
    // The same marker in each key shows whether the failed load cleared or rewrote any of them.
    for (const char* key : {"profiles_cache", "models_list", "selected_model", "selected_provider"})
        p.prefs.setString(QString::fromLatin1(key), QStringLiteral("kept"));
    await(p.profiles.load());
    const LlmProfilesState& s = p.profiles.state();
    QVERIFY(s.error);
    QVERIFY(!s.loading);
    QCOMPARE(s.activeModel, std::optional<QString>("kept"));
    for (const char* key : {"profiles_cache", "models_list", "selected_model", "selected_provider"})
        QCOMPARE(p.prefs.getString(QString::fromLatin1(key)), QStringLiteral("kept"));
    // Nothing changed, so nobody is told to read the preferences again.
    QCOMPARE(p.bumps.count(), 0);
    QVERIFY(DebugLog::captured().join('\n').contains(
        QStringLiteral("[LlmSettings] Failed to fetch remote profiles: ")));
    DebugLog::stopCapture();
}

void TstLlmProviders::activateAndRemove() {
    Providers p;
    setProfiles(p.env, R"([{"provider":"groq","inferenceUrl":"https://g/v1","modelsList":["a","b"]},)"
                       R"({"provider":"bare","inferenceUrl":"http://b"}])");
    QSignalSpy models(&LlmSelectionEvents::instance(), &LlmSelectionEvents::globalModelChanged);
    await(p.profiles.load());
    // Both entries are copied, because every activation and removal below changes the state they
    // come from.
    const LlmProfileEntry groq = p.profiles.state().profiles[0];
    const LlmProfileEntry bare = p.profiles.state().profiles[1];
    // A remembered model no longer offered gives way to the first one.
    rememberModelForProvider(p.prefs, QStringLiteral("groq"), QStringLiteral("gone"));
    // The stored key counts as groq's because llm_provider names that profile. This is what lets
    // the activation keep it.
    secure().values.insert(QStringLiteral("llm_provider"), QStringLiteral("groq"));
    secure().values.insert(QStringLiteral("llm_api_key"), QStringLiteral("sk-typed"));
    await(p.profiles.activate(groq));
    QCOMPARE(p.prefs.getString(QStringLiteral("selected_model")), QStringLiteral("a"));
    // The choice "gone" is replaced in the per-provider memory as well, not just in the current
    // selection.
    QCOMPARE(readModelByProvider(p.prefs).value(QStringLiteral("groq")), QStringLiteral("a"));
    QCOMPARE(secure().values.value(QStringLiteral("llm_api_key")), QStringLiteral("sk-typed"));
    QCOMPARE(secure().values.value(QStringLiteral("llm_model_name")), QStringLiteral("a"));
    // The selection may still be on its way when activate is done, so the test waits for the
    // request.
    QTRY_COMPARE(p.standin.requestsTo("PUT", QStringLiteral("/api/v1/llm-profiles/groq/selection")).size(),
                 1);
    QCOMPARE(p.profiles.state().activeKey, std::optional<QString>("groq"));

    // Another profile, without models: the model keys go, the key of the other one too.
    await(p.profiles.activate(bare));
    QVERIFY(!p.prefs.contains(QStringLiteral("selected_model")));
    QVERIFY(!p.prefs.contains(QStringLiteral("models_list")));
    QVERIFY(!secure().values.contains(QStringLiteral("llm_model_name")));
    // Left in place, groq's key would now be paired with the address of the other profile.
    QVERIFY(!secure().values.contains(QStringLiteral("llm_api_key")));
    // The signal is sent even when there is no model, with an empty optional as its value.
    QCOMPARE(models.last().at(0).value<std::optional<QString>>(), std::nullopt);
    // A profile without models has no selection to report to the backend.
    QCOMPARE(p.standin.requestsTo("PUT", QStringLiteral("/api/v1/llm-profiles/bare/selection")).size(), 0);

    // Removing the profile the mirror points at takes its secure keys along.
    await(p.profiles.remove(bare));
    // The backend lists this profile, so removing it has to be asked for there first.
    QCOMPARE(p.standin.requestsTo("DELETE", QStringLiteral("/api/v1/llm-profiles/bare")).size(), 1);
    QVERIFY(!secure().values.contains(QStringLiteral("llm_provider")));
    QVERIFY(!secure().values.contains(QStringLiteral("llm_inference_url")));
    QCOMPARE(p.profiles.state().profiles.size(), 1);
}

void TstLlmProviders::aRefusedRemoveKeepsTheLocalCopy_data() {
    QTest::addColumn<int>("status"); // 0: the connection drops
    QTest::newRow("refused") << 403;
    QTest::newRow("server fault") << 500;
    // Even a success status is no confirmation unless it is 204.
    QTest::newRow("answered without 204") << 200;
    QTest::newRow("unreachable") << 0;
}

// Until the backend confirms the delete, the profile's key and choices stay on this machine:
// the reload still lists the profile, and the user is told that nothing was removed.
void TstLlmProviders::aRefusedRemoveKeepsTheLocalCopy() {
    QFETCH(int, status);
    Providers p;
    setProfiles(
        p.env,
        R"([{"provider":"groq","displayName":"Groq","inferenceUrl":"https://g/v1","modelsList":["a"]}])");
    await(p.profiles.load());
    // Fills the preferences and the secure store with groq's choices, so that there is something
    // to lose.
    await(p.profiles.activate(p.profiles.state().profiles[0]));
    // Added by hand, since the backend's profile carries no key. The snapshot follows it so that
    // the key is part of the comparison.
    secure().values.insert(QStringLiteral("llm_api_key"), QStringLiteral("sk-typed"));
    const auto secureBefore = secure().values;
    p.standin.script("DELETE", QStringLiteral("/api/v1/llm-profiles/groq"),
                     status ? StandinReply::json(status, "{}") : StandinReply::dropConnection());

    LlmSettingsPage page(p.profiles);
    page.resize(700, 600);
    page.show();
    QTRY_VERIFY(page.findChild<QWidget*>(QStringLiteral("profileCard_groq")));
    QAction* remove = nullptr;
    // Picks the card's action by its text. The pointer stays null when there is no such action,
    // and the check below ends the test before it is used.
    for (QAction* action :
         page.findChild<QWidget*>(QStringLiteral("profileCard_groq"))->findChildren<QAction*>())
        remove = action->text() == QStringLiteral("Remove") ? action : remove;
    QVERIFY(remove);
    remove->trigger();
    answer(true);
    // The message appears only after the refusal, so it is looked up at each poll and an absent
    // one reads as an empty text.
    const auto told = [&page] {
        auto* snack = page.findChild<QLabel*>(QStringLiteral("snack"));
        return snack ? snack->text() : QString();
    };
    QTRY_COMPARE(told(),
                 QStringLiteral("The provider was not removed: the backend refused it or could not be "
                                "reached. Nothing was removed."));
    // (A dropped connection makes the network layer send the delete again.)
    QVERIFY(!p.standin.requestsTo("DELETE", QStringLiteral("/api/v1/llm-profiles/groq")).isEmpty());
    QCOMPARE(secure().values, secureBefore);
    QCOMPARE(p.prefs.getString(QStringLiteral("selected_provider")), QStringLiteral("groq"));
    QCOMPARE(p.prefs.getString(QStringLiteral("selected_model")), QStringLiteral("a"));
    QCOMPARE(p.profiles.state().profiles.size(), 1);
    QVERIFY(!p.profiles.state().loading);
    QVERIFY(page.findChild<QWidget*>(QStringLiteral("profileCard_groq")));
}

void TstLlmProviders::gateInvitesOnlyWithoutProfiles_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("invited");
    // What this machine remembers of a profile named "ollama" stays whatever the backend says:
    // only the user removes it.
    QTest::addColumn<bool>("secureKept");
    QTest::addColumn<bool>("prefsKept");
    QTest::newRow("profiles") << 200 << QByteArray(R"([{"provider":"groq"}])") << false << true << true;
    QTest::newRow("none") << 200 << QByteArray("[]") << true << true << true;
    QTest::newRow("fetch failed") << 503 << QByteArray(R"({"error":"busy"})") << false << true << true;
}

void TstLlmProviders::gateInvitesOnlyWithoutProfiles() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, invited);
    QFETCH(bool, secureKept);
    QFETCH(bool, prefsKept);
    Providers p;
    p.standin.script("GET", QStringLiteral("/api/v1/llm-profiles"), StandinReply::json(status, body));
    secure().values.insert(QStringLiteral("llm_provider"), QStringLiteral("ollama"));
    secure().values.insert(QStringLiteral("llm_inference_url"), QStringLiteral("http://localhost:11434/v1"));
    p.prefs.setString(QStringLiteral("selected_provider"), QStringLiteral("ollama"));
    p.prefs.setString(QStringLiteral("profiles_cache"), QStringLiteral(R"([{"provider":"ollama"}])"));
    // True when each of the three entries is present exactly as its row expects. Comparing with
    // the flag covers both the kept and the cleared case.
    const auto mirrorSettled = [&] {
        return secure().values.contains(QStringLiteral("llm_provider")) == secureKept &&
               p.prefs.contains(QStringLiteral("selected_provider")) == prefsKept &&
               p.prefs.contains(QStringLiteral("profiles_cache")) == prefsKept;
    };
    // Shared by both gates of this test. The marks, not the gate, remember that the user was
    // asked.
    OnboardingMarks marks;
    QWidget window;
    window.resize(900, 600);
    // What the user's session provides to the gate chain.
    ProviderSet* provided = ProviderSet::ensure(&window);
    // The callbacks hand out pointers to objects that the fixture goes on owning, so the fixture
    // has to outlive the window. It does, since it is declared first.
    provided->provideLazy<BackendSession>([&p](QObject*) { return &p.env.backend(); });
    provided->provideLazy<LlmProfilesCubit>([&p](QObject*) { return &p.profiles; });
    auto* child = new QWidget();
    child->setObjectName(QStringLiteral("home"));
    auto* gate = new LlmProviderGate(marks, pushProviderSettings, child, &window);
    gate->resize(window.size());
    window.show();
    // findChild searches descendants only, so this shows that the gate took the child in and did
    // not wait for the backend's answer to do so.
    QCOMPARE(gate->findChild<QWidget*>(QStringLiteral("home")), child);
    // The mark is set in all rows, invited or not, so it tells that the gate has run but not what
    // it decided.
    QTRY_VERIFY(marks.providerGateActed);
    QTRY_COMPARE(p.standin.requestsTo("GET", QStringLiteral("/api/v1/llm-profiles")).size(), 1);
    if (!invited) {
        // Nothing comes: the answer has been read (the request is logged before it) and no
        // dialog is waiting.
        await(gate->_checkProfiles());
        QVERIFY(!openDialog());
        QVERIFY(mirrorSettled());
        QCOMPARE(p.bumps.isEmpty(), secureKept);
        return;
    }
    QTRY_VERIFY(openDialog());
    // Nothing this machine keeps was touched, so the composers had nothing to hear.
    QVERIFY(mirrorSettled());
    QVERIFY(p.bumps.isEmpty());
    QCOMPARE(openDialog()->findChild<QLabel*>(QStringLiteral("confirmTitle"))->text(),
             QStringLiteral("Choose your AI provider"));
    answer(true);
    QTRY_VERIFY(gate->findChild<QWidget*>(QStringLiteral("settingsPage")));
    auto* page = gate->findChild<QWidget*>(QStringLiteral("settingsPage"));
    QVERIFY(page->isVisible());
    QVERIFY(page->findChild<QWidget*>(QStringLiteral("llmSettingsPage")));
    // The gate does not ask the same user again, however often it is built.
    LlmProviderGate again(marks, pushProviderSettings, new QWidget(), &window);
    again.show();
    // Runs the events that showing the gate has queued, so a second question raised by them would
    // be open at the check.
    QCoreApplication::processEvents();
    QVERIFY(!openDialog());
}

void TstLlmProviders::sheetSavesAgainstTheStandin() {
    Providers p;
    // The key custom-home is passed as taken, so the name "Home" below leads to custom-home-2.
    ProviderConfigSheet sheet(providerDefFor(QStringLiteral("custom")), std::nullopt,
                              {QStringLiteral("custom-home")}, &p.profiles);
    QSignalSpy saved(&sheet, &ProviderConfigSheet::saved);
    sheet.show();
    sheet.findChild<QLineEdit*>(QStringLiteral("nameField"))->setText(QStringLiteral("Home"));
    sheet.findChild<QLineEdit*>(QStringLiteral("urlField"))->setText(p.fakeUrl());
    // The blanks around the key are trimmed: the header further down and the stored key are both
    // without them.
    sheet.findChild<QLineEdit*>(QStringLiteral("keyField"))->setText(QStringLiteral(" sk-home "));
    QVERIFY(!sheet.findChild<QWidget*>(QStringLiteral("publicWarning")));
    await(sheet.fetchModels());
    QCOMPARE(sheet.models(), (QStringList{"standin-mini", "standin-pro", "standin-vision"}));
    const HttpRequest* fetch = p.standin.lastRequest();
    QCOMPARE(fetch->header("Authorization"), QByteArray("Bearer sk-home"));
    // Pick the second model and save.
    auto* list = sheet.findChild<QListWidget*>(QStringLiteral("modelList"));
    // The rows of a QListWidget are not widgets, so the click goes to the viewport at the middle
    // of the second row.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    QCOMPARE(sheet.selectedModel(), std::optional<QString>("standin-pro"));
    await(sheet.save());
    QCOMPARE(saved.count(), 1);
    const Json* stored = WorkspaceStore::of(p.standin).findProfile(QStringLiteral("custom-home-2"));
    QVERIFY(stored);
    QCOMPARE((*stored)["modelsList"], json::parse(R"(["standin-mini","standin-pro","standin-vision"])"));
    QCOMPARE(secure().values.value(QStringLiteral("llm_provider")), QStringLiteral("custom-home-2"));
    QCOMPARE(secure().values.value(QStringLiteral("llm_api_key")), QStringLiteral("sk-home"));
    // The local list puts the chosen model first, while the backend's copy above keeps the
    // provider's order.
    QCOMPARE(p.prefs.getString(QStringLiteral("models_list")),
             QString::fromUtf8(R"(["standin-pro","standin-mini","standin-vision"])"));
    QCOMPARE(p.prefs.getString(QStringLiteral("selected_provider")), QStringLiteral("custom-home-2"));
    // The save writes several local keys but announces them once.
    QCOMPARE(p.bumps.count(), 1);

    // Ollama may be saved without an address.
    ProviderConfigSheet ollama(providerDefFor(QStringLiteral("ollama")), std::nullopt, {}, &p.profiles);
    QVERIFY(!ollama.findChild<QLineEdit*>(QStringLiteral("keyField")));
    ollama.findChild<QLineEdit*>(QStringLiteral("urlField"))->clear();
    await(ollama.save());
    // The default "?" tells a missing field from one stored as empty. Only the second is accepted.
    QCOMPARE(WorkspaceStore::of(p.standin).findProfile(QStringLiteral("ollama"))->value("inferenceUrl", "?"),
             "");
}

// A new custom endpoint starts in its name, Enter saves like the button, and the test's result
// is brought into view however short the sheet is.
void TstLlmProviders::sheetIsUsedFromTheKeyboard() {
    Providers p;
    QWidget window;
    window.resize(700, 300);
    // The window owns the sheet and deletes it at the end of the test.
    auto* sheet = new ProviderConfigSheet(providerDefFor(QStringLiteral("custom")), std::nullopt, {},
                                          &p.profiles, &window);
    sheet->resize(window.size());
    QSignalSpy saved(sheet, &ProviderConfigSheet::saved);
    window.show();
    // A widget gets the keyboard focus only in an active window, so without this wait the focus
    // check would depend on timing.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto* name = sheet->findChild<QLineEdit*>(QStringLiteral("nameField"));
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(name));
    // Typed key by key, because the field changes the text while it is entered: "lab box" becomes
    // "Lab Box".
    QTest::keyClicks(name, QStringLiteral("lab box"));
    QCOMPARE(name->text(), QStringLiteral("Lab Box"));
    sheet->findChild<QLineEdit*>(QStringLiteral("urlField"))->setText(p.fakeUrl());
    auto* key = sheet->findChild<QLineEdit*>(QStringLiteral("keyField"));
    key->setText(QStringLiteral("sk-lab"));

    await(sheet->runTest());
    auto* result = sheet->findChild<QLabel*>(QStringLiteral("testResult"));
    // A label scrolled out of view still counts as visible, but its visible region is empty. The
    // region therefore shows that the sheet has scrolled to the result.
    QTRY_VERIFY(!result->visibleRegion().isEmpty());

    key->setFocus();
    QTest::keyClick(key, Qt::Key_Return);
    // Enter starts the save inside the sheet and leaves the test no task to await, so it waits for
    // the signal.
    QTRY_COMPARE(saved.count(), 1);
    QVERIFY(WorkspaceStore::of(p.standin).findProfile(QStringLiteral("custom-lab-box")));
}

// The model name is the last field a new custom endpoint asks for: Enter there saves too.
void TstLlmProviders::sheetSavesWithEnterInTheModelName() {
    Providers p;
    QWidget window;
    auto* sheet = new ProviderConfigSheet(providerDefFor(QStringLiteral("custom")), std::nullopt, {},
                                          &p.profiles, &window);
    QSignalSpy saved(sheet, &ProviderConfigSheet::saved);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    sheet->findChild<QLineEdit*>(QStringLiteral("nameField"))->setText(QStringLiteral("Lab Box"));
    sheet->findChild<QLineEdit*>(QStringLiteral("urlField"))->setText(p.fakeUrl());
    sheet->findChild<QLineEdit*>(QStringLiteral("keyField"))->setText(QStringLiteral("sk-lab"));
    // No models have been fetched for this endpoint, so the model's name is typed into a field.
    auto* model = sheet->findChild<QLineEdit*>(QStringLiteral("modelNameField"));
    QVERIFY(model);
    model->setFocus();
    QTest::keyClicks(model, QStringLiteral("gpt-4o"));
    QTest::keyClick(model, Qt::Key_Return);
    QTRY_COMPARE(saved.count(), 1);
    QVERIFY(WorkspaceStore::of(p.standin).findProfile(QStringLiteral("custom-lab-box")));
}

void TstLlmProviders::sheetKeepsARefusedSaveOpen() {
    Providers p;
    // The placeholder in the path matches any profile key, here groq.
    p.standin.script("PUT", QStringLiteral("/api/v1/llm-profiles/{id}"),
                     StandinReply::json(422, R"({"error":"bad url"})"));
    ProviderConfigSheet sheet(providerDefFor(QStringLiteral("groq")), std::nullopt, {}, &p.profiles);
    QSignalSpy saved(&sheet, &ProviderConfigSheet::saved);
    sheet.findChild<QLineEdit*>(QStringLiteral("keyField"))->setText(QStringLiteral("sk-1"));
    await(sheet.save());
    QCOMPARE(saved.count(), 0);
    // The sheet was never shown, so isVisible would be false in any case. isVisibleTo asks whether
    // the label would show along with the sheet.
    QVERIFY(sheet.findChild<QLabel*>(QStringLiteral("saveError"))->isVisibleTo(&sheet));
    // The local copy is written only after the backend has accepted the profile, so a refusal
    // leaves both stores as they were.
    QVERIFY(secure().values.isEmpty());
    QVERIFY(!p.prefs.contains(QStringLiteral("selected_provider")));

    // An empty address is refused before anything is sent.
    sheet.findChild<QLineEdit*>(QStringLiteral("urlField"))->setText(QStringLiteral("  "));
    // The request log is only read as a count here: an unchanged number means the sheet refused
    // the address by itself. Two blanks count as empty.
    const int before = p.standin.requests().size();
    await(sheet.save());
    QCOMPARE(sheet.findChild<QLabel*>(QStringLiteral("saveError"))->text(),
             QStringLiteral("Inference URL is required"));
    QCOMPARE(p.standin.requests().size(), before);
}

void TstLlmProviders::sheetAsksBeforeAKeyGoesOutUnencrypted() {
    Providers p;
    QWidget host;
    auto* sheet = new ProviderConfigSheet(providerDefFor(QStringLiteral("custom")), std::nullopt, {},
                                          &p.profiles, &host);
    host.show();
    QSignalSpy saved(sheet, &ProviderConfigSheet::saved);
    // The fake provider answers on loopback; "public" addresses are made to look public by a
    // name the stand-in cannot be reached at, so nothing leaves the machine.
    sheet->findChild<QLineEdit*>(QStringLiteral("urlField"))
        ->setText(QStringLiteral("http://llm.example.com/v1"));
    // The warning follows the text of the field and needs neither a save nor a key.
    QVERIFY(sheet->findChild<QWidget*>(QStringLiteral("publicWarning")));
    sheet->findChild<QLineEdit*>(QStringLiteral("nameField"))->setText(QStringLiteral("Far"));

    // Without a key nothing is asked.
    {
        // The task is held in a variable while the test waits for the signal it leads to.
        auto task = sheet->save();
        QTRY_COMPARE(saved.count(), 1);
    }
    sheet->findChild<QLineEdit*>(QStringLiteral("keyField"))->setText(QStringLiteral("sk-far"));
    const int requests = p.standin.requests().size();
    // Not awaited: the task pauses until the question is answered, and the test itself has to do
    // that on the next line.
    auto back = sheet->save();
    answer(false);
    QCOMPARE(saved.count(), 1);
    QCOMPARE(p.standin.requests().size(), requests);
    // The model fetch asks as well; going back sends nothing.
    auto fetch = sheet->fetchModels();
    // The dialog is used without waiting for it, so the question has to be open when fetchModels
    // returns to the test.
    QCOMPARE(openDialog()->findChild<QPushButton*>(QStringLiteral("confirmYes"))->text(),
             QStringLiteral("Send anyway"));
    answer(false);
    QCOMPARE(p.standin.requests().size(), requests);
    auto go = sheet->save();
    answer(true);
    // The count includes the save without a key above. The one the user went back from added
    // nothing.
    QTRY_COMPARE(saved.count(), 2);
    QCOMPARE(secure().values.value(QStringLiteral("llm_api_key")), QStringLiteral("sk-far"));

    // A private address changes the warning instead of removing it.
    sheet->findChild<QLineEdit*>(QStringLiteral("urlField"))
        ->setText(QStringLiteral("http://192.168.1.5/v1"));
    QVERIFY(!sheet->findChild<QWidget*>(QStringLiteral("publicWarning")));
    QVERIFY(sheet->findChild<QWidget*>(QStringLiteral("privateWarning")));
}

// An address a strict reading refuses is still requested: the warning shows and fetch, test
// and save each ask before the key goes out; going back sends nothing.
void TstLlmProviders::sheetAsksForAddressesAStrictReadingRefuses_data() {
    QTest::addColumn<QString>("url");
    QTest::newRow("blank in the path") << QStringLiteral("http://203.0.113.9/my models/v1");
    QTest::newRow("bad escape") << QStringLiteral("http://203.0.113.9/%zz/v1");
    QTest::newRow("braces") << QStringLiteral("http://203.0.113.9/{}/v1");
    QTest::newRow("host not made out") << QStringLiteral("http:203.0.113.9/v1");
}
void TstLlmProviders::sheetAsksForAddressesAStrictReadingRefuses() {
    QFETCH(QString, url);
    Providers p;
    QWidget host;
    auto* sheet = new ProviderConfigSheet(providerDefFor(QStringLiteral("custom")), std::nullopt, {},
                                          &p.profiles, &host);
    host.show();
    QSignalSpy saved(sheet, &ProviderConfigSheet::saved);
    sheet->findChild<QLineEdit*>(QStringLiteral("urlField"))->setText(url);
    sheet->findChild<QLineEdit*>(QStringLiteral("nameField"))->setText(QStringLiteral("Far"));
    sheet->findChild<QLineEdit*>(QStringLiteral("keyField"))->setText(QStringLiteral("sk-far"));
    QVERIFY(sheet->findChild<QWidget*>(QStringLiteral("publicWarning")));
    // One count taken before the three attempts. The same number at the end shows that none of
    // them sent anything.
    const int requests = p.standin.requests().size();
    // Fetch, test and save run one after another, and each question is answered before the next
    // call. None is awaited, since each pauses at its dialog.
    auto fetch = sheet->fetchModels();
    QCOMPARE(openDialog()->findChild<QPushButton*>(QStringLiteral("confirmYes"))->text(),
             QStringLiteral("Send anyway"));
    answer(false);
    auto test = sheet->runTest();
    QCOMPARE(openDialog()->findChild<QPushButton*>(QStringLiteral("confirmYes"))->text(),
             QStringLiteral("Send anyway"));
    answer(false);
    auto save = sheet->save();
    // The save's question has a button text of its own, while the fetch and the test share "Send
    // anyway".
    QCOMPARE(openDialog()->findChild<QPushButton*>(QStringLiteral("confirmYes"))->text(),
             QStringLiteral("Save anyway"));
    answer(false);
    QCOMPARE(p.standin.requests().size(), requests);
    QCOMPARE(saved.count(), 0);
}

void TstLlmProviders::sheetFetchesAndTestsModels() {
    Providers p;
    LlmProfileEntry edited;
    edited.provider = QStringLiteral("custom-lab");
    edited.displayName = QStringLiteral("Lab");
    // The extra slashes have to go before the path is appended, which the check for
    // /fake-llm/v1/models shows.
    edited.inferenceUrl = p.fakeUrl() + QStringLiteral("///");
    edited.maskedApiKey = QStringLiteral("••••1234");
    edited.modelsList = {"standin-pro", "other"};
    ProviderConfigSheet sheet(providerDefFor(QStringLiteral("custom")), edited, {}, &p.profiles);
    QCOMPARE(sheet.findChild<QLineEdit*>(QStringLiteral("keyField"))->placeholderText(),
             QStringLiteral("Current: ••••1234  (leave blank to keep)"));
    // An edited profile opens with the first model of its list selected.
    QCOMPARE(sheet.selectedModel(), std::optional<QString>("standin-pro"));
    await(sheet.fetchModels());
    QCOMPARE(p.standin.lastRequest()->path(), QStringLiteral("/fake-llm/v1/models"));
    // The key field is empty and the sheet knows only the masked key, which must not be sent as if
    // it were the real one.
    QVERIFY(!p.standin.lastRequest()->hasHeader("Authorization"));
    // The fetched list starts with standin-mini, but the earlier choice is still offered and stays
    // selected.
    QCOMPARE(sheet.selectedModel(), std::optional<QString>("standin-pro"));

    sheet.findChild<QLineEdit*>(QStringLiteral("keyField"))->setText(QStringLiteral("bad"));
    await(sheet.fetchModels());
    QCOMPARE(sheet.findChild<QLabel*>(QStringLiteral("fetchError"))->text(), QStringLiteral("HTTP 401"));
    // The refused fetch keeps the three models of the one before.
    QCOMPARE(sheet.models().size(), 3);

    await(sheet.runTest());
    // Only the mark and the blank are compared, since the text after them is the failure's own.
    QCOMPARE(sheet.findChild<QLabel*>(QStringLiteral("testResult"))->text().left(2), QStringLiteral("✗ "));
    sheet.findChild<QLineEdit*>(QStringLiteral("keyField"))->setText(QStringLiteral("sk-lab"));
    sheet.findChild<QLineEdit*>(QStringLiteral("urlField"))->setText(p.fakeUrl());
    await(sheet.runTest());
    QCOMPARE(sheet.findChild<QLabel*>(QStringLiteral("testResult"))->text(),
             QStringLiteral("✓ Connected to the stand-in provider"));

    // A short sheet scrolls as a whole; its model list keeps a row for every model, up to its
    // cap, instead of squeezing them behind a scroll bar of its own.
    edited.modelsList = {"m1", "m2", "m3", "m4", "m5", "m6", "m7", "m8"};
    ProviderConfigSheet shortSheet(providerDefFor(QStringLiteral("custom")), edited, {}, &p.profiles);
    shortSheet.resize(700, 360);
    shortSheet.show();
    auto* list = shortSheet.findChild<QListWidget*>(QStringLiteral("modelList"));
    QTRY_VERIFY(list->isVisible());
    // The cap is 210 pixels. Rows of 20 would allow 10, so all 8 models have to fit, while rows of
    // 30 leave room for 7. The check below allows for one pixel of rounding.
    const int rows = std::min(8, 210 / list->sizeHintForRow(0));
    QVERIFY2(list->viewport()->height() >= rows * list->sizeHintForRow(0) - 1,
             qPrintable(QString::number(list->viewport()->height())));
    QVERIFY(list->height() <= 210);
    // The last test request is the one sent after the key and the address were replaced. It
    // carries the typed key and the selected model.
    const Json body =
        json::parse(p.standin.requestsTo("POST", QStringLiteral("/api/v1/admin/llm-test")).last().body);
    QCOMPARE(body, json::parse(QString::fromUtf8(
                                   R"({"inferenceUrl":"%1","modelName":"standin-pro","apiKey":"sk-lab"})")
                                   .arg(p.fakeUrl())
                                   .toUtf8()));
}

void TstLlmProviders::pageListsCardsAndPicker() {
    Providers p;
    setProfiles(
        p.env,
        R"([{"provider":"openai","displayName":"OpenAI","inferenceUrl":"https://o/v1","maskedApiKey":"••••abcd","modelsList":["gpt-4o"]},)"
        R"({"provider":"custom-lab","displayName":"Lab","modelsList":["a","b"]},)"
        R"({"provider":"custom","displayName":"Box"}])");
    // Chooses the second profile, so the checks below cannot pass by the first one being taken as
    // the default.
    p.prefs.setString(QStringLiteral("selected_provider"), QStringLiteral("custom-lab"));
    p.prefs.setString(QStringLiteral("selected_model"), QStringLiteral("b"));
    LlmSettingsPage page(p.profiles);
    page.resize(900, 700);
    page.show();
    // The cards come only once the page has its profiles, so the test waits for the last one
    // listed.
    QTRY_VERIFY(page.findChild<QWidget*>(QStringLiteral("profileCard_custom")));
    QCOMPARE(page.findChild<QLabel*>(QStringLiteral("providersSubtitle"))->text(),
             QStringLiteral("3 configured — tap one to make it active."));
    auto* active = page.findChild<QWidget*>(QStringLiteral("profileCard_custom-lab"));
    QVERIFY(active->property("active").toBool());
    QVERIFY(active->findChild<QLabel*>(QStringLiteral("inUseBadge")));
    QCOMPARE(active->findChild<QLabel*>(QStringLiteral("activeModel"))->text(), QStringLiteral("b"));
    // Collects a card's tags by the start of their object names, in the order in which they are
    // found.
    const auto tags = [&page](const QString& card) {
        QStringList out;
        for (QLabel* l : page.findChild<QWidget*>(card)->findChildren<QLabel*>(QRegularExpression("^tag")))
            out << l->text();
        return out;
    };
    // One model is named in the singular and two in the plural. The profile without a list below
    // gets no model tag at all.
    QCOMPARE(tags(QStringLiteral("profileCard_openai")), (QStringList{"1 model", "Key ••••abcd"}));
    QCOMPARE(tags(QStringLiteral("profileCard_custom-lab")), (QStringList{"2 models", "No key"}));
    QCOMPARE(tags(QStringLiteral("profileCard_custom")), QStringList{"No key"});
    QCOMPARE(page.findChild<QWidget*>(QStringLiteral("profileCard_custom"))
                 ->findChild<QLabel*>(QStringLiteral("profileUrl"))
                 ->text(),
             QStringLiteral("(no URL)"));

    // "Use this" makes another profile active.
    QTest::mouseClick(page.findChild<QWidget*>(QStringLiteral("profileCard_openai"))
                          ->findChild<QPushButton*>(QStringLiteral("useThis")),
                      Qt::LeftButton);
    // The card may be rebuilt after the click, so it is looked up at each poll, and the first half
    // keeps a missing one from being dereferenced.
    QTRY_VERIFY(page.findChild<QWidget*>(QStringLiteral("profileCard_openai")) &&
                page.findChild<QWidget*>(QStringLiteral("profileCard_openai"))->property("active").toBool());
    QCOMPARE(p.prefs.getString(QStringLiteral("selected_model")), QStringLiteral("gpt-4o"));

    // The picker marks configured catalogue rows, never the custom one.
    QTest::mouseClick(page.findChild<QPushButton*>(QStringLiteral("addProvider")), Qt::LeftButton);
    QCOMPARE(page.pane(), LlmSettingsPage::Pane::Pick);
    QTRY_VERIFY(page.findChild<QWidget*>(QStringLiteral("providerTile_openai")));
    QVERIFY(page.findChild<QWidget*>(QStringLiteral("providerTile_openai"))->property("configured").toBool());
    // Two custom profiles exist, yet the tile stays unmarked, because each custom endpoint is
    // saved under a key of its own and further ones can be added.
    QVERIFY(
        !page.findChild<QWidget*>(QStringLiteral("providerTile_custom"))->property("configured").toBool());
    QVERIFY(!page.findChild<QWidget*>(QStringLiteral("providerTile_groq"))->property("configured").toBool());
    QTest::mouseClick(page.findChild<QAbstractButton*>(QStringLiteral("providerTile_groq")), Qt::LeftButton);
    QCOMPARE(page.pane(), LlmSettingsPage::Pane::Edit);
    QTRY_COMPARE(page.findChild<QLabel*>(QStringLiteral("providersTitle"))->text(),
                 QStringLiteral("Add Groq"));
    QTest::mouseClick(page.findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
    // Cancelling leads straight back to the list and not to the picker the sheet was opened from.
    QCOMPARE(page.pane(), LlmSettingsPage::Pane::List);
}

void TstLlmProviders::modelsSection() {
    Providers p;
    QCOMPARE(ModelsSection::subtitleFor(LlmProvider::custom, QString()),
             QStringLiteral("Configure LLM Provider settings first."));
    // The scheme takes 8 characters and the letters 32, which makes exactly 40. An address of that
    // length is shown in full.
    const QString forty = QStringLiteral("https://") + QString(32, QLatin1Char('a'));
    QCOMPARE(ModelsSection::subtitleFor(LlmProvider::openAi, forty),
             QStringLiteral("From OpenAI · ") + forty);
    // One character more, 41, is cut to an ellipsis and the last 37 characters.
    QCOMPARE(ModelsSection::subtitleFor(LlmProvider::custom, forty + QLatin1Char('b')),
             QStringLiteral("From Custom / vLLM · …") + (forty + QLatin1Char('b')).right(37));

    secure().values.insert(QStringLiteral("llm_provider"), QStringLiteral("ANTHROPIC"));
    // A stored list that cannot be parsed counts as no models and does not keep the section from
    // loading.
    p.prefs.setString(QStringLiteral("models_list"), QStringLiteral("not json"));
    {
        // The first section has a block of its own, so it is gone before the stored provider is
        // changed for the second.
        ModelsSection section;
        QTRY_VERIFY(!section.isLoading());
        QVERIFY(section.findChild<QLabel*>(QStringLiteral("noModels")));
        QVERIFY(section.findChild<QPushButton*>(QStringLiteral("refreshModels"))
                    ->text()
                    .contains("Load Anthropic models"));
        const int requests = p.standin.requests().size();
        // For Anthropic the list comes without a request, as the unchanged count below shows.
        await(section.fetchFromProvider());
        QCOMPARE(section.models(),
                 (QStringList{"claude-opus-4-8", "claude-sonnet-4-6", "claude-haiku-4-5-20251001"}));
        QCOMPARE(p.standin.requests().size(), requests);
    }

    secure().values.insert(QStringLiteral("llm_provider"), QStringLiteral("custom-lab"));
    secure().values.insert(QStringLiteral("llm_inference_url"), p.fakeUrl());
    secure().values.insert(QStringLiteral("llm_api_key"), QStringLiteral("bad"));
    p.prefs.setString(QStringLiteral("models_list"), QString::fromUtf8(R"(["x","","standin-pro"])"));
    p.prefs.setString(QStringLiteral("selected_model"), QStringLiteral("standin-pro"));
    ModelsSection section;
    QTRY_VERIFY(!section.isLoading());
    // The empty name in the stored list is dropped and the others keep their order.
    QCOMPARE(section.models(), (QStringList{"x", "standin-pro"}));
    // A named custom profile is served, and named, as an OpenAI-compatible endpoint.
    const QList<QLabel*> sectionLabels = section.findChildren<QLabel*>();
    QVERIFY(std::any_of(sectionLabels.cbegin(), sectionLabels.cend(),
                        [](QLabel* l) { return l->text().startsWith(QStringLiteral("From OpenAI · ")); }));
    await(section.fetchFromProvider());
    QCOMPARE(section.findChild<QLabel*>(QStringLiteral("modelsError"))->text(),
             QStringLiteral("HTTP 401: Unauthorized"));
    secure().values.insert(QStringLiteral("llm_api_key"), QStringLiteral("sk-lab"));
    // A key changed in the store reaches the section only through a new load. Without it the fetch
    // would go out with the refused key again.
    await(section.load());
    await(section.fetchFromProvider());
    QCOMPARE(section.models(), (QStringList{"standin-mini", "standin-pro", "standin-vision"}));
    // The fetched list replaces the stored one, and the selection stays because it is still
    // offered.
    QCOMPARE(section.selectedModel(), std::optional<QString>("standin-pro"));
    // Taken just before the choice, because the steps above may have sent the signal too.
    const int bumps = p.bumps.count();
    section.selectDefault(QStringLiteral("standin-vision"));
    QCOMPARE(p.prefs.getString(QStringLiteral("selected_model")), QStringLiteral("standin-vision"));
    // Choosing a default leaves the order of the list alone, unlike a save in ProviderConfigSheet,
    // which puts the chosen model first.
    QCOMPARE(p.prefs.getString(QStringLiteral("models_list")),
             QString::fromUtf8(R"(["standin-mini","standin-pro","standin-vision"])"));
    QCOMPARE(p.bumps.count(), bumps + 1);
}

KS_TEST_MAIN(TstLlmProviders)
} // namespace KS_TEST_UNIT

#include "tst_llm_providers.moc"
