#pragma once

#include <QString>
#include <optional>

namespace ks::inline chat {

// The model a message is answered with, as the composer shows it chosen when the message is
// sent. A field left empty is read from the preferences as the message goes out (senders with
// no model picker: a plan card, a UI block's button, the workspace).
struct ModelChoice {
    std::optional<QString> model;
    std::optional<QString> provider;
};

} // namespace ks::inline chat
