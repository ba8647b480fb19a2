#pragma once

namespace ks::inline workspace {

// Glyphs of the icon font that the workspace's strip, toolbar and tabs show.
namespace wsGlyph {
inline constexpr char16_t timeline = 0xe922;
inline constexpr char16_t map = 0xe55b;
inline constexpr char16_t stickyNote = 0xf1fc;
inline constexpr char16_t pushPin = 0xf10d;
inline constexpr char16_t checkCircle = 0xe86c;
inline constexpr char16_t groups = 0xf233;
inline constexpr char16_t sparkle = 0xe65f;       // auto_awesome
inline constexpr char16_t sparkleFilled = 0xe3e4; // flare
inline constexpr char16_t robot = 0xf06c;         // smart_toy
inline constexpr char16_t school = 0xe80c;        // graduation cap
inline constexpr char16_t history = 0xe889;
inline constexpr char16_t chatBubble = 0xe0ca;
inline constexpr char16_t document = 0xe873;
inline constexpr char16_t folderOpen = 0xe2c8;
inline constexpr char16_t dashboard = 0xe871;
inline constexpr char16_t search = 0xe8b6;
inline constexpr char16_t sync = 0xe627;
inline constexpr char16_t settings = 0xe8b8;
inline constexpr char16_t add = 0xe145;
inline constexpr char16_t refresh = 0xe5d5;
inline constexpr char16_t close = 0xe5cd;
inline constexpr char16_t errorOutline = 0xe001;
inline constexpr char16_t rocket = 0xeba5;
inline constexpr char16_t rocketLaunch = 0xeb9b;
inline constexpr char16_t settingsGear = 0xe8b8;
} // namespace wsGlyph

} // namespace ks::inline workspace
