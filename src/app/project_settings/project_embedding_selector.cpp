/*
 * Lets one project override the global embedding model or return to it. load() fetches the
 * project's config and derives the selection and the text fields from it; apply() asks for
 * confirmation, sends the choice to the backend and calls load() again, so the form ends up
 * showing what the backend reports. The static selectionFor() and canApply() hold the decisions
 * and depend only on their arguments. Both coroutines check that the widget still exists after
 * they resume.
 */
#include "project_settings/project_embedding_selector.h"

#include "api/backend_session.h"
#include "api/project_api.h"
#include "models/embedding_options.h"
#include "shared/errors.h"
#include "shared/icon_glyphs.h"
#include "shared/shown_error.h"
#include "ui/confirm_dialog.h"
#include "ui/snack.h"

#include <QLineEdit>

namespace ks::inline project_settings {

namespace {
constexpr char32_t kSwap = IconGlyph::swapHoriz;

QString textOf(const Json& obj, const char* key) {
    return EmbeddingOptions::text(obj, key);
}

// Only the source "project" marks an override; any other value, or none, means the project follows
// the global default.
bool isOverride(const Json& config) {
    return textOf(config, "source") == QLatin1String("project");
}
} // namespace

ProjectEmbeddingSelector::ProjectEmbeddingSelector(QString projectId, BackendSession& backend,
                                                   QWidget* parent)
    : EmbeddingModelForm(parent), m_projectId(std::move(projectId)), m_backend(backend) {
    setObjectName(QStringLiteral("projectEmbeddingSelector"));
    // The form is first drawn with the default selected and no config yet; load() draws it again
    // when the answer arrives.
    m_selectedId = kDefault;
    rebuild();
    load();
}

// Three outcomes: no config or no override gives kDefault, an override that matches a known option
// gives that option's id, and an override that matches none gives kUnknown.
QString ProjectEmbeddingSelector::selectionFor(const std::optional<Json>& config) {
    if (!config || !isOverride(*config))
        return kDefault;
    if (const std::optional<Json> used = EmbeddingOptions::inUse(*config))
        return textOf(*used, "id");
    return kUnknown;
}

bool ProjectEmbeddingSelector::canApply(const std::optional<Json>& config, const QString& selectedId,
                                        const QString& urlField, const QString& modelField, bool applying) {
    // The lines below dereference config, so they depend on unavailableReason() giving a reason
    // when it is absent.
    if (applying || EmbeddingOptions::unavailableReason(config))
        return false;
    // Going back to the default is a change only while an override exists to be removed.
    if (selectedId == kDefault)
        return isOverride(*config);
    const std::optional<Json> option = EmbeddingOptions::byId(*config, selectedId);
    if (!option || !EmbeddingOptions::isComplete(*option, urlField, modelField))
        return false;
    // Under the global default any complete option may be applied, even one naming the same model,
    // because it creates an override. With an override in place, the option must change the model.
    if (!isOverride(*config))
        return true;
    return EmbeddingOptions::changesModel(*config, *option, urlField, modelField);
}

QCoro::Task<void> ProjectEmbeddingSelector::load() {
    QPointer<ProjectEmbeddingSelector> self(this);
    const std::optional<Json> config =
        co_await m_backend.client<ProjectApi>().getProjectEmbeddingConfig(m_projectId);
    if (!self)
        co_return;
    m_config = config;
    m_loading = false;
    m_selectedId = selectionFor(m_config);
    // Under the global default the fields are emptied, so values of the global model are not taken
    // for the project's own.
    if (!m_config || !isOverride(*m_config)) {
        m_url->clear();
        m_model->clear();
    } else {
        const std::optional<Json> option = EmbeddingOptions::byId(*m_config, m_selectedId);
        m_url->setText(textOf(*m_config, "url"));
        // The model field is filled only for an option that needs a typed name. For an unknown
        // override it stays blank unless byId() finds an option, and leadingChoices() shows the
        // name instead.
        m_model->setText(option && EmbeddingOptions::needsModel(*option) ? textOf(*m_config, "model")
                                                                         : QString());
    }
    rebuild();
}

QCoro::Task<void> ProjectEmbeddingSelector::apply() {
    if (!m_config)
        co_return;
    // The choice, its option and its label are fixed before the dialog opens, so the request
    // matches the text the user confirmed even if the selection changes meanwhile.
    const bool toDefault = m_selectedId == kDefault;
    const std::optional<Json> option =
        toDefault ? std::nullopt : EmbeddingOptions::byId(*m_config, m_selectedId);
    if (!toDefault && !option)
        co_return;
    QString label = QStringLiteral("the global default");
    if (option)
        label = textOf(*option, "label").isEmpty() ? QStringLiteral("this model") : textOf(*option, "label");
    QPointer<ProjectEmbeddingSelector> self(this);
    ConfirmRequest request;
    request.icon = kSwap;
    request.title =
        toDefault ? QStringLiteral("Use global default?") : QStringLiteral("Switch this project's model?");
    QString body =
        QStringLiteral("This re-indexes THIS project with ") + label +
        QStringLiteral(" (one-time). Vectors from different models aren't comparable, so a full re-index "
                       "is required.");
    if (option)
        body += QStringLiteral("\n\n") + textOf(*option, "note");
    request.paragraphs = {body};
    // The doubled ampersand shows as a single one in Qt button text, where a lone one would mark a
    // shortcut key.
    request.yesText = QStringLiteral("Apply && re-index");
    const bool yes = co_await askConfirmation(this, request);
    if (!yes || !self)
        co_return;
    // While this is set canApply() answers false, which blocks a second apply. It stays set
    // through the load() below and is cleared on both success and failure.
    m_applying = true;
    rebuild();
    QPointer<QWidget> window = this->window();
    ProjectApi& api = m_backend.client<ProjectApi>();
    try {
        // Arguments are made before the call: temporaries inside a co_await expression are
        // not safe with this compiler.
        std::optional<QString> api_, model, url;
        // For the default all three values stay empty and the toDefault flag alone carries the
        // request. Otherwise the url comes from the field if the option needs one, and from the
        // option itself if not.
        if (!toDefault) {
            api_ = textOf(*option, "api");
            model = EmbeddingOptions::effectiveModel(*option, m_model->text());
            url = EmbeddingOptions::needsUrl(*option) ? m_url->text().trimmed() : textOf(*option, "url");
        }
        const QString projectId = m_projectId;
        co_await api.setProjectEmbeddingModel(projectId, api_, model, url, toDefault);
        if (self) {
            Snack::show(window,
                        QStringLiteral("Set to ") + label + QStringLiteral(" — re-indexing this project."),
                        4000);
            co_await load();
        }
    } catch (const std::exception& e) {
        if (self)
            Snack::show(window, QStringLiteral("Switch failed: ") + shownErrorText(e), 6000, true);
    }
    if (!self)
        co_return;
    m_applying = false;
    rebuild();
}

QList<EmbeddingModelForm::Choice> ProjectEmbeddingSelector::leadingChoices() const {
    QList<Choice> choices{{QStringLiteral("Default (follow global)"), kDefault}};
    // selectionFor() gives kUnknown only for a config that is present, so the dereference holds.
    // The extra entry gives the current selection a row to stand on.
    if (m_selectedId == kUnknown)
        choices.append(
            {QStringLiteral("Unknown override (") + textOf(*m_config, "model") + QStringLiteral(")"),
             kUnknown});
    return choices;
}

bool ProjectEmbeddingSelector::applicable() const {
    return canApply(m_config, m_selectedId, m_url->text(), m_model->text(), m_applying);
}

// Needs a loaded config, since m_config is dereferenced without a test. With model "m", dim text
// "768" and source "project" the line reads "Active: m (768d) · project override"; a missing or
// null dim drops the bracket.
EmbeddingModelForm::StatusLine ProjectEmbeddingSelector::statusLine() const {
    const QString model = textOf(*m_config, "model");
    QString active = QStringLiteral("Active: ") + (model.isEmpty() ? QStringLiteral("unknown model") : model);
    if (m_config->contains("dim") && !(*m_config)["dim"].is_null())
        active += QStringLiteral(" (") + textOf(*m_config, "dim") + QStringLiteral("d)");
    active += QStringLiteral(" · ") +
              (isOverride(*m_config) ? QStringLiteral("project override") : QStringLiteral("global default"));
    return {active, QStringLiteral("embeddingActive")};
}

} // namespace ks::inline project_settings

#include "moc_project_embedding_selector.cpp"
