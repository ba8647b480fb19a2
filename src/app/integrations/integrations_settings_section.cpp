/*
 * Shows a project's integrations and lets the user search, add, edit, switch and remove them. The
 * IntegrationCubit holds the data: each stateChanged signal leads to render(), which picks the
 * spinner, the error row or the loaded part, and renderLoaded() rebuilds rows and chips from the
 * cubit's state. Typing in the search field calls renderLoaded() directly, without a new request.
 * Clicks go the other way, to the connect sheet or to coroutines that call the cubit. As widgets
 * are thrown away on each rebuild, their handlers keep copies of the data they need.
 */
#include "integrations/integrations_settings_section.h"

#include "api/backend_session.h"
#include "api/session_api.h"
#include "integrations/add_mcp_tools_sheet.h"
#include "integrations/integration_connect_sheet.h"
#include "integrations/provider_brand.h"
#include "integrations/sheet_frame.h"
#include "integrations_state/integration_api.h"
#include "integrations_state/integration_cubit.h"
#include "shared/errors.h"
#include "shared/icon_glyphs.h"
#include "shared/shown_error.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "theme/fixed_colours.h"
#include "ui/dialog_sheet.h"
#include "ui/elided_label.h"
#include "ui/flow_layout.h"
#include "ui/glyph_label.h"
#include "ui/icon_button.h"
#include "ui/progress_ring.h"
#include "ui/snack.h"
#include "ui/text_label.h"
#include "ui/toggle_switch.h"

#include <QCoro/QCoroSignal>
#include <QDialog>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace ks::inline integrations {

namespace {

constexpr char16_t kPuzzle = IconGlyph::extension;
constexpr char16_t kRefresh = IconGlyph::refresh;
constexpr char16_t kSearch = IconGlyph::search;
constexpr char16_t kClear = IconGlyph::close;
constexpr char16_t kCheckCircle = IconGlyph::checkCircle;
constexpr char16_t kAddCircle = IconGlyph::addCircle;
constexpr char16_t kEdit = IconGlyph::edit;
constexpr char16_t kDelete = IconGlyph::deleteIcon;

QColor disabledColour(bool dark) {
    return AppTheme::withAlpha(AppTheme::onBg(dark), 0.38);
}

// Being switched off outranks the status, so a disabled integration is grey even when its status
// is "error". Otherwise the comparison ignores case: "Running" gives the success colour, "FAILED"
// the error colour, and a status not named here, such as "pending", the warning colour.
QColor statusColour(const IntegrationSummary& integration, bool dark) {
    if (!integration.enabled)
        return disabledColour(dark);
    const QString status = integration.status.toLower();
    if (status == QLatin1String("connected") || status == QLatin1String("running"))
        return AppTheme::successAccent();
    if (status == QLatin1String("error") || status == QLatin1String("failed"))
        return AppTheme::errorColor(dark);
    return AppTheme::warnAccent();
}

// Empties the layout but keeps the layout itself. Taking an item out hands it to the caller, hence
// the delete, and the widget it pointed to is a separate object. Widgets go through deleteLater()
// because a rebuild can be set off by a signal from one of them, which must survive until its
// handler returns. Widgets inside nested layouts are not reached; the two layouts cleared here
// hold widgets directly.
void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
}

} // namespace

