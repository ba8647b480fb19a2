/*
 * Builds the settings section for MCP servers: two editor cards, the custom servers with their
 * voice panels, the built-in ones and desktop access. Clicks go to the SettingsCubit, whose
 * stateChanged signal brings control back to rebuild(), which throws the widgets away and makes
 * them anew from the current state. What must survive a redraw is therefore held in members: typed
 * text, the open form and its error, unfolded steps, connects in progress and the voice panels.
 * Without a cubit the section is still drawn, from an empty server list.
 */
#include "settings/mcp_section.h"

#include "settings/mcp_voice_panel.h"
#include "settings_state/settings_cubit.h"
#include "shared/icon_glyphs.h"
#include "shared/json.h"
#include "theme/app_theme.h"
#include "theme/fixed_colours.h"
#include "ui/dialog_sheet.h"
#include "ui/section_header.h"
#include "ui/settings_card.h"
#include "ui/settings_ui.h"
#include "ui/snack.h"
#include "ui/text_label.h"
#include "ui/toggle_switch.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>

namespace ks::inline settings {

namespace {

constexpr char32_t kDeveloper = IconGlyph::developerMode;
constexpr char32_t kFolder = IconGlyph::folder;
constexpr char32_t kComputer = IconGlyph::computer;
constexpr char32_t kLink = IconGlyph::link;
constexpr char32_t kHelp = IconGlyph::helpOutline;
constexpr char32_t kCollapse = IconGlyph::expandLess;
// Must stay a named object, as serverRow passes its address to QString::fromUcs4.
constexpr char32_t kDelete = IconGlyph::deleteIcon;
constexpr char32_t kVisibility = IconGlyph::visibility;
constexpr char32_t kEdit = IconGlyph::edit;
constexpr char32_t kTerminalGlyph = IconGlyph::terminal;

// The fixed text of one editor card. ideCard reads id, brand and hint as Latin-1, so keep those
// plain ASCII; title, description, emblem and steps are read as UTF-8 and may hold any character.
// With fewer than five steps the rest would be null pointers and show as empty lines.
struct IdeInfo {
    const char* id;
    const char* title;
    const char* description;
    const char* emblem;
    // The key of the editor's own brand colour.
    const char* brand;
    const char* hint;
    const char* steps[5];
};

// The position in this table is the "which" that ideCard and connectIde take, and it also indexes
// m_ideUrl, m_ideConnecting and m_ideStepsShown. The count of two is repeated in the constructor's
// loop and in the two ideCard calls of rebuild, so a third editor means changing those as well.
const IdeInfo kIdes[2] = {
    {SettingsCubit::kIntellijId,
     "IntelliJ IDEA",
     "JetBrains family — IDEA, WebStorm, PyCharm, GoLand…",
     "🧠",
     "intellij",
     "http://localhost:63342/mcp/sse",
     {"1. Open Settings → Plugins → Marketplace", "2. Search for \"MCP Server\" and install it",
      "3. Restart the IDE", "4. Go to Tools → MCP Server → Copy SSE URL",
      "5. Paste the URL above and click Connect"}},
    {SettingsCubit::kVscodeId,
     "VS Code",
     "Visual Studio Code — any extension that exposes an MCP SSE endpoint",
     "💙",
     "vscode",
     "http://localhost:3000/sse",
     {"1. Install \"MCP Server\" or \"Copilot MCP\" from VS Code Marketplace",
      "2. Open Command Palette (Ctrl/Cmd+Shift+P)", "3. Run \"MCP: Start Server\" and note the port",
      "4. Paste the SSE URL above (e.g. http://localhost:3000/sse)", "5. Click Connect"}},
};

// Gives a pointer into the caller's own list, or null when no entry has the id. The list must
// outlive the pointer, so callbacks that run later copy the id instead.
const McpServerEntry* findById(const QList<McpServerEntry>& list, const QString& id) {
    for (const McpServerEntry& e : list) {
        if (e.id == id)
            return &e;
    }
    return nullptr;
}

// A missing entry and an entry whose capability set was never filled in both count as not holding
// it, so callers need no null check.
bool holds(const McpServerEntry* entry, DesktopCapability cap) {
    return entry && entry->enabledCapabilities && entry->enabledCapabilities->contains(cap);
}

// The tooltip names what a click will do, not the present state. Callers connect to clicked, which
// setChecked does not emit, so setting the first state cannot be mistaken for a user's choice.
ToggleSwitch* makeSwitch(bool on, QWidget* parent) {
    auto* sw = new ToggleSwitch(parent);
    sw->setChecked(on);
    sw->setToolTip(on ? QStringLiteral("Disable") : QStringLiteral("Enable"));
    return sw;
}

// A small dot and a word, for a card's state.
QWidget* statusChip(const QString& label, const QColor& color, QWidget* parent) {
    auto* chip = new QFrame(parent);
    chip->setObjectName(QStringLiteral("statusChip"));
    // The rule is bound to the object name so that the dot and the label inside do not take the
    // chip's background. The 0.14 tint is the same figure given to chipInk below; change both
    // together or the ink is worked out for a different background.
    chip->setStyleSheet(QStringLiteral("#statusChip { border-radius: 10px; background: %1; }")
                            .arg(settingsUi::rgba(color, 0.14)));
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(8, 2, 8, 2);
    row->setSpacing(5);
    auto* dot = new TextLabel(chip);
    dot->setFixedSize(7, 7);
    dot->setStyleSheet(QStringLiteral("border-radius: 3px; background: %1;").arg(settingsUi::rgba(color)));
    row->addWidget(dot);
    // The label in the chip's own colour, made to read on its tint.
    const QColor ink = AppTheme::chipInk(color, 0.14, AppTheme::hardestSurface(settingsUi::dark()));
    row->addWidget(settingsUi::text(label, ink, 11, 600, chip));
    return chip;
}

QFrame* borderedCard(const QColor& border, int width, QWidget* parent) {
    const bool dark = settingsUi::dark();
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("mcpCard"));
    card->setStyleSheet(
        QStringLiteral("#mcpCard { background: %1; border: %2px solid %3; border-radius: 12px; }")
            .arg(AppTheme::css(AppTheme::cardBg(dark)))
            .arg(width)
            .arg(settingsUi::rgba(border)));
    return card;
}

// Content being replaced leaves the tree now and is deleted once the event that replaced it
// (a switch's click, a list's choice) has returned.
void retire(QWidget* content) {
    content->hide();
    // Losing its parent also takes the widget out of the column's layout, so the new content does
    // not share the space with the old one until the deferred deletion runs.
    content->setParent(nullptr);
    content->deleteLater();
}

} // namespace

