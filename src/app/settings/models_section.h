#pragma once

#include "settings_state/llm_provider_catalog.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ks::inline settings {

// The "Models" section: the active provider's model list as the local mirror keeps it, a
// refresh straight from the provider, and the choice of the default model.
class ModelsSection : public QWidget {
    Q_OBJECT
public:
    // Loads the mirror at once.
    explicit ModelsSection(QWidget* parent = nullptr);

    const QStringList& models() const { return m_models; }
    const std::optional<QString>& selectedModel() const { return m_selected; }
    bool isLoading() const { return m_loading; }

    QCoro::Task<void> load();
    QCoro::Task<void> fetchFromProvider();
    void selectDefault(const QString& model);

    // "From <kind> · <URL>", a URL over 40 characters shortened to "…" and its last 37.
    static QString subtitleFor(LlmProvider kind, const QString& url);

private:
    void rebuild();
    void persistModels();

    QStringList m_models;
    std::optional<QString> m_selected;
    bool m_loading = true;
    bool m_fetching = false;
    std::optional<QString> m_error;
    QString m_url;
    QString m_key;
    LlmProvider m_kind = LlmProvider::openAi;
    QVBoxLayout* m_column = nullptr;
    QPointer<QWidget> m_content;
};

} // namespace ks::inline settings
