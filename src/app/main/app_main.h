#pragma once

namespace ks::inline main {

// The application's entry routine: everything from binding the toolkit to running the
// root view. Returns the process exit code.
int appMain(int argc, char** argv);

} // namespace ks::inline main