// The URL fields are filled from the stored servers here, once, before the first rebuild. Later
// redraws leave m_ideUrl alone, so a state change from elsewhere does not overwrite what the user
// is typing.
McpSection::McpSection(SettingsCubit* settings, QWidget* parent) : QWidget(parent), m_settings(settings) {
    setObjectName(QStringLiteral("mcpSection"));
    m_column = settingsUi::scrollingColumn(this, QStringLiteral("mcpContent"), 0, 760);
    if (m_settings) {
        const auto& servers = m_settings->state().mcpServers;
        for (int i = 0; i < 2; ++i) {
            const McpServerEntry* e = findById(servers, QString::fromLatin1(kIdes[i].id));
            m_ideUrl[i] = e ? e->url : QString();
        }
        connect(settings, &CubitBase::stateChanged, this, &McpSection::rebuild);
    }
    rebuild();
}

// Returns the message to show, or nothing when both fields are acceptable. The name is checked
// first, so two empty fields give only the name message.
std::optional<QString> McpSection::checkNewServer(const QString& name, const QString& url) {
    if (name.trimmed().isEmpty())
        return QStringLiteral("Name is required");
    const QString u = url.trimmed();
    if (u.isEmpty() || !u.startsWith(QLatin1String("http")))
        return QStringLiteral("Enter a valid URL (http://…)");
    return std::nullopt;
}

std::optional<QString> McpSection::importFromJson(const QString& raw,
                                                  const std::function<void(QString, QString)>& add) {
    const QString text = raw.trimmed();
    if (text.isEmpty())
        return QStringLiteral("Paste a JSON block first");
    Json root;
    // parse throws on malformed text, which is what a half-copied block gives; the exception is
    // turned into a message so that it never reaches the Qt event handler that called this.
    try {
        root = Json::parse(text.toStdString());
    } catch (const std::exception&) {
        return QStringLiteral("Invalid JSON — check for syntax errors");
    }
    // Must come before the lookup below, because value() throws when called on an array, a number
    // or a string.
    if (!root.is_object())
        return QStringLiteral("Expected an object — e.g. { \"mcpServers\": { … } }");
    // An absent key yields a null value, so the one check that follows covers a missing key, a key
    // of the wrong type and an empty object.
    const Json servers = root.value("mcpServers", Json());
    if (!servers.is_object() || servers.empty())
        return QStringLiteral("No \"mcpServers\" key found or it is empty");
    int added = 0;
    for (auto it = servers.begin(); it != servers.end(); ++it) {
        const QString name = json::toQString(it.key());
        // Entries that are not objects, or have an empty name, are passed over without a message.
        // The object test also keeps value() on the next line from throwing.
        if (!it.value().is_object() || name.isEmpty())
            continue;
        const Json url = it.value().value("url", Json());
        // A missing or null url only makes the entry unusable, and the loop goes on. A url of
        // another type, such as a number, is taken as a malformed block and ends the import.
        if (!url.is_null() && !url.is_string())
            return QStringLiteral("Failed to parse — check the format and try again");
        const QString u = url.is_string() ? json::toQString(url.get<std::string>()) : QString();
        // The url is not trimmed here, so one that starts with a blank is passed over, unlike in
        // the add form.
        if (u.startsWith(QLatin1String("http"))) {
            add(name, u);
            ++added;
        }
    }
    // Skipped entries are reported only when nothing at all was usable; with one good entry among
    // several the import counts as done.
    if (added == 0)
        return QStringLiteral("No valid entries found — each server needs a \"url\" starting with http://");
    return std::nullopt;
}

