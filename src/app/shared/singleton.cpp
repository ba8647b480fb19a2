#include "shared/singleton.h"

#include <vector>

namespace ks::inline shared {

namespace {
std::vector<std::function<void()>>& resets() {
    static std::vector<std::function<void()>> list;
    return list;
}
} // namespace

namespace singletons {
void registerReset(std::function<void()> reset) {
    resets().push_back(std::move(reset));
}

void resetAllForTests() {
    // Newest first: later services may hold on to earlier ones.
    auto& list = resets();
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        (*it)();
}
} // namespace singletons

} // namespace ks::inline shared
