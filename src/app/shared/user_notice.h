#pragma once

#include <QString>
#include <functional>

namespace ks::inline shared {

// Sentences for the user from layers that have no window of their own (a store that cannot
// write, a missing secret service). The shell attaches the handler that shows them in the
// window; what is posted before it attaches waits for it.
namespace UserNotice {
using Handler = std::function<void(const QString&)>;

void post(const QString& text);
void setHandler(Handler handler);
} // namespace UserNotice

} // namespace ks::inline shared
