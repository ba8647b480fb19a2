/*
 * Builds the appearance page once, as a scrolling column of theme choices and switch rows, and
 * afterwards only updates marks and switch positions. Clicks do not mark anything themselves: they
 * call a cubit, and refresh copies the cubits' state back into the widgets. The constructor fills
 * the lists of mode options, swatches and named switches, and refresh walks them, so the page
 * shows what the cubits hold. The two option classes paint themselves entirely from a flag that
 * refresh sets.
 */
#include "settings/appearance_section.h"

#include "settings/embedding_model_setting.h"
#include "settings_state/settings_cubit.h"
#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "theme/material_icons.h"
#include "theme/theme_cubit.h"
#include "ui/section_header.h"
#include "ui/settings_ui.h"
#include "ui/toggle_switch.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ks::inline settings {

namespace {

constexpr char32_t kModeIcon = IconGlyph::brightness6;
constexpr char32_t kChatIcon = IconGlyph::chat;
constexpr char32_t kFocusIcon = IconGlyph::centerFocusStrong;
constexpr char32_t kGitIcon = IconGlyph::commit;
constexpr char32_t kCodeIcon = IconGlyph::memory;
constexpr char32_t kContextIcon = IconGlyph::dataUsage;
constexpr char32_t kWorkspaceIcon = IconGlyph::dashboard;

// One theme-mode choice; marked when it is the holder's mode.
class ModeOption : public QAbstractButton {
public:
    // The label is kept as the button's text, which paintEvent reads back. Strong focus lets the
    // option be reached by Tab as well as by click, and the focus ring is painted by hand below.
    ModeOption(ThemeMode mode, char32_t icon, const QString& label, QWidget* parent)
        : QAbstractButton(parent), m_mode(mode), m_icon(icon) {
        setText(label);
        setAccessibleName(label);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setFixedHeight(46);
    }
    ThemeMode mode() const { return m_mode; }
    // A plain field that triggers no repaint: whoever changes it must call update().
    bool marked = false;

protected:
    // Colours are looked up on every paint, so after a change of brightness a repaint is enough.
    void paintEvent(QPaintEvent*) override {
        const bool dark = settingsUi::dark();
        const QColor primary = AppTheme::primary(dark);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The inset is half the widest pen, 1.5, because a stroke is centred on its path. At the
        // fixed height of 46 the box runs from 0.75 to 45.25 and the marked border just reaches 0
        // and 46 without being cut off.
        const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        QColor fill = primary;
        fill.setAlphaF(0.10);
        QColor border = primary;
        border.setAlphaF(0.6);
        p.setBrush(marked ? fill : AppTheme::cardBg(dark));
        p.setPen(QPen(marked ? border : KsPalette::color(AppTheme::palette(dark).divider), marked ? 1.5 : 1));
        p.drawRoundedRect(box, 10, 10);
        const QColor fg = marked ? primary : AppTheme::iconMuted(dark);
        p.setPen(fg);
        p.setFont(MaterialIcons::font(20));
        p.drawText(QRect(14, 0, 24, height()), Qt::AlignCenter, MaterialIcons::glyph(m_icon));
        p.setPen(AppTheme::onBg(dark));
        p.setFont(settingsUi::font(14, marked ? 600 : 400));
        // Room for the tick is kept whether or not it is drawn, so the label does not move when
        // the mark does. In a width of 400 the text runs from 48 to 358 and the tick from 360 to
        // 386.
        p.drawText(QRect(48, 0, width() - 90, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        if (marked) {
            p.setPen(primary);
            p.setFont(MaterialIcons::font(20));
            p.drawText(QRect(width() - 40, 0, 26, height()), Qt::AlignCenter,
                       MaterialIcons::glyph(settingsUi::kCheckCircle));
        }
        if (hasFocus()) {
            p.setPen(QPen(primary, 1, Qt::DotLine));
            // The brush set for the box is still active; without this the ring would be filled and
            // cover the text already drawn.
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box.adjusted(2, 2, -2, -2), 8, 8);
        }
    }

private:
    ThemeMode m_mode;
    char32_t m_icon;
};

// A preview of one named theme in its own palette of the current brightness.
class ThemeSwatch : public QAbstractButton {
public:
    // The theme is copied into the swatch, so painting does not depend on the list it came from.
    ThemeSwatch(const KsSuperTheme& theme, QWidget* parent) : QAbstractButton(parent), m_theme(theme) {
        setObjectName(QStringLiteral("swatch_") + theme.id);
        setText(theme.name);
        setAccessibleName(theme.name);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setFixedSize(150, 78);
    }
    QString themeId() const { return m_theme.id; }
    bool selected = false;

protected:
    void paintEvent(QPaintEvent*) override {
        const bool dark = settingsUi::dark();
        // Only the brightness comes from the application; the panel, the dots and the text use the
        // previewed theme's own colours, even when another theme is active.
        const KsPalette& pal = dark ? m_theme.dark : m_theme.light;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The pen width also sets the inset, by half, to keep the stroke inside the widget: a
        // selected swatch 150 wide has its box from 1 to 149, an unselected one from 0.5 to 149.5.
        const double w = selected ? 2 : 1;
        const QRectF box = QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2);
        p.setBrush(KsPalette::color(pal.panel));
        // The selected border takes the active theme's primary colour, not the previewed one, as
        // do the tick and the focus ring.
        p.setPen(QPen(selected ? AppTheme::primary(dark) : KsPalette::color(pal.divider), w));
        p.drawRoundedRect(box, 12, 12);
        p.setPen(Qt::NoPen);
        p.setBrush(KsPalette::color(pal.primary));
        p.drawEllipse(QRectF(12, 12, 16, 16));
        p.setBrush(KsPalette::color(pal.secondary));
        p.drawEllipse(QRectF(32, 12, 16, 16));
        if (selected) {
            p.setPen(AppTheme::primary(dark));
            p.setFont(MaterialIcons::font(18));
            p.drawText(QRectF(width() - 32, 10, 22, 22), Qt::AlignCenter,
                       MaterialIcons::glyph(settingsUi::kCheckCircle));
        }
        p.setPen(KsPalette::color(pal.onBg));
        const QFont iconFont = MaterialIcons::font(16);
        p.setFont(iconFont);
        // Some themes name glyphs newer than the installed icon font; a palette stands in.
        const char32_t icon =
            QFontMetrics(iconFont).inFontUcs4(uint(m_theme.icon)) ? m_theme.icon : settingsUi::kPalette;
        p.drawText(QRectF(12, 44, 20, 22), Qt::AlignCenter, MaterialIcons::glyph(icon));
        // The name is measured with the very font it is drawn in, since the heavier weight of a
        // selected swatch takes more width and may shorten the name sooner.
        const QFont font = settingsUi::font(13, selected ? 700 : 500);
        p.setFont(font);
        // At the fixed width of 150 the name is cut to 102 pixels and drawn into a space of 104,
        // from 38 to 142.
        const QString name = QFontMetrics(font).elidedText(text(), Qt::ElideRight, width() - 48);
        p.drawText(QRectF(38, 44, width() - 46, 22), Qt::AlignVCenter | Qt::AlignLeft, name);
        if (hasFocus()) {
            p.setPen(QPen(AppTheme::primary(dark), 1, Qt::DotLine));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box.adjusted(3, 3, -3, -3), 9, 9);
        }
    }

private:
    KsSuperTheme m_theme;
};

} // namespace

