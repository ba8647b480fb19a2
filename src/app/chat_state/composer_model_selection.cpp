/*
 * Keeps the composer's choice of provider and model, with the lists behind it, in step between
 * memory, the preferences and the backend. Loading reads the stored choice, refreshes the provider
 * list from the backend when it can, fills what is missing from that list, and only then publishes
 * the result to the members and listeners. The switch methods go the other way: they write the
 * preferences and members first, emit the change, and let the backend save run on its own. The
 * preferences hold the choice between runs, so each fallback made while loading is written back to
 * them.
 */
#include "chat_state/composer_model_selection.h"

#include "api/backend_session.h"
#include "api/profile_api.h"
#include "chat_state/chat_input_notifiers.h"
#include "settings_state/llm_profile_entry.h"
#include "settings_state/model_by_provider.h"
#include "shared/app_services.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "shared/json.h"
#include "shared/preferences.h"

#include <QPointer>

namespace ks::inline chat {

namespace {
// The two selected_ keys hold plain text. The other two hold JSON arrays: model ids in the first,
// provider objects in the second.
const QString kSelectedProvider = QStringLiteral("selected_provider");
const QString kSelectedModel = QStringLiteral("selected_model");
const QString kModelsList = QStringLiteral("models_list");
const QString kProfilesCache = QStringLiteral("profiles_cache");

QString modelsJson(const QStringList& models) {
    return QString::fromUtf8(json::dump(json::stringList(models)));
}

std::optional<QString> nonEmpty(const QString& s) {
    return s.isEmpty() ? std::nullopt : std::optional<QString>(s);
}

// A save the composer never waits for; the operation logs its own failures.
QCoro::Task<void> saveSelection(QPointer<BackendSession> backend, QString provider, QString model) {
    // The parameters are taken by value because the caller does not await this coroutine, which
    // may outlive the call that started it. A backend that is already gone ends the save quietly.
    if (!backend)
        co_return;
    ProfileApi& profiles = backend->client<ProfileApi>();
    co_await profiles.saveLlmSelection(provider, model);
}

// The models of "models_list"; a value that is not a JSON array of texts is removed.
QStringList readModels(Preferences& prefs) {
    const QString raw = prefs.getString(kModelsList);
    if (raw.isEmpty())
        return {};
    try {
        Json decoded = json::parse(raw.toUtf8());
        if (!decoded.is_array()) {
            prefs.remove(kModelsList);
            return {};
        }
        QStringList out;
        for (const Json& item : decoded) {
            // Null and empty entries are skipped, so ["a", null, ""] yields a list with just "a".
            const QString id = item.is_null() ? QString() : json::textForm(item);
            if (!id.isEmpty())
                out.append(id);
        }
        return out;
    } catch (const std::exception& e) {
        DebugLog::line(QStringLiteral("Error parsing models JSON: ") + errorText(e));
        prefs.remove(kModelsList);
        return {};
    }
}

// Reads the cached provider list. Text that is not an array, or an entry that makes the parsing
// throw, drops the whole cache and gives an empty list; an entry without a provider id is merely
// skipped.
QList<ProviderSummary> readProviders(Preferences& prefs, const QString& cached) {
    if (cached.isEmpty())
        return {};
    try {
        Json decoded = json::parse(cached.toUtf8());
        if (!decoded.is_array()) {
            prefs.remove(kProfilesCache);
            return {};
        }
        QList<ProviderSummary> out;
        for (const Json& item : decoded) {
            LlmProfileEntry e = LlmProfileEntry::fromJson(item);
            if (e.provider.isEmpty())
                continue;
            out.append({e.provider, e.displayName, e.modelsList});
        }
        return out;
    } catch (const std::exception& e) {
        DebugLog::line(QStringLiteral("Error parsing profiles cache JSON: ") + errorText(e));
        prefs.remove(kProfilesCache);
        return {};
    }
}
} // namespace

ComposerModelSelection::ComposerModelSelection(BackendSession* backend, QObject* parent)
    : QObject(parent), m_backend(backend) {}

QString ComposerModelSelection::providerLabel() const {
    if (!m_selectedProvider)
        return QStringLiteral("Select Provider");
    for (const ProviderSummary& p : m_providers) {
        if (p.provider == *m_selectedProvider)
            return p.displayName;
    }
    // A provider missing from the loaded list is shown by its raw id.
    return *m_selectedProvider;
}

QString ComposerModelSelection::modelLabel() const {
    if (!m_selectedModel || m_selectedModel->isEmpty())
        return QStringLiteral("Select Model");
    return *m_selectedModel;
}

QStringList ComposerModelSelection::modelsOf(const QString& providerId) const {
    for (const ProviderSummary& p : m_providers) {
        if (p.provider == providerId)
            return p.modelsList;
    }
    return {};
}

// Works on local copies until the end, since the object may be destroyed while the fetch is
// awaited. The inner try keeps a failed fetch from ending the load: the cached profiles then serve
// instead.
QCoro::Task<void> ComposerModelSelection::loadModelsFromPrefs() {
    QPointer<ComposerModelSelection> self(this);
    Preferences& prefs = Preferences::instance();
    try {
        QStringList models = readModels(prefs);
        std::optional<QString> selectedModel = nonEmpty(prefs.getString(kSelectedModel));
        std::optional<QString> selectedProvider = nonEmpty(prefs.getString(kSelectedProvider));
        QString cached = prefs.getString(kProfilesCache);

        try {
            // Without a session there is no remote list, as when the fetch fails.
            std::vector<Json> remote;
            if (m_backend) {
                ProfileApi& profiles = m_backend->client<ProfileApi>();
                remote = co_await profiles.fetchLlmProfiles();
            }
            // An empty answer is treated like no answer, so it neither overwrites the cache nor
            // moves the user off the selected provider.
            if (!remote.empty()) {
                QList<LlmProfileEntry> entries;
                Json cache = Json::array();
                for (const Json& obj : remote) {
                    LlmProfileEntry e = LlmProfileEntry::fromJson(obj);
                    entries.append(e);
                    // readProviders parses this cache with LlmProfileEntry::fromJson, so the keys
                    // written here must stay ones it reads.
                    Json item = Json::object();
                    item["provider"] = json::toStd(e.provider);
                    item["displayName"] = json::toStd(e.displayName);
                    item["modelsList"] = json::stringList(e.modelsList);
                    cache.push_back(item);
                }
                // Replacing the local text as well lets readProviders below see the fresh list
                // rather than the one read at the start.
                cached = QString::fromUtf8(json::dump(cache));
                prefs.setString(kProfilesCache, cached);

                bool known = false;
                for (const LlmProfileEntry& e : entries)
                    known = known || (selectedProvider && e.provider == *selectedProvider);
                // Only a stored choice can be gone; having none is handled further down. With "x"
                // stored and the backend offering "a" (m1, m2) first, the choice becomes provider
                // "a" and model m1, and the stored model list becomes m1, m2.
                if (selectedProvider && !known) {
                    const LlmProfileEntry& first = entries.first();
                    DebugLog::line(QStringLiteral("[ChatInput] selected provider \"") + *selectedProvider +
                                   QStringLiteral("\" is gone server-side — falling back to \"") +
                                   first.provider + QLatin1Char('"'));
                    selectedProvider = first.provider;
                    prefs.setString(kSelectedProvider, first.provider);
                    if (!first.modelsList.isEmpty()) {
                        models = first.modelsList;
                        selectedModel = first.modelsList.first();
                        prefs.setString(kModelsList, modelsJson(models));
                        prefs.setString(kSelectedModel, *selectedModel);
                    }
                }
            }
        } catch (const std::exception& e) {
            DebugLog::line(QStringLiteral("Error fetching remote profiles in chat input: ") + errorText(e));
        }

        QList<ProviderSummary> providers = readProviders(prefs, cached);

        // Runs when no usable model list was stored, as on a first start. The list comes from the
        // selected provider, or from the first one when the selected id is not found; a model or
        // provider already chosen is kept.
        if (!providers.isEmpty() && models.isEmpty()) {
            const QString provider = selectedProvider.value_or(providers.first().provider);
            const ProviderSummary* match = &providers.first();
            for (const ProviderSummary& p : providers) {
                if (p.provider == provider) {
                    match = &p;
                    break;
                }
            }
            models = match->modelsList;
            prefs.setString(kModelsList, modelsJson(models));
            if (!selectedModel && !models.isEmpty()) {
                selectedModel = models.first();
                prefs.setString(kSelectedModel, *selectedModel);
            }
            if (!selectedProvider) {
                prefs.setString(kSelectedProvider, provider);
                selectedProvider = provider;
            }
        }

        // Covers a stored model list without a stored choice, which the step above passes over:
        // the first model and the first provider are taken and saved, so the next load finds them.
        std::optional<QString> effectiveModel =
            selectedModel ? selectedModel
                          : (models.isEmpty() ? std::nullopt : std::optional<QString>(models.first()));
        std::optional<QString> effectiveProvider =
            selectedProvider
                ? selectedProvider
                : (providers.isEmpty() ? std::nullopt : std::optional<QString>(providers.first().provider));
        if (!selectedModel && effectiveModel)
            prefs.setString(kSelectedModel, *effectiveModel);
        if (!selectedProvider && effectiveProvider)
            prefs.setString(kSelectedProvider, *effectiveProvider);

        // Up to here only locals and the preferences were used after the await, so the refreshed
        // cache is saved even when the composer has gone. The members may be touched only past
        // this check.
        if (!self)
            co_return;
        m_models = models;
        m_providers = providers;
        m_loading = false;
        m_selectedModel = effectiveModel;
        m_selectedProvider = effectiveProvider;
        // The shared notifier is left alone when no model is known, so its current value is not
        // cleared.
        if (effectiveModel)
            AppServices::current().get<ChatInputNotifiers>().globalModel.set(effectiveModel);
        Q_EMIT changed();
    } catch (const std::exception& e) {
        DebugLog::line(QStringLiteral("Error loading models from preferences: ") + errorText(e));
        if (!self)
            co_return;
        // After a failure the list is empty but loading still ends, and the model held by the
        // shared notifier, if there is one, stands in for the stored choice.
        m_models.clear();
        m_loading = false;
        if (auto global = AppServices::current().get<ChatInputNotifiers>().globalModel.value())
            m_selectedModel = global;
        Q_EMIT changed();
    }
}

// The model is also remembered under its provider, which lets switchProvider come back to it
// later. Without a selected provider there is nothing to file it under, so it is kept locally and
// not sent to the backend.
void ComposerModelSelection::switchModel(const QString& modelId) {
    Preferences& prefs = Preferences::instance();
    prefs.setString(kSelectedModel, modelId);
    if (m_selectedProvider)
        rememberModelForProvider(prefs, *m_selectedProvider, modelId);
    m_selectedModel = modelId;
    Q_EMIT changed();
    if (m_selectedProvider)
        saveSelection(m_backend, *m_selectedProvider, modelId);
}

// Picks the model for the new provider in this order: the one last used with it, the current one,
// the first offered. For models a, b, c with b current, a remembered c gives c, a remembered x
// that is no longer offered gives b, and if b were not offered either the result would be a. With
// an empty list only the provider changes.
void ComposerModelSelection::switchProvider(const QString& providerId, const QStringList& models) {
    Preferences& prefs = Preferences::instance();
    prefs.setString(kSelectedProvider, providerId);
    if (!models.isEmpty()) {
        prefs.setString(kModelsList, modelsJson(models));
        // Must be read before rememberModelForProvider below stores the new choice for this
        // provider.
        const QString remembered = readModelByProvider(prefs).value(providerId);
        QString next = models.first();
        if (!remembered.isEmpty() && models.contains(remembered))
            next = remembered;
        else if (m_selectedModel && models.contains(*m_selectedModel))
            next = *m_selectedModel;
        prefs.setString(kSelectedModel, next);
        rememberModelForProvider(prefs, providerId, next);
        m_selectedModel = next;
        m_models = models;
        saveSelection(m_backend, providerId, next);
    }
    m_selectedProvider = providerId;
    Q_EMIT changed();
}

} // namespace ks::inline chat

#include "moc_composer_model_selection.cpp"
