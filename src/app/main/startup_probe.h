#pragma once

namespace ks::inline main {

// Start-up timing for the benchmark script: with KS_STARTUP_PROBE set, the wall-clock
// times (ms since the epoch) of the main window's first frame, of the first screen's first
// frame and of the first usable screen's (sign-in or home, not the start-up progress ring) go
// to standard error. With KS_STARTUP_PROBE=quit the program then quits. With
// KS_STARTUP_PROBE=idle-memory it signs in, opens the newest stored chat and reports the
// memory of the signed-in app at rest (bench/idle_memory_probe.sh).
namespace StartupProbe {
void installIfRequested();
} // namespace StartupProbe

} // namespace ks::inline main
