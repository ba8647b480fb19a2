/*
 * Attaches a set to its host as a named child object, which is how it is found again.
 */
#include "ui/provider_set.h"

namespace ks::inline ui {

namespace {
constexpr const char* kProviderSetName = "ks_provider_set";
}

ProviderSet::ProviderSet(QWidget* host) : QObject(host) {
    setObjectName(QString::fromLatin1(kProviderSetName));
}

ProviderSet* ProviderSet::of(const QWidget* w) {
    // Direct children only: a set on a nested widget must not answer for this one.
    return w->findChild<ProviderSet*>(QString::fromLatin1(kProviderSetName), Qt::FindDirectChildrenOnly);
}

ProviderSet* ProviderSet::ensure(QWidget* host) {
    if (ProviderSet* existing = of(host))
        return existing;
    return new ProviderSet(host);
}

} // namespace ks::inline ui

#include "moc_provider_set.cpp"
