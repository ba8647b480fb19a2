#include "timeline/log_type_style.h"

#include "theme/app_theme.h"
#include "theme/named_hue.h"

namespace ks::inline timeline {

namespace {
// Glyphs of the icon font.
constexpr char16_t kNoteAdd = 0xe89c;
constexpr char16_t kPlayCircle = 0xe039;
constexpr char16_t kCheckCircle = 0xe92d; // check_circle_outline
constexpr char16_t kCancel = 0xe5c9;
constexpr char16_t kLogTypeStyleLightbulb = 0xe90f; // lightbulb_outline
constexpr char16_t kCelebration = 0xea65;
constexpr char16_t kErrorOutline = 0xe001;
constexpr char16_t kReceiptLong = 0xef6e;
constexpr char16_t kForum = 0xe0bf;
constexpr char16_t kGroup = 0xe7ef;
constexpr char16_t kSkipNext = 0xe044;
constexpr char16_t kRocketLaunch = 0xeb9b;
constexpr char16_t kRateReview = 0xe560;
constexpr char16_t kPauseCircle = 0xe036; // pause_circle_outline
constexpr char16_t kFlag = 0xe153;
constexpr char16_t kLogTypeStyleCircle = 0xe836; // radio_button_unchecked
} // namespace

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
    case ProgressLogType::ceoApproved:
        return style(kCheckCircle, H::green);
    case ProgressLogType::ceoRejected:
        return style(kCancel, H::red);
    case ProgressLogType::autopilotCompleted:
        return style(kFlag, H::green);
    case ProgressLogType::unknown:
        break;
    }
    return style(kLogTypeStyleCircle, H::grey);
}

} // namespace ks::inline timeline
