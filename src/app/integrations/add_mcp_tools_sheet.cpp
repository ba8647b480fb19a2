/*
 * Builds a sheet with a name, a JSON config and one field for each input the config declares, then
 * stores them as one integration. Edits to the config reparse its inputs, and the fields are
 * rebuilt only when the set of ids changes, so typed values survive ordinary typing. Saving passes
 * the entries through `McpToolsConfig::prepare` and then awaits `connect` on the holder. It ends
 * with an error line in the open sheet, or with the sheet closed and a snack shown. Holder and
 * anchor are weak pointers, as either may go away first.
 */
#include "integrations/add_mcp_tools_sheet.h"

#include "integrations_state/integration_cubit.h"
#include "shared/errors.h"
#include "shared/icon_glyphs.h"
#include "shared/shown_error.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "theme/fixed_colours.h"
#include "ui/glyph_label.h"
#include "ui/icon_button.h"
#include "ui/progress_ring.h"
#include "ui/snack.h"
#include "ui/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace ks::inline integrations {

namespace {

constexpr char16_t kKey = IconGlyph::key;
constexpr char16_t kPencil = IconGlyph::edit;

// As a set, the ids lose order and repeats: inputs a, b and b, a, b compare equal.
QSet<QString> idsOf(const std::vector<McpInput>& inputs) {
    QSet<QString> ids;
    for (const McpInput& i : inputs)
        ids.insert(i.id);
    return ids;
}

} // namespace

AddMcpToolsSheet::AddMcpToolsSheet(QString projectId, QSet<QString> existingProviderKeys,
                                   IntegrationCubit* holder, QWidget* parent)
    : SheetFrame(parent), m_projectId(std::move(projectId)), m_existing(std::move(existingProviderKeys)),
      m_holder(holder) {
    setObjectName(QStringLiteral("addMcpToolsSheet"));
    const bool dark = AppliedTheme::instance().isDark();

    QVBoxLayout* titles =
        addHeader(glyphLabel(kHub, AppTheme::primary(dark), 28, this), QStringLiteral("mcpClose"));
    titles->addWidget(plainLabel(QStringLiteral("Add MCP tools"), AppTheme::onBg(dark), 17, 700, this));
    titles->addWidget(
        plainLabel(QStringLiteral("Paste an MCP server config"), AppTheme::muted(dark), 11, 400, this));

    QVBoxLayout* fields = addScrollingBody();
    QWidget* body = fields->parentWidget();

    fields->addWidget(plainLabel(QStringLiteral("Name"), AppTheme::onBg(dark), 12, 600, body));
    m_name = new QLineEdit(body);
    m_name->setObjectName(QStringLiteral("mcpName"));
    m_name->setPlaceholderText(QStringLiteral("e.g. My Server"));
    fields->addWidget(m_name);

    fields->addSpacing(4);
    fields->addWidget(
        plainLabel(QStringLiteral("MCP server config (JSON)"), AppTheme::onBg(dark), 12, 600, body));
    m_config = new QPlainTextEdit(body);
    m_config->setObjectName(QStringLiteral("mcpConfig"));
    m_config->setFont(QFont(AppTheme::monospaceFamily(), 10));
    // Tab moves on to the next field instead of putting a tab character into the JSON.
    m_config->setTabChangesFocus(true);
    m_config->setPlaceholderText(
        QStringLiteral("{\n  \"servers\": {\n    \"github\": {\n      \"type\": \"http\",\n      \"url\": "
                       "\"https://api.githubcopilot.com/mcp/\",\n      \"headers\": { \"Authorization\": "
                       "\"Bearer ${input:pat}\" }\n"
                       "    }\n  }\n}"));
    const int line = m_config->fontMetrics().lineSpacing();
    // Leaves room for about five to twelve text lines plus 12 pixels: a line spacing of 16 gives
    // 92 to 204 pixels.
    m_config->setMinimumHeight(line * 5 + 12);
    m_config->setMaximumHeight(line * 12 + 12);
    fields->addWidget(m_config);
    auto* help =
        plainLabel(QStringLiteral("Supports {\"mcpServers\":{…}} and VS Code {\"servers\":{…}} (type: "
                                  "\"http\"/\"sse\", headers, inputs). URL/SSE + HTTP servers only."),
                   AppTheme::muted(dark), 11, 400, body);
    help->setWordWrap(true);
    fields->addWidget(help);
    // Connected before `m_inputsBox` and `m_save` exist, both of which a rebuild uses, so the
    // constructor must not set the config text before they are made.
    connect(m_config, &QPlainTextEdit::textChanged, this,
            [this] { _reparseInputs(m_config->toPlainText()); });

    // The input rows get a box of their own, so a rebuild can empty its layout without disturbing
    // the other fields.
    m_inputsBox = new QWidget(body);
    auto* inputsColumn = new QVBoxLayout(m_inputsBox);
    inputsColumn->setContentsMargins(0, 0, 0, 0);
    inputsColumn->setSpacing(6);
    fields->addWidget(m_inputsBox);

    m_errorLine = new TextLabel(body);
    m_errorLine->setObjectName(QStringLiteral("mcpError"));
    useAppMarkup(m_errorLine);
    m_errorLine->setWordWrap(true);
    m_errorLine->hide();
    fields->addWidget(m_errorLine);
    fields->addStretch(1);

    m_save = new QPushButton(QStringLiteral("Add MCP tools"), this);
    m_save->setObjectName(QStringLiteral("mcpSave"));
    m_save->setMinimumHeight(40);
    m_save->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:8px;"
                                         "font-weight:600;}")
                              .arg(AppTheme::css(AppTheme::primaryFill(dark)), AppTheme::css(onAccent())));
    // The layout sits on the button itself and holds the ring at its right end, 12 pixels from the
    // edge.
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
    connect(m_save, &QPushButton::clicked, this, [this] { _save(); });
    // Return goes through the button, so the keyboard takes the same path as a click.
    connect(m_name, &QLineEdit::returnPressed, m_save, &QPushButton::click);
    column()->addWidget(m_save);
}

