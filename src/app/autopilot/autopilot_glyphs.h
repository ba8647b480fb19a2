/*
 * Gives the autopilot screens local names for code points of the icon font, so that a view asks
 * for review or tools and the symbol behind the word is chosen in one place. The values are
 * compile-time constants taken from IconGlyph; nothing runs here and no state is held.
 */
#pragma once

#include "theme/icon_glyphs.h"

namespace ks::inline autopilot {

// Glyphs of the icon font that the North Star tab and the autopilot panels show.
namespace apGlyph {
// One char16_t is one UTF-16 unit, so a symbol above U+FFFF, which takes a surrogate pair, cannot
// be named this way.
inline constexpr char16_t play = IconGlyph::playArrow;
inline constexpr char16_t sparkle = IconGlyph::autoAwesome;
inline constexpr char16_t rocket = IconGlyph::rocketLaunch;
inline constexpr char16_t check = IconGlyph::check;
inline constexpr char16_t close = IconGlyph::close;
// The plain tick in a circle and its outlined form have separate names. By contrast, pauseCircle
// and playCircle stand for the outlined symbols although their names do not say so.
inline constexpr char16_t checkCircle = IconGlyph::checkCircle;
inline constexpr char16_t checkCircleOutline = IconGlyph::checkCircleOutline;
inline constexpr char16_t cancel = IconGlyph::cancel;
inline constexpr char16_t pauseCircle = IconGlyph::pauseCircleOutline;
inline constexpr char16_t pause = IconGlyph::pause;
inline constexpr char16_t review = IconGlyph::rateReview;
inline constexpr char16_t flag = IconGlyph::flag;
inline constexpr char16_t circle = IconGlyph::circle;
inline constexpr char16_t hourglass = IconGlyph::hourglassEmpty;
inline constexpr char16_t refresh = IconGlyph::refresh;
inline constexpr char16_t replay = IconGlyph::replay;
inline constexpr char16_t restart = IconGlyph::restartAlt;
inline constexpr char16_t summary = IconGlyph::summarize;
inline constexpr char16_t parking = IconGlyph::localParking;
inline constexpr char16_t architecture = IconGlyph::architecture;
inline constexpr char16_t tools = IconGlyph::handyman;
inline constexpr char16_t buildCircle = IconGlyph::buildCircle;
inline constexpr char16_t download = IconGlyph::download;
inline constexpr char16_t error = IconGlyph::error;
inline constexpr char16_t compass = IconGlyph::explore;
inline constexpr char16_t expandMore = IconGlyph::expandMore;
inline constexpr char16_t expandLess = IconGlyph::expandLess;
inline constexpr char16_t chevronRight = IconGlyph::chevronRight;
inline constexpr char16_t back = IconGlyph::arrowBack;
// The V2 panel takes its phase symbols, this one included, from IconGlyph directly, so pointing
// this name at another symbol leaves its chips as they are.
inline constexpr char16_t construction = IconGlyph::construction;
inline constexpr char16_t box = IconGlyph::inventory2;
inline constexpr char16_t playCircle = IconGlyph::playCircleOutline;
inline constexpr char16_t factCheck = IconGlyph::factCheck;
inline constexpr char16_t shield = IconGlyph::shield;
inline constexpr char16_t verified = IconGlyph::verified;
inline constexpr char16_t stop = IconGlyph::stop;
inline constexpr char16_t warning = IconGlyph::warningAmber;
inline constexpr char16_t chatRead = IconGlyph::markChatRead;
inline constexpr char16_t visibility = IconGlyph::visibility;
inline constexpr char16_t target = IconGlyph::trackChanges;
inline constexpr char16_t code = IconGlyph::code;
inline constexpr char16_t layers = IconGlyph::layers;
} // namespace apGlyph

} // namespace ks::inline autopilot
