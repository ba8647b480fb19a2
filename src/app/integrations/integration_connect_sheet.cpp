/*
 * Builds a form from a provider's RequirementsSpec and turns what is typed into a save request.
 * The constructor makes a line edit for each spec field and files it in m_fields under the field's
 * key, by which request() reads the values back. Save or Return starts _save(), a coroutine that
 * stores the integration through the cubit, starts its tool server with the returned id, then
 * closes the sheet and reports in a snack bar. Whether m_existing is set decides between
 * connecting and updating. The sheet and the cubit can vanish during a wait, so _save() holds both
 * by QPointer.
 */
#include "integrations/integration_connect_sheet.h"

#include "integrations/provider_brand.h"
#include "integrations_state/integration_cubit.h"
#include "shared/errors.h"
#include "shared/icon_glyphs.h"
#include "shared/shown_error.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "theme/fixed_colours.h"
#include "ui/glyph_label.h"
#include "ui/icon_button.h"
#include "ui/plain_label.h"
#include "ui/progress_ring.h"
#include "ui/snack.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <utility>

namespace ks::inline integrations {

namespace {

// How the user signs in to the service, in words: "token" alone means the user pastes one.
QString authTypeName(const QString& authType) {
    if (authType == QLatin1String("token"))
        return QStringLiteral("Access token");
    if (authType == QLatin1String("oauth_token"))
        return QStringLiteral("OAuth token");
    if (authType == QLatin1String("mcp"))
        return QStringLiteral("Tool server");
    // A code not listed above still gets a label, made from the code itself.
    return labelFromCode(authType);
}

constexpr char16_t kEye = IconGlyph::visibility;
constexpr char16_t kEyeOff = IconGlyph::visibilityOff;
constexpr char16_t kOpenInNew = IconGlyph::openInNew;
constexpr char16_t kExpand = IconGlyph::expandMore;
constexpr char16_t kCollapse = IconGlyph::expandLess;

// Adds label, edit and optional help text to the column, in that order, and returns the edit so
// that the caller can set its content and echo mode. Empty help adds no widget, so no gap is left.
QLineEdit* lineField(const QString& label, const QString& hint, const QString& help, QVBoxLayout* column,
                     QWidget* parent, bool dark) {
    column->addWidget(plainLabel(label, AppTheme::onBg(dark), 12, 600, parent));
    auto* edit = new QLineEdit(parent);
    edit->setPlaceholderText(hint);
    edit->setClearButtonEnabled(false);
    column->addWidget(edit);
    if (!help.isEmpty()) {
        auto* h = plainLabel(help, AppTheme::muted(dark), 11, 400, parent);
        h->setWordWrap(true);
        // Caps the help at three lines plus 4 px: with a line spacing of 14 px that is 46 px, and
        // longer text is cut off there.
        h->setMaximumHeight(h->fontMetrics().lineSpacing() * 3 + 4);
        column->addWidget(h);
    }
    return edit;
}

} // namespace

IntegrationConnectSheet::IntegrationConnectSheet(RequirementsSpec entry, QString projectId,
                                                 std::optional<IntegrationSummary> existing,
                                                 std::optional<QString> chatSessionId,
                                                 IntegrationCubit* holder, QWidget* parent)
    : SheetFrame(parent), m_entry(std::move(entry)), m_projectId(std::move(projectId)),
      m_existing(std::move(existing)), m_chatSessionId(std::move(chatSessionId)), m_holder(holder) {
    setObjectName(QStringLiteral("integrationConnectSheet"));
    const bool dark = AppliedTheme::instance().isDark();

    QVBoxLayout* titles =
        addHeader(new ProviderBrandIcon(m_entry.provider, m_entry.displayName, 40, dark, this),
                  QStringLiteral("connectClose"));
    auto* title = plainLabel((isUpdate() ? QStringLiteral("Update ") : QStringLiteral("Connect ")) +
                                 m_entry.displayName,
                             AppTheme::onBg(dark), 17, 700, this);
    title->setObjectName(QStringLiteral("connectTitle"));
    titles->addWidget(title);
    if (!m_entry.authType.isEmpty())
        titles->addWidget(plainLabel(authTypeName(m_entry.authType), AppTheme::muted(dark), 11, 400, this));

    QVBoxLayout* fields = addScrollingBody();
    // The widget that carries the scrolling layout; the fields are created as its children, not as
    // children of the sheet.
    QWidget* body = fields->parentWidget();

    m_displayNameCtrl = lineField(QStringLiteral("Display Name"),
                                  QStringLiteral("e.g. ") + m_entry.provider + QStringLiteral("-my-project"),
                                  QString(), fields, body, dark);
    m_displayNameCtrl->setObjectName(QStringLiteral("connectDisplayName"));
    // An update starts from the name the integration has now, a new connection from the provider's
    // own name.
    m_displayNameCtrl->setText(isUpdate() ? m_existing->displayName : m_entry.displayName);

    for (const RequirementsSpecField& f : m_entry.fields) {
        fields->addSpacing(4);
        QString label = f.label;
        // A required field "Token" reads "Token *" on a new connection and plain "Token" on an
        // update.
        if (f.required && !isUpdate())
            label += QStringLiteral(" *");
        QString help = f.description.value_or(QString());
        // The note follows the spec's own description after a dot, or stands alone when there is
        // none. It matches request(), which leaves a blank secret out.
        if (f.secret && isUpdate()) {
            const QString keep = QStringLiteral("Leave blank to keep the existing value.");
            help = help.isEmpty() ? keep : help + QStringLiteral("  ·  ") + keep;
        }
        QLineEdit* edit = lineField(label, f.example.value_or(QString()), help, fields, body, dark);
        edit->setObjectName(QStringLiteral("connectField_") + f.key);
        if (f.secret) {
            // Stored secrets are never sent back; the field starts empty and masked.
            edit->setEchoMode(QLineEdit::Password);
            // Tells input methods to treat the text as hidden and sensitive and to offer no
            // predictions from it.
            edit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
            auto* eye = edit->addAction(iconFromGlyph(kEyeOff, AppTheme::iconMuted(dark), 18),
                                        QLineEdit::TrailingPosition);
            eye->setObjectName(QStringLiteral("connectEye_") + f.key);
            eye->setToolTip(QStringLiteral("Show"));
            // `hidden` is the state before the click. A masked field therefore turns to Normal,
            // gets the open eye and the tooltip "Hide"; the next click reverses all three. The
            // edit is the context object, so the connection ends with it.
            connect(eye, &QAction::triggered, edit, [edit, eye, dark] {
                const bool hidden = edit->echoMode() == QLineEdit::Password;
                edit->setEchoMode(hidden ? QLineEdit::Normal : QLineEdit::Password);
                eye->setIcon(iconFromGlyph(hidden ? kEye : kEyeOff, AppTheme::iconMuted(dark), 18));
                eye->setToolTip(hidden ? QStringLiteral("Hide") : QStringLiteral("Show"));
            });
        } else if (isUpdate()) {
            // Plain settings can be shown again, so an update starts with the stored value and
            // sends it back unchanged unless the user edits it.
            edit->setText(m_existing->configText(f.key));
        }
        // Keys have to be unique within a spec: a second insert under the same key would replace
        // the first edit here.
        m_fields.insert(f.key, edit);
    }

    if (!m_entry.setupSteps.isEmpty()) {
        fields->addSpacing(8);
        auto* toggle = new QPushButton(iconFromGlyph(kExpand, AppTheme::onBg(dark), 18),
                                       QStringLiteral("Setup steps"), body);
        toggle->setObjectName(QStringLiteral("connectSetupSteps"));
        toggle->setFlat(true);
        toggle->setCheckable(true);
        toggle->setStyleSheet(QStringLiteral("QPushButton{text-align:left;font-weight:600;padding:4px 0;}"));
        fields->addWidget(toggle);
        auto* steps = new QWidget(body);
        auto* stepsColumn = new QVBoxLayout(steps);
        stepsColumn->setContentsMargins(4, 0, 0, 0);
        int n = 0;
        for (const QString& step : m_entry.setupSteps) {
            auto* row = new QHBoxLayout();
            // The counter is raised before use, so the steps are numbered from 1.
            auto* number =
                plainLabel(QString::number(++n),
                           AppTheme::chipInk(AppTheme::primary(dark), 0.15, AppTheme::hardestSurface(dark)),
                           11, 700, steps);
            number->setFixedSize(20, 20);
            number->setAlignment(Qt::AlignCenter);
            // Setting a style sheet replaces the previous one, so the new rules are appended to
            // those plainLabel() gave. A radius of 10 on the fixed 20 by 20 px label makes a
            // circle.
            number->setStyleSheet(number->styleSheet() +
                                  QStringLiteral("border-radius:10px;background:%1;")
                                      .arg(AppTheme::css(AppTheme::primary(dark), 0.15)));
            row->addWidget(number, 0, Qt::AlignTop);
            auto* line = plainLabel(step, AppTheme::onBg(dark), 12, 400, steps);
            line->setWordWrap(true);
            row->addWidget(line, 1);
            stepsColumn->addLayout(row);
        }
        if (m_entry.docsUrl) {
            auto* row = new QHBoxLayout();
            row->addWidget(glyphLabel(kOpenInNew, AppTheme::mutedMark(dark), 14, steps));
            auto* url = plainLabel(*m_entry.docsUrl, AppTheme::muted(dark), 11, 400, steps);
            // Lets the user select the address with the mouse in order to copy it.
            url->setTextInteractionFlags(Qt::TextSelectableByMouse);
            row->addWidget(url, 1);
            stepsColumn->addLayout(row);
        }
        // Starts folded, in step with the unchecked toggle and its expand icon; from here on the
        // toggled signal keeps all three together.
        steps->setVisible(false);
        connect(toggle, &QPushButton::toggled, steps, [steps, toggle, dark](bool open) {
            steps->setVisible(open);
            toggle->setIcon(iconFromGlyph(open ? kCollapse : kExpand, AppTheme::onBg(dark), 18));
        });
        fields->addWidget(steps);
    }
    fields->addStretch(1);

    m_save = new QPushButton(isUpdate() ? QStringLiteral("Save changes") : QStringLiteral("Connect"), this);
    m_save->setObjectName(QStringLiteral("connectSave"));
    m_save->setDefault(true);
    m_save->setMinimumHeight(40);
    m_save->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:8px;"
                                         "font-weight:600;}")
                              .arg(AppTheme::css(AppTheme::primaryFill(dark)), AppTheme::css(onAccent())));
    // A layout on the button itself places the ring inside it, 12 px from the right edge, with the
    // stretch taking up the rest.
    auto* saveRow = new QHBoxLayout(m_save);
    saveRow->setContentsMargins(0, 0, 12, 0);
    saveRow->addStretch(1);
    m_ring = new ProgressRing(16, 2, m_save);
    // The ring draws in the palette's accent, which is the button's own fill.
    QPalette onButton = m_ring->palette();
    onButton.setColor(QPalette::Highlight, onAccent());
    m_ring->setPalette(onButton);
    m_ring->hide();
    saveRow->addWidget(m_ring);
    // The returned task is dropped. A QCoro task starts at once and runs on without its handle, so
    // _save() has to look after its own lifetimes.
    connect(m_save, &QPushButton::clicked, this, [this] { _save(); });
    connect(m_displayNameCtrl, &QLineEdit::returnPressed, m_save, &QPushButton::click);
    // Return in a field goes through click(), so it takes the same path as the mouse.
    // std::as_const keeps the loop from detaching the map.
    for (QLineEdit* edit : std::as_const(m_fields))
        connect(edit, &QLineEdit::returnPressed, m_save, &QPushButton::click);
    column()->addWidget(m_save);
}