IntegrationsSettingsSection::IntegrationsSettingsSection(IntegrationCubit* holder, QString projectId,
                                                         bool dark, ChatSessionSource chatSession,
                                                         QWidget* parent)
    : QWidget(parent), m_holder(holder), m_projectId(std::move(projectId)), m_dark(dark),
      m_chatSession(std::move(chatSession)) {
    setObjectName(QStringLiteral("integrationsSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* heading = new QHBoxLayout();
    heading->setSpacing(8);
    heading->addWidget(glyphLabel(kPuzzle, AppTheme::primary(dark), 20, this));
    heading->addWidget(plainLabel(QStringLiteral("Integrations"), AppTheme::onBg(dark), 16, 700, this), 1);
    column->addLayout(heading);
    auto* explanation = plainLabel(
        QStringLiteral("Connect this project to GitHub, GitLab, Jira and more. Search a provider, add your "
                       "credentials, and its tools become available to the agents working on this project. "
                       "Scoped to this project only."),
        AppTheme::muted(dark), 12, 400, this);
    explanation->setWordWrap(true);
    column->addWidget(explanation);
    auto* mcp = new QPushButton(iconFromGlyph(kHub, AppTheme::primary(dark), 16),
                                QStringLiteral("Add MCP tools (JSON)"), this);
    mcp->setObjectName(QStringLiteral("addMcpTools"));
    mcp->setCursor(Qt::PointingHandCursor);
    mcp->setStyleSheet(
        QStringLiteral("QPushButton{border:1px solid %1;border-radius:6px;padding:4px 10px;"
                       "color:%2;background:transparent;font-size:12px;}")
            .arg(AppTheme::css(AppTheme::primary(dark), 0.5), AppTheme::css(AppTheme::primaryText(dark))));
    connect(mcp, &QPushButton::clicked, this, &IntegrationsSettingsSection::_openMcpSheet);
    column->addWidget(mcp, 0, Qt::AlignLeft);

    // Spinner, error row and loaded part are built once, side by side in the column. render() only
    // changes which of them is visible.
    m_progress = new QWidget(this);
    auto* progressRow = new QHBoxLayout(m_progress);
    progressRow->addStretch(1);
    progressRow->addWidget(new ProgressRing(20, 2.5, m_progress));
    progressRow->addStretch(1);
    column->addWidget(m_progress);

    m_errorRow = new QWidget(this);
    m_errorRow->setObjectName(QStringLiteral("integrationsError"));
    auto* errorLine = new QHBoxLayout(m_errorRow);
    errorLine->setContentsMargins(0, 0, 0, 0);
    errorLine->addWidget(glyphLabel(kError, AppTheme::errorColor(dark), 18, m_errorRow), 0, Qt::AlignTop);
    m_errorText = plainLabel(QString(), AppTheme::errorText(dark), 12, 400, m_errorRow);
    m_errorText->setWordWrap(true);
    // Three lines and a small margin: with a line spacing of 15 px the message gets at most 49 px,
    // so a long error cannot stretch the section.
    m_errorText->setMaximumHeight(m_errorText->fontMetrics().lineSpacing() * 3 + 4);
    errorLine->addWidget(m_errorText, 1);
    auto* retry = new QPushButton(iconFromGlyph(kRefresh, AppTheme::primary(dark), 16),
                                  QStringLiteral("Retry"), m_errorRow);
    retry->setObjectName(QStringLiteral("integrationsRetry"));
    connect(retry, &QPushButton::clicked, this, [this] {
        if (m_holder)
            m_holder->loadAll();
    });
    errorLine->addWidget(retry, 0, Qt::AlignTop);
    column->addWidget(m_errorRow);

    m_loaded = new QWidget(this);
    auto* loaded = new QVBoxLayout(m_loaded);
    loaded->setContentsMargins(0, 4, 0, 0);
    loaded->setSpacing(8);
    m_connectedBox = new QWidget(m_loaded);
    auto* connectedColumn = new QVBoxLayout(m_connectedBox);
    connectedColumn->setContentsMargins(0, 0, 0, 0);
    connectedColumn->setSpacing(4);
    loaded->addWidget(m_connectedBox);
    m_addLabel = plainLabel(QString(), AppTheme::muted(dark), 12, 600, m_loaded);
    m_addLabel->setObjectName(QStringLiteral("integrationsAddLabel"));
    loaded->addWidget(m_addLabel);
    m_search = new QLineEdit(m_loaded);
    m_search->setObjectName(QStringLiteral("integrationsSearch"));
    m_search->setPlaceholderText(QStringLiteral("Search integrations (e.g. github, jira, slack)…"));
    m_search->addAction(iconFromGlyph(kSearch, AppTheme::iconMuted(dark), 16), QLineEdit::LeadingPosition);
    m_clear = new IconButton(kClear, QStringLiteral("Clear"), m_search);
    m_clear->setObjectName(QStringLiteral("integrationsSearchClear"));
    static_cast<IconButton*>(m_clear)->setColors(AppTheme::iconMuted(dark), QColor(), 14);
    m_clear->setCursor(Qt::ArrowCursor);
    m_clear->hide();
    // The layout sits on the line edit itself, which puts the clear button inside its right end.
    auto* searchRow = new QHBoxLayout(m_search);
    searchRow->setContentsMargins(0, 0, 4, 0);
    searchRow->addStretch(1);
    searchRow->addWidget(m_clear);
    // Filtering works on the providers already loaded, so a keystroke costs a rebuild of the lists
    // but no request.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& value) {
        m_query = value;
        renderLoaded();
    });
    // Clearing the field emits textChanged, so the handler above resets m_query, hides this button
    // and removes the chips.
    connect(m_clear, &QToolButton::clicked, this, [this] { m_search->clear(); });
    loaded->addWidget(m_search);
    m_hint = plainLabel(QString(), AppTheme::muted(dark), 12, 400, m_loaded);
    m_hint->setObjectName(QStringLiteral("integrationsHint"));
    m_hint->setWordWrap(true);
    loaded->addWidget(m_hint);
    m_chips = new QWidget(m_loaded);
    m_chipsFlow = new FlowLayout(m_chips, 8, 8);
    m_chipsFlow->setContentsMargins(0, 0, 0, 0);
    loaded->addWidget(m_chips);
    m_emptyCatalogue =
        plainLabel(QStringLiteral("No providers available — is ks-integration-service running?"),
                   AppTheme::errorText(dark), 12, 400, m_loaded);
    m_emptyCatalogue->setObjectName(QStringLiteral("integrationsNoProviders"));
    loaded->addWidget(m_emptyCatalogue);
    column->addWidget(m_loaded);

    if (m_holder)
        connect(m_holder, &CubitBase::stateChanged, this, &IntegrationsSettingsSection::render);
    // The first signal may come much later or, without a holder, not at all, so the initial view
    // is drawn here.
    render();
}

