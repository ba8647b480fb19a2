#pragma once

#include <functional>

namespace ks::inline shared {

// Process-wide services are created on first use. Tests reset them between cases so
// that no state leaks from one case into the next.
namespace singletons {
void registerReset(std::function<void()> reset);
void resetAllForTests();
} // namespace singletons

template <typename T> class Singleton {
public:
    static T& instance() {
        if (!s_instance) {
            s_instance = new T();
            if (!s_registered) {
                s_registered = true;
                singletons::registerReset([] { resetForTests(); });
            }
        }
        return *s_instance;
    }
    static bool exists() { return s_instance != nullptr; }
    static void resetForTests() {
        delete s_instance;
        s_instance = nullptr;
    }

private:
    static inline T* s_instance = nullptr;
    static inline bool s_registered = false;
};

} // namespace ks::inline shared