// Redraws the whole section from the current state. It is often called from a click on a widget
// that it is about to replace, which is why the old content goes through retire() and is not
// deleted on the spot.
void McpSection::rebuild() {
    if (m_content) {
        // The playgrounds outlive the redraw; everything else is built again.
        for (auto& panel : m_voicePanels) {
            // The panels are children of the old content and would be deleted along with it, so
            // they are moved to the section before it is retired.
            if (panel)
                panel->setParent(this);
        }
        retire(m_content);
    }
    const bool dark = settingsUi::dark();
    // Has to be assigned before the card builders are called, since they take m_content as the
    // parent of what they make.
    m_content = new QWidget(m_column->parentWidget());
    auto* col = new QVBoxLayout(m_content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    m_column->addWidget(m_content);
    // A local copy of the list, so the entry references and the desktop pointer below stay valid
    // until the redraw is done.
    const QList<McpServerEntry> servers =
        m_settings ? m_settings->state().mcpServers : QList<McpServerEntry>();

    col->addWidget(new SectionHeader(
        kDeveloper, QStringLiteral("Connect Your IDE"),
        QStringLiteral("Turn on the MCP server in your editor, then paste the SSE URL below."), m_content));
    col->addWidget(ideCard(0));
    col->addWidget(ideCard(1));
    col->addSpacing(16);

    col->addWidget(new SectionHeader(settingsUi::kPlug, QStringLiteral("Custom MCP Servers"),
                                     QStringLiteral("Add any MCP-compatible server via its SSE endpoint."),
                                     m_content));
    bool anyCustom = false;
    QSet<QString> shownPanels;
    for (const McpServerEntry& e : servers) {
        if (e.serverType != McpServerType::custom)
            continue;
        anyCustom = true;
        col->addWidget(serverRow(e));
        if (!e.url.isEmpty()) {
            const QString key = e.id + QLatin1Char('\n') + e.url;
            QPointer<McpVoicePanel>& panel = m_voicePanels[key];
            // Null either because operator[] has just inserted the key or because the panel was
            // destroyed elsewhere and the QPointer cleared itself; both cases need a new one.
            if (!panel)
                panel = new McpVoicePanel(e, m_settings, this);
            // The key covers only id and URL, so a kept panel is given the fresh entry to pick up
            // other changes, such as the name or the enabled flag.
            panel->setEntry(e);
            panel->setParent(m_content);
            col->addWidget(panel);
            // Qt hides a widget when its parent changes, so a panel moved into the new content
            // would stay invisible without this.
            panel->show();
            shownPanels.insert(key);
        }
    }
    // Panels left without a row, because the server was removed or its URL changed, are still
    // children of the section and would otherwise pile up there. erase() returns the next
    // position, so the iterator is advanced by hand only when the panel is kept.
    for (auto it = m_voicePanels.begin(); it != m_voicePanels.end();) {
        if (!shownPanels.contains(it.key())) {
            delete it.value();
            it = m_voicePanels.erase(it);
        } else {
            ++it;
        }
    }
    // The note is left out while the add form is open, as the form already fills that place.
    if (!anyCustom && !m_addOpen) {
        auto* none = settingsUi::text(QStringLiteral("No custom servers yet."), AppTheme::muted(dark), 13,
                                      400, m_content);
        none->setObjectName(QStringLiteral("noCustomServers"));
        col->addWidget(none);
    }
    if (m_addOpen) {
        col->addWidget(addForm());
    } else {
        auto* buttons = new QHBoxLayout();
        auto* add = new QPushButton(m_content);
        add->setObjectName(QStringLiteral("addServerButton"));
        settingsUi::setGlyphText(add, settingsUi::kAdd, QStringLiteral("Add Server"),
                                 AppTheme::primary(dark));
        settingsUi::makeOutlined(add, AppTheme::primary(dark), AppTheme::primaryText(dark));
        connect(add, &QPushButton::clicked, this, &McpSection::openAddForm);
        auto* paste = new QPushButton(m_content);
        paste->setObjectName(QStringLiteral("pasteJsonButton"));
        settingsUi::setGlyphText(paste, kEdit, QStringLiteral("Paste JSON"), AppTheme::primary(dark));
        settingsUi::makeOutlined(paste, AppTheme::primary(dark), AppTheme::primaryText(dark));
        connect(paste, &QPushButton::clicked, this, &McpSection::showPasteJsonDialog);
        buttons->addWidget(add, 1);
        buttons->addWidget(paste, 1);
        col->addLayout(buttons);
    }
    col->addSpacing(16);

    col->addWidget(new SectionHeader(kFolder, QStringLiteral("Built-in Tools"),
                                     QStringLiteral("Pre-configured capabilities shipped with Kestrova."),
                                     m_content));
    for (const McpServerEntry& e : servers) {
        if (e.serverType == McpServerType::builtIn)
            col->addWidget(serverRow(e));
    }
    col->addSpacing(16);

    col->addWidget(new SectionHeader(
        kComputer, QStringLiteral("Desktop Access"),
        QStringLiteral("Allow AI to read, write, and run commands directly on this machine."), m_content));
    // Only the first desktop entry is used. Without one the pointer stays null, and desktopCard
    // then draws its rows without switches.
    const McpServerEntry* desktop = nullptr;
    for (const McpServerEntry& e : servers) {
        if (e.serverType == McpServerType::desktop) {
            desktop = &e;
            break;
        }
    }
    col->addWidget(desktopCard(desktop));
    // Takes up the spare height, so that the cards keep their natural size at the top.
    col->addStretch(1);
}

// Draws one editor's card from its stored entry and the member state kept under the same index.
// The entry may be missing; the card then reads as not configured and its switch is disabled.
QWidget* McpSection::ideCard(int which) {
    const IdeInfo& info = kIdes[which];
    const bool dark = settingsUi::dark();
    const QList<McpServerEntry> servers =
        m_settings ? m_settings->state().mcpServers : QList<McpServerEntry>();
    const McpServerEntry* entry = findById(servers, QString::fromLatin1(info.id));
    const bool enabled = entry && entry->enabled;
    // This reflects the settings, not a live connection: the server is switched on and has a URL.
    // A stored URL with the switch off still shows "Not configured".
    const bool connected = enabled && !entry->url.isEmpty();
    const QColor accent = brandColour(QString::fromLatin1(info.brand)).value_or(AppTheme::primary(dark));
    auto* card = borderedCard(connected ? accent : QColor::fromRgb(AppTheme::palette(dark).divider),
                              connected ? 2 : 1, m_content);
    card->setProperty("ideId", QString::fromLatin1(info.id));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(14, 12, 14, 12);
    col->setSpacing(8);

    auto* top = new QHBoxLayout();
    top->addWidget(settingsUi::text(QString::fromUtf8(info.emblem), AppTheme::onBg(dark), 24, 400, card));
    auto* titles = new QVBoxLayout();
    titles->setSpacing(1);
    titles->addWidget(settingsUi::text(QString::fromUtf8(info.title), AppTheme::onBg(dark), 14, 700, card));
    auto* desc = settingsUi::text(QString::fromUtf8(info.description), AppTheme::muted(dark), 12, 400, card);
    desc->setWordWrap(true);
    titles->addWidget(desc);
    top->addLayout(titles, 1);
    auto* chip = statusChip(connected ? QStringLiteral("Connected") : QStringLiteral("Not configured"),
                            connected ? accent : AppTheme::mutedMark(dark), card);
    chip->setProperty("chipText", connected ? QStringLiteral("Connected") : QStringLiteral("Not configured"));
    top->addWidget(chip);
    auto* sw = makeSwitch(enabled, card);
    sw->setEnabled(entry != nullptr);
    if (entry) {
        // The entry belongs to the local list copy, which is gone by the time the switch is
        // clicked, so the callback keeps the id.
        const QString id = entry->id;
        connect(sw, &QAbstractButton::clicked, this, [this, id] {
            if (m_settings)
                m_settings->toggleServer(id);
        });
    }
    top->addWidget(sw);
    col->addLayout(top);

    auto* urlRow = new QHBoxLayout();
    // Filled from the member and not from the stored entry, so that half-typed text comes back
    // after a redraw.
    auto* field = new QLineEdit(m_ideUrl[which], card);
    field->setObjectName(QStringLiteral("ideUrlField"));
    field->setPlaceholderText(QString::fromLatin1(info.hint));
    field->setClearButtonEnabled(true);
    field->setToolTip(QStringLiteral("SSE URL"));
    urlRow->addWidget(settingsUi::glyph(kLink, AppTheme::iconMuted(dark), 18, card));
    urlRow->addWidget(field, 1);
    auto* connectButton =
        new QPushButton(connected ? QStringLiteral("Update") : QStringLiteral("Connect"), card);
    connectButton->setObjectName(QStringLiteral("ideConnectButton"));
    if (m_ideConnecting[which])
        connectButton->setText(QStringLiteral("…"));
    // Enables the button only for non-blank text and while no connect for this editor is running.
    // It is called once by hand below, because the field's first text was set before textChanged
    // was connected.
    auto syncButton = [this, which, connectButton](const QString& text) {
        connectButton->setEnabled(!text.trimmed().isEmpty() && !m_ideConnecting[which]);
    };
    syncButton(field->text());
    // Only the member and the button are updated here. A rebuild on each keystroke would replace
    // the field and lose the cursor.
    connect(field, &QLineEdit::textChanged, this, [this, which, syncButton](const QString& text) {
        m_ideUrl[which] = text;
        syncButton(text);
    });
    connect(connectButton, &QPushButton::clicked, this,
            [this, which] { connectIde(which, m_ideUrl[which]); });
    // Return goes through the button, and click() does nothing on a disabled one, so the checks in
    // syncButton hold for the keyboard as well.
    connect(field, &QLineEdit::returnPressed, connectButton, &QPushButton::click);
    urlRow->addWidget(connectButton);
    col->addLayout(urlRow);

    auto* how = new QPushButton(card);
    settingsUi::setGlyphText(how, m_ideStepsShown[which] ? kCollapse : kHelp, QStringLiteral("How to set up"),
                             AppTheme::primary(dark));
    settingsUi::makeText(how);
    connect(how, &QPushButton::clicked, this, [this, which] {
        m_ideStepsShown[which] = !m_ideStepsShown[which];
        rebuild();
    });
    col->addWidget(how, 0, Qt::AlignLeft);
    if (m_ideStepsShown[which]) {
        for (const char* step : info.steps) {
            auto* line = settingsUi::text(QString::fromUtf8(step), AppTheme::muted(dark), 12, 400, card);
            line->setWordWrap(true);
            col->addWidget(line);
        }
    }
    return card;
}

// Stores the URL for an editor and then switches its server on if it is off. A blank URL, one
// without the http prefix, a missing cubit or a connect already running for this editor makes it
// return without doing anything.
void McpSection::connectIde(int which, QString raw) {
    const QString url = raw.trimmed();
    if (url.isEmpty() || !url.startsWith(QLatin1String("http")) || !m_settings || m_ideConnecting[which])
        return;
    // Set before the work starts, so a second click or Return cannot begin another connect for the
    // same editor; the coroutine clears it at the end.
    m_ideConnecting[which] = true;
    const QString id = QString::fromLatin1(kIdes[which].id);
    const QString title = QString::fromUtf8(kIdes[which].title);
    QPointer<McpSection> self(this);
    QPointer<SettingsCubit> settings = m_settings;
    // The lambda captures nothing and takes all it needs as parameters. Those are copied into the
    // coroutine's frame, while captures would die with the temporary lambda at the first
    // suspension. The returned task is dropped, as QCoro starts a coroutine at once and lets it
    // finish unattended.
    [](QPointer<McpSection> self, QPointer<SettingsCubit> settings, int which, QString id, QString url,
       QString title) -> QCoro::Task<void> {
        auto update = settings->updateServerUrl(id, url);
        co_await std::move(update);
        // The cubit may have been destroyed during the wait, hence the second look at the pointer.
        // The entry is also looked up afresh, since the update may have changed the list.
        if (settings) {
            const McpServerEntry* entry = findById(settings->state().mcpServers, id);
            // toggleServer takes no target state and simply flips, so calling it for a server that
            // is already on would switch it off.
            if (entry && !entry->enabled) {
                auto toggle = settings->toggleServer(id);
                co_await std::move(toggle);
            }
        }
        // The section can be closed while the update runs; from here on its members are touched,
        // so the coroutine stops if it is gone.
        if (!self)
            co_return;
        self->m_ideConnecting[which] = false;
        self->rebuild();
        Snack::show(self.data(), title + QStringLiteral(" connected"), 2000);
    }(self, settings, which, id, url, title);
    // If the coroutine is still waiting, this redraw shows the button disabled with "…" in place
    // of its label.
    rebuild();
}

// Makes the row for a custom or a built-in server. A built-in one gets the folder icon and a fixed
// subtitle; any other shows its URL, or a warning when it has none.
QWidget* McpSection::serverRow(const McpServerEntry& entry) {
    const bool dark = settingsUi::dark();
    auto* inner = new QWidget();
    auto* card = new SettingsCard(inner, m_content);
    card->setObjectName(QStringLiteral("serverRow"));
    card->setProperty("entryId", entry.id);
    auto* row = new QHBoxLayout(inner);
    row->setContentsMargins(4, 2, 4, 2);
    const QColor iconColor = entry.enabled ? AppTheme::primary(dark) : AppTheme::iconMuted(dark);
    row->addWidget(settingsUi::glyph(entry.serverType == McpServerType::builtIn ? kFolder : settingsUi::kPlug,
                                     iconColor, 22, inner));
    auto* texts = new QVBoxLayout();
    texts->setSpacing(1);
    texts->addWidget(settingsUi::text(
        entry.name, entry.enabled ? AppTheme::onBg(dark) : AppTheme::muted(dark), 14, 700, inner));
    QLabel* subtitle;
    if (entry.serverType == McpServerType::builtIn) {
        subtitle =
            settingsUi::text(QStringLiteral("Built-in · read, write, search, move files & dirs · localhost"),
                             AppTheme::muted(dark), 12, 400, inner);
    } else if (entry.url.isEmpty()) {
        subtitle = settingsUi::text(QStringLiteral("No URL configured"),
                                    AppTheme::readableInk(AppTheme::warnAccent(), dark), 12, 400, inner);
    } else {
        subtitle = settingsUi::text(entry.url, AppTheme::muted(dark), 12, 400, inner);
        // Shown as literal text, so a URL containing angle brackets is not read as markup.
        subtitle->setTextFormat(Qt::PlainText);
    }
    subtitle->setObjectName(QStringLiteral("serverSubtitle"));
    subtitle->setMinimumWidth(0);
    // With an ignored width a long URL is cut off at the row's edge and does not push the switch
    // and the remove button out of view.
    subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    auto* sw = makeSwitch(entry.enabled, inner);
    const QString id = entry.id;
    connect(sw, &QAbstractButton::clicked, this, [this, id] {
        if (m_settings)
            m_settings->toggleServer(id);
    });
    row->addWidget(sw);
    // The button is created for servers that cannot be removed too. There it is blank and disabled
    // but keeps its 32 by 32 size, so the switches line up from row to row.
    auto* remove = new QToolButton(inner);
    remove->setFixedSize(32, 32);
    if (!entry.isBuiltIn && entry.serverType != McpServerType::ide &&
        entry.serverType != McpServerType::desktop) {
        remove->setObjectName(QStringLiteral("removeServerButton"));
        remove->setToolTip(QStringLiteral("Remove"));
        remove->setText(QString::fromUcs4(&kDelete, 1));
        remove->setFont(settingsUi::font(18));
        remove->setStyleSheet(
            QStringLiteral("QToolButton { border: none; color: %1; font-family: 'Material Icons'; }")
                .arg(AppTheme::css(AppTheme::errorColor(dark))));
        connect(remove, &QToolButton::clicked, this, [this, id] {
            if (m_settings)
                m_settings->removeServer(id);
        });
    } else {
        remove->setEnabled(false);
        remove->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    }
    row->addWidget(remove);
    return card;
}

void McpSection::openAddForm() {
    m_addOpen = true;
    rebuild();
}

// Builds the form from m_addName, m_addUrl and m_addError. The first two follow the fields as the
// user types, so a redraw caused by an unrelated state change does not empty them.
QWidget* McpSection::addForm() {
    const bool dark = settingsUi::dark();
    auto* card = borderedCard(QColor::fromRgb(AppTheme::palette(dark).divider), 1, m_content);
    card->setObjectName(QStringLiteral("addServerForm"));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(14, 12, 14, 12);
    col->addWidget(settingsUi::text(QStringLiteral("New MCP Server"), AppTheme::onBg(dark), 14, 700, card));
    auto* fields = new QHBoxLayout();
    auto* name = new QLineEdit(m_addName, card);
    name->setObjectName(QStringLiteral("addNameField"));
    name->setPlaceholderText(QStringLiteral("e.g. My Custom MCP"));
    name->setToolTip(QStringLiteral("Name"));
    auto* url = new QLineEdit(m_addUrl, card);
    url->setObjectName(QStringLiteral("addUrlField"));
    url->setPlaceholderText(QStringLiteral("http://localhost:PORT/sse"));
    url->setToolTip(QStringLiteral("SSE URL"));
    url->setInputMethodHints(Qt::ImhUrlCharactersOnly);
    connect(name, &QLineEdit::textChanged, this, [this](const QString& t) { m_addName = t; });
    connect(url, &QLineEdit::textChanged, this, [this](const QString& t) { m_addUrl = t; });
    connect(name, &QLineEdit::returnPressed, this, &McpSection::submitAddForm);
    connect(url, &QLineEdit::returnPressed, this, &McpSection::submitAddForm);
    fields->addWidget(name, 2);
    fields->addWidget(url, 3);
    col->addLayout(fields);
    if (m_addError) {
        auto* error = settingsUi::text(*m_addError, AppTheme::errorText(dark), 12, 400, card);
        error->setObjectName(QStringLiteral("addFormError"));
        col->addWidget(error);
    }
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), card);
    cancel->setObjectName(QStringLiteral("addCancelButton"));
    settingsUi::makeText(cancel);
    // The members are cleared as well as the flag, otherwise the next opening would show the
    // abandoned text and the old error.
    connect(cancel, &QPushButton::clicked, this, [this] {
        m_addOpen = false;
        m_addError.reset();
        m_addName.clear();
        m_addUrl.clear();
        rebuild();
    });
    auto* save = new QPushButton(QStringLiteral("Save"), card);
    save->setObjectName(QStringLiteral("addSaveButton"));
    connect(save, &QPushButton::clicked, this, &McpSection::submitAddForm);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    col->addLayout(buttons);
    // The form is not yet in the section's layout at this point, so the focus request is queued
    // until control is back in the event loop. If the field is deleted before that, Qt drops the
    // call. After a failed check the focus is not moved to the name.
    if (!m_addError)
        QMetaObject::invokeMethod(name, qOverload<>(&QWidget::setFocus), Qt::QueuedConnection);
    return card;
}

