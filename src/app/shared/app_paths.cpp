/*
 * Chooses the support folder anew on each call: the override first, then KS_SUPPORT_DIR, then Qt's
 * per-application data location. A changed override therefore counts from the next call.
 */
#include "shared/app_paths.h"

#include <QDir>
#include <QStandardPaths>

namespace ks::inline shared {

namespace {
QString& overrideDir() {
    static QString dir;
    return dir;
}
} // namespace

namespace AppPaths {
QString supportDir() {
    QString dir = overrideDir();
    if (dir.isEmpty()) {
        dir = qEnvironmentVariable("KS_SUPPORT_DIR");
        if (dir.isEmpty())
            dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    }
    QDir().mkpath(dir);
    return dir;
}

void setSupportDirForTests(const QString& dir) {
    overrideDir() = dir;
}
} // namespace AppPaths

} // namespace ks::inline shared