// Either cubit may be null: the page is still built, its clicks then do nothing, and refresh skips
// that half.
AppearanceSection::AppearanceSection(ThemeCubit* theme, SettingsCubit* settings, BackendSession* backend,
                                     QWidget* parent)
    : QWidget(parent), m_theme(theme), m_settings(settings) {
    setObjectName(QStringLiteral("appearanceSection"));
    QVBoxLayout* column = settingsUi::scrollingColumn(this, QStringLiteral("appearanceContent"), 10);
    // The widget inside the scroll area that the column lays out; the rows are made as its
    // children so that they scroll with it.
    QWidget* holder = column->parentWidget();

    column->addWidget(new SectionHeader(kModeIcon, QStringLiteral("Theme"),
                                        QStringLiteral("Choose how Kestrova looks on this device."), holder));
    const std::array<std::tuple<ThemeMode, char32_t, QString, QString>, 3> modes = {{
        {ThemeMode::Light, settingsUi::kSun, QStringLiteral("Light"), QStringLiteral("modeLight")},
        {ThemeMode::Dark, settingsUi::kMoon, QStringLiteral("Dark"), QStringLiteral("modeDark")},
        {ThemeMode::System, settingsUi::kSettings, QStringLiteral("System default"),
         QStringLiteral("modeSystem")},
    }};
    for (const auto& [mode, icon, label, name] : modes) {
        auto* option = new ModeOption(mode, icon, label, holder);
        option->setObjectName(name);
        // A structured binding cannot be captured by a lambda before C++20, but this plain copy
        // can.
        const ThemeMode chosen = mode;
        // The option does not mark itself. The mark moves when the cubit reports its new state and
        // refresh runs.
        connect(option, &QAbstractButton::clicked, this, [this, chosen] {
            if (m_theme)
                m_theme->setTheme(chosen);
        });
        m_modeOptions << option;
        column->addWidget(option);
    }

    column->addSpacing(8);
    column->addWidget(
        new SectionHeader(settingsUi::kPalette, QStringLiteral("Colour theme"),
                          QStringLiteral("Pick an accent palette. Works in both light and dark."), holder));
    auto* grid = new QGridLayout();
    grid->setSpacing(10);
    const QList<KsSuperTheme>& themes = AppTheme::superThemes();
    for (int i = 0; i < themes.size(); ++i) {
        auto* swatch = new ThemeSwatch(themes[i], holder);
        // Each handler captures its own copy of the id, because the loop index has moved on by the
        // time of a click.
        const QString id = themes[i].id;
        connect(swatch, &QAbstractButton::clicked, this, [this, id] {
            if (m_theme)
                m_theme->setVariant(id);
        });
        m_swatches << swatch;
        // Three swatches to a row: index 4 goes to row 1, column 1.
        grid->addWidget(swatch, i / 3, i % 3);
    }
    // Column 3 holds no swatch. It takes the spare width, which keeps the fixed-size swatches
    // together on the left.
    grid->setColumnStretch(3, 1);
    column->addLayout(grid);

    // Turns a SettingsCubit method into a click callback. The inner lambda holds the method
    // pointer by value and looks at m_settings only when called, so it stays valid after the
    // constructor returns. The task from the call is not awaited.
    const auto toggle = [this](QCoro::Task<void> (SettingsCubit::*method)()) {
        return [this, method] {
            if (m_settings)
                (m_settings->*method)();
        };
    };
    // Captures the locals by reference, so it can be used only inside this constructor. It adds to
    // the column at once, which makes the order of the calls below the order on the page.
    const auto block = [&](char32_t icon, const QString& title, const QString& subtitle, QWidget* content) {
        column->addSpacing(8);
        column->addWidget(new SectionHeader(icon, title, subtitle, holder));
        column->addWidget(content);
    };
    block(kChatIcon, QStringLiteral("Chat Experience"),
          QStringLiteral("Control interactive features in the chat window."),
          switchRow(
              QStringLiteral("uiCanvasEnabled"), QStringLiteral("Interactive widget UI"),
              QStringLiteral("Agent renders choices, sliders, and buttons as interactive widgets instead of "
                             "plain text. Disable to reduce token usage."),
              toggle(&SettingsCubit::toggleUiCanvas), holder));
    block(kFocusIcon, QStringLiteral("Focus Mode (Beta)"),
          QStringLiteral("Lift chat to a full-width tab with a floating input."),
          switchRow(
              QStringLiteral("floatingInputMode"), QStringLiteral("Floating input & full-width chat"),
              QString::fromUtf8("Desktop only. Moves the conversation into a full-width workspace tab and "
                                "detaches the text box into a floating, draggable composer you can place "
                                "anywhere. Switch back any time \u2014 nothing is lost."),
              toggle(&SettingsCubit::toggleFloatingInputMode), holder));
    block(kGitIcon, QStringLiteral("Version Control"), QStringLiteral("Track your project code with Git."),
          switchRow(
              QStringLiteral("gitInitEnabled"), QStringLiteral("Initialise Git for projects"),
              QStringLiteral("When you link a folder or create a project, run \"git init\" if it isn't "
                             "already a repo. Gives you full change history, safe undo of the agent's edits, "
                             "and faster incremental code indexing. Nothing is committed or uploaded. Turn "
                             "off to never run git init."),
              toggle(&SettingsCubit::toggleGitInit), holder));
    // Made with the backend rather than a cubit and not entered in m_switches, so refresh does not
    // touch it.
    auto* embedding = new EmbeddingModelSetting(backend, holder);
    block(kCodeIcon, QStringLiteral("Code Intelligence"),
          QStringLiteral("Embedding model used to index & search your code."), embedding);
    block(kContextIcon, QStringLiteral("Context Indicator"),
          QStringLiteral("Show token usage above the chat input."),
          switchRow(QStringLiteral("showContextIndicator"), QStringLiteral("Show context indicator"),
                    QStringLiteral("Displays \"Session context: 4.6k / 8k\" after each message."),
                    toggle(&SettingsCubit::toggleContextIndicator), holder));
    block(kWorkspaceIcon, QStringLiteral("My Workspace"),
          QStringLiteral("Control what appears in the default workspace."),
          switchRow(QStringLiteral("showProjectTabsForDefault"),
                    QStringLiteral("Show project tabs in My Workspace"),
                    QStringLiteral("Adds Timeline, Plans, and Tasks tabs to the default workspace."),
                    toggle(&SettingsCubit::toggleProjectTabsForDefault), holder));
    // Takes the height left over when the page is taller than its content, so the blocks stay at
    // the top.
    column->addStretch(1);

    // A change in either cubit refreshes both halves; repeating values that have not changed does
    // no harm.
    if (m_theme)
        connect(m_theme, &CubitBase::stateChanged, this, &AppearanceSection::refresh);
    if (m_settings)
        connect(m_settings, &CubitBase::stateChanged, this, &AppearanceSection::refresh);
    // Sets the first marks and switch positions without waiting for a state change. It must follow
    // the building above, since it reaches widgets only through the lists filled there.
    refresh();
}

