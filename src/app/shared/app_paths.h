#pragma once

#include <QString>

namespace ks::inline shared {

// The standard folders the application writes into.
namespace AppPaths {
// The application-support folder (created on first use).
QString supportDir();
// Overrides the support folder; tests point it into a temporary folder.
void setSupportDirForTests(const QString& dir);
} // namespace AppPaths

} // namespace ks::inline shared
