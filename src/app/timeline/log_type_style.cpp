/*
 * Maps a log type to the glyph and colour of its timeline entry through a single switch. The
 * constants name the glyphs, and a small lambda joins one of them with a hue that hueColor
 * resolves. Types may share a hue or even the whole style, so a style does not tell which type it
 * came from.
 */
#include "timeline/log_type_style.h"

#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "theme/named_hue.h"

namespace ks::inline timeline {

namespace {
// Glyphs of the icon font.
constexpr char16_t kNoteAdd = IconGlyph::noteAdd;
constexpr char16_t kPlayCircle = IconGlyph::playCircleOutline;
constexpr char16_t kCheckCircle = IconGlyph::checkCircleOutline;
constexpr char16_t kCancel = IconGlyph::cancel;
constexpr char16_t kLogTypeStyleLightbulb = IconGlyph::lightbulbOutline;
constexpr char16_t kCelebration = IconGlyph::celebration;
constexpr char16_t kErrorOutline = IconGlyph::errorOutline;
constexpr char16_t kReceiptLong = IconGlyph::receiptLong;
constexpr char16_t kForum = IconGlyph::forum;
constexpr char16_t kGroup = IconGlyph::group;
constexpr char16_t kSkipNext = IconGlyph::skipNext;
constexpr char16_t kRocketLaunch = IconGlyph::rocketLaunch;
constexpr char16_t kRateReview = IconGlyph::rateReview;
constexpr char16_t kPauseCircle = IconGlyph::pauseCircleOutline;
constexpr char16_t kFlag = IconGlyph::flag;
constexpr char16_t kLogTypeStyleCircle = IconGlyph::radioButtonUnchecked;
} // namespace

// Among the types that report an outcome, green stands for completed or approved and red for
// failed or rejected; a new outcome type should keep to this.
LogTypeStyle LogTypeStyle::of(ProgressLogType type) {
    using H = Hue;
    auto style = [](char16_t glyph, H hue) { return LogTypeStyle{glyph, hueColor(hue)}; };
    switch (type) {
    case ProgressLogType::planCreated:
        return style(kNoteAdd, H::blue);
    case ProgressLogType::taskStarted:
        return style(kPlayCircle, H::orange);
    case ProgressLogType::taskCompleted:
        return style(kCheckCircle, H::green);
    case ProgressLogType::taskFailed:
        return style(kCancel, H::red);
    case ProgressLogType::decisionMade:
        return style(kLogTypeStyleLightbulb, H::amber);
    case ProgressLogType::planCompleted:
        return style(kCelebration, H::green);
    case ProgressLogType::planFailed:
        return style(kErrorOutline, H::red);
    case ProgressLogType::microLog:
        return style(kReceiptLong, H::teal);
    case ProgressLogType::strategyTriggered:
        return style(kForum, H::deepPurple);
    case ProgressLogType::strategyCompleted:
        return style(kGroup, H::green);
    case ProgressLogType::strategySkipped:
        return style(kSkipNext, H::orange);
    case ProgressLogType::autopilotStarted:
        return style(kRocketLaunch, H::blue);
    case ProgressLogType::ceoReview:
        return style(kRateReview, H::purple);
    case ProgressLogType::ceoAwaitingApproval:
        return style(kPauseCircle, H::amber);
    // The same style as taskCompleted, just as ceoRejected looks like taskFailed: an approval and
    // a finished task differ on the timeline only by their text.
    case ProgressLogType::ceoApproved:
        return style(kCheckCircle, H::green);
    case ProgressLogType::ceoRejected:
        return style(kCancel, H::red);
    case ProgressLogType::autopilotCompleted:
        return style(kFlag, H::green);
    // Listed by name instead of under a default, so that the compiler can warn when a new
    // enumerator has no case.
    case ProgressLogType::unknown:
        break;
    }
    // Also covers a value outside the enumerators, so a caller gets a drawable style for whatever
    // it passes.
    return style(kLogTypeStyleCircle, H::grey);
}

} // namespace ks::inline timeline
