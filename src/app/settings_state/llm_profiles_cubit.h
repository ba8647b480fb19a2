#pragma once

#include "settings_state/llm_profile_entry.h"
#include "settings_state/llm_provider_catalog.h"
#include "shared/cubit.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <optional>

namespace ks::inline api {
class BackendSession;
class ProfileApi;
} // namespace ks::inline api

namespace ks::inline settings {

struct LlmProfilesState {
    QList<LlmProfileEntry> profiles;
    std::optional<QString> activeKey;
    std::optional<QString> activeModel;
    bool loading = true;
    // Why the last load could not ask the backend; the earlier list and the local mirror stay.
    std::optional<QString> error;
};

// What a provider sheet saves.
struct LlmProfileSave {
    QString profileKey;
    QString displayName;
    QString url;
    QString apiKey; // empty: keep the stored one
    QStringList models;
    QString model; // empty: none chosen
};

// The user's AI provider profiles as the providers page shows them, and the local mirror of
// the active one (secure store: provider, URL, key, model; preferences: selected provider and
// model, model list, profile summary). Every write of the mirror is followed by a change
// notice to the message composers.
class LlmProfilesCubit : public Cubit<LlmProfilesState> {
    Q_OBJECT
public:
    explicit LlmProfilesCubit(BackendSession& backend, QObject* parent = nullptr);

    // The user's backend session, which the provider screens' test calls go through too.
    BackendSession& backend() const { return m_backend; }

    QCoro::Task<void> load();
    QCoro::Task<void> activate(LlmProfileEntry entry);
    // Removes the profile at the backend and reloads. Once the backend confirmed it, and when
    // the local mirror points at it, the four secure keys and the choices of it go too, so
    // neither the profile nor its key comes back. A profile the backend no longer lists is
    // removed from this machine only. Fails, with nothing removed here, when the backend
    // refuses the delete or cannot be reached (the reload still runs).
    QCoro::Task<void> remove(LlmProfileEntry entry);
    // Stores the profile at the backend and, once the backend took it, in the local mirror;
    // fails (and writes nothing locally) when the backend refuses it.
    QCoro::Task<void> save(LlmProfileSave profile);

    QSet<QString> existingKeys() const;

    // The profile the secure store describes, when it names a provider and a URL. Listed only
    // while the backend cannot be asked: an answer of the backend is what the user has.
    static QCoro::Task<std::optional<LlmProfileEntry>> loadLocalFallback();

    // Counts the writes of the local mirror (save, activate, remove) in this process. An
    // answer of the backend asked for before one of them says nothing about what it wrote.
    static quint64 mirrorWrites();
    // The profile this machine keeps (the secure store's provider) when the backend's answer,
    // `remoteKeys`, does not list it. Nothing is removed: the user's key and choices are theirs
    // to remove, and the page shows the profile as no longer listed.
    static QCoro::Task<std::optional<LlmProfileEntry>> unlistedMirror(QSet<QString> remoteKeys);
    // The key a save stores under: an edited profile keeps its own; a catalogue row its id;
    // a custom endpoint "custom-<slug of its name>", made unique with "-2", "-3", ...
    static QString profileKeyFor(const ProviderDef& row, const std::optional<LlmProfileEntry>& editing,
                                 const QString& displayName, const QSet<QString>& existingKeys);
    static QString displayNameFor(const QString& nameText, const std::optional<LlmProfileEntry>& editing,
                                  const ProviderDef& row);
    // The remembered model of the profile when it is still among its models, else its first.
    static QString modelChoiceFor(const LlmProfileEntry& entry);

private:
    BackendSession& m_backend;
    ProfileApi& m_api;
    // Each load counts up; only the latest one shows its answer.
    quint64 m_loads = 0;
};

} // namespace ks::inline settings
