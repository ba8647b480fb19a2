/*
 * Passes each text to the attached handler at once, or queues it in order while there is none; an
 * empty handler detaches and leaves the queue alone.
 */
#include "shared/user_notice.h"

#include "shared/app_services.h"

#include <QStringList>

namespace ks::inline shared {

namespace {
struct State {
    UserNotice::Handler handler;
    QStringList waiting;
};

State& state() {
    return AppServices::current().get<State>();
}
} // namespace

namespace UserNotice {
void post(const QString& text) {
    State& s = state();
    if (s.handler)
        s.handler(text);
    else
        s.waiting.append(text);
}

void setHandler(Handler handler) {
    State& s = state();
    s.handler = std::move(handler);
    if (!s.handler)
        return;
    // Emptied before the first call, so no text is handed out twice.
    const QStringList waiting = std::exchange(s.waiting, {});
    for (const QString& text : waiting)
        s.handler(text);
}
} // namespace UserNotice

} // namespace ks::inline shared
