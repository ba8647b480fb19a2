#pragma once

#include <QString>
#include <exception>

namespace ks::inline chat {

// The reply text shown in the transcript for a send that failed: a plain sentence for the
// failures users meet (no provider, sign-in, server, connection, time-out), else the details.
class ChatErrorText {
public:
    static QString friendly(const std::exception& error);
    // The first line of the text shown when no AI provider is set up.
    static const QString& noProviderHeadline();
};

} // namespace ks::inline chat