IntegrationsSettingsSection* IntegrationsSettingsSection::create(BackendSession& backend, QString projectId,
                                                                 bool dark, ChatSessionSource chatSession,
                                                                 QWidget* parent) {
    // The project id is copied into the cubit first and moved into the section afterwards; the
    // other way round, the cubit would get a moved-from string.
    auto* holder =
        new IntegrationCubit(backend.client<IntegrationApi>(), backend.client<SessionApi>(), projectId);
    auto* section =
        new IntegrationsSettingsSection(holder, std::move(projectId), dark, std::move(chatSession), parent);
    // The holder goes with the section; answers still on their way find it closed first.
    QObject::connect(section, &QObject::destroyed, [holder] {
        holder->close();
        holder->deleteLater();
    });
    // Loading starts once the section is connected, so the section sees the state changes from the
    // first one on.
    holder->loadAll();
    return section;
}

void IntegrationsSettingsSection::render() {
    // A copy of the state, so `error` below points into this local and not into the cubit. Without
    // a cubit the section behaves as if nothing had been loaded yet and shows the spinner.
    const IntegrationState state = m_holder ? m_holder->state() : IntegrationState{IntegrationInitial{}};
    const bool loading = std::holds_alternative<IntegrationInitial>(state) ||
                         std::holds_alternative<IntegrationLoading>(state);
    m_progress->setVisible(loading);
    m_errorRow->setVisible(std::holds_alternative<IntegrationError>(state));
    if (const auto* error = std::get_if<IntegrationError>(&state))
        m_errorText->setText(error->message);
    // Hiding leaves the old rows, chips and search text in place. They are replaced at the next
    // loaded state, and the query still applies then.
    m_loaded->setVisible(std::holds_alternative<IntegrationLoaded>(state));
    renderLoaded();
}

