/*
 * Lets the user pick one of the backend's embedding options and switch to it. The first show
 * starts a load, which fills the shared form's state (config, selected id, URL and model fields)
 * and rebuilds the form. Applying reads that state, asks for confirmation, sends the switch and
 * then loads again, so the form shows what the backend reports afterwards. Both steps are
 * coroutines that can outlive the widget, so each holds a guarded pointer to it and tests that
 * after waiting.
 */
#include "settings/embedding_model_setting.h"

#include "api/backend_session.h"
#include "api/project_api.h"
#include "models/embedding_options.h"
#include "shared/errors.h"
#include "shared/icon_glyphs.h"
#include "shared/shown_error.h"
#include "ui/confirm_dialog.h"
#include "ui/snack.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace ks::inline settings {

namespace {
constexpr char32_t kSwap = IconGlyph::swapHoriz;

QString textOf(const Json& obj, const char* key) {
    return EmbeddingOptions::text(obj, key);
}
} // namespace

EmbeddingModelSetting::EmbeddingModelSetting(BackendSession* backend, QWidget* parent)
    : EmbeddingModelForm(parent), m_backend(backend) {
    setObjectName(QStringLiteral("embeddingModelSetting"));
    m_column->setContentsMargins(4, 2, 4, 2);
    rebuild();
}

// Show events come again whenever the widget is hidden and shown, so the flag limits this path to
// one load. The reload after a switch calls load() directly.
void EmbeddingModelSetting::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_loadStarted) {
        m_loadStarted = true;
        load();
    }
}

// Static and fed through its arguments, so the rule doesn't depend on a widget. It refuses a
// choice that is incomplete, and also one that would leave the model in use unchanged.
bool EmbeddingModelSetting::canApply(const std::optional<Json>& config,
                                     const std::optional<QString>& selectedId, const QString& urlField,
                                     const QString& modelField, bool applying) {
    // The config is dereferenced right after this test, so a missing one has to be stopped here by
    // unavailableReason().
    if (applying || EmbeddingOptions::unavailableReason(config) || !selectedId)
        return false;
    const std::optional<Json> option = EmbeddingOptions::byId(*config, *selectedId);
    if (!option || !EmbeddingOptions::isComplete(*option, urlField, modelField))
        return false;
    return EmbeddingOptions::changesModel(*config, *option, urlField, modelField);
}

// Without a backend the config stays empty, yet loading still ends and the form is rebuilt. Each
// load discards the previous selection and typing.
QCoro::Task<void> EmbeddingModelSetting::load() {
    QPointer<EmbeddingModelSetting> self(this);
    std::optional<Json> config;
    if (m_backend)
        config = co_await m_backend->client<ProjectApi>().getEmbeddingConfig();
    if (!self)
        co_return;
    m_config = config;
    m_loading = false;
    m_selectedId.clear();
    // Preselects the option in use, or else the first one offered. With an unavailable config or
    // an empty option list the id stays empty, which apply() and applicable() treat as no choice.
    if (m_config && !EmbeddingOptions::unavailableReason(m_config)) {
        if (const std::optional<Json> used = EmbeddingOptions::inUse(*m_config))
            m_selectedId = textOf(*used, "id");
        else if (const Json all = EmbeddingOptions::options(*m_config); !all.empty())
            m_selectedId = textOf(all.front(), "id");
    }
    const std::optional<Json> selected =
        m_config ? EmbeddingOptions::byId(*m_config, m_selectedId) : std::nullopt;
    m_url->setText(m_config ? textOf(*m_config, "url") : QString());
    // The model field is filled only when the selected option needs a typed model; otherwise it is
    // cleared.
    m_model->setText(selected && EmbeddingOptions::needsModel(*selected) ? textOf(*m_config, "model")
                                                                         : QString());
    rebuild();
}

// Option, label, model and URL are all read before the dialog opens, so the request matches what
// the user was asked to confirm.
QCoro::Task<void> EmbeddingModelSetting::apply() {
    if (!m_config || m_selectedId.isEmpty())
        co_return;
    const std::optional<Json> found = EmbeddingOptions::byId(*m_config, m_selectedId);
    if (!found)
        co_return;
    const Json option = *found;
    const QString label = textOf(option, "label");
    const QString model = EmbeddingOptions::effectiveModel(option, m_model->text());
    // An option that needs a URL takes the typed one, trimmed. Otherwise the option's own URL is
    // sent if it is a string, and no URL at all if it is not.
    const std::optional<QString> url = EmbeddingOptions::needsUrl(option)
                                           ? std::optional<QString>(m_url->text().trimmed())
                                           : (option.contains("url") && option["url"].is_string()
                                                  ? std::optional<QString>(textOf(option, "url"))
                                                  : std::nullopt);
    QPointer<EmbeddingModelSetting> self(this);
    ConfirmRequest request;
    request.icon = kSwap;
    request.title = QStringLiteral("Switch embedding model?");
    request.paragraphs = {
        QStringLiteral("This re-indexes ALL your projects with \"") + label +
        QStringLiteral("\" (one-time). Vectors from different models aren't comparable, so a "
                       "full re-index is required.\n\n") +
        textOf(option, "note")};
    request.yesText = QStringLiteral("Switch && re-index");
    const bool yes = co_await askConfirmation(this, request);
    if (!yes || !self || !m_backend)
        co_return;
    // Set before the rebuild so that canApply() refuses a second switch while this one runs.
    m_applying = true;
    rebuild();
    // The messages are shown on the window, held by a guarded pointer because it too may go away
    // during the call.
    QPointer<QWidget> window = this->window();
    try {
        // Made before the call: temporaries inside a co_await expression are not safe with
        // this compiler.
        const QString api = textOf(option, "api");
        ProjectApi& client = m_backend->client<ProjectApi>();
        const Json answer = co_await client.switchEmbeddingModel(api, model, url);
        if (self) {
            const QString projects = answer.contains("reindexedProjects")
                                         ? textOf(answer, "reindexedProjects")
                                         : QStringLiteral("?");
            Snack::show(window,
                        QStringLiteral("Switched to ") + label + QStringLiteral(" — re-indexing ") +
                            projects + QStringLiteral(" project(s)."),
                        4000);
            co_await load();
        }
    } catch (const std::exception& e) {
        if (self)
            Snack::show(window, QStringLiteral("Switch failed: ") + shownErrorText(e), 6000, true);
    }
    if (!self)
        co_return;
    // Reached after success and failure alike. The reload above rebuilds while the flag is still
    // set, so a further rebuild is needed to make the form usable again.
    m_applying = false;
    rebuild();
}

// Translates the empty id that load() leaves for no choice into the absent value canApply()
// expects.
bool EmbeddingModelSetting::applicable() const {
    return canApply(m_config, m_selectedId.isEmpty() ? std::nullopt : std::optional<QString>(m_selectedId),
                    m_url->text(), m_model->text(), m_applying);
}

// Needs a loaded config, as it is dereferenced unchecked. The dimension is added only if the
// config has one, as in "Current: name (768d)".
EmbeddingModelForm::StatusLine EmbeddingModelSetting::statusLine() const {
    QString current = QStringLiteral("Current: ") + textOf(*m_config, "model");
    if (m_config->contains("dim"))
        current += QStringLiteral(" (") + textOf(*m_config, "dim") + QStringLiteral("d)");
    return {current, QStringLiteral("embeddingCurrent")};
}

} // namespace ks::inline settings

#include "moc_embedding_model_setting.cpp"
