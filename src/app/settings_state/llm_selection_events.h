#pragma once

#include "shared/app_services.h"

#include <QObject>
#include <QString>
#include <optional>

namespace ks::inline settings {

// Told after the provider screens changed the provider and model preferences, so that every
// message composer reloads them; the shell passes both on to the composer's notifiers.
class LlmSelectionEvents : public QObject {
    Q_OBJECT
public:
    static LlmSelectionEvents& instance() { return AppServices::current().get<LlmSelectionEvents>(); }
    LlmSelectionEvents() = default;

    void bumpPrefs() { Q_EMIT prefsChanged(); }
    void setGlobalModel(const std::optional<QString>& model) { Q_EMIT globalModelChanged(model); }

Q_SIGNALS:
    void prefsChanged();
    void globalModelChanged(const std::optional<QString>& model);

private:
};

} // namespace ks::inline settings
