#pragma once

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

inline constexpr char32_t kPalette = 0xE40A;
inline constexpr char32_t kKey = 0xE73C;
inline constexpr char32_t kPlug = 0xE63C;  // power
inline constexpr char32_t kRobot = 0xF06C; // smart_toy
inline constexpr char32_t kTerminal = 0xEB8E;
inline constexpr char32_t kSystemUpdate = 0xE62A;
inline constexpr char32_t kAccountCircle = 0xE853;
inline constexpr char32_t kSun = 0xE518;
inline constexpr char32_t kMoon = 0xE51C;
inline constexpr char32_t kSettings = 0xE8B8;
inline constexpr char32_t kCheckCircle = 0xE86C;
inline constexpr char32_t kCheck = 0xE5CA;
inline constexpr char32_t kLogout = 0xE9BA;
inline constexpr char32_t kLogin = 0xEA77;
inline constexpr char32_t kBack = 0xE5C4;
inline constexpr char32_t kBrain = 0xEA4A; // psychology
inline constexpr char32_t kAdd = 0xE145;
inline constexpr char32_t kMore = 0xE5D4;
inline constexpr char32_t kRefresh = 0xE5D5;
inline constexpr char32_t kSearch = 0xE8B6;
inline constexpr char32_t kClose = 0xE5CD;
inline constexpr char32_t kVisible = 0xE8F4;
inline constexpr char32_t kHidden = 0xE8F5;
inline constexpr char32_t kInfo = 0xE88E;
inline constexpr char32_t kShieldCross = 0xF012; // gpp_bad
inline constexpr char32_t kCode = 0xE86F;
inline constexpr char32_t kWarning = 0xE002;

bool dark();
// A label that shows one glyph.
QLabel* glyph(char32_t codePoint, const QColor& color, int px, QWidget* parent);
// A label in the theme's font at a pixel size and weight.
QLabel* text(const QString& text, const QColor& color, double px, int weight, QWidget* parent);
QFont font(double px, int weight = 400);
// "#rrggbbaa"-free colour text for style sheets, with an alpha.
QString rgba(const QColor& color, double alpha = 1.0);
// The filled look comes from the application style; these add the outlined and text looks.
void makeOutlined(QPushButton* button, const QColor& color);
void makeText(QPushButton* button);
// A button label with a leading glyph.
void setGlyphText(QPushButton* button, char32_t codePoint, const QString& label, const QColor& color);
// Fills `section` with a scrolling page holding one centred column at most `maxWidth` px wide
// (`contentName` names the page for its style sheet); gives the column's layout.
QVBoxLayout* scrollingColumn(QWidget* section, const QString& contentName, int spacing, int maxWidth = 560);

} // namespace settingsUi

} // namespace ks::inline settings
