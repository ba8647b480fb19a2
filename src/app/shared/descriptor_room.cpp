#include "shared/descriptor_room.h"

#include <algorithm>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#endif

namespace ks::inline shared {

namespace {
#ifdef Q_OS_UNIX
// Counted from the system's list where it keeps one; otherwise each number up to the limit is
// asked whether it is open, up to a bound that keeps the count cheap.
qint64 countOpen(qint64 limit) {
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        qint64 entries = 0;
        while (const dirent* entry = ::readdir(dir))
            entries += entry->d_name[0] == '.' ? 0 : 1;
        ::closedir(dir);
        // The list counts the descriptor it was read through.
        return std::max<qint64>(0, entries - 1);
    }
    qint64 open = 0;
    const int last = int(std::min<qint64>(limit, 65'536));
    for (int fd = 0; fd < last; ++fd)
        open += ::fcntl(fd, F_GETFD) != -1 ? 1 : 0;
    return open;
}
#endif
} // namespace

std::optional<DescriptorRoom> DescriptorRoom::now() {
#ifdef Q_OS_UNIX
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    DescriptorRoom room;
    room.limit = qint64(files.rlim_cur);
    room.open = countOpen(room.limit);
    return room;
#else
    return std::nullopt;
#endif
}

} // namespace ks::inline shared
