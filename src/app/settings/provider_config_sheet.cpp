/*
 * Shows the form for one LLM provider profile, new or existing, and can fetch its models, test it
 * and save it. The constructor builds the fields; fetchModels(), runTest() and save() read them
 * when their button is pressed. Model lists from a fetch or a test enter through setModels(),
 * which settles the selection and has rebuildModels() redraw the picker, while save() takes the
 * resulting list and selection from the members. All three actions first go through
 * confirmInsecure() if a typed key would cross the public internet unencrypted, and check after an
 * await that the sheet still exists. The sheet does not close itself: it emits saved or cancelled.
 */
#include "settings/provider_config_sheet.h"

#include "api/backend_session.h"
#include "settings_state/endpoint_risk.h"
#include "settings_state/llm_profiles_cubit.h"
#include "settings_state/provider_endpoint.h"
#include "shared/errors.h"
#include "shared/shown_error.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "theme/fixed_colours.h"
#include "theme/material_icons.h"
#include "ui/confirm_dialog.h"
#include "ui/model_search_sheet.h"
#include "ui/settings_ui.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace ks::inline settings {

namespace {

QLabel* fieldLabel(const QString& text, QWidget* parent) {
    return settingsUi::text(text, AppTheme::muted(settingsUi::dark()), 12, 600, parent);
}

// The line starts hidden and takes up no room in the form until showError() gives it a text.
QLabel* errorLine(QWidget* parent, const QString& name) {
    auto* label = settingsUi::text(QString(), AppliedTheme::instance().theme().ink.error, 12, 400, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->hide();
    return label;
}

// A missing value clears and hides the line, so one call serves both to report an error and to
// remove the last one.
void showError(QLabel* label, const std::optional<QString>& text) {
    label->setText(text.value_or(QString()));
    label->setVisible(text.has_value());
}

// Draws at twice the resolution: 36 by 36 pixels at a ratio of 2 make a logical square of 18,
// which is why the text rectangle is 18 wide and not 36.
QIcon glyphIcon(char32_t code, const QColor& color) {
    QPixmap pm(36, 36);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setFont(MaterialIcons::font(16));
    p.setPen(color);
    p.drawText(QRect(0, 0, 18, 18), Qt::AlignCenter, MaterialIcons::glyph(code));
    return QIcon(pm);
}

} // namespace

// The order of construction matters in places: the slots for the warning and the models must be in
// the column before the two calls at the end fill them, and signals are connected after the
// initial texts are set, so that prefilling triggers no handler.
ProviderConfigSheet::ProviderConfigSheet(ProviderDef row, std::optional<LlmProfileEntry> editing,
                                         QSet<QString> existingKeys, LlmProfilesCubit* profiles,
                                         QWidget* parent)
    : QWidget(parent), m_row(std::move(row)), m_editing(std::move(editing)),
      m_existingKeys(std::move(existingKeys)), m_profiles(profiles) {
    setObjectName(QStringLiteral("providerConfigSheet"));
    const bool dark = settingsUi::dark();
    const KsColorScheme& scheme = AppliedTheme::instance().theme().scheme;
    // A profile being edited brings its own list, but an empty one falls back to the row's models.
    // The first entry becomes the selection, so saving without touching the picker keeps the first
    // model.
    m_models = m_editing && !m_editing->modelsList.isEmpty() ? m_editing->modelsList : m_row.models;
    if (!m_models.isEmpty())
        m_selected = m_models.first();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* head = new QHBoxLayout();
    head->addWidget(settingsUi::text(m_row.name, AppTheme::onBg(dark), 17, 600, this), 1);
    auto* close = new QPushButton(this);
    close->setObjectName(QStringLiteral("sheetClose"));
    close->setToolTip(QStringLiteral("Close"));
    settingsUi::makeText(close);
    close->setIcon(glyphIcon(settingsUi::kClose, AppTheme::iconMuted(dark)));
    connect(close, &QPushButton::clicked, this, &ProviderConfigSheet::cancelled);
    head->addWidget(close);
    outer->addLayout(head);
    auto* line = new QFrame(this);
    line->setProperty("ksRole", QStringLiteral("divider"));
    outer->addWidget(line);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll, 1);
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("sheetContent"));
    content->setStyleSheet(QStringLiteral("#sheetContent { background: transparent; }"));
    scroll->setWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 12, 8, 12);
    column->setSpacing(8);

    // Only the "custom" row has a name field. For other rows m_name stays unset, and the code that
    // uses it tests for that.
    if (m_row.id == QLatin1String("custom")) {
        column->addWidget(fieldLabel(QStringLiteral("Name"), content));
        m_name = new QLineEdit(content);
        m_name->setObjectName(QStringLiteral("nameField"));
        m_name->setPlaceholderText(QStringLiteral("Home LiteLLM"));
        m_name->setText(m_editing ? m_editing->displayName : QString());
        // Capitalise words as they are typed.
        connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) {
            QString fixed = text;
            // Raises a lower-case letter at the start or after a space and leaves the rest as
            // typed: "home liteLLM" becomes "Home LiteLLM".
            for (int i = 0; i < fixed.size(); ++i) {
                if ((i == 0 || fixed[i - 1].isSpace()) && fixed[i].isLower())
                    fixed[i] = fixed[i].toUpper();
            }
            if (fixed != text) {
                // setText() moves the cursor to the end, which would disturb typing in the middle
                // of a name, so the position is put back. It still fits because letters are
                // replaced one for one. setText() does not emit textEdited, so this handler does
                // not call itself.
                const int at = m_name->cursorPosition();
                m_name->setText(fixed);
                m_name->setCursorPosition(at);
            }
        });
        column->addWidget(m_name);
        column->addWidget(
            settingsUi::text(QStringLiteral("Lets you keep several custom endpoints side by side."),
                             AppTheme::muted(dark), 11.5, 400, content));
    }

    column->addWidget(fieldLabel(QStringLiteral("Inference URL"), content));
    m_url = new QLineEdit(content);
    m_url->setObjectName(QStringLiteral("urlField"));
    m_url->setPlaceholderText(m_row.baseUrl.isEmpty() ? QStringLiteral("https://your-endpoint/v1")
                                                      : m_row.baseUrl);
    m_url->setText(m_editing ? m_editing->inferenceUrl : m_row.baseUrl);
    connect(m_url, &QLineEdit::textChanged, this, &ProviderConfigSheet::refreshWarning);
    column->addWidget(m_url);
    // An empty layout that holds the place right under the URL field, so that the warning can come
    // and go without disturbing the order of the rows below.
    m_warningSlot = new QVBoxLayout();
    m_warningSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_warningSlot);

    if (m_row.needsKey) {
        column->addWidget(fieldLabel(QStringLiteral("API Key"), content));
        m_key = new QLineEdit(content);
        m_key->setObjectName(QStringLiteral("keyField"));
        m_key->setEchoMode(QLineEdit::Password);
        // The masked key appears only as placeholder text, never as the field's content. An
        // untouched field therefore reads as blank, and the mask cannot be sent back as if it were
        // a key.
        const bool hasMasked = m_editing && m_editing->maskedApiKey && !m_editing->maskedApiKey->isEmpty();
        m_key->setPlaceholderText(hasMasked ? QStringLiteral("Current: ") + *m_editing->maskedApiKey +
                                                  QStringLiteral("  (leave blank to keep)")
                                            : QStringLiteral("Paste your API key here"));
        QAction* eye = m_key->addAction(glyphIcon(settingsUi::kVisible, AppTheme::iconMuted(dark)),
                                        QLineEdit::TrailingPosition);
        eye->setObjectName(QStringLiteral("keyVisibility"));
        eye->setToolTip(QStringLiteral("Show key"));
        connect(eye, &QAction::triggered, this, [this, eye, dark] {
            // This is the state after the click: a field in password mode is about to become
            // readable, so the icon and tooltip switch to offering the opposite action.
            const bool visible = m_key->echoMode() == QLineEdit::Password;
            m_key->setEchoMode(visible ? QLineEdit::Normal : QLineEdit::Password);
            eye->setIcon(
                glyphIcon(visible ? settingsUi::kHidden : settingsUi::kVisible, AppTheme::iconMuted(dark)));
            eye->setToolTip(visible ? QStringLiteral("Hide key") : QStringLiteral("Show key"));
        });
        column->addWidget(m_key);
    }
    // The first field of a new profile takes the focus: the name of a custom endpoint comes
    // before its key.
    if (!m_editing) {
        if (m_name)
            m_name->setFocus();
        else if (m_key)
            m_key->setFocus();
    }
    // The name and key fields depend on the row, hence the test for null.
    for (QLineEdit* field : {m_name, m_url, m_key})
        if (field)
            saveOnEnter(field);

    m_modelsSlot = new QVBoxLayout();
    m_modelsSlot->setContentsMargins(0, 4, 0, 0);
    column->addLayout(m_modelsSlot);

    m_fetch = new QPushButton(content);
    m_fetch->setObjectName(QStringLiteral("fetchModels"));
    settingsUi::makeText(m_fetch);
    settingsUi::setGlyphText(m_fetch, settingsUi::kRefresh, QStringLiteral("Fetch available models"),
                             AppTheme::primary(dark));
    connect(m_fetch, &QPushButton::clicked, this, [this] { fetchModels(); });
    column->addWidget(m_fetch, 0, Qt::AlignLeft);
    m_fetchError = errorLine(content, QStringLiteral("fetchError"));
    column->addWidget(m_fetchError);
    m_saveError = errorLine(content, QStringLiteral("saveError"));
    column->addWidget(m_saveError);

    auto* actions = new QHBoxLayout();
    m_test = new QPushButton(QStringLiteral("Test"), content);
    m_test->setObjectName(QStringLiteral("testButton"));
    settingsUi::makeOutlined(m_test, AppTheme::primary(dark), AppTheme::primaryText(dark));
    connect(m_test, &QPushButton::clicked, this, [this] { runTest(); });
    actions->addWidget(m_test);
    actions->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), content);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    settingsUi::makeText(cancel);
    connect(cancel, &QPushButton::clicked, this, &ProviderConfigSheet::cancelled);
    actions->addWidget(cancel);
    m_save = new QPushButton(QStringLiteral("Save"), content);
    m_save->setObjectName(QStringLiteral("saveButton"));
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    actions->addWidget(m_save);
    column->addSpacing(6);
    column->addLayout(actions);
    m_testResult = settingsUi::text(QString(), AppTheme::onBg(dark), 13, 400, content);
    m_testResult->setObjectName(QStringLiteral("testResult"));
    m_testResult->setWordWrap(true);
    m_testResult->hide();
    column->addWidget(m_testResult);
    column->addStretch(1);
    m_scroll = scroll;
    Q_UNUSED(scheme);

    // The handlers have not run yet, so the first warning and the first picker are drawn by hand.
    // Both need the slots and fields made above.
    refreshWarning();
    rebuildModels();
}