void IntegrationsSettingsSection::renderLoaded() {
    if (!m_holder)
        return;
    // Points into the cubit's own state and must not outlive a state change. This method does not
    // wait anywhere, and what the handlers of rows and chips need later is copied.
    const auto* loaded = std::get_if<IntegrationLoaded>(&m_holder->state());
    if (!loaded)
        return;
    // The constructor gave this box a QVBoxLayout, which is what makes the cast valid.
    auto* connectedColumn = static_cast<QVBoxLayout*>(m_connectedBox->layout());
    clearLayout(connectedColumn);
    if (!loaded->connected.empty()) {
        connectedColumn->addWidget(
            plainLabel(QStringLiteral("Connected"), AppTheme::muted(m_dark), 12, 600, m_connectedBox));
        for (const IntegrationSummary& integration : loaded->connected)
            connectedColumn->addWidget(connectedRow(integration, loaded->providers));
    }
    m_connectedBox->setVisible(!loaded->connected.empty());
    m_addLabel->setText(loaded->connected.empty() ? QStringLiteral("Add an integration")
                                                  : QStringLiteral("Add another"));

    // The button follows the raw text while the search uses the trimmed one. Three spaces can thus
    // be cleared with the button, yet count as an empty search and show the "Start typing" hint.
    m_clear->setVisible(!m_query.isEmpty());
    const QString normalised = m_query.trimmed().toLower();
    std::vector<RequirementsSpec> matches;
    if (!normalised.isEmpty()) {
        // A match anywhere in the display name or the provider key is enough, without regard to
        // case: "HUB" becomes "hub" and finds "GitHub".
        for (const RequirementsSpec& p : loaded->providers)
            if (p.displayName.toLower().contains(normalised) || p.provider.toLower().contains(normalised))
                matches.push_back(p);
        // The order compares character codes, so capitals come before small letters: "Zoom" stands
        // before "asana". Providers with equal names keep their order from the catalogue.
        std::stable_sort(matches.begin(), matches.end(),
                         [](const RequirementsSpec& a, const RequirementsSpec& b) {
                             return a.displayName < b.displayName;
                         });
    }
    clearLayout(m_chipsFlow);
    // With matches present neither branch runs and the hint keeps its old text, which does not
    // show because the label is hidden below.
    if (normalised.isEmpty()) {
        m_hint->setText(
            QStringLiteral("Start typing to find a provider — %1 available.").arg(loaded->providers.size()));
    } else if (matches.empty()) {
        // Quotes the query as typed, not the trimmed lower-case form used for matching.
        m_hint->setText(QStringLiteral("No provider matches \"") + m_query + QStringLiteral("\"."));
    }
    m_hint->setVisible(normalised.isEmpty() || matches.empty());
    // Collected once as a set, so that marking each chip is a lookup and not a walk through the
    // connected list.
    QSet<QString> connectedKeys;
    for (const IntegrationSummary& s : loaded->connected)
        connectedKeys.insert(s.provider);
    for (const RequirementsSpec& entry : matches)
        m_chipsFlow->addWidget(providerChip(entry, connectedKeys.contains(entry.provider)));
    m_chips->setVisible(!matches.empty());
    // Depends on the catalogue alone, not on the search: a query without matches leaves this line
    // hidden as long as a provider is known.
    m_emptyCatalogue->setVisible(loaded->providers.empty());
}

