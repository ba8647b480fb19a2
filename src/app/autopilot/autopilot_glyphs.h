#pragma once

namespace ks::inline autopilot {

// Glyphs of the icon font that the North Star tab and the autopilot panels show.
namespace apGlyph {
inline constexpr char16_t play = 0xe037;
inline constexpr char16_t sparkle = 0xe65f; // auto_awesome
inline constexpr char16_t rocket = 0xeb9b;  // rocket_launch
inline constexpr char16_t check = 0xe5ca;
inline constexpr char16_t close = 0xe5cd;
inline constexpr char16_t checkCircle = 0xe86c;
inline constexpr char16_t checkCircleOutline = 0xe92d;
inline constexpr char16_t cancel = 0xe5c9;
inline constexpr char16_t pauseCircle = 0xe036;
inline constexpr char16_t pause = 0xe034;
inline constexpr char16_t review = 0xe560;
inline constexpr char16_t flag = 0xe153;
inline constexpr char16_t circle = 0xef4a;
inline constexpr char16_t hourglass = 0xe88b;
inline constexpr char16_t refresh = 0xe5d5;
inline constexpr char16_t replay = 0xe042;
inline constexpr char16_t restart = 0xf053;
inline constexpr char16_t summary = 0xf071;
inline constexpr char16_t parking = 0xe54f;
inline constexpr char16_t architecture = 0xea3b;
inline constexpr char16_t tools = 0xf10b; // handyman
inline constexpr char16_t buildCircle = 0xef48;
inline constexpr char16_t download = 0xf090;
inline constexpr char16_t error = 0xe000;
inline constexpr char16_t compass = 0xe87a; // explore
inline constexpr char16_t expandMore = 0xe5cf;
inline constexpr char16_t expandLess = 0xe5ce;
inline constexpr char16_t chevronRight = 0xe5cc;
inline constexpr char16_t back = 0xe5c4;
inline constexpr char16_t construction = 0xea3c;
inline constexpr char16_t box = 0xe1a1; // inventory_2
inline constexpr char16_t playCircle = 0xe039;
inline constexpr char16_t factCheck = 0xf0c5;
inline constexpr char16_t shield = 0xe9e0;
inline constexpr char16_t verified = 0xef76;
inline constexpr char16_t stop = 0xe047;
inline constexpr char16_t warning = 0xf083; // warning_amber
inline constexpr char16_t chatRead = 0xf18b;
inline constexpr char16_t visibility = 0xe8f4;
inline constexpr char16_t target = 0xe8e1; // track_changes
inline constexpr char16_t code = 0xe86f;
inline constexpr char16_t layers = 0xe53b;
} // namespace apGlyph

} // namespace ks::inline autopilot