// Surrounding spaces from a paste are removed. A row without a key field gives an empty string,
// which also means that the actions ask no question about sending a key.
QString ProviderConfigSheet::keyText() const {
    return m_key ? m_key->text().trimmed() : QString();
}

// Returns null when the address is encrypted or stays on this machine, so the caller must test the
// result. A public address gets the red box, and what remains gets the orange one with the local
// network text.
QWidget* ProviderConfigSheet::transportWarning(const QString& url, QWidget* parent) {
    const EndpointRisk risk = EndpointRiskCheck::assess(url);
    if (risk == EndpointRisk::secure || risk == EndpointRisk::loopback)
        return nullptr;
    const bool isPublic = risk == EndpointRisk::publicInternet;
    const QColor color = isPublic ? AppliedTheme::instance().theme().scheme.error : swatch(Swatch::orange800);
    auto* box = new QFrame(parent);
    box->setObjectName(isPublic ? QStringLiteral("publicWarning") : QStringLiteral("privateWarning"));
    // The rule is tied to the object name, so the border and tint apply to the box and not to the
    // labels inside it.
    box->setStyleSheet(
        QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 8px; }")
            .arg(box->objectName(), settingsUi::rgba(color, 0.08), settingsUi::rgba(color, 0.45)));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(8);
    row->addWidget(settingsUi::glyph(isPublic ? settingsUi::kShieldCross : settingsUi::kInfo, color, 18, box),
                   0, Qt::AlignTop);
    const QString text =
        isPublic ? QStringLiteral(
                       "This address is not encrypted (http://). Your API key, your prompts and the replies "
                       "travel the public internet as readable text - anyone on the path can capture the "
                       "key. Use https:// if the endpoint supports it.")
                 : QStringLiteral(
                       "This address is not encrypted (http://). Traffic stays on your local network, but "
                       "the API key and every prompt are readable by anyone else on it. Note also that "
                       "agents running in the cloud cannot reach a private address like this at all.");
    // Works out the colour the text really sits on, the 8% tint of the box laid over a surface, so
    // that the ink is chosen to be readable against that and not against the bare tint colour.
    const QColor ground =
        AppTheme::over(AppTheme::withAlpha(color, 0.08), AppTheme::hardestSurface(settingsUi::dark()));
    auto* label = settingsUi::text(text, AppTheme::readableOn(color, ground), 11.5, 400, box);
    label->setObjectName(QStringLiteral("warningText"));
    label->setWordWrap(true);
    row->addWidget(label, 1);
    return box;
}

