#pragma once

#include "settings_state/llm_profile_entry.h"
#include "settings_state/llm_provider_catalog.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace ks::inline settings {

class LlmProfilesCubit;

// The form that adds a provider profile or edits one: inference URL, API key, a name for
// custom endpoints and the model; it lists the endpoint's models, asks the backend to test it,
// warns about unencrypted addresses and saves the profile.
class ProviderConfigSheet : public QWidget {
    Q_OBJECT
public:
    ProviderConfigSheet(ProviderDef row, std::optional<LlmProfileEntry> editing, QSet<QString> existingKeys,
                        LlmProfilesCubit* profiles, QWidget* parent = nullptr);

    const QStringList& models() const { return m_models; }
    const std::optional<QString>& selectedModel() const { return m_selected; }

    QCoro::Task<void> fetchModels();
    QCoro::Task<void> runTest();
    QCoro::Task<void> save();

    // Asks before an API key travels unencrypted to a public address; `action` names the
    // button ("Save anyway", "Send anyway").
    static QCoro::Task<bool> confirmInsecure(QWidget* parent, QString url, QString action);
    // The look of the transport warning under an address, or null when it needs none.
    static QWidget* transportWarning(const QString& url, QWidget* parent);

Q_SIGNALS:
    void saved();
    void cancelled();

private:
    void rebuildModels();
    // Enter in a field saves, as the Save button does, unless a save is already running.
    void saveOnEnter(QLineEdit* field);
    void refreshWarning();
    void refreshBusy();
    void setModels(const QStringList& models);
    QString keyText() const;

    ProviderDef m_row;
    std::optional<LlmProfileEntry> m_editing;
    QSet<QString> m_existingKeys;
    QPointer<LlmProfilesCubit> m_profiles;

    QStringList m_models;
    std::optional<QString> m_selected;
    QString m_filter;
    bool m_fetching = false;
    bool m_testing = false;
    bool m_saving = false;

    QLineEdit* m_name = nullptr;
    QLineEdit* m_url = nullptr;
    QLineEdit* m_key = nullptr;
    QVBoxLayout* m_warningSlot = nullptr;
    QPointer<QWidget> m_warning;
    QVBoxLayout* m_modelsSlot = nullptr;
    QPointer<QWidget> m_modelsBox;
    QPushButton* m_fetch = nullptr;
    QLabel* m_fetchError = nullptr;
    QLabel* m_saveError = nullptr;
    QPushButton* m_test = nullptr;
    QPushButton* m_save = nullptr;
    QScrollArea* m_scroll = nullptr;
    QLabel* m_testResult = nullptr;
};

} // namespace ks::inline settings
