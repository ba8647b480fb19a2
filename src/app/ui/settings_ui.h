#pragma once

#include "shared/icon_glyphs.h"

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace ks::inline settings {

// Glyphs of the icon font used by the settings screens, and small styling helpers they share.
namespace settingsUi {

inline constexpr char32_t kPalette = IconGlyph::palette;
inline constexpr char32_t kKey = IconGlyph::key;
inline constexpr char32_t kPlug = IconGlyph::power;
inline constexpr char32_t kRobot = IconGlyph::smartToy;
inline constexpr char32_t kTerminal = IconGlyph::terminal;
inline constexpr char32_t kSystemUpdate = IconGlyph::systemUpdate;
inline constexpr char32_t kAccountCircle = IconGlyph::accountCircle;
inline constexpr char32_t kSun = IconGlyph::lightMode;
inline constexpr char32_t kMoon = IconGlyph::darkMode;
inline constexpr char32_t kSettings = IconGlyph::settings;
inline constexpr char32_t kCheckCircle = IconGlyph::checkCircle;
inline constexpr char32_t kCheck = IconGlyph::check;
inline constexpr char32_t kLogout = IconGlyph::logout;
inline constexpr char32_t kLogin = IconGlyph::login;
inline constexpr char32_t kBack = IconGlyph::arrowBack;
inline constexpr char32_t kBrain = IconGlyph::psychology;
inline constexpr char32_t kAdd = IconGlyph::add;
inline constexpr char32_t kMore = IconGlyph::moreVert;
inline constexpr char32_t kRefresh = IconGlyph::refresh;
inline constexpr char32_t kSearch = IconGlyph::search;
inline constexpr char32_t kClose = IconGlyph::close;
inline constexpr char32_t kVisible = IconGlyph::visibility;
inline constexpr char32_t kHidden = IconGlyph::visibilityOff;
inline constexpr char32_t kInfo = IconGlyph::info;
inline constexpr char32_t kShieldCross = IconGlyph::gppBad;
inline constexpr char32_t kCode = IconGlyph::code;
inline constexpr char32_t kWarning = IconGlyph::warning;

bool dark();
// A label that shows one glyph.
QLabel* glyph(char32_t codePoint, const QColor& color, int px, QWidget* parent);
// A label in the theme's font at a pixel size and weight.
QLabel* text(const QString& text, const QColor& color, double px, int weight, QWidget* parent);
QFont font(double px, int weight = 400);
// "#rrggbbaa"-free colour text for style sheets, with an alpha.
QString rgba(const QColor& color, double alpha = 1.0);
// The filled look comes from the application style; these add the outlined and text looks. An
// outlined button is outlined in `color` and labelled in `label`, that colour's text ink
// (AppTheme::primaryText for the primary).
void makeOutlined(QPushButton* button, const QColor& color, const QColor& label);
void makeText(QPushButton* button);
// A read-only box of program output (a tool's result, a script's error): selectable plain text
// in the theme's monospace face at a pixel size, drawn as the replies' code blocks are.
void makeCodeBox(QLabel* label, double px);
// A button label with a leading glyph.
void setGlyphText(QPushButton* button, char32_t codePoint, const QString& label, const QColor& color);
// The form of a filled button while its work runs: disabled, a small spinner where its glyph was,
// and `label` (the work's name) as its text.
void setBusyText(QPushButton* button, const QString& label);
// Fills `section` with a scrolling page holding one centred column at most `maxWidth` px wide
// (`contentName` names the page for its style sheet); gives the column's layout.
QVBoxLayout* scrollingColumn(QWidget* section, const QString& contentName, int spacing, int maxWidth = 560);

} // namespace settingsUi

} // namespace ks::inline settings