QWidget* IntegrationsSettingsSection::providerChip(const RequirementsSpec& entry, bool connected) {
    auto* chip = new QPushButton(m_chips);
    chip->setObjectName(QStringLiteral("providerChip"));
    // The key travels on the widget, where shownChips() reads it back.
    chip->setProperty("provider", entry.provider);
    chip->setCursor(Qt::PointingHandCursor);
    chip->setStyleSheet(QStringLiteral("QPushButton#providerChip{border:1px solid %1;border-radius:16px;"
                                       "background:%2;}QPushButton#providerChip:hover{background:%3;}")
                            .arg(AppTheme::css(AppTheme::onBg(m_dark), 0.12),
                                 AppTheme::css(AppTheme::cardBg(m_dark)),
                                 AppTheme::css(AppTheme::primary(m_dark), 0.08)));
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(4, 3, 10, 3);
    row->setSpacing(6);
    auto* icon = new ProviderBrandIcon(entry.provider, entry.displayName, 26, m_dark, chip);
    // Icon, name and mark lie on top of the button. Letting mouse events pass through them makes
    // the whole chip clickable, not just the gaps between them.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(icon);
    auto* name = plainLabel(entry.displayName, AppTheme::onBg(m_dark), 12, 500, chip);
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(name);
    auto* mark = glyphLabel(connected ? kCheckCircle : kAddCircle,
                            connected ? AppTheme::successAccent() : AppTheme::primary(m_dark), 16, chip);
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(mark);
    chip->setMinimumHeight(34);
    // A QPushButton works out its size from its own text and icon, and this one has neither.
    // Without a minimum taken from the inner row the chip would be too narrow for its content.
    chip->setMinimumWidth(row->sizeHint().width());
    // `entry` belongs to the list of matches, which is gone once renderLoaded() returns; the click
    // comes later and needs its own copy.
    const RequirementsSpec copy = entry;
    connect(chip, &QPushButton::clicked, this, [this, copy] {
        std::optional<IntegrationSummary> existing;
        // The connected list is searched at the time of the click, so the sheet gets the
        // integration as it stands then. With several integrations of one provider the first is
        // opened for editing; with none, `existing` stays empty and the sheet makes a new
        // connection.
        if (const auto* loaded = m_holder ? std::get_if<IntegrationLoaded>(&m_holder->state()) : nullptr) {
            for (const IntegrationSummary& s : loaded->connected)
                if (s.provider == copy.provider) {
                    existing = s;
                    break;
                }
        }
        _openSheet(copy, existing);
    });
    return chip;
}