// Runs on each change of the URL and makes the box anew each time. The old one can be deleted
// directly because the signal comes from the URL field, not from the box.
void ProviderConfigSheet::refreshWarning() {
    if (m_warning)
        delete m_warning;
    m_warning = transportWarning(m_url->text(), this);
    if (m_warning)
        m_warningSlot->addWidget(m_warning);
}

// Brings the three buttons in line with their flags and must be called after a flag changes. The
// flags are independent: a running test disables Test but leaves Save and the fetch button
// enabled.
void ProviderConfigSheet::refreshBusy() {
    m_fetch->setEnabled(!m_fetching);
    m_fetch->setText(m_fetching ? QStringLiteral("Fetching…") : QStringLiteral("Fetch available models"));
    m_test->setEnabled(!m_testing);
    m_test->setText(m_testing ? QStringLiteral("…") : QStringLiteral("Test"));
    m_save->setEnabled(!m_saving);
    m_save->setText(m_saving ? QStringLiteral("…") : QStringLiteral("Save"));
}

// Keeps the selection if the new list contains it, otherwise takes the first entry: with "m2"
// selected, a list of "m1", "m3" selects "m1". That also replaces a name typed by hand. An empty
// list clears the selection and brings back the free text field.
void ProviderConfigSheet::setModels(const QStringList& models) {
    m_models = models;
    if (!m_selected || !m_models.contains(*m_selected))
        m_selected = m_models.isEmpty() ? std::nullopt : std::optional(m_models.first());
    rebuildModels();
}

