#pragma once

class QWidget;

namespace ks::inline theme {

// Animates a theme change: a picture of `over` as it looks now is laid on top of it and
// fades out over 200 ms, uncovering the newly themed widgets.
namespace ThemeCrossfade {
void start(QWidget* over);
inline constexpr int kDurationMs = 200;
} // namespace ThemeCrossfade

} // namespace ks::inline theme
