#pragma once

#include "models/project_context_ref.h"

#include <QString>

class QMimeData;
class QPixmap;
class QWidget;

namespace ks::inline workspace {

// Dragging a project item (a log entry, a plan, a task…) onto the chat composer or a
// meeting's set-up, as a project context reference.
namespace ContextDrag {
// The first `count` characters of `text`, with "…" when it is longer. Counted in whole
// characters: a cut never falls inside a surrogate pair.
QString cut(const QString& text, int count);
QMimeData* mimeFor(const ProjectContextRef& ref);
// The raised pill under the pointer: a glyph and a short text.
QPixmap chip(char16_t glyph, const QString& text, bool dark, qreal devicePixelRatio);
// Runs the drag from `source` until it is dropped or abandoned.
void run(QWidget* source, const ProjectContextRef& ref, char16_t glyph, const QString& chipText, bool dark);
} // namespace ContextDrag

} // namespace ks::inline workspace
