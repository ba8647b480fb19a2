#pragma once

#include <QColor>

namespace ks::inline theme {

// The named colours the workspace marks kinds of things with (log types, priorities, note
// categories, media): the same in every theme.
enum class Hue { blue, orange, green, red, amber, teal, purple, deepPurple, grey };

QColor hueColor(Hue hue);

} // namespace ks::inline theme
