#pragma once

#include "shared/json.h"

// In-memory provider profiles of the stand-in, in the backend's order.
struct LlmProfilesStore {
    Json profiles = Json::array();
};
