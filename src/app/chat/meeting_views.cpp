/*
 * Holds one process-wide set of view builders; until setMeetingViews runs, both functions in it
 * are empty.
 */
#include "chat/meeting_views.h"

namespace ks::inline chat {

namespace {
MeetingViews& views() {
    static MeetingViews instance;
    return instance;
}
} // namespace

void setMeetingViews(MeetingViews views_) {
    views() = std::move(views_);
}

const MeetingViews& meetingViews() {
    return views();
}

} // namespace ks::inline chat