IntegrationConnectSheet* IntegrationConnectSheet::open(QWidget* anchor, RequirementsSpec entry,
                                                       QString projectId,
                                                       std::optional<IntegrationSummary> existing,
                                                       std::optional<QString> chatSessionId,
                                                       IntegrationCubit* holder) {
    auto* sheet = new IntegrationConnectSheet(std::move(entry), std::move(projectId), std::move(existing),
                                              std::move(chatSessionId), holder);
    // The constructor does not take the anchor. A sheet built without open() has none, and _save()
    // then falls back to the parent widget.
    sheet->m_snackAnchor = anchor;
    sheet->present(anchor, 0.85, 0.5, 0.95);
    sheet->m_displayNameCtrl->setFocus();
    return sheet;
}

SaveIntegrationRequest IntegrationConnectSheet::request() const {
    SaveIntegrationRequest r;
    const QString typedName = m_displayNameCtrl->text().trimmed();
    r.provider = m_entry.provider;
    // A name left blank, or made of spaces only, falls back to the provider's name, so clearing
    // the field does not by itself send an empty one.
    r.displayName = typedName.isEmpty() ? m_entry.displayName : typedName;
    r.projectId = m_projectId;
    for (const RequirementsSpecField& f : m_entry.fields) {
        const QLineEdit* edit = m_fields.value(f.key);
        const QString value = edit ? edit->text().trimmed() : QString();
        // Blank means different things for the two kinds. A blank secret is left out of
        // credentials, which on an update keeps the stored value. A blank plain setting is sent as
        // an empty string, so a setting can be cleared. Typing " abc " sends "abc" in both cases.
        if (f.secret) {
            if (!value.isEmpty())
                r.credentials[json::toStd(f.key)] = json::toStd(value);
        } else {
            r.config[json::toStd(f.key)] = json::toStd(value);
        }
    }
    return r;
}