AddMcpToolsSheet* AddMcpToolsSheet::open(QWidget* anchor, QString projectId,
                                         QSet<QString> existingProviderKeys, IntegrationCubit* holder) {
    auto* sheet = new AddMcpToolsSheet(std::move(projectId), std::move(existingProviderKeys), holder);
    sheet->m_snackAnchor = anchor;
    sheet->present(anchor, 0.7, 0.4, 0.95);
    sheet->m_name->setFocus();
    return sheet;
}

void AddMcpToolsSheet::_reparseInputs(const QString& configText) {
    std::vector<McpInput> next = McpToolsConfig::parseInputs(configText);
    // Runs on each text change, so a keystroke that leaves the ids alone must not rebuild the
    // rows. The parsed list is still replaced, because `_save` hands it to `prepare`.
    if (idsOf(next) == idsOf(m_inputs)) {
        m_inputs = std::move(next);
        return;
    }
    // Drops the fields whose id has left the config, along with their text. Going from ids a, b to
    // b, c removes a's field, keeps b's value and lets the rebuild create c. The pointer must
    // leave the map as well, or `_save` and the next rebuild would use a deleted field.
    const QSet<QString> nextIds = idsOf(next);
    for (auto it = m_inputFields.begin(); it != m_inputFields.end();) {
        if (!nextIds.contains(it.key())) {
            it.value()->deleteLater();
            it = m_inputFields.erase(it);
        } else {
            ++it;
        }
    }
    m_inputs = std::move(next);
    rebuildInputs();
}

