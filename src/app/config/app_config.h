#pragma once

#include <QString>

namespace ks::inline config {

// Constants of the application configuration.
namespace AppConfig {
// The version shown to the user (the Updates section, the update service).
inline QString displayVersion() {
    return QStringLiteral("0.7.28");
}
// The release channel this build follows, fixed at build time; it names the folder of the
// update server's manifest.
inline QString buildChannel() {
    return QStringLiteral("cloud");
}
} // namespace AppConfig

} // namespace ks::inline config
