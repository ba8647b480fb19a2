#pragma once

#include "shared/errors.h"

namespace ks::inline file_share {

// A share that cannot start for a reason the user can act on; its printed form is its message
// ("Folder does not exist: …"), shown as it is in the share dialog.
class ShareError : public KsError {
public:
    explicit ShareError(QString message) : message(std::move(message)) {}
    QString toString() const override { return message; }

    QString message;
};

} // namespace ks::inline file_share