// m_save is looked up when Enter is pressed, not when connecting: the constructor calls this for
// the upper fields before the Save button exists. The other tests stop Enter from starting a
// second save.
void ProviderConfigSheet::saveOnEnter(QLineEdit* field) {
    connect(field, &QLineEdit::returnPressed, this, [this] {
        if (m_save && m_save->isEnabled() && !m_saving)
            save();
    });
}

// Draws one of two forms: a plain text field when no models are known, or the selected model with
// a filter and a list. Both leave their result in m_selected, so save() and runTest() need not
// know which one was shown.
void ProviderConfigSheet::rebuildModels() {
    const bool dark = settingsUi::dark();
    const QColor primary = AppTheme::primary(dark);
    // Deleting at once is possible because the callers are the constructor and setModels(),
    // neither of which runs from a signal of a widget inside this box.
    if (m_modelsBox)
        delete m_modelsBox;
    m_modelsBox = new QWidget(this);
    m_modelsBox->setObjectName(QStringLiteral("modelsBox"));
    auto* column = new QVBoxLayout(m_modelsBox);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    if (m_models.isEmpty()) {
        column->addWidget(fieldLabel(QStringLiteral("Model name"), m_modelsBox));
        auto* field = new QLineEdit(m_modelsBox);
        field->setObjectName(QStringLiteral("modelNameField"));
        field->setPlaceholderText(QStringLiteral("e.g. gpt-4o"));
        field->setText(m_selected.value_or(QString()));
        // Updates only the member and redraws nothing, since a rebuild would delete the field
        // being typed in. A text of nothing but spaces counts as no model.
        connect(field, &QLineEdit::textChanged, this, [this](const QString& text) {
            const QString trimmed = text.trimmed();
            m_selected = trimmed.isEmpty() ? std::nullopt : std::optional(trimmed);
        });
        saveOnEnter(field);
        column->addWidget(field);
        m_modelsSlot->addWidget(m_modelsBox);
        return;
    }
    auto* chosen = new QFrame(m_modelsBox);
    chosen->setObjectName(QStringLiteral("selectedModelBox"));
    chosen->setStyleSheet(
        QStringLiteral("#selectedModelBox { background: %1; border: 1px solid %2; border-radius: 8px; }")
            .arg(settingsUi::rgba(primary, 0.06), settingsUi::rgba(primary, 0.3)));
    auto* chosenColumn = new QVBoxLayout(chosen);
    chosenColumn->setContentsMargins(12, 8, 12, 8);
    chosenColumn->addWidget(
        settingsUi::text(QStringLiteral("SELECTED MODEL"), AppTheme::muted(dark), 11, 600, chosen));
    auto* chosenName = settingsUi::text(m_selected.value_or(QStringLiteral("None chosen yet")),
                                        m_selected ? AppTheme::onBg(dark) : AppTheme::muted(dark), 14,
                                        m_selected ? 600 : 400, chosen);
    chosenName->setObjectName(QStringLiteral("selectedModel"));
    chosenColumn->addWidget(chosenName);
    column->addWidget(chosen);
    column->addWidget(fieldLabel(QStringLiteral("Search models"), m_modelsBox));
    auto* filter = new QLineEdit(m_modelsBox);
    filter->setObjectName(QStringLiteral("modelFilter"));
    filter->setPlaceholderText(QStringLiteral("Filter %1 models").arg(m_models.size()));
    filter->addAction(glyphIcon(settingsUi::kSearch, AppTheme::iconMuted(dark)), QLineEdit::LeadingPosition);
    // m_filter outlives the box, so a filter already typed still applies after a fetch or a test
    // brings in a new list.
    filter->setText(m_filter);
    column->addWidget(filter);
    auto* list = new QListWidget(m_modelsBox);
    list->setObjectName(QStringLiteral("modelList"));
    auto* none = settingsUi::text(QString(), AppTheme::muted(dark), 12, 400, m_modelsBox);
    none->setObjectName(QStringLiteral("modelNoMatch"));
    column->addWidget(list);
    column->addWidget(none);
    // Refills the list from m_models, m_filter and m_selected while keeping the widgets
    // themselves. The filter field thus keeps its focus and cursor as the user types. The widget
    // pointers are captured by value because the connections below use them after this method has
    // returned.
    const auto fill = [this, list, none, primary] {
        list->clear();
        const QStringList shown = filterModels(m_models, m_filter);
        for (const QString& id : shown) {
            const bool selected = m_selected && *m_selected == id;
            auto* item = new QListWidgetItem(selected ? id + QStringLiteral("   ✓") : id, list);
            // The visible text of the selected row also carries a tick, so the plain id is stored
            // separately; a click reads it from here and never from the label.
            item->setData(Qt::UserRole, id);
            if (selected) {
                QFont f = item->font();
                f.setBold(true);
                item->setFont(f);
                item->setForeground(AppTheme::primaryText(settingsUi::dark()));
                item->setBackground(QColor(primary.red(), primary.green(), primary.blue(), 20));
            }
        }
        // The sheet scrolls as a whole: the list is as tall as its rows, up to its cap, so a
        // short sheet does not squeeze them behind a second scroll bar.
        const int rowsHeight = list->count() * std::max(1, list->sizeHintForRow(0));
        // With rows 20 high and a frame of 1, five rows give 102, while twenty would need 402 and
        // are held at 210, where the list scrolls. sizeHintForRow() returns -1 when there is no
        // row, hence the lower bound of 1 on the row height.
        list->setFixedHeight(std::min(210, rowsHeight + 2 * list->frameWidth()));
        list->setVisible(!shown.isEmpty());
        none->setVisible(shown.isEmpty());
        none->setText(QStringLiteral("No model matches \"%1\"").arg(m_filter));
    };
    fill();
    connect(filter, &QLineEdit::textChanged, this, [this, fill](const QString& text) {
        m_filter = text;
        fill();
    });
    connect(list, &QListWidget::itemClicked, this, [this, chosenName, fill, dark](QListWidgetItem* item) {
        m_selected = item->data(Qt::UserRole).toString();
        chosenName->setText(*m_selected);
        chosenName->setStyleSheet(QStringLiteral("color: %1;").arg(settingsUi::rgba(AppTheme::onBg(dark))));
        // fill() clears the list and so deletes the clicked item. It waits for the next turn of
        // the event loop, when the list has finished delivering this click.
        QTimer::singleShot(0, this, fill);
    });
    m_modelsSlot->addWidget(m_modelsBox);
}

