/*
 * Supplies the base value, 1, and includes no other header.
 */
#pragma once

inline int ksIncludeProbeFirst() {
    return 1;
}
