#pragma once

#include "shared/not_null.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <functional>

class QWidget;

namespace ks::inline updates {
class CoderToolsService;
}

namespace ks::inline onboarding {

enum class SetupStatus { done, pending, unavailable };

// Something the program works without but can install on this machine.
struct SetupItem {
    QString id;
    QString title;
    QString description;
    QString consequence;
    char32_t icon = 0;
    SetupStatus status = SetupStatus::unavailable;
    QString detail;
    // True when the item is set up afterwards.
    std::function<QCoro::Task<bool>(QWidget* context)> action;
};

// The code-intelligence download as a set-up item offers it. Its consent and progress screens
// are the updates area's, which the shell hands in.
struct CoderToolsSetup {
    // Without it the item is unavailable.
    MaybeNull<updates::CoderToolsService> service = nullptr;
    // Asks for consent and installs with progress; true when installed. Without it the item's
    // action sets up nothing.
    std::function<QCoro::Task<bool>(QWidget* context, updates::CoderToolsService& service)> install = {};
};

// The optional set-up items, each computed fresh from its service's check.
namespace SetupRegistry {
// Code intelligence, then the local sandbox.
QCoro::Task<QList<SetupItem>> items(CoderToolsSetup coderTools);
// The items not done, in the same order.
QCoro::Task<QList<SetupItem>> outstanding(CoderToolsSetup coderTools);
} // namespace SetupRegistry

} // namespace ks::inline onboarding