// Asks before a key is sent in the clear and returns true only if the user agrees. The address and
// action are taken by value, so the coroutine owns them for as long as the dialog is open.
QCoro::Task<bool> ProviderConfigSheet::confirmInsecure(QWidget* parent, QString url, QString action) {
    ConfirmRequest request;
    request.icon = settingsUi::kShieldCross;
    request.iconColor = AppliedTheme::instance().theme().scheme.error;
    request.title = QStringLiteral("Send your API key unencrypted?");
    request.codeLine = url;
    // The first word of the button text is reused in the last paragraph: "Save anyway" gives
    // "Save", and the sentence reads "Save anyway only if you accept that risk."
    const QString verb = action.section(QLatin1Char(' '), 0, 0);
    request.paragraphs = {
        QStringLiteral(
            "This endpoint uses http://, not https://, and it is on the public internet. Your API key, "
            "your prompts and the replies will be sent as readable text. Anyone able to observe the "
            "connection can take the key and use it on your account."),
        QStringLiteral(
            "If the endpoint is yours, try https:// instead. %1 anyway only if you accept that risk.")
            .arg(verb)};
    request.smallerTail = true;
    request.noText = QStringLiteral("Go back");
    request.yesText = action;
    request.yesIsDestructive = true;
    co_return co_await askConfirmation(parent, request);
}

