#pragma once

#include "integrations_state/integration_models.h"

#include <QString>
#include <optional>
#include <variant>
#include <vector>

namespace ks::inline integrations {

struct IntegrationInitial {};
struct IntegrationLoading {};
// The catalogue and the project's integrations are known.
struct IntegrationLoaded {
    std::vector<RequirementsSpec> providers;
    std::vector<IntegrationSummary> connected;
    // Raised while a create or a delete runs, lowered by the refresh after it.
    bool isSaving = false;

    IntegrationLoaded copyWith(std::optional<std::vector<IntegrationSummary>> nextConnected,
                               std::optional<bool> nextSaving) const {
        IntegrationLoaded copy = *this;
        if (nextConnected)
            copy.connected = std::move(*nextConnected);
        if (nextSaving)
            copy.isSaving = *nextSaving;
        return copy;
    }
};
// The last load failed.
struct IntegrationError {
    QString message;
};

using IntegrationState =
    std::variant<IntegrationInitial, IntegrationLoading, IntegrationLoaded, IntegrationError>;

} // namespace ks::inline integrations
