#pragma once

#include <QString>

namespace ks::inline config {

// Constants of the application configuration.
namespace AppConfig {
// The version shown to the user (the Updates section, the update service).
inline QString displayVersion() {
    return QStringLiteral("0.7.28");
}
} // namespace AppConfig

} // namespace ks::inline config
