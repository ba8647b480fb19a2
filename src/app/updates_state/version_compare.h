#pragma once

#include <QString>

namespace ks::inline updates {

// Compares a published version with the one built into this program: 1 when `given` is newer,
// 0 when equal, -1 when older. Numbers compare position by position (a missing position is 0,
// a part that is not a number is 0); with equal numbers a release is newer than a pre-release
// ("-" or "+" suffix), and two suffixes compare as texts.
int compareVersions(const QString& given, const QString& builtIn);

} // namespace ks::inline updates
