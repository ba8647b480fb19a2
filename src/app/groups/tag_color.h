#pragma once

#include <QColor>
#include <QString>

namespace ks::inline project {

// The colour of a tag, the same in every view and on every machine: the sum of the tag's
// UTF-16 code units picks one of ten fixed colours.
QColor tagColor(const QString& tag);

} // namespace ks::inline project