// Builds the row and registers its switch, but leaves the switch's position to refresh. The caller
// still has to place the returned row in a layout.
QWidget* AppearanceSection::switchRow(const QString& name, const QString& title, const QString& subtitle,
                                      std::function<void()> toggle, QWidget* parent) {
    const bool dark = settingsUi::dark();
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("switchRow_") + name);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(16);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    texts->addWidget(settingsUi::text(title, AppTheme::onBg(dark), 14, 500, row));
    auto* sub = settingsUi::text(subtitle, AppTheme::muted(dark), 12, 400, row);
    sub->setWordWrap(true);
    texts->addWidget(sub);
    // The texts take all the width the switch leaves, and the wrapping subtitle grows downwards
    // instead of pushing the switch out.
    layout->addLayout(texts, 1);
    auto* toggleSwitch = new ToggleSwitch(row);
    toggleSwitch->setObjectName(QStringLiteral("switch_") + name);
    toggleSwitch->setAccessibleName(title);
    // The switch shows the store's value; a tap asks the store, which answers with a state.
    connect(toggleSwitch, &QAbstractButton::clicked, this, [this, toggle] {
        // A checkable button has already flipped itself when clicked arrives. The refresh puts it
        // back to the stored value, so if the store has not changed yet, the switch returns to its
        // old position until the state signal comes.
        toggle();
        refresh();
    });
    layout->addWidget(toggleSwitch, 0, Qt::AlignVCenter);
    m_switches.insert(name, toggleSwitch);
    return row;
}