// Save and the Return key in either field end up here. A failed check keeps the form open with the
// typed text and the message; a passed one clears the form and hands the trimmed values to the
// cubit.
void McpSection::submitAddForm() {
    m_addError = checkNewServer(m_addName, m_addUrl);
    if (!m_addError) {
        const QString name = m_addName.trimmed();
        const QString url = m_addUrl.trimmed();
        m_addName.clear();
        m_addUrl.clear();
        // The form's state is reset before addServer is called, because the redraw that follows
        // reads these members and would otherwise show the form again, still filled in.
        m_addOpen = false;
        if (m_settings) {
            m_settings->addServer(name, url);
            return; // the new state redraws the section
        }
    }
    // Reached when the check failed, to show the message, or when there is no cubit, to close the
    // form, as no state change will follow then.
    rebuild();
}

// Opens a sheet to paste a JSON block into. The Import button does not close it directly: the text
// goes through importFromJson first, and the sheet closes only if that gives no message.
void McpSection::showPasteJsonDialog() {
    const bool dark = settingsUi::dark();
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("pasteJsonDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Import MCP servers from JSON"));
    auto* col = new QVBoxLayout(dialog);
    col->addWidget(settingsUi::text(QStringLiteral("Import MCP servers from JSON"), AppTheme::onBg(dark), 16,
                                    700, dialog));
    col->addWidget(
        settingsUi::text(QStringLiteral("Paste an mcpServers JSON block. Each entry needs a \"url\" field:"),
                         AppTheme::muted(dark), 13, 400, dialog));
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    auto* example = new TextLabel(
        QStringLiteral("{ \"mcpServers\": { \"my-server\": { \"url\": \"http://…/sse\" } } }"), dialog);
    example->setFont(mono);
    example->setTextFormat(Qt::PlainText);
    col->addWidget(example);
    auto* field = new QPlainTextEdit(dialog);
    field->setObjectName(QStringLiteral("pasteJsonField"));
    field->setFont(mono);
    field->setPlaceholderText(QStringLiteral("{ \"mcpServers\": { … } }"));
    field->setFixedWidth(480);
    // Room for seven lines plus 14 pixels for frame and margins; with a line spacing of 16 that
    // makes 126.
    field->setFixedHeight(QFontMetrics(mono).lineSpacing() * 7 + 14);
    // Tab moves on to the buttons; by default the editor would insert a tab character and hold the
    // keyboard focus.
    field->setTabChangesFocus(true);
    col->addWidget(field);
    auto* error = settingsUi::text(QString(), AppTheme::errorText(dark), 12, 400, dialog);
    error->setObjectName(QStringLiteral("pasteJsonError"));
    error->setWordWrap(true);
    error->hide();
    col->addWidget(error);
    auto* buttons = new QDialogButtonBox(dialog);
    auto* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    auto* import = buttons->addButton(QStringLiteral("Import"), QDialogButtonBox::AcceptRole);
    cancel->setObjectName(QStringLiteral("pasteJsonCancel"));
    import->setObjectName(QStringLiteral("pasteJsonImport"));
    col->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // The callback holds a guarded pointer because the cubit could go away while the sheet is
    // open; add then does nothing.
    QPointer<SettingsCubit> settings = m_settings;
    connect(buttons, &QDialogButtonBox::accepted, dialog, [dialog, field, error, settings] {
        const std::optional<QString> message =
            importFromJson(field->toPlainText(), [settings](QString name, QString url) {
                if (settings)
                    settings->addServer(std::move(name), std::move(url));
            });
        if (message) {
            error->setText(*message);
            error->show();
            // Leaves the sheet open with the pasted text intact, so the user can correct it and
            // try again.
            return;
        }
        dialog->accept();
    });
    openAsSheet(dialog, this);
    field->setFocus();
}

