#pragma once

#include "shared/json.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace ks::inline api {
class BackendSession;
}

namespace ks::inline settings {

// The embedding model the backend indexes and searches every project's code with: the
// options it offers, and a switch for all projects at once after a confirmation (a switch
// re-indexes everything). Loaded when first shown; keeps only what it loaded and what is typed.
class EmbeddingModelSetting : public QWidget {
    Q_OBJECT
public:
    EmbeddingModelSetting(BackendSession* backend, QWidget* parent = nullptr);

    // Whether "Apply & re-index" can be pressed for this choice and typing.
    static bool canApply(const std::optional<Json>& config, const std::optional<QString>& selectedId,
                         const QString& urlField, const QString& modelField, bool applying);

    QCoro::Task<void> load();
    QCoro::Task<void> apply();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void refreshButton();

    QPointer<BackendSession> m_backend;
    std::optional<Json> m_config;
    bool m_loading = true;
    bool m_loadStarted = false;
    bool m_applying = false;
    std::optional<QString> m_selectedId;
    QLineEdit* m_url;
    QLineEdit* m_model;
    QVBoxLayout* m_column;
    QPointer<QWidget> m_body;
    QPointer<QPushButton> m_apply;
};

} // namespace ks::inline settings
