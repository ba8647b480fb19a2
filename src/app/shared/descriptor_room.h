#pragma once

#include <QtGlobal>
#include <algorithm>
#include <optional>

namespace ks::inline shared {

// The file descriptors this process may still open: its limit (the soft one, which is what the
// system enforces) less those open now. Sockets, files, pipes and each new thread's event loop
// all take one from the same pool, and the process cannot go on without them.
struct DescriptorRoom {
    qint64 limit = 0;
    qint64 open = 0;

    qint64 left() const { return std::max<qint64>(0, limit - open); }

    // Read now; none where the system sets no per-process limit, or it cannot be read.
    static std::optional<DescriptorRoom> now();
};

} // namespace ks::inline shared
