#pragma once

#include "theme/icon_glyphs.h"

#include <QColor>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace ks::inline vision {

// The colours of one rendering of the vision views, worked out once per build.
struct VisionLook {
    bool dark = false;
    QColor primary;
    QColor onPrimary;
    QColor onBg;
    QColor muted;
    QColor iconMuted;
    QColor panel;
    QColor outline;
    QColor success;
    QColor error;
    QColor warning;
    QColor amber;
    QColor teal;
    QColor grey;

    static VisionLook make(bool dark);

    // A label in `colour`, at `points` when above 0, bold when asked.
    QLabel* label(const QString& text, const QColor& colour, qreal points = 0, bool bold = false,
                  QWidget* parent = nullptr) const;
    // A flat text button in `colour` with an optional glyph before its text.
    QPushButton* textButton(char16_t glyph, const QString& text, const QColor& colour,
                            QWidget* parent = nullptr) const;
    // A filled button in `fill`, its text and glyph in `onFill`.
    QPushButton* filledButton(char16_t glyph, const QString& text, const QColor& fill, const QColor& onFill,
                              QWidget* parent = nullptr) const;
    // A tinted button of `colour` (the tonal kind).
    QPushButton* tonalButton(char16_t glyph, const QString& text, const QColor& colour,
                             QWidget* parent = nullptr) const;
};

// Glyphs of the icon font the vision views show.
namespace visionGlyph {
inline constexpr char16_t target = IconGlyph::myLocation; // gps_fixed
inline constexpr char16_t map = IconGlyph::map;
inline constexpr char16_t devBoard = IconGlyph::developerBoard;
inline constexpr char16_t flag = IconGlyph::flag;
inline constexpr char16_t sparkle = IconGlyph::autoAwesome;
inline constexpr char16_t edit = IconGlyph::edit;
inline constexpr char16_t lock = IconGlyph::lock;
inline constexpr char16_t dragHandle = IconGlyph::dragHandle;
inline constexpr char16_t info = IconGlyph::info; // info_outline
inline constexpr char16_t up = IconGlyph::expandLess;
inline constexpr char16_t down = IconGlyph::expandMore;
inline constexpr char16_t warning = IconGlyph::warning;
inline constexpr char16_t refresh = IconGlyph::refresh;
inline constexpr char16_t bulb = IconGlyph::lightbulb; // lightbulb_outline
inline constexpr char16_t chat = IconGlyph::chat;
inline constexpr char16_t add = IconGlyph::add;
inline constexpr char16_t close = IconGlyph::close;
inline constexpr char16_t remove = IconGlyph::removeCircleOutline;
inline constexpr char16_t checkCircle = IconGlyph::checkCircle;
} // namespace visionGlyph

} // namespace ks::inline vision
