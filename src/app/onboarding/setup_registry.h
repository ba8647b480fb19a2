#pragma once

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

// The optional set-up items, each computed fresh from its service's check.
namespace SetupRegistry {
// Code intelligence, then the local sandbox. Without a code-intelligence service its item is
// unavailable.
QCoro::Task<QList<SetupItem>> items(updates::CoderToolsService* coderTools);
// The items not done, in the same order.
QCoro::Task<QList<SetupItem>> outstanding(updates::CoderToolsService* coderTools);
} // namespace SetupRegistry

} // namespace ks::inline onboarding