// Copies state one way, from the cubits to the widgets. It cannot loop back into a toggle, because
// setChecked does not emit clicked.
void AppearanceSection::refresh() {
    if (m_theme) {
        const ThemeState& s = m_theme->state();
        for (QWidget* w : m_modeOptions) {
            // The cast holds because the constructor puts nothing but ModeOption objects in this
            // list; the same goes for the swatches below. Adding another kind of widget to either
            // list would break it.
            auto* option = static_cast<ModeOption*>(w);
            option->marked = option->mode() == s.mode;
            // Painting uses the field; the property repeats it for code that sees only a QWidget,
            // as the class is private to this source file.
            option->setProperty("marked", option->marked);
            option->update();
        }
        for (QWidget* w : m_swatches) {
            auto* swatch = static_cast<ThemeSwatch*>(w);
            // A variant that matches no listed id leaves every swatch unselected.
            swatch->selected = swatch->themeId() == s.variant;
            swatch->setProperty("marked", swatch->selected);
            swatch->update();
        }
    }
    if (m_settings) {
        const SettingsState& s = m_settings->state();
        // The keys must equal the names given to switchRow. A new switch needs an entry here as
        // well as its row, or it will not follow the store.
        const std::map<QString, bool> values = {
            {QStringLiteral("uiCanvasEnabled"), s.uiCanvasEnabled},
            {QStringLiteral("floatingInputMode"), s.floatingInputMode},
            {QStringLiteral("gitInitEnabled"), s.gitInitEnabled},
            {QStringLiteral("showContextIndicator"), s.showContextIndicator},
            {QStringLiteral("showProjectTabsForDefault"), s.showProjectTabsForDefault}};
        for (const auto& [name, value] : values) {
            // A name without a registered switch gives null and is passed over.
            if (ToggleSwitch* sw = m_switches.value(name))
                sw->setChecked(value);
        }
    }
}

} // namespace ks::inline settings

#include "moc_appearance_section.cpp"
