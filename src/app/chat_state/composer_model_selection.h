#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <optional>

namespace ks::inline api {
class BackendSession;
}

namespace ks::inline chat {

// One entry of the composer's provider list.
struct ProviderSummary {
    QString provider;
    QString displayName;
    QStringList modelsList;
};

// The composer's provider and model lists and choices, loaded from the preference keys and
// the backend's profiles; switches write the keys at once.
class ComposerModelSelection : public QObject {
    Q_OBJECT
public:
    // Profiles are asked of the user's backend session; without one only the stored choice is
    // read.
    explicit ComposerModelSelection(BackendSession* backend, QObject* parent = nullptr);

    const QStringList& modelsList() const { return m_models; }
    const QList<ProviderSummary>& providers() const { return m_providers; }
    const std::optional<QString>& selectedModel() const { return m_selectedModel; }
    const std::optional<QString>& selectedProvider() const { return m_selectedProvider; }
    bool loading() const { return m_loading; }

    // Display name of the selected provider, its id when unlisted, "Select Provider" when none.
    QString providerLabel() const;
    QString modelLabel() const;

    QCoro::Task<void> loadModelsFromPrefs();
    void switchProvider(const QString& providerId, const QStringList& models);
    void switchModel(const QString& modelId);

    // The models of a listed provider; empty when it is not listed.
    QStringList modelsOf(const QString& providerId) const;

Q_SIGNALS:
    void changed();

private:
    QPointer<BackendSession> m_backend;
    QStringList m_models;
    QList<ProviderSummary> m_providers;
    std::optional<QString> m_selectedModel;
    std::optional<QString> m_selectedProvider;
    bool m_loading = true;
};

} // namespace ks::inline chat
