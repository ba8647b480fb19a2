#pragma once

#include <QString>
#include <QUrl>

class QWidget;

namespace ks::inline markdown {
struct Glossary;
struct SandboxTarget;
} // namespace ks::inline markdown

namespace ks::inline widgets {

// What a tap on a link in a reply does: glossary terms open their definition, sandbox paths
// their sandbox URL, web and mail links the system's handler; other schemes are refused
// with a short notice.
namespace ReplyLinks {
// The URL a link target opens, or an invalid URL when the tap does nothing.
QUrl resolve(const QString& target, const SandboxTarget& sandbox);
void activate(QWidget* from, const QString& target, const Glossary* glossary);
} // namespace ReplyLinks

} // namespace ks::inline widgets
