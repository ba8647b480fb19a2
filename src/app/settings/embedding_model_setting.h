#pragma once

#include "shared/json.h"
#include "shared/not_null.h"
#include "ui/embedding_model_form.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <optional>

namespace ks::inline api {
class BackendSession;
}

namespace ks::inline settings {

// The embedding model the backend indexes and searches every project's code with: the
// options it offers, and a switch for all projects at once after a confirmation (a switch
// re-indexes everything). Loaded when first shown; keeps only what it loaded and what is typed.
class EmbeddingModelSetting : public EmbeddingModelForm {
    Q_OBJECT
public:
    EmbeddingModelSetting(MaybeNull<BackendSession> backend, QWidget* parent = nullptr);

    // Whether "Apply & re-index" can be pressed for this choice and typing.
    static bool canApply(const std::optional<Json>& config, const std::optional<QString>& selectedId,
                         const QString& urlField, const QString& modelField, bool applying);

    QCoro::Task<void> load();
    QCoro::Task<void> apply() override;

protected:
    void showEvent(QShowEvent* event) override;
    bool applicable() const override;
    StatusLine statusLine() const override;

private:
    QPointer<BackendSession> m_backend;
    bool m_loadStarted = false;
};

} // namespace ks::inline settings
