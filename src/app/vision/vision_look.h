#pragma once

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
inline constexpr char16_t target = 0xe55c;     // gps_fixed
inline constexpr char16_t map = 0xe55b;        // map
inline constexpr char16_t devBoard = 0xe30d;   // developer_board
inline constexpr char16_t flag = 0xe153;       // flag
inline constexpr char16_t sparkle = 0xe65f;    // auto_awesome
inline constexpr char16_t edit = 0xe3c9;       // edit
inline constexpr char16_t lock = 0xe897;       // lock
inline constexpr char16_t dragHandle = 0xe25d; // drag_handle
inline constexpr char16_t info = 0xe88e;       // info_outline
inline constexpr char16_t up = 0xe5ce;         // expand_less
inline constexpr char16_t down = 0xe5cf;       // expand_more
inline constexpr char16_t warning = 0xe002;    // warning
inline constexpr char16_t refresh = 0xe5d5;    // refresh
inline constexpr char16_t bulb = 0xe0f0;       // lightbulb_outline
inline constexpr char16_t chat = 0xe0b7;       // chat
inline constexpr char16_t add = 0xe145;        // add
inline constexpr char16_t close = 0xe5cd;      // close
inline constexpr char16_t remove = 0xe15d;     // remove_circle_outline
inline constexpr char16_t checkCircle = 0xe86c;
} // namespace visionGlyph

} // namespace ks::inline vision
