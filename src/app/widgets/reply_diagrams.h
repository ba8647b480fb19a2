#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace ks::inline widgets {

// The seam for diagram fences: when set, a fence tagged "mermaid" is drawn by the view this
// makes (source, dark flag, parent); until then it shows as a code block.
namespace ReplyDiagrams {
using Factory = std::function<QWidget*(const QString& source, bool dark, QWidget* parent)>;
// How high the views the factory makes stand in a reply.
constexpr int kHeight = 360;
void setFactory(Factory factory);
const Factory& factory();
} // namespace ReplyDiagrams

} // namespace ks::inline widgets
