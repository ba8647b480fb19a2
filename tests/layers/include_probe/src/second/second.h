/*
 * Builds on first's header, adding 1 to reach 2.
 */
#pragma once

#include "first/first.h"

inline int ksIncludeProbeSecond() {
    return ksIncludeProbeFirst() + 1;
}