void AddMcpToolsSheet::rebuildInputs() {
    const bool dark = AppliedTheme::instance().isDark();
    auto* column = static_cast<QVBoxLayout*>(m_inputsBox->layout());
    // Take every row out; the fields themselves are kept and put back in the new order.
    while (QLayoutItem* item = column->takeAt(0)) {
        // Taking an item from the layout leaves its widget alive under the box. Labels are made
        // anew below, so the old ones are deleted here; a field dropped by `_reparseInputs` is
        // already waiting for its own deletion.
        if (QWidget* w = item->widget()) {
            if (!qobject_cast<QLineEdit*>(w))
                w->deleteLater();
        }
        // `takeAt` hands the item to the caller, so it is freed here; this does not delete the
        // widget.
        delete item;
    }
    for (const McpInput& input : m_inputs) {
        // Null for an id without a field yet; a kept field is reused with the text the user typed.
        QLineEdit* edit = m_inputFields.value(input.id);
        if (!edit) {
            edit = new QLineEdit(m_inputsBox);
            edit->setObjectName(QStringLiteral("mcpInput_") + input.id);
            connect(edit, &QLineEdit::returnPressed, m_save, &QPushButton::click);
            m_inputFields.insert(input.id, edit);
        }
        column->addWidget(plainLabel(input.description, AppTheme::onBg(dark), 12, 600, m_inputsBox));
        edit->setPlaceholderText(QStringLiteral("${input:") + input.id + QLatin1Char('}'));
        // A reused field still has the icon from the previous build, and without this the icons
        // would pile up. `actions()` returns a list by value, so removing while looping does not
        // upset the loop.
        for (QAction* a : edit->actions())
            edit->removeAction(a);
        edit->addAction(iconFromGlyph(input.password ? kKey : kPencil, AppTheme::iconMuted(dark), 16),
                        QLineEdit::LeadingPosition);
        // Set on reused fields too, since the config may now declare the same id with a different
        // password flag.
        edit->setEchoMode(input.password ? QLineEdit::Password : QLineEdit::Normal);
        column->addWidget(edit);
    }
}

// Brings the error line in step with `m_error`, so it is called after each change to it; no error
// hides the line.
void AddMcpToolsSheet::showError() {
    const bool dark = AppliedTheme::instance().isDark();
    if (!m_error) {
        m_errorLine->hide();
        return;
    }
    const QColor colour = AppTheme::errorColor(dark);
    // The message is escaped because the line is shown as markup. A single `arg` call fills all
    // places in one pass, so a message that contains "%5" keeps it.
    m_errorLine->setText(QStringLiteral("<span style=\"font-family:'%1';font-size:14px;color:%2\">%3</span> "
                                        "<span style=\"color:%5\">%4</span>")
                             .arg(AppTheme::iconFontFamily(), AppTheme::css(colour), QString(QChar(kError)),
                                  m_error->toHtmlEscaped(), AppTheme::css(AppTheme::errorText(dark))));
    m_errorLine->show();
}

QCoro::Task<void> AddMcpToolsSheet::_save() {
    // A save already under way blocks a second one, and without a holder there is nothing to store
    // into.
    if (m_saving || !m_holder)
        co_return;
    QMap<QString, QString> values;
    for (auto it = m_inputFields.cbegin(); it != m_inputFields.cend(); ++it)
        values.insert(it.key(), it.value()->text());
    McpToolsConfig::Prepared prepared = McpToolsConfig::prepare(m_name->text(), m_config->toPlainText(),
                                                                m_inputs, values, m_existing, m_projectId);
    // Assigned even when there is no error, so the message of an earlier attempt disappears once
    // the entries pass.
    m_error = prepared.error;
    showError();
    if (prepared.error)
        co_return;
    // The sheet may be closed or deleted while `connect` runs, so what is needed afterwards is
    // held in locals, with weak pointers for the objects.
    QPointer<AddMcpToolsSheet> self(this);
    QPointer<IntegrationCubit> holder = m_holder;
    QPointer<QWidget> anchor = m_snackAnchor;
    // Copied now, because the request is moved into `connect` below and the snack needs the name
    // afterwards.
    const QString name = prepared.request.displayName;
    m_saving = true;
    m_ring->show();
    try {
        co_await holder->connect(std::move(prepared.request));
    } catch (const std::exception& e) {
        // An open sheet shows the failure and clears `m_saving`, so the user can try again with
        // the entries still in place; a closed one stays quiet.
        if (self && self->isOpen()) {
            self->m_error = shownErrorText(e);
            self->m_saving = false;
            self->m_ring->hide();
            self->showError();
        }
        co_return;
    }
    if (!self || !self->isOpen())
        co_return;
    // Picked before the sheet closes, because the fallback asks the sheet for its window. The
    // fallback serves when the anchor is gone or was never set, as for a sheet not made through
    // `open`.
    QWidget* snackHost = anchor ? anchor.data() : self->window();
    self->closeSheet();
    Snack::show(snackHost, QStringLiteral("✅ MCP tools added — ") + name, kSnackMs);
}

} // namespace ks::inline integrations

#include "moc_add_mcp_tools_sheet.cpp"
