#include "shared/app_assets.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initAssetResources() {
    Q_INIT_RESOURCE(assets);
}

namespace ks::inline shared {

namespace AppAssets {
void init() {
    static const bool done = [] {
        initAssetResources();
        return true;
    }();
    Q_UNUSED(done);
}
} // namespace AppAssets

} // namespace ks::inline shared
