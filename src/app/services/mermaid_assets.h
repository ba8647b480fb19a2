#pragma once

#include <QUrl>
#include <optional>

namespace ks::inline services {

namespace MermaidAssets {
// The host page's address, or none when the web engine cannot be loaded. The page and its
// scripts are served from the web engine library's resources: nothing is written to disk
// that another user could swap.
std::optional<QUrl> hostPage();
} // namespace MermaidAssets

} // namespace ks::inline services
