#pragma once

namespace ks::inline shared {

// The application's bundled assets (icons, images) live in Qt resources compiled into the
// static library; they must be registered once before the first use of a ":/" path.
namespace AppAssets {
void init();
} // namespace AppAssets

} // namespace ks::inline shared