QWidget* IntegrationsSettingsSection::connectedRow(const IntegrationSummary& integration,
                                                   const std::vector<RequirementsSpec>& providers) {
    auto* row = new QWidget(m_connectedBox);
    row->setObjectName(QStringLiteral("integrationRow"));
    // Read back by shownRows(), which tells rows from the heading by the object name set above.
    row->setProperty("integrationId", integration.integrationId);
    row->setAttribute(Qt::WA_StyledBackground, true);
    row->setStyleSheet(QStringLiteral("QWidget#integrationRow{background:%1;border-radius:10px;}")
                           .arg(AppTheme::css(AppTheme::cardBg(m_dark))));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(10, 8, 8, 8);
    line->setSpacing(10);
    const bool on = integration.enabled;
    auto* icon = new ProviderBrandIcon(integration.provider, integration.displayName, 32, m_dark, row);
    if (!on) {
        // Fades the icon alone; the title gets its own disabled colour below. The icon takes
        // ownership of the effect.
        auto* fade = new QGraphicsOpacityEffect(icon);
        fade->setOpacity(0.45);
        icon->setGraphicsEffect(fade);
    }
    line->addWidget(icon);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(0);
    auto* title = new ElidedLabel(integration.isMcp() ? QStringLiteral("MCP: ") + integration.displayName
                                                      : integration.displayName,
                                  row);
    title->setObjectName(QStringLiteral("integrationTitle"));
    title->setStyleSheet(QStringLiteral("font-weight:600;color:%1;")
                             .arg(AppTheme::css(on ? AppTheme::onBg(m_dark) : disabledColour(m_dark))));
    texts->addWidget(title);
    // An MCP integration gets a fixed subtitle, others their provider key. A switched-off GitHub
    // entry could read "github · off — hidden from agents".
    QString subtitle = integration.isMcp() ? QStringLiteral("MCP server") : integration.provider;
    if (!on)
        subtitle += QStringLiteral(" · off — hidden from agents");
    auto* sub = new ElidedLabel(subtitle, row);
    sub->setObjectName(QStringLiteral("integrationSubtitle"));
    sub->setStyleSheet(
        QStringLiteral("font-size:11px;color:%1;").arg(AppTheme::css(AppTheme::muted(m_dark))));
    texts->addWidget(sub);
    line->addLayout(texts, 1);

    auto* toggle = new ToggleSwitch(row);
    toggle->setObjectName(QStringLiteral("integrationSwitch"));
    // Set before the signal is connected: the other way round, building a row for an enabled
    // integration would itself send a request to enable it.
    toggle->setChecked(on);
    toggle->setToolTip(on ? QStringLiteral("On — agents can use this integration")
                          : QStringLiteral("Off — kept, but hidden from agents"));
    connect(toggle, &QAbstractButton::toggled, this,
            [this, integration](bool checked) { _setEnabled(integration, checked); });
    line->addWidget(toggle);
    auto* dot = new TextLabel(row);
    dot->setObjectName(QStringLiteral("integrationStatus"));
    dot->setFixedSize(8, 8);
    // The colour sums up the status; the tooltip gives the backend's own word for it.
    dot->setToolTip(integration.status);
    dot->setStyleSheet(QStringLiteral("background:%1;border-radius:4px;")
                           .arg(AppTheme::css(statusColour(integration, m_dark))));
    line->addWidget(dot);

    auto* edit = new IconButton(kEdit, QStringLiteral("Edit"), row);
    edit->setObjectName(QStringLiteral("integrationEdit"));
    edit->setColors(AppTheme::iconMuted(m_dark), QColor(), 18);
    // The sheet builds its form from the provider's spec. An integration whose provider is not in
    // the catalogue has no form to show, so its Edit button is disabled and left unconnected.
    auto entry = std::find_if(providers.begin(), providers.end(),
                              [&](const RequirementsSpec& p) { return p.provider == integration.provider; });
    edit->setEnabled(entry != providers.end());
    if (entry != providers.end()) {
        // Copied out of the catalogue for the same reason as the integration: the click may come
        // after the list has been replaced.
        const RequirementsSpec spec = *entry;
        connect(edit, &QToolButton::clicked, this,
                [this, spec, integration] { _openSheet(spec, integration); });
    }
    line->addWidget(edit);
    auto* remove = new IconButton(kDelete, QStringLiteral("Remove"), row);
    remove->setObjectName(QStringLiteral("integrationRemove"));
    remove->setColors(AppTheme::errorColor(m_dark), QColor(), 18);
    connect(remove, &QToolButton::clicked, this, [this, integration] { _confirmRemove(integration); });
    line->addWidget(remove);
    return row;
}

// Used by both the chips and the Edit buttons; an empty `existing` means a new connection. The
// chat session is asked for at this moment, not when the section was built, so the sheet registers
// tools with the session that is current on opening. Without a source it gets none.
void IntegrationsSettingsSection::_openSheet(const RequirementsSpec& entry,
                                             const std::optional<IntegrationSummary>& existing) {
    IntegrationConnectSheet::open(this, entry, m_projectId, existing,
                                  m_chatSession ? m_chatSession() : std::nullopt, m_holder);
}

void IntegrationsSettingsSection::_openMcpSheet() {
    // The keys of what is already connected go along to the sheet. The set is empty while the
    // state is not a loaded one.
    QSet<QString> keys;
    if (const auto* loaded = m_holder ? std::get_if<IntegrationLoaded>(&m_holder->state()) : nullptr)
        for (const IntegrationSummary& s : loaded->connected)
            keys.insert(s.provider);
    AddMcpToolsSheet::open(this, m_projectId, keys, m_holder);
}

// The integration is passed by value on purpose. A reference would lead to the copy inside the
// row's click handler, and that row can be deleted by a rebuild while the request is still
// running.
QCoro::Task<void> IntegrationsSettingsSection::_setEnabled(IntegrationSummary integration, bool enabled) {
    QPointer<IntegrationsSettingsSection> self(this);
    QPointer<IntegrationCubit> holder = m_holder;
    if (!holder)
        co_return;
    try {
        co_await holder->setEnabled(integration.integrationId, enabled);
    } catch (const std::exception& e) {
        // The section may have been destroyed during the wait, so it is reached through the
        // QPointer and not through `this`.
        if (self)
            Snack::show(self, QStringLiteral("❌ ") + shownErrorText(e), kSnackMs, true);
    }
}