// Asks the endpoint for its models using the address and key now in the fields, not those of the
// stored profile. An empty URL is reported on the spot, before any question or request.
QCoro::Task<void> ProviderConfigSheet::fetchModels() {
    QPointer<ProviderConfigSheet> self(this);
    const QString url = m_url->text().trimmed();
    if (url.isEmpty()) {
        showError(m_fetchError, QStringLiteral("URL is required"));
        co_return;
    }
    const QString key = keyText();
    // A key goes unencrypted over the public internet only when the user says so.
    if (!key.isEmpty() && EndpointRiskCheck::assess(url) == EndpointRisk::publicInternet) {
        const bool go = co_await confirmInsecure(this, url, QStringLiteral("Send anyway"));
        // The user may agree while the sheet itself has gone away during the dialog, so both
        // conditions are needed before a member is used.
        if (!go || !self)
            co_return;
    }
    // The busy state begins only after consent, so a refusal has nothing to undo. From here on,
    // success and failure both reach the common tail that ends it, unless the sheet is gone.
    m_fetching = true;
    showError(m_fetchError, std::nullopt);
    refreshBusy();
    try {
        const QStringList ids = co_await ProviderEndpoint::fetchModels(url, key, false);
        if (!self)
            co_return;
        setModels(ids);
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        showError(m_fetchError, shownErrorText(e));
    }
    m_fetching = false;
    refreshBusy();
}

