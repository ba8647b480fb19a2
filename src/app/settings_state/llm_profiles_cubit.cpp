/*
 * Loads, activates, saves and removes provider profiles while keeping three places in step: the
 * backend, the secure store and the preferences. The methods are coroutines, so the cubit may be
 * destroyed or another call may run at each wait; a guarded pointer, a load number and a shared
 * write count deal with that. A load merges the backend's answer with the profile kept on this
 * machine and emits the result. Activate, save and remove raise the write count before their first
 * wait, so that a load already under way does not judge the mirror by an older answer.
 */
#include "settings_state/llm_profiles_cubit.h"

#include "api/backend_session.h"
#include "api/profile_api.h"
#include "settings_state/llm_selection_events.h"
#include "settings_state/model_by_provider.h"
#include "shared/app_services.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "shared/json.h"
#include "shared/preferences.h"
#include "shared/secure_store.h"
#include "shared/shown_error.h"

#include <QPointer>
#include <QRegularExpression>

namespace ks::inline settings {

namespace {

// These texts are the names under which saved values are found again; changing one would leave the
// values stored by earlier runs unread.
const QString kSelectedProvider = QStringLiteral("selected_provider");
const QString kSelectedModel = QStringLiteral("selected_model");
const QString kModelsList = QStringLiteral("models_list");
const QString kProfilesCache = QStringLiteral("profiles_cache");
const QString kSecureProvider = QStringLiteral("llm_provider");
const QString kSecureUrl = QStringLiteral("llm_inference_url");
const QString kSecureKey = QStringLiteral("llm_api_key");
const QString kSecureModel = QStringLiteral("llm_model_name");

// Makes an empty preference count as no choice, so that the callers' fallbacks apply to it.
std::optional<QString> nonEmpty(const QString& text) {
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// Writes to this machine's mirror of the provider, kept with the application's services.
struct MirrorWrites {
    quint64 count = 0;
};
// Returns a reference so that activate, remove and save can raise the very count that load
// compares, also when they run on different cubits.
quint64& mirrorWriteCount() {
    return AppServices::current().get<MirrorWrites>().count;
}

QString modelsJson(const QStringList& models) {
    return QString::fromUtf8(json::dump(json::stringList(models)));
}

} // namespace

// Both the session and its client are held by reference, so the session has to outlive this cubit.
LlmProfilesCubit::LlmProfilesCubit(BackendSession& backend, QObject* parent)
    : Cubit<LlmProfilesState>(LlmProfilesState{}, parent), m_backend(backend),
      m_api(backend.client<ProfileApi>()) {}

// Works on the profiles shown now, including one kept only on this machine, so a new custom key
// made against this set does not collide with that one either.
QSet<QString> LlmProfilesCubit::existingKeys() const {
    QSet<QString> keys;
    for (const LlmProfileEntry& p : state().profiles)
        keys.insert(p.provider);
    return keys;
}

QCoro::Task<std::optional<LlmProfileEntry>> LlmProfilesCubit::loadLocalFallback() {
    SecureStore& store = SecureStore::instance();
    const std::optional<QString> provider = co_await store.read(kSecureProvider);
    const std::optional<QString> url = co_await store.read(kSecureUrl);
    const std::optional<QString> model = co_await store.read(kSecureModel);
    // Provider and URL are both required, while a missing model merely leaves the entry's model
    // list empty.
    if (!provider || !url)
        co_return std::nullopt;
    LlmProfileEntry e;
    e.provider = *provider;
    e.displayName = *provider;
    e.inferenceUrl = *url;
    if (model && !model->isEmpty())
        e.modelsList = {*model};
    co_return e;
}

quint64 LlmProfilesCubit::mirrorWrites() {
    return mirrorWriteCount();
}

// The key set is taken by value because the coroutine still needs it after waiting for the store,
// when a caller's set might be gone.
QCoro::Task<std::optional<LlmProfileEntry>> LlmProfilesCubit::unlistedMirror(QSet<QString> remoteKeys) {
    std::optional<LlmProfileEntry> local = co_await loadLocalFallback();
    if (!local || remoteKeys.contains(local->provider))
        co_return std::nullopt;
    local->notListed = true;
    co_return local;
}

QCoro::Task<void> LlmProfilesCubit::load() {
    // The client outlives this holder: the session owns it.
    ProfileApi& api = m_api;
    // The cubit can be destroyed during any wait below, so members are touched after a wait only
    // once this pointer has been checked.
    QPointer<LlmProfilesCubit> self(this);
    // With two loads running, the first holds 1 and the second 2; m_loads is then 2, so the first
    // finds itself superseded and emits nothing more.
    const quint64 loadNumber = ++m_loads;
    // Only the latest load shows its answer; an earlier one that ends later says nothing.
    const auto superseded = [self, loadNumber] { return !self || self->m_loads != loadNumber; };
    {
        // Starts from a copy of the current state, so the listed profiles and an earlier error
        // stay visible while the answer is awaited.
        LlmProfilesState next = state();
        next.loading = true;
        emitState(std::move(next));
    }
    Preferences& prefs = Preferences::instance();
    // Taken before the request goes out. If the count differs afterwards, the mirror was written
    // in the meantime and may be newer than the answer.
    const quint64 askedAt = mirrorWriteCount();
    try {
        QList<LlmProfileEntry> profiles;
        std::optional<QString> fetchError;
        // Covers the request and the parsing alike: a single malformed entry makes the whole
        // answer count as failed, and the entries read before it are not shown.
        try {
            const std::vector<Json> remote = co_await api.fetchLlmProfilesOrThrow();
            for (const Json& object : remote)
                profiles.append(LlmProfileEntry::fromJson(object));
        } catch (const std::exception& e) {
            DebugLog::line(QStringLiteral("[LlmSettings] Failed to fetch remote profiles: ") + errorText(e));
            // The language forbids co_await inside a catch handler, so the text is carried out and
            // the fallback, which waits for the secure store, runs after the block.
            fetchError = shownErrorText(e);
        }
        if (superseded())
            co_return;
        if (fetchError) {
            // Not being able to ask is not "no profiles": the mirror and the chosen model stay,
            // and the page keeps what it listed (or what the mirror describes).
            QList<LlmProfileEntry> shown = state().profiles;
            // The mirror is read only when nothing is listed yet, so a failed refresh does not
            // shrink a longer list to one profile.
            if (shown.isEmpty()) {
                if (const auto fallback = co_await loadLocalFallback())
                    shown = {*fallback};
            }
            if (superseded())
                co_return;
            const std::optional<QString> selectedProvider = nonEmpty(prefs.getString(kSelectedProvider));
            LlmProfilesState next;
            next.profiles = shown;
            // Without a saved choice the first profile is shown as active. This affects the
            // emitted state only; no preference is written for it.
            next.activeKey = selectedProvider
                                 ? selectedProvider
                                 : (shown.isEmpty() ? std::nullopt : std::optional(shown.first().provider));
            next.activeModel = nonEmpty(prefs.getString(kSelectedModel));
            next.loading = false;
            next.error = *fetchError;
            emitState(std::move(next));
            co_return;
        }
        // The backend answered: what it lists is what the user has. A mirror describing
        // anything else would show a provider the chat is refused with.
        QSet<QString> remoteKeys;
        for (const LlmProfileEntry& p : profiles)
            remoteKeys.insert(p.provider);
        // An empty answer does not overwrite the cache here. Whether the cache goes is decided
        // below, once it is known if this machine still keeps a profile.
        if (!profiles.isEmpty()) {
            Json cache = Json::array();
            for (const LlmProfileEntry& p : profiles)
                cache.push_back(p.toCacheJson());
            prefs.setString(kProfilesCache, QString::fromUtf8(json::dump(cache)));
        }
        // A profile this machine keeps and the backend no longer lists stays, key and choices
        // with it, until the user removes it; the page marks it.
        const std::optional<LlmProfileEntry> unlisted = co_await unlistedMirror(remoteKeys);
        if (superseded())
            co_return;
        // Suppose a save finishes while the request is under way: the store then names the new
        // provider, but the answer predates it. The changed count keeps that provider from being
        // marked as no longer listed.
        if (unlisted && mirrorWriteCount() == askedAt) {
            DebugLog::line(QStringLiteral("[LlmSettings] The backend no longer lists \"") +
                           unlisted->provider + QStringLiteral("\" — kept on this machine until removed"));
            profiles.append(*unlisted);
        }
        // No profile anywhere, neither at the backend nor kept here: the choices describe
        // nothing and go.
        if (remoteKeys.isEmpty() && !unlisted && mirrorWriteCount() == askedAt) {
            // Clears preferences only; the secure store is left as it is.
            for (const QString& key : {kProfilesCache, kModelsList, kSelectedModel, kSelectedProvider})
                prefs.remove(key);
        }
        LlmSelectionEvents::instance().bumpPrefs();
        // Read now, not before the wait: an activation or a save meanwhile chose these.
        const std::optional<QString> selectedProvider = nonEmpty(prefs.getString(kSelectedProvider));
        // Built afresh rather than copied, which also clears the error of an earlier failed load.
        LlmProfilesState next;
        next.profiles = profiles;
        next.activeKey = selectedProvider
                             ? selectedProvider
                             : (profiles.isEmpty() ? std::nullopt : std::optional(profiles.first().provider));
        next.activeModel = nonEmpty(prefs.getString(kSelectedModel));
        next.loading = false;
        emitState(std::move(next));
    } catch (const std::exception& e) {
        DebugLog::line(QStringLiteral("[LlmSettings] Loading profiles failed: ") + errorText(e));
        if (superseded())
            co_return;
        // Keeps the list and choices shown so far and only ends the loading mark, so the page does
        // not wait forever.
        LlmProfilesState next = state();
        next.loading = false;
        emitState(std::move(next));
    }
}

// With models a and b, a remembered b gives b, while a remembered c that is gone gives a. A
// profile without models gives an empty text.
QString LlmProfilesCubit::modelChoiceFor(const LlmProfileEntry& entry) {
    const QString remembered = readModelByProvider(Preferences::instance()).value(entry.provider);
    if (!remembered.isEmpty() && entry.modelsList.contains(remembered))
        return remembered;
    return entry.modelsList.value(0);
}

// The preferences and the global model are set before the first wait, so a caller sees the choice
// at once; the secure store follows. The entry is a copy and stays valid throughout.
QCoro::Task<void> LlmProfilesCubit::activate(LlmProfileEntry entry) {
    // The client outlives this holder: the session owns it.
    ProfileApi& api = m_api;
    QPointer<LlmProfilesCubit> self(this);
    ++mirrorWriteCount();
    Preferences& prefs = Preferences::instance();
    prefs.setString(kSelectedProvider, entry.provider);
    if (!entry.modelsList.isEmpty()) {
        const QString model = modelChoiceFor(entry);
        prefs.setString(kSelectedModel, model);
        prefs.setString(kModelsList, modelsJson(entry.modelsList));
        rememberModelForProvider(prefs, entry.provider, model);
        LlmSelectionEvents::instance().setGlobalModel(model);
    } else {
        // The model and list of the previously active provider must not remain paired with this
        // one.
        prefs.remove(kSelectedModel);
        prefs.remove(kModelsList);
        LlmSelectionEvents::instance().setGlobalModel(std::nullopt);
    }

    SecureStore& store = SecureStore::instance();
    // Has to be read before the provider is written below; afterwards the old name is lost and a
    // change of provider could no longer be noticed.
    const std::optional<QString> before = co_await store.read(kSecureProvider);
    // The stored key belongs to the profile the store named; it must not travel to another.
    if (before && *before != entry.provider)
        co_await store.remove(kSecureKey);
    co_await store.write(kSecureProvider, entry.provider);
    co_await store.write(kSecureUrl, entry.inferenceUrl);
    if (!entry.modelsList.isEmpty()) {
        // Read again because the preference may have changed during the waits. A model this entry
        // does not have is replaced by its first, so the store does not pair the provider with a
        // foreign model.
        QString model = prefs.getString(kSelectedModel);
        if (model.isEmpty() || !entry.modelsList.contains(model))
            model = entry.modelsList.first();
        co_await store.write(kSecureModel, model);
    } else {
        co_await store.remove(kSecureModel);
    }
    const std::optional<QString> chosen = nonEmpty(prefs.getString(kSelectedModel));
    // Only the emit depends on the cubit; the mirror is completed and the selection sent even if
    // it was destroyed meanwhile.
    if (self) {
        LlmProfilesState next = state();
        next.activeKey = entry.provider;
        next.activeModel = chosen;
        emitState(std::move(next));
    }
    if (chosen)
        api.saveLlmSelection(entry.provider, *chosen);
    // Comes last, so that whoever rereads on this notice finds both the preferences and the secure
    // store written.
    LlmSelectionEvents::instance().bumpPrefs();
}

QCoro::Task<void> LlmProfilesCubit::remove(LlmProfileEntry entry) {
    // The client outlives this holder: the session owns it.
    ProfileApi& api = m_api;
    QPointer<LlmProfilesCubit> self(this);
    ++mirrorWriteCount();
    // A profile marked as not listed exists only here, so there is nothing to delete at the
    // backend.
    if (!entry.notListed) {
        const bool deleted = co_await api.deleteLlmProfile(entry.provider);
        if (!deleted) {
            // The backend still has the profile: its key and choices stay on this machine, or
            // the profile would come back without the key the chat needs.
            if (self)
                co_await self->load();
            throw PlainException(
                QStringLiteral("The provider was not removed: the backend refused it or could not be "
                               "reached. Nothing was removed."));
        }
    }
    SecureStore& store = SecureStore::instance();
    const std::optional<QString> mirrored = co_await store.read(kSecureProvider);
    // Removing a profile other than the mirrored one leaves the stored key and the choices alone.
    if (mirrored && *mirrored == entry.provider) {
        const QStringList keys{kSecureProvider, kSecureUrl, kSecureKey, kSecureModel};
        for (const QString& key : keys)
            co_await store.remove(key);
        // The choices of the removed profile go with it: the composer must not offer it.
        Preferences& prefs = Preferences::instance();
        // Checked separately from the store, since activate changes this preference before the
        // store and the two can briefly name different providers.
        if (prefs.getString(kSelectedProvider) == entry.provider) {
            prefs.remove(kSelectedProvider);
            prefs.remove(kSelectedModel);
        }
        LlmSelectionEvents::instance().bumpPrefs();
    }
    // The reload has to follow the clearing: with the mirror still in place, load would find the
    // removed profile there and list it again as kept on this machine.
    if (self)
        co_await self->load();
}

// Emits no state itself; the saved profile appears in the list with the next load. After the waits
// it uses no member of the cubit, only its own copy of the profile and shared services, so it
// needs no guarded pointer.
QCoro::Task<void> LlmProfilesCubit::save(LlmProfileSave profile) {
    // The client outlives this holder: the session owns it.
    ProfileApi& api = m_api;
    // From here on the mirror may describe this profile, whatever an earlier answer said.
    ++mirrorWriteCount();
    const bool saved = co_await api.saveLlmProfile(profile.profileKey, profile.displayName, profile.url,
                                                   profile.apiKey, profile.models, profile.model);
    if (!saved)
        throw PlainException(
            QStringLiteral("The provider was not saved: the backend refused it or could not be "
                           "reached. Nothing was changed."));
    SecureStore& store = SecureStore::instance();
    const std::optional<QString> before = co_await store.read(kSecureProvider);
    // An empty key means keep the stored one, which holds only while the provider stays the same.
    // Under another provider the old key is removed instead of being passed on.
    if (before && *before != profile.profileKey && profile.apiKey.isEmpty())
        co_await store.remove(kSecureKey);
    co_await store.write(kSecureProvider, profile.profileKey);
    co_await store.write(kSecureUrl, profile.url);
    if (!profile.apiKey.isEmpty())
        co_await store.write(kSecureKey, profile.apiKey);
    if (!profile.model.isEmpty())
        co_await store.write(kSecureModel, profile.model);

    Preferences& prefs = Preferences::instance();
    if (!profile.model.isEmpty()) {
        prefs.setString(kSelectedModel, profile.model);
        // Puts the chosen model first without repeating it: b chosen from a, b, c is stored as b,
        // a, c. A chosen model that is not in the list is added this way.
        QStringList ordered{profile.model};
        for (const QString& m : profile.models) {
            if (m != profile.model)
                ordered << m;
        }
        prefs.setString(kModelsList, modelsJson(ordered));
    }
    prefs.setString(kSelectedProvider, profile.profileKey);
    if (!profile.model.isEmpty())
        rememberModelForProvider(prefs, profile.profileKey, profile.model);
    LlmSelectionEvents::instance().bumpPrefs();
}

QString LlmProfilesCubit::profileKeyFor(const ProviderDef& row, const std::optional<LlmProfileEntry>& editing,
                                        const QString& displayName, const QSet<QString>& existingKeys) {
    // Renaming an edited profile does not change its key, so the save reaches the same profile.
    if (editing)
        return editing->provider;
    if (row.id != QLatin1String("custom"))
        return row.id;
    static const QRegularExpression notSlug(QStringLiteral("[^a-z0-9]+"));
    // Each run of other characters becomes one hyphen, and hyphens at the ends are cut: "My vLLM
    // (EU)" turns into "my-vllm-eu-" and then "my-vllm-eu", giving the key "custom-my-vllm-eu".
    QString slug = displayName.toLower().replace(notSlug, QStringLiteral("-"));
    while (slug.startsWith(QLatin1Char('-')))
        slug.remove(0, 1);
    while (slug.endsWith(QLatin1Char('-')))
        slug.chop(1);
    // A name without any a-z letter or digit leaves an empty slug and gets plain "custom".
    const QString candidate = slug.isEmpty() ? QStringLiteral("custom") : QStringLiteral("custom-") + slug;
    if (!existingKeys.contains(candidate))
        return candidate;
    // Ends at the first free number: with "custom-lab" and "custom-lab-2" taken, the result is
    // "custom-lab-3".
    for (int n = 2;; ++n) {
        const QString numbered = candidate + QStringLiteral("-%1").arg(n);
        if (!existingKeys.contains(numbered))
            return numbered;
    }
}

// Typed text wins, then the edited profile's name, then the catalogue row's. Text of blanks only
// counts as not typed.
QString LlmProfilesCubit::displayNameFor(const QString& nameText,
                                         const std::optional<LlmProfileEntry>& editing,
                                         const ProviderDef& row) {
    const QString trimmed = nameText.trimmed();
    if (!trimmed.isEmpty())
        return trimmed;
    if (editing)
        return editing->displayName;
    return row.name;
}

} // namespace ks::inline settings

#include "moc_llm_profiles_cubit.cpp"
