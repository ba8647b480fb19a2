/*
 * Wraps its own header's inline function; the result is 1.
 */
#include "first/first.h"

int ksIncludeProbeFirstValue() {
    return ksIncludeProbeFirst();
}
