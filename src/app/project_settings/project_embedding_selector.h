#pragma once

#include "shared/json.h"
#include "ui/embedding_model_form.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace ks::inline api {
class BackendSession;
}

namespace ks::inline project_settings {

// The embedding model of one project's code index: follow the application-wide model, or
// override it for this project alone. Switching makes the backend re-index the project.
class ProjectEmbeddingSelector : public EmbeddingModelForm {
    Q_OBJECT
public:
    static inline const QString kDefault = QStringLiteral("__default__");
    // Selected while the project overrides with a model none of the options offers: kept as
    // it is until the user picks something else.
    static inline const QString kUnknown = QStringLiteral("__unknown__");

    ProjectEmbeddingSelector(QString projectId, BackendSession& backend, QWidget* parent = nullptr);

    // Whether "Apply & re-index" can be pressed for this choice and typing.
    static bool canApply(const std::optional<Json>& config, const QString& selectedId,
                         const QString& urlField, const QString& modelField, bool applying);
    // What the selection says about a freshly loaded configuration.
    static QString selectionFor(const std::optional<Json>& config);

    const QString& selectedId() const { return m_selectedId; }
    QCoro::Task<void> load();
    QCoro::Task<void> apply() override;

protected:
    QList<Choice> leadingChoices() const override;
    bool applicable() const override;
    StatusLine statusLine() const override;

private:
    QString m_projectId;
    BackendSession& m_backend;
};

} // namespace ks::inline project_settings