QCoro::Task<void> ProviderConfigSheet::runTest() {
    QPointer<ProviderConfigSheet> self(this);
    // The address, model and key are read once, before the dialog. What the user agreed to is what
    // gets tested, even if the fields change meanwhile.
    const QString url = m_url->text().trimmed();
    const QString model = m_selected.value_or(QString());
    const QString key = keyText();
    // The test sends the key to the same address, through the backend: asked like a fetch.
    if (!key.isEmpty() && EndpointRiskCheck::assess(url) == EndpointRisk::publicInternet) {
        const bool go = co_await confirmInsecure(this, url, QStringLiteral("Send anyway"));
        if (!go || !self)
            co_return;
    }
    m_testing = true;
    m_testResult->hide();
    refreshBusy();
    QString result;
    QStringList models;
    bool success = false;
    try {
        // With no profiles object there is no backend to ask. Throwing sends this case down the
        // same path as a failed request, so it ends up as an ordinary "✗" line.
        if (!m_profiles)
            throw PlainException(BackendSession::endedText());
        BackendSession& backend = m_profiles->backend();
        const ProviderEndpoint::TestResult answer = co_await ProviderEndpoint::test(backend, url, model, key);
        success = answer.success;
        result = (success ? QStringLiteral("✓ ") : QStringLiteral("✗ ")) + answer.message;
        models = answer.models;
    } catch (const std::exception& e) {
        // Touches only locals, and so does the success path after its await. One check of self
        // below is therefore enough for both.
        result = QStringLiteral("✗ ") + shownErrorText(e);
    }
    if (!self)
        co_return;
    // An empty answer keeps the present list, unlike a fetch, which passes on whatever it
    // receives. The list is taken over whether or not the test succeeded.
    if (!models.isEmpty())
        setModels(models);
    const QColor color = success ? swatch(Swatch::green800) : AppliedTheme::instance().theme().scheme.error;
    m_testResult->setStyleSheet(
        QStringLiteral("color: %1;").arg(settingsUi::rgba(AppTheme::readableInk(color, settingsUi::dark()))));
    m_testResult->setText(result);
    m_testResult->show();
    // The result sits under the buttons: bring it into view once it is laid out.
    QTimer::singleShot(0, this, [self] {
        if (self && self->m_scroll)
            self->m_scroll->ensureWidgetVisible(self->m_testResult, 0, 12);
    });
    m_testing = false;
    refreshBusy();
}

// Collects the form into a profile and hands it to the profiles object. A URL is required except
// for "ollama". If that object is absent the method ends before the busy state is set.
QCoro::Task<void> ProviderConfigSheet::save() {
    QPointer<ProviderConfigSheet> self(this);
    const QString url = m_url->text().trimmed();
    if (url.isEmpty() && m_row.id != QLatin1String("ollama")) {
        showError(m_saveError, QStringLiteral("Inference URL is required"));
        co_return;
    }
    const QString key = keyText();
    if (!key.isEmpty() && EndpointRiskCheck::assess(url) == EndpointRisk::publicInternet) {
        const bool go = co_await confirmInsecure(this, url, QStringLiteral("Save anyway"));
        if (!go || !self)
            co_return;
    }
    if (!m_profiles)
        co_return;
    m_saving = true;
    showError(m_saveError, std::nullopt);
    refreshBusy();
    LlmProfileSave profile;
    profile.url = url;
    profile.apiKey = key;
    // The models, selection and name are read after the question, while the URL and key were read
    // before it, so the confirmed address is the one saved.
    profile.models = m_models;
    // Without a selection the first model is used; value(0) yields an empty string for an empty
    // list instead of reading past its end.
    profile.model = m_selected.value_or(m_models.value(0));
    // The display name has to be settled first, because the profile key on the next step is
    // derived with it.
    profile.displayName =
        LlmProfilesCubit::displayNameFor(m_name ? m_name->text() : QString(), m_editing, m_row);
    profile.profileKey =
        LlmProfilesCubit::profileKeyFor(m_row, m_editing, profile.displayName, m_existingKeys);
    QPointer<LlmProfilesCubit> profiles = m_profiles;
    try {
        co_await profiles->save(profile);
        if (!self)
            co_return;
        // The flag is cleared before the signal, and nothing of the sheet is used after it, so a
        // receiver may close the sheet in response. On failure the sheet stays open with its
        // fields intact, shows the error and enables Save again.
        m_saving = false;
        Q_EMIT saved();
        co_return;
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        showError(m_saveError, shownErrorText(e));
    }
    m_saving = false;
    refreshBusy();
}

} // namespace ks::inline settings

#include "moc_provider_config_sheet.cpp"
