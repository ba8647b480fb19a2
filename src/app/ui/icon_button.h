/*
 * Declares a flat button for one icon-font character, and the short names by which views pick that
 * character. The constructor sets the font family, tooltip and first glyph; colours and pixel size
 * come from setColors(), which builds a style sheet and applies it only if it differs from the
 * current one. The short names carry no code points of their own: each refers to an entry of
 * IconGlyph, so a changed code point there reaches the users of these names when they are rebuilt.
 */
#pragma once

#include "shared/icon_glyphs.h"

#include <QColor>
#include <QToolButton>

namespace ks::inline ui {

// A flat button that shows one glyph of the icon font, with a tooltip; keyboard-focusable
// and pressed with Space like any button.
class IconButton : public QToolButton {
    Q_OBJECT
public:
    // The tooltip also becomes the accessible name, so it should say what the button does even
    // where the glyph seems obvious.
    IconButton(char16_t glyph, const QString& tooltip, QWidget* parent = nullptr);

    // Replaces the character only. A button that switches between two meanings has to change its
    // tooltip and accessible name separately.
    void setGlyph(char16_t glyph);
    // Glyph colour and an optional fill (invalid: transparent); `px` is the glyph size.
    void setColors(const QColor& fg, const QColor& fill = QColor(), int px = 20);
};

// Glyph code points of the icon font used by the chat screens.
namespace glyph {
// A glyph is a single char16_t, so only code points up to U+FFFF fit here.
inline constexpr char16_t send = IconGlyph::send;
inline constexpr char16_t stop = IconGlyph::stop;
inline constexpr char16_t attach = IconGlyph::attachFile;
inline constexpr char16_t mic = IconGlyph::mic;
inline constexpr char16_t tune = IconGlyph::tune;
inline constexpr char16_t close = IconGlyph::close;
inline constexpr char16_t folder = IconGlyph::folder;
inline constexpr char16_t school = IconGlyph::school;
inline constexpr char16_t clipboard = IconGlyph::assignment;
inline constexpr char16_t chat = IconGlyph::chat;
inline constexpr char16_t cloud = IconGlyph::cloud;
inline constexpr char16_t model = IconGlyph::developerBoard;
inline constexpr char16_t memory = IconGlyph::memory;
inline constexpr char16_t check = IconGlyph::check;
inline constexpr char16_t sparkle = IconGlyph::autoAwesome;
inline constexpr char16_t error = IconGlyph::error;
inline constexpr char16_t key = IconGlyph::key;
inline constexpr char16_t pin = IconGlyph::pushPin;
inline constexpr char16_t copy = IconGlyph::contentCopy;
// `delete` is a reserved word in C++ and cannot serve as a name.
inline constexpr char16_t del = IconGlyph::deleteIcon;
// This pair and expand/collapse below come from different entries, so a toggle should take both of
// its states from the same pair.
inline constexpr char16_t unfold = IconGlyph::unfoldMore;
inline constexpr char16_t fold = IconGlyph::unfoldLess;
inline constexpr char16_t thought = IconGlyph::lightbulbOutline;
inline constexpr char16_t expand = IconGlyph::expandMore;
inline constexpr char16_t collapse = IconGlyph::expandLess;
inline constexpr char16_t radioOn = IconGlyph::radioButtonChecked;
inline constexpr char16_t radioOff = IconGlyph::radioButtonUnchecked;
inline constexpr char16_t download = IconGlyph::fileDownload;
inline constexpr char16_t openInNew = IconGlyph::openInNew;
inline constexpr char16_t explore = IconGlyph::explore; // web search
inline constexpr char16_t map = IconGlyph::map;
inline constexpr char16_t checkCircle = IconGlyph::checkCircle;
inline constexpr char16_t zoomIn = IconGlyph::zoomIn;
inline constexpr char16_t brokenImage = IconGlyph::brokenImage;
inline constexpr char16_t videocam = IconGlyph::videocam;
inline constexpr char16_t musicNote = IconGlyph::musicNote;
inline constexpr char16_t pdf = IconGlyph::pictureAsPdf;
// document, article and file refer to three separate entries; check the right-hand side before
// swapping one for another.
inline constexpr char16_t document = IconGlyph::description;
inline constexpr char16_t archive = IconGlyph::archive;
inline constexpr char16_t code = IconGlyph::code;
inline constexpr char16_t tableChart = IconGlyph::tableChart;
inline constexpr char16_t article = IconGlyph::subject;
inline constexpr char16_t file = IconGlyph::insertDriveFile;
inline constexpr char16_t chevronLeft = IconGlyph::chevronLeft;
inline constexpr char16_t chevronRight = IconGlyph::chevronRight;
} // namespace glyph

} // namespace ks::inline ui
