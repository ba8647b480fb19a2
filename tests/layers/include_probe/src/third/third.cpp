/*
 * Includes only second's header and adds 1, giving 3.
 */
#include "second/second.h"

int ksIncludeProbeThird() {
    return ksIncludeProbeSecond() + 1;
}
