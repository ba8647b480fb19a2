/*
 * Picks the action object by the string's prefix; the result is never null, since a missing string
 * gives a dismiss.
 */
#include "ks_ui_kit/ks_ui_action.h"

namespace ks::inline ui_kit {

std::shared_ptr<const KsUiAction> KsUiAction::parse(const std::optional<QString>& text) {
    if (text) {
        if (text->startsWith(QLatin1String("send:")))
            return std::make_shared<KsSendAction>(text->mid(5));
        // The underscore keeps such a string from matching "send:" above.
        if (text->startsWith(QLatin1String("send_template:")))
            return std::make_shared<KsSendTemplateAction>(text->mid(14));
    }
    return std::make_shared<KsDismissAction>();
}

} // namespace ks::inline ui_kit
