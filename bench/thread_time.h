#pragma once

#include <cstdint>
#include <ctime>

namespace ks::bench {

// The calling thread's own CPU time: a loaded machine inflates the wall clock, not this, and the
// worker threads beside it (highlighting, raster jobs) are not counted.
inline std::int64_t threadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

inline double threadCpuMs() {
    return double(threadCpuNs()) / 1e6;
}

} // namespace ks::bench
