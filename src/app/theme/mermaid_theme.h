#pragma once

#include "shared/json.h"

#include <QColor>
#include <QString>

namespace ks::inline theme {

// The colours a diagram is rendered with. Nodes keep light fills and dark text in both
// modes; only what stands on the page background (lines, signals, titles) turns light on a
// dark surface.
namespace MermaidTheme {
// Mermaid's theme variables, in the order the page receives them.
Json themeVars(bool dark);
// The page's own CSS variables: text, island, line, note and title colours, then the six
// fill/stroke pairs of the palette.
Json cssVars(bool dark);
// The page background: "transparent" without a colour, else "rgb(r,g,b)" without alpha.
QString backgroundCss(const QColor& color);
} // namespace MermaidTheme

} // namespace ks::inline theme