void IntegrationConnectSheet::refreshBusy() {
    m_ring->setVisible(m_saving);
    m_save->setEnabled(true);
}

QCoro::Task<void> IntegrationConnectSheet::_save() {
    // A second click or Return during a running save ends here, so one sheet does not send two
    // requests at once.
    if (m_saving || !m_holder)
        co_return;
    // What is needed after the first wait is taken into locals now. The sheet may be deleted while
    // the request runs, and the session is read afterwards without first checking that the sheet
    // is still there.
    QPointer<IntegrationConnectSheet> self(this);
    QPointer<IntegrationCubit> holder = m_holder;
    QPointer<QWidget> anchor = m_snackAnchor ? m_snackAnchor.data() : parentWidget();
    const SaveIntegrationRequest req = request();
    const QString name = req.displayName;
    const bool update = isUpdate();
    const std::optional<QString> session = m_chatSessionId;
    m_saving = true;
    refreshBusy();
    IntegrationSummary stored;
    try {
        stored = co_await holder->connect(req);
    } catch (const std::exception& e) {
        // On failure the sheet stays open with its fields untouched, so the user can correct them
        // and try again; resetting m_saving is what lets the next attempt through. If the sheet
        // was closed meanwhile, the error is not shown.
        if (self && self->isOpen()) {
            self->m_saving = false;
            self->refreshBusy();
            Snack::show(self, QStringLiteral("❌ ") + shownErrorText(e), kSnackMs, true);
        }
        co_return;
    }
    bool registered = false;
    // Only the cubit is checked here, not the sheet: once the integration is stored, its tool
    // server is started even if the user has closed the sheet.
    if (holder)
        registered = co_await holder->startMcpAndRegister(stored.integrationId, stored.provider, session);
    if (!self || !self->isOpen())
        co_return;
    // The message goes to a widget outside the sheet, because the sheet closes before it is shown.
    // The host is picked first, while the sheet's window can still be asked for.
    QWidget* snackHost = anchor ? anchor.data() : self->window();
    self->closeSheet();
    Snack::show(snackHost,
                QStringLiteral("✅ ") + name +
                    (update ? QStringLiteral(" updated — ") : QStringLiteral(" connected — ")) +
                    (registered ? QStringLiteral("MCP tools registered!")
                                : QStringLiteral("ready for agents to use.")),
                kSnackMs);
}

} // namespace ks::inline integrations

#include "moc_integration_connect_sheet.cpp"
