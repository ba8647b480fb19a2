#pragma once

#include "shared/insertion_ordered_map.h"

#include <QString>

namespace ks::inline models {

// One page of a listing: the items keyed by id in the listing's order.
template <typename T> struct PaginatedResponse {
    InsertionOrderedMap<QString, T> items;
    bool last = false;
    int totalPages = 1;
    int page = 0;

    bool operator==(const PaginatedResponse&) const = default;
};

} // namespace ks::inline models
