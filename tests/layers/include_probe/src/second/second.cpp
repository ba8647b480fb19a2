/*
 * Wraps its own header's inline function; the result is 2.
 */
#include "second/second.h"

int ksIncludeProbeSecondValue() {
    return ksIncludeProbeSecond();
}