// Shows the three host capabilities, each with its own switch. With a null entry all three read as
// off and no switches are made, since there is nothing to change.
QWidget* McpSection::desktopCard(const McpServerEntry* entry) {
    const bool dark = settingsUi::dark();
    const bool read = holds(entry, DesktopCapability::read);
    const bool write = holds(entry, DesktopCapability::write);
    const bool exec = holds(entry, DesktopCapability::exec);
    const bool active = read || write || exec;
    const QColor tone = active ? AppTheme::primary(dark) : AppTheme::mutedMark(dark);
    auto* card =
        borderedCard(active ? AppTheme::primary(dark) : QColor::fromRgb(AppTheme::palette(dark).divider),
                     active ? 2 : 1, m_content);
    card->setObjectName(QStringLiteral("desktopAccessCard"));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(14, 12, 14, 12);
    col->setSpacing(8);
    auto* top = new QHBoxLayout();
    top->addWidget(settingsUi::glyph(kComputer, tone, 24, card));
    auto* titles = new QVBoxLayout();
    titles->setSpacing(1);
    titles->addWidget(
        settingsUi::text(QStringLiteral("Desktop Access"), AppTheme::onBg(dark), 14, 700, card));
    titles->addWidget(settingsUi::text(QStringLiteral("Host file access · Command execution"),
                                       AppTheme::muted(dark), 12, 400, card));
    top->addLayout(titles, 1);
    auto* chip = statusChip(active ? QStringLiteral("Active") : QStringLiteral("Off"), tone, card);
    chip->setObjectName(QStringLiteral("desktopChip"));
    chip->setProperty("chipText", active ? QStringLiteral("Active") : QStringLiteral("Off"));
    top->addWidget(chip);
    col->addLayout(top);

    // One line of the table below. A null badge means none is drawn; label, badge and description
    // are read as Latin-1, so keep them ASCII.
    struct CapRow {
        const char* label;
        const char* badge;
        const char* description;
        DesktopCapability cap;
        char32_t icon;
    };
    const CapRow rows[] = {
        {"Read", "default", "Browse, read, search files and copy to sandbox", DesktopCapability::read,
         kVisibility},
        {"Write", nullptr, "Create, edit, and move files on host", DesktopCapability::write, kEdit},
        {"Execute", nullptr, "Run bash scripts and shell commands on host", DesktopCapability::exec,
         kTerminalGlyph},
    };
    for (const CapRow& r : rows) {
        const bool on = holds(entry, r.cap);
        auto* line = new QHBoxLayout();
        line->addWidget(
            settingsUi::glyph(r.icon, on ? AppTheme::primary(dark) : AppTheme::iconMuted(dark), 18, card));
        line->addWidget(settingsUi::text(QString::fromLatin1(r.label),
                                         on ? AppTheme::onBg(dark) : AppTheme::muted(dark), 13, 700, card));
        if (r.badge) {
            auto* badge =
                settingsUi::text(QString::fromLatin1(r.badge), AppTheme::muted(dark), 10, 600, card);
            // Appended to the style the label already has; replacing it would drop whatever
            // settingsUi::text had set there.
            badge->setStyleSheet(badge->styleSheet() +
                                 QStringLiteral(" border: 1px solid %1; border-radius: 6px; padding: 0 4px;")
                                     .arg(settingsUi::rgba(AppTheme::mutedMark(dark), 0.5)));
            line->addWidget(badge);
        }
        auto* desc = settingsUi::text(QStringLiteral("— ") + QString::fromLatin1(r.description),
                                      AppTheme::muted(dark), 12, 400, card);
        desc->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        line->addWidget(desc, 1);
        if (entry) {
            auto* sw = new ToggleSwitch(card);
            sw->setObjectName(QStringLiteral("capSwitch_") + desktopCapabilityName(r.cap));
            sw->setChecked(on);
            const DesktopCapability cap = r.cap;
            // The cubit takes all three flags at once, so the callback keeps the values the card
            // was drawn with and sends them back with one flipped. With only Read on, a click on
            // Execute sends true, false, true. The redraw after a state change makes new callbacks
            // with the new values.
            connect(sw, &QAbstractButton::clicked, this, [this, cap, read, write, exec] {
                bool flags[3] = {read, write, exec};
                // The enum value is used as the index, so DesktopCapability has to number read,
                // write and exec as 0, 1 and 2, the order of the array and of the arguments below.
                flags[int(cap)] = !flags[int(cap)];
                if (m_settings)
                    m_settings->setDesktopCapabilities(flags[0], flags[1], flags[2]);
            });
            line->addWidget(sw);
        }
        col->addLayout(line);
    }
    // Read on its own shows no warning, as it neither changes files nor runs commands.
    if (write || exec) {
        auto* warn = new QFrame(card);
        warn->setObjectName(QStringLiteral("desktopWarning"));
        warn->setStyleSheet(QStringLiteral("#desktopWarning { background: %1; border-radius: 8px; }")
                                .arg(settingsUi::rgba(AppTheme::warnAccent(), 0.12)));
        auto* wl = new QHBoxLayout(warn);
        wl->addWidget(settingsUi::glyph(settingsUi::kWarning, AppTheme::warnAccent(), 18, warn));
        auto* text = settingsUi::text(
            QStringLiteral("Write and Execute grant the AI the ability to modify files and run "
                           "commands on your machine. Use with caution."),
            AppTheme::onBg(dark), 12, 400, warn);
        text->setWordWrap(true);
        wl->addWidget(text, 1);
        col->addWidget(warn);
    }
    return card;
}

} // namespace ks::inline settings

#include "moc_mcp_section.cpp"
