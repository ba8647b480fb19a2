/*
 * Gives the workspace's glyphs local names, each a compile-time alias of a constant in IconGlyph,
 * so a changed code point there reaches this list by itself. Each value is one char16_t, so a
 * glyph outside the 16-bit range would not fit.
 */
#pragma once

#include "shared/icon_glyphs.h"

namespace ks::inline workspace {

// Glyphs of the icon font that the workspace's strip, toolbar and tabs show.
namespace wsGlyph {
inline constexpr char16_t timeline = IconGlyph::timeline;
inline constexpr char16_t map = IconGlyph::map;
inline constexpr char16_t stickyNote = IconGlyph::stickyNote2;
inline constexpr char16_t pushPin = IconGlyph::pushPin;
inline constexpr char16_t checkCircle = IconGlyph::checkCircle;
inline constexpr char16_t groups = IconGlyph::groups;
// The next two names differ from their sources: sparkleFilled is the separate flare constant, not
// a filled form of autoAwesome.
inline constexpr char16_t sparkle = IconGlyph::autoAwesome;
inline constexpr char16_t sparkleFilled = IconGlyph::flare;
inline constexpr char16_t robot = IconGlyph::smartToy;
inline constexpr char16_t school = IconGlyph::school; // graduation cap
inline constexpr char16_t history = IconGlyph::history;
inline constexpr char16_t chatBubble = IconGlyph::chatBubble;
inline constexpr char16_t document = IconGlyph::description;
inline constexpr char16_t folderOpen = IconGlyph::folderOpen;
inline constexpr char16_t dashboard = IconGlyph::dashboard;
inline constexpr char16_t search = IconGlyph::search;
inline constexpr char16_t sync = IconGlyph::sync;
inline constexpr char16_t settings = IconGlyph::settings;
inline constexpr char16_t add = IconGlyph::add;
inline constexpr char16_t refresh = IconGlyph::refresh;
inline constexpr char16_t close = IconGlyph::close;
inline constexpr char16_t errorOutline = IconGlyph::errorOutline;
inline constexpr char16_t rocket = IconGlyph::rocket;
inline constexpr char16_t rocketLaunch = IconGlyph::rocketLaunch;
// Same source as settings above, so a change to IconGlyph::settings alters both.
inline constexpr char16_t settingsGear = IconGlyph::settings;
} // namespace wsGlyph

} // namespace ks::inline workspace