// Asks first, then deletes. The integration is again taken by value, since the dialog can stay
// open across several rebuilds of the rows. After the first wait members are reached only through
// `self`, because the section can disappear under the open dialog.
QCoro::Task<void> IntegrationsSettingsSection::_confirmRemove(IntegrationSummary integration) {
    QPointer<IntegrationsSettingsSection> self(this);
    // Belongs to the window, not to the section, so it can be destroyed from outside; the QPointer
    // shows whether it is still there.
    QPointer<QDialog> dialog = new QDialog(window());
    dialog->setObjectName(QStringLiteral("removeIntegrationDialog"));
    dialog->setWindowTitle(QStringLiteral("Remove integration?"));
    dialog->setModal(true);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);
    column->addWidget(
        plainLabel(QStringLiteral("Remove integration?"), AppTheme::onBg(m_dark), 17, 700, dialog));
    auto* body =
        plainLabel(QStringLiteral("Remove \"") + integration.displayName +
                       QStringLiteral("\"? Its stored credentials are deleted and the MCP server stops."),
                   AppTheme::muted(m_dark), 13, 400, dialog);
    body->setObjectName(QStringLiteral("removeIntegrationText"));
    body->setWordWrap(true);
    body->setMinimumWidth(360);
    column->addWidget(body);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("removeIntegrationCancel"));
    cancel->setProperty("ksVariant", QStringLiteral("text"));
    auto* yes = new QPushButton(QStringLiteral("Remove"), dialog);
    yes->setObjectName(QStringLiteral("removeIntegrationYes"));
    yes->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:6px;"
                                      "padding:6px 14px;font-weight:600;}")
                           .arg(AppTheme::css(AppTheme::readableOn(AppTheme::errorColor(m_dark), onAccent())),
                                AppTheme::css(onAccent())));
    buttons->addWidget(cancel);
    buttons->addWidget(yes);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(yes, &QPushButton::clicked, dialog, &QDialog::accept);
    openAsSheet(dialog, this);
    // Focus starts on Cancel, so a key pressed right after opening lands on the button that
    // changes nothing.
    cancel->setFocus();
    // Waits without blocking the event loop. The signal carries the dialog's result: Accepted
    // after Remove, Rejected after Cancel.
    const int answer = co_await qCoro(dialog.data(), &QDialog::finished);
    if (dialog)
        dialog->deleteLater();
    // Everything is checked anew after the wait: deletion needs a clear yes, a living section and
    // a living cubit.
    if (answer != QDialog::Accepted || !self || !self->m_holder)
        co_return;
    // A pointer of its own keeps the call independent of the section, which may go while the
    // deletion runs.
    QPointer<IntegrationCubit> holder = self->m_holder;
    try {
        co_await holder->deleteIntegration(integration.integrationId);
    } catch (const std::exception& e) {
        // An error is reported only while the section is on screen; otherwise it is dropped
        // without a message.
        if (self && self->isVisible())
            Snack::show(self, QStringLiteral("❌ ") + shownErrorText(e), kSnackMs, true);
    }
}

// Lists provider keys in the order of the chips. It goes through the layout and not through the
// child widgets, so chips that are taken out but still waiting for deletion are not counted.
QStringList IntegrationsSettingsSection::shownChips() const {
    QStringList out;
    for (int i = 0; i < m_chipsFlow->count(); ++i)
        if (QWidget* w = m_chipsFlow->itemAt(i)->widget())
            out << w->property("provider").toString();
    return out;
}

QStringList IntegrationsSettingsSection::shownRows() const {
    QStringList out;
    auto* column = m_connectedBox->layout();
    for (int i = 0; i < column->count(); ++i)
        if (QWidget* w = column->itemAt(i)->widget())
            if (w->objectName() == QLatin1String("integrationRow"))
                out << w->property("integrationId").toString();
    return out;
}

} // namespace ks::inline integrations

#include "moc_integrations_settings_section.cpp"
