#include "theme/mermaid_theme.h"

#include <cmath>

namespace ks::inline theme {

namespace MermaidTheme {

Json themeVars(bool dark) {
    const char* ink = "#111827";
    const char* line = dark ? "#94a3b8" : "#475569";
    Json vars = Json::object();
    vars["darkMode"] = false;
    vars["background"] = "transparent";
    vars["primaryColor"] = "#eef2ff";
    vars["primaryTextColor"] = ink;
    vars["primaryBorderColor"] = "#6366f1";
    vars["secondaryColor"] = "#e2e8f0";
    vars["tertiaryColor"] = "#f1f5f9";
    vars["lineColor"] = line;
    vars["textColor"] = ink;
    vars["nodeTextColor"] = ink;
    vars["labelColor"] = ink;
    vars["titleColor"] = dark ? "#e5e7eb" : ink;
    vars["edgeLabelBackground"] = "#e8edf4";
    vars["clusterBkg"] = "#f1f5f9";
    vars["clusterBorder"] = "#94a3b8";
    vars["actorBkg"] = "#e8edf4";
    vars["actorBorder"] = "#94a3b8";
    vars["actorTextColor"] = ink;
    vars["actorLineColor"] = "#94a3b8";
    vars["signalColor"] = line;
    // Message labels stand on the page background like the arrows they name: dark ink on a
    // dark surface would leave them unreadable.
    vars["signalTextColor"] = dark ? "#e5e7eb" : ink;
    vars["labelBoxBkgColor"] = "#e8edf4";
    vars["labelBoxBorderColor"] = "#94a3b8";
    vars["labelTextColor"] = ink;
    vars["loopTextColor"] = ink;
    vars["noteBkgColor"] = "#fff7cc";
    vars["noteTextColor"] = ink;
    vars["noteBorderColor"] = "#e0c341";
    vars["activationBkgColor"] = "#e2e8f0";
    vars["sequenceNumberColor"] = ink;
    // The types that draw lines and labels straight on the page in colours of their own,
    // made for a light page: on a dark one they take the theme's line and light text.
    // Architecture: edges, arrow heads and the dashed outline of groups.
    vars["archEdgeColor"] = line;
    vars["archEdgeArrowColor"] = line;
    vars["archGroupBorderColor"] = line;
    // Pie: the ring around the slices.
    vars["pieOuterStrokeColor"] = line;
    vars["pieTitleTextColor"] = dark ? "#e5e7eb" : ink;
    vars["pieLegendTextColor"] = dark ? "#e5e7eb" : ink;
    // The slices: the library's own shades of the node colour differ too little to tell apart,
    // and half see-through they grow paler still. Light colours of distinct hues, opaque, that
    // the ink reads on in both themes.
    static const char* const slices[12] = {"#93c5fd", "#86efac", "#fcd34d", "#f9a8d4", "#c4b5fd", "#5eead4",
                                           "#fca5a5", "#d9f99d", "#0ea5e9", "#fdba74", "#e879f9", "#cbd5e1"};
    for (int i = 0; i < 12; ++i)
        vars["pie" + std::to_string(i + 1)] = slices[i];
    vars["pieOpacity"] = "1";
    vars["pieSectionTextColor"] = ink;
    // Git graph: a commit's label is turned aslant and drawn small, so its letters blur into
    // the box behind them; a size up and the ink itself keep them sharp enough to read.
    vars["commitLabelColor"] = ink;
    vars["commitLabelFontSize"] = "12px";
    // Gantt: the grid over the light section rows. A critical task is a light red bar with a
    // strong red outline: the ink on the library's pure red reads at barely 4.4:1, and less
    // once a small label blurs into it.
    vars["gridColor"] = "#94a3b8";
    vars["critBkgColor"] = "#fecaca";
    vars["critBorderColor"] = "#dc2626";
    // Radar: the axes, the rings and the legend stand on the page.
    Json radar = Json::object();
    radar["axisColor"] = line;
    radar["graticuleColor"] = dark ? "#94a3b8" : "#cbd5e1";
    radar["graticuleOpacity"] = dark ? 0.18 : 0.3;
    vars["radar"] = radar;
    return vars;
}

Json cssVars(bool dark) {
    Json vars = Json::object();
    vars["--ks-text"] = "#111827";
    vars["--ks-island"] = "#e8edf4";
    vars["--ks-line"] = dark ? "#94a3b8" : "#475569";
    vars["--ks-note-bg"] = "#fff7cc";
    vars["--ks-note-border"] = "#e0c341";
    vars["--ks-title"] = dark ? "#e5e7eb" : "#111827";
    static const char* const fills[6][2] = {
        {"#dbeafe", "#3b82f6"}, {"#dcfce7", "#22c55e"}, {"#fef3c7", "#f59e0b"},
        {"#fce7f3", "#ec4899"}, {"#ede9fe", "#8b5cf6"}, {"#ccfbf1", "#14b8a6"},
    };
    for (int i = 0; i < 6; ++i) {
        vars["--ksc" + std::to_string(i) + "-fill"] = fills[i][0];
        vars["--ksc" + std::to_string(i) + "-stroke"] = fills[i][1];
    }
    return vars;
}

QString backgroundCss(const QColor& color) {
    if (!color.isValid())
        return QStringLiteral("transparent");
    const auto channel = [](float value) {
        return QString::number(static_cast<int>(std::lround(value * 255.0f)));
    };
    const QColor rgb = color.toRgb();
    return QStringLiteral("rgb(") + channel(rgb.redF()) + QLatin1Char(',') + channel(rgb.greenF()) +
           QLatin1Char(',') + channel(rgb.blueF()) + QLatin1Char(')');
}

} // namespace MermaidTheme

} // namespace ks::inline theme
