/*
 * Draws the list of models for the active LLM provider and lets the user refresh it or pick the
 * default. Stored values come in through load(), which fills the members and clears the loading
 * flag; after that fetchFromProvider() and selectDefault() change those members and write them
 * back through persistModels(). Handlers do not edit widgets in place: the state changes first,
 * then rebuild() replaces the whole content from it. The coroutines can outlive the widget, so
 * after an await they check a QPointer to themselves before touching a member.
 */
#include "settings/models_section.h"

#include "settings/provider_config_sheet.h"
#include "settings/settings_page.h"
#include "settings_state/endpoint_risk.h"
#include "settings_state/llm_selection_events.h"
#include "settings_state/provider_endpoint.h"
#include "shared/errors.h"
#include "shared/json.h"
#include "shared/preferences.h"
#include "shared/secure_store.h"
#include "shared/shown_error.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "ui/section_header.h"
#include "ui/settings_ui.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ks::inline settings {

// Builds the permanent frame once: scroll area, centred holder and m_column. Later redraws replace
// only the widget inside m_column, so m_column has to exist before rebuild() runs.
ModelsSection::ModelsSection(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("modelsSection"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    auto* page = new QWidget(scroll);
    page->setObjectName(QStringLiteral("modelsContent"));
    page->setStyleSheet(QStringLiteral("#modelsContent { background: transparent; }"));
    auto* centre = new QHBoxLayout(page);
    centre->setContentsMargins(24, 16, 24, 32);
    auto* holder = new QWidget(page);
    // The holder takes nearly all the width through its stretch of 100 until it reaches 560; the
    // two side stretches then share the rest. In a page 1000 wide, 952 remain inside the margins,
    // which leaves about 196 on each side.
    holder->setMaximumWidth(560);
    centre->addStretch(1);
    centre->addWidget(holder, 100);
    centre->addStretch(1);
    m_column = new QVBoxLayout(holder);
    m_column->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(page);
    rebuild();
    // The loading text is already up, because m_loading starts true. The returned task is dropped:
    // a QCoro task starts at once and carries on without its handle, and load() redraws by itself
    // at the end.
    load();
}

// A URL of 40 characters is shown whole; one of 41 loses its first 4 and comes out 38 long with
// the ellipsis. An empty URL counts as no provider configured, whatever the kind.
QString ModelsSection::subtitleFor(LlmProvider kind, const QString& url) {
    if (url.isEmpty())
        return QStringLiteral("Configure LLM Provider settings first.");
    const QString shown = url.size() > 40 ? QStringLiteral("…") + url.right(37) : url;
    return QStringLiteral("From ") + llmProviderLabel(kind) + QStringLiteral(" · ") + shown;
}

// Reads the preferences first, then awaits three secure-store values one after another. Everything
// is held in locals until the last await is over, so the members change together and a redraw in
// between cannot show half of the new state.
QCoro::Task<void> ModelsSection::load() {
    QPointer<ModelsSection> self(this);
    Preferences& prefs = Preferences::instance();
    QStringList models;
    const QString raw = prefs.getString(QStringLiteral("models_list"));
    if (!raw.isEmpty()) {
        try {
            const Json list = json::parse(raw.toUtf8());
            if (list.is_array()) {
                for (const Json& m : list) {
                    const QString id = m.is_null() ? QString() : json::textForm(m);
                    if (!id.isEmpty())
                        models << id;
                }
            }
        } catch (const std::exception&) {
            // Drops entries gathered before the exception, so the stored list is taken whole or
            // not at all. Null and empty entries, in contrast, are merely skipped.
            models.clear();
        }
    }
    const QString selected = prefs.getString(QStringLiteral("selected_model"));
    SecureStore& store = SecureStore::instance();
    const std::optional<QString> provider = co_await store.read(QStringLiteral("llm_provider"));
    const std::optional<QString> url = co_await store.read(QStringLiteral("llm_inference_url"));
    const std::optional<QString> key = co_await store.read(QStringLiteral("llm_api_key"));
    if (!self)
        co_return;
    m_models = models;
    // A stored default wins even when the list does not contain it. Without one the first model
    // stands in: a list of "a", "b" gives "a", and an empty list gives no selection.
    m_selected = !selected.isEmpty() ? std::optional(selected)
                                     : (models.isEmpty() ? std::nullopt : std::optional(models.first()));
    m_url = url.value_or(QString());
    m_key = key.value_or(QString());
    // A named custom profile ("custom-<name>") is served as an OpenAI-compatible endpoint, and
    // the subtitle names it so; only the bare "custom" key is the self-hosted kind.
    m_kind = llmProviderFromKey(provider.value_or(QString()));
    m_loading = false;
    rebuild();
}

// Replaces the model list with the provider's current one. Anthropic is answered from
// staticModels() with no request, so the question about an unencrypted address is put only for
// other kinds, and only when there is a key to send.
QCoro::Task<void> ModelsSection::fetchFromProvider() {
    QPointer<ModelsSection> self(this);
    if (m_kind != LlmProvider::anthropic && !m_url.isEmpty() && !m_key.isEmpty() &&
        EndpointRiskCheck::assess(m_url) == EndpointRisk::publicInternet) {
        const bool go =
            co_await ProviderConfigSheet::confirmInsecure(this, m_url, QStringLiteral("Send anyway"));
        if (!go || !self)
            co_return;
    }
    // Set after the question is answered, so a refusal leaves the list, the earlier error and the
    // button as they were.
    m_fetching = true;
    m_error.reset();
    rebuild();
    try {
        QStringList fresh;
        if (m_kind == LlmProvider::anthropic) {
            fresh = staticModels(m_kind);
        } else if (m_url.isEmpty()) {
            m_error = QStringLiteral("No inference URL configured — set it in LLM Provider settings first.");
            // This exit skips the common tail below, so it has to clear the flag and redraw
            // itself; otherwise the button would stay disabled on "Fetching…".
            m_fetching = false;
            rebuild();
            co_return;
        } else {
            fresh = co_await ProviderEndpoint::fetchModels(m_url, m_key, true);
            if (!self)
                co_return;
        }
        m_models = fresh;
        // The default survives a refresh if the new list still has it. With "b" as default, a new
        // list of "a", "c" moves it to "a".
        if (!m_selected || !m_models.contains(*m_selected))
            m_selected = m_models.first();
        persistModels();
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        // When the fetch itself throws, m_models and m_selected still hold the earlier values, so
        // the old list stays usable beneath the error.
        m_error = shownErrorText(e);
    }
    m_fetching = false;
    rebuild();
}

void ModelsSection::selectDefault(const QString& model) {
    m_selected = model;
    rebuild();
    persistModels();
}

// Writes the same two preferences that load() reads. With no selection the stored default is left
// alone rather than cleared.
void ModelsSection::persistModels() {
    Preferences& prefs = Preferences::instance();
    prefs.setString(QStringLiteral("models_list"), QString::fromUtf8(json::dump(json::stringList(m_models))));
    if (m_selected)
        prefs.setString(QStringLiteral("selected_model"), *m_selected);
    // Comes after both writes, so whoever reads the preferences in response finds the new values.
    LlmSelectionEvents::instance().bumpPrefs();
}

void ModelsSection::rebuild() {
    // The redraw is often started by a button inside the old content, so that content must outlive
    // its own click handler: deleteLater() postpones the deletion. Hiding it at once keeps the old
    // and new content from showing together.
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    const bool dark = settingsUi::dark();
    const QColor primary = AppTheme::primary(dark);
    const KsColorScheme& scheme = AppliedTheme::instance().theme().scheme;
    m_content = new QWidget(this);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    if (m_loading) {
        auto* spinner =
            settingsUi::text(QStringLiteral("Loading…"), AppTheme::muted(dark), 13, 400, m_content);
        spinner->setAlignment(Qt::AlignCenter);
        column->addWidget(spinner);
        m_column->addWidget(m_content);
        return;
    }
    column->addWidget(new SectionHeader(settingsUi::kRobot, QStringLiteral("Available Models"),
                                        subtitleFor(m_kind, m_url), m_content));
    auto* buttons = new QHBoxLayout();
    auto* refresh = new QPushButton(m_content);
    refresh->setObjectName(QStringLiteral("refreshModels"));
    settingsUi::setGlyphText(refresh, settingsUi::kRefresh,
                             m_fetching ? QStringLiteral("Fetching…")
                                        : (m_kind == LlmProvider::anthropic
                                               ? QStringLiteral("Load Anthropic models")
                                               : QStringLiteral("Refresh from provider")),
                             scheme.onPrimary);
    refresh->setEnabled(!m_fetching);
    connect(refresh, &QPushButton::clicked, this, [this] { fetchFromProvider(); });
    buttons->addWidget(refresh);
    auto* manage = new QPushButton(m_content);
    manage->setObjectName(QStringLiteral("manageProviders"));
    settingsUi::makeOutlined(manage, primary, AppTheme::primaryText(dark));
    settingsUi::setGlyphText(manage, settingsUi::kKey, QStringLiteral("Manage providers"), primary);
    connect(manage, &QPushButton::clicked, this, [this] { SettingsPage::jumpTo(this); });
    buttons->addWidget(manage);
    buttons->addStretch(1);
    column->addLayout(buttons);
    // The message is cleared only when the next fetch begins, so choosing another default redraws
    // it unchanged.
    if (m_error) {
        auto* error = settingsUi::text(*m_error, AppTheme::errorText(dark), 12, 400, m_content);
        error->setObjectName(QStringLiteral("modelsError"));
        error->setWordWrap(true);
        column->addWidget(error);
    }
    if (m_models.isEmpty()) {
        auto* none = settingsUi::text(QStringLiteral("No models yet — click Refresh above."),
                                      AppTheme::muted(dark), 12, 400, m_content);
        none->setObjectName(QStringLiteral("noModels"));
        column->addWidget(none);
    }
    for (const QString& model : m_models) {
        // Rows are matched by id text, so an id listed twice would be marked twice, and a stored
        // default missing from the list marks no row.
        const bool selected = m_selected && *m_selected == model;
        auto* row = new QFrame(m_content);
        row->setObjectName(QStringLiteral("modelRow"));
        row->setProperty("modelId", model);
        row->setProperty("selected", selected);
        row->setStyleSheet(
            QStringLiteral("#modelRow { background: %1; border: %2px solid %3; border-radius: 8px; }")
                .arg(selected ? settingsUi::rgba(primary, 0.08) : QStringLiteral("transparent"),
                     selected ? QStringLiteral("1.5") : QStringLiteral("1"),
                     selected ? settingsUi::rgba(primary)
                              : settingsUi::rgba(KsPalette::color(AppTheme::palette(dark).divider))));
        auto* r = new QHBoxLayout(row);
        r->setContentsMargins(12, 8, 8, 8);
        r->addWidget(
            settingsUi::glyph(settingsUi::kRobot, selected ? primary : AppTheme::iconMuted(dark), 18, row));
        auto* texts = new QVBoxLayout();
        texts->setSpacing(0);
        texts->addWidget(settingsUi::text(model, AppTheme::onBg(dark), 13, selected ? 600 : 400, row));
        if (selected)
            texts->addWidget(
                settingsUi::text(QStringLiteral("Default"), AppTheme::primaryText(dark), 11, 500, row));
        r->addLayout(texts, 1);
        if (!selected) {
            auto* set = new QPushButton(QStringLiteral("Set default"), row);
            set->setObjectName(QStringLiteral("setDefault"));
            set->setToolTip(QStringLiteral("Set as default"));
            settingsUi::makeText(set);
            // The id is captured by value, because m_models may be replaced while this row still
            // exists.
            connect(set, &QPushButton::clicked, this, [this, model] { selectDefault(model); });
            r->addWidget(set);
        }
        column->addWidget(row);
    }
    column->addStretch(1);
    m_column->addWidget(m_content);
}

} // namespace ks::inline settings

#include "moc_models_section.cpp"
