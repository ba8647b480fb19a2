#pragma once

#include "shared/json.h"

#include <QString>
#include <vector>

namespace ks::inline standin {

class BackendStandin;

// One integration the stand-in keeps: the record it answers with and the credentials it
// never sends back.
struct StandinIntegration {
    Json record;
    Json credentials = Json::object();

    QString id() const;
};

// The integration service's records: the provider catalogue and every project's integrations.
// Tests read and seed them through `IntegrationStore::of(standin)`.
struct IntegrationStore {
    Json providers;
    std::vector<StandinIntegration> integrations;
    int nextId = 1;

    IntegrationStore();
    static IntegrationStore& of(BackendStandin& standin);
    StandinIntegration* find(const QString& integrationId);
    // The catalogue the service ships with.
    static Json defaultCatalogue();
};

} // namespace ks::inline standin
