#include "theme/ks_toolkit_theme.h"

#include "theme/app_fonts.h"
#include "theme/app_theme.h"

// Q_INIT_RESOURCE must be used outside any namespace.
static void initThemeAssets() {
    Q_INIT_RESOURCE(theme_assets);
}

namespace ks::inline theme {

double pixelsToPoints(double px) {
    return px * 72.0 / 96.0;
}

namespace {

QString hex(const QColor& c) {
    return c.name(QColor::HexRgb);
}

QString rgba(const QColor& c, double alpha) {
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

QString pt(double px) {
    return QString::number(pixelsToPoints(px), 'f', 3) + QStringLiteral("pt");
}

// A hover shade of an accent: towards white on dark themes, towards black on light ones.
QColor hoverOf(const QColor& c, bool dark) {
    return dark ? c.lighter(115) : c.darker(110);
}

// The hover shade of a filled primary: as any accent's, unless its label would no longer read
// there, when it darkens instead.
QColor fillHoverOf(const QColor& fill, const QColor& label, bool dark) {
    const QColor hover = hoverOf(fill, dark);
    return AppTheme::contrast(label, hover) >= AppTheme::kTextContrast ? hover : fill.darker(110);
}

// A style sheet draws a drop-down's arrow only from an image once its box is styled.
QString comboArrow(bool dark) {
    static const bool loaded = (initThemeAssets(), true);
    Q_UNUSED(loaded);
    return dark ? QStringLiteral(":/assets/theme/chevron_down_dark.svg")
                : QStringLiteral(":/assets/theme/chevron_down_light.svg");
}

} // namespace

QFont KsToolkitTheme::font(KsTextRole role, const QString& family) const {
    const KsTextStyle& s = style(role);
    QFont f(family.isEmpty() ? fontFamily : family);
    // Text in the interface's own font also finds the characters the app writes that it lacks
    // (the brackets of citation marks) in the font the app ships, on any machine.
    if (family.isEmpty() || family == fontFamily)
        f.setFamilies(QStringList{f.family()} + AppFonts::textFamilies().mid(1));
    f.setPointSizeF(pixelsToPoints(s.size));
    f.setWeight(static_cast<QFont::Weight>(s.weight));
    return f;
}

QPalette KsToolkitTheme::toQPalette() const {
    const auto c = [](QRgb v) { return QColor::fromRgb(v); };
    const KsPalette& p = palette;
    QPalette q;
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        q.setColor(g, QPalette::Window, c(p.bg));
        q.setColor(g, QPalette::WindowText, c(p.onBg));
        q.setColor(g, QPalette::Base, c(p.inputFill));
        q.setColor(g, QPalette::AlternateBase, c(p.panel));
        q.setColor(g, QPalette::ToolTipBase, c(p.card));
        q.setColor(g, QPalette::ToolTipText, c(p.onBg));
        q.setColor(g, QPalette::PlaceholderText, ink.hint);
        q.setColor(g, QPalette::Text, c(p.onBg));
        q.setColor(g, QPalette::Button, c(p.panel));
        q.setColor(g, QPalette::ButtonText, c(p.onBg));
        q.setColor(g, QPalette::BrightText, scheme.error);
        q.setColor(g, QPalette::Light, c(p.surface));
        q.setColor(g, QPalette::Midlight, c(p.panel));
        q.setColor(g, QPalette::Mid, c(p.divider));
        q.setColor(g, QPalette::Dark, c(p.divider));
        q.setColor(g, QPalette::Shadow, QColor(0, 0, 0, 24));
        q.setColor(g, QPalette::Highlight, scheme.primaryFill);
        q.setColor(g, QPalette::HighlightedText, scheme.onPrimary);
        q.setColor(g, QPalette::Link, ink.primary);
        q.setColor(g, QPalette::LinkVisited,
                   AppTheme::readableOn(c(p.secondary), AppTheme::hardestSurface(isDark())));
    }
    for (QPalette::ColorRole r : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        q.setColor(QPalette::Disabled, r, c(p.iconMuted));
    return q;
}

QString KsToolkitTheme::styleSheet() const {
    const auto c = [](QRgb v) { return QColor::fromRgb(v); };
    const KsPalette& p = palette;
    const bool darkTheme = isDark();
    const double f = textScale;
    const QString primary = hex(c(p.primary));
    const QString divider = hex(c(p.divider));
    const QString onBg = hex(c(p.onBg));
    // Text in the palette's own colours is drawn in its inks; marks keep the palette's colours.
    const QString primaryText = hex(ink.primary);
    const QString muted = hex(ink.muted);
    const QString mutedMark = hex(c(p.onMuted));
    const QString fill = hex(scheme.primaryFill);
    QString s;

    // Tooltips and menus are top-level popups: they only get the theme through the
    // application style sheet.
    s += QStringLiteral(
             "QToolTip { background-color: %1; color: %2; border: 1px solid %3; padding: 4px 8px; }\n")
             .arg(hex(c(p.card)), onBg, divider);
    s += QStringLiteral("QMenu { background-color: %1; color: %2; border: 1px solid %3; padding: 4px; }\n"
                        "QMenu::item { padding: 6px 16px; border-radius: 6px; }\n"
                        "QMenu::item:selected { background-color: %4; }\n"
                        "QMenu::separator { height: 1px; background: %3; margin: 4px 8px; }\n")
             .arg(hex(c(p.card)), onBg, divider, rgba(c(p.primary), 0.12));

    // Raised buttons and text buttons.
    s += QStringLiteral("QPushButton { background-color: %1; color: %2; border: none; border-radius: 10px;"
                        " padding: 12px 20px; font-size: %3; font-weight: 600; }\n"
                        "QPushButton:hover { background-color: %4; }\n"
                        "QPushButton:disabled { background-color: %5; color: %6; }\n")
             .arg(fill, hex(scheme.onPrimary), pt(13 * f),
                  hex(fillHoverOf(scheme.primaryFill, scheme.onPrimary, darkTheme)), divider, muted);
    s += QStringLiteral("QPushButton[ksVariant=\"text\"] { background-color: transparent; color: %1; "
                        "padding: 8px 12px; }\n"
                        "QPushButton[ksVariant=\"text\"]:hover { background-color: %2; }\n")
             .arg(primaryText, rgba(c(p.primary), 0.08));
    // A flat button (an icon beside a heading) is asked for plain: it gets no fill of its own.
    s += QStringLiteral("QPushButton:flat { background-color: transparent; color: %1; padding: 4px; "
                        "border-radius: 8px; }\n"
                        "QPushButton:flat:hover { background-color: %2; }\n"
                        "QPushButton:flat:disabled { background-color: transparent; }\n")
             .arg(primaryText, rgba(c(p.primary), 0.08));

    // Text inputs: filled, thin outline, thicker accent outline with focus.
    s += QStringLiteral("QLineEdit, QTextEdit, QPlainTextEdit { background-color: %1; color: %2;"
                        " border: 1px solid %3; border-radius: 10px; padding: 10px 14px;"
                        " selection-background-color: %6; selection-color: %5; }\n"
                        "QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus { border: 2px solid %4; "
                        "padding: 9px 13px; }\n")
             .arg(hex(c(p.inputFill)), onBg, divider, primary, hex(scheme.onPrimary), fill);
    // The text of a reply or a document is no input: it shows bare.
    s += QStringLiteral("QTextEdit#mdText, QTextEdit#mdText:focus { background: transparent; border: none;"
                        " padding: 0; margin: 0; }\n");
    // Drop-down choices look like the text inputs beside them; their lists like the menus. The
    // list drops below the box (or above it without room there): laid over the box, the list
    // would be sized from the focused box's thinner padding and come out short of its frame, so
    // that a scroll arrow would cover its last entry.
    s += QStringLiteral(
             "QComboBox { background-color: %1; color: %2; border: 1px solid %3; border-radius: 10px;"
             " padding: 8px 14px; min-height: 20px; combobox-popup: 0; }\n"
             "QComboBox:focus, QComboBox:on { border: 2px solid %4; padding: 7px 13px; }\n"
             "QComboBox:disabled { color: %5; }\n"
             "QComboBox::drop-down { border: none; width: 30px; }\n"
             "QComboBox::down-arrow { image: url(%8); width: 12px; height: 12px; }\n"
             "QComboBox QAbstractItemView { background-color: %6; color: %2; border: 1px solid %3;"
             " padding: 4px; outline: 0; selection-background-color: %7; selection-color: %9; }\n")
             .arg(hex(c(p.inputFill)), onBg, divider, primary, muted, hex(c(p.card)),
                  rgba(c(p.primary), 0.12), comboArrow(darkTheme), primaryText);

    // Tabs: accent label and indicator under the selected tab, no divider under the bar.
    s += QStringLiteral(
             "QTabWidget::pane { border: none; }\n"
             "QTabBar::tab { background: transparent; color: %1; border: none;"
             " border-bottom: 2px solid transparent; padding: 8px 12px; font-size: %3; font-weight: 500; }\n"
             "QTabBar::tab:selected { color: %4; border-bottom: 2px solid %2; font-weight: 600; }\n")
             .arg(muted, primary, pt(13 * f), primaryText);

    // Cards and dividers are frames marked with a role.
    s += QStringLiteral(
             "QFrame[ksRole=\"card\"] { background-color: %1; border: 1px solid %2; border-radius: 12px; }\n"
             "QFrame[ksRole=\"divider\"] { background-color: %2; border: none; min-height: 1px; max-height: "
             "1px; }\n")
             .arg(hex(c(p.card)), divider);

    // List rows.
    s += QStringLiteral(
             "QListView, QListWidget, QTreeView { background: transparent; border: none; color: %1; }\n"
             "QListView::item, QListWidget::item, QTreeView::item { border-radius: 8px; padding: 6px 8px; }\n"
             "QListView::item:selected, QListWidget::item:selected, QTreeView::item:selected"
             " { background-color: %2; color: %3; }\n")
             .arg(onBg, rgba(c(p.primary), 0.12), primaryText);

    s += QStringLiteral(
             "QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }\n"
             "QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; }\n"
             "QScrollBar::handle { background: %1; border-radius: 4px; min-height: 24px; min-width: 24px; }\n"
             "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }\n"
             "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }\n")
             .arg(divider);

    // The window's own title bar and its buttons.
    s += QStringLiteral(
             "QWidget[ksRole=\"titleBar\"] { background-color: %1; }\n"
             "QLabel[ksRole=\"titleBarTitle\"] { color: %2; font-size: %3; font-weight: 500; }\n"
             "QToolButton[ksRole=\"windowButton\"] { background: transparent; color: %10; border: none;"
             " font-family: \"%4\"; font-size: %5; min-width: 44px; min-height: 32px; }\n"
             "QToolButton[ksRole=\"windowButton\"]:hover { background-color: %6; color: %7; }\n"
             "QToolButton[ksRole=\"windowClose\"] { background: transparent; color: %10; border: none;"
             " font-family: \"%4\"; font-size: %5; min-width: 44px; min-height: 32px; }\n"
             "QToolButton[ksRole=\"windowClose\"]:hover { background-color: %8; color: %9; }\n")
             .arg(hex(c(p.bg)), muted, pt(12 * f), AppTheme::iconFontFamily(), pt(16), hex(c(p.panel)), onBg,
                  hex(scheme.error), hex(scheme.onError), mutedMark);
    return s;
}

} // namespace ks::inline theme
