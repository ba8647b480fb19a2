#include "app_library_engine.h"
#include "core/host_program.h"
#include "real_win32_api.h"

#include <windows.h>

// The program's entry: everything it does is the core's, run against the system's Win32 and
// the application library. The parameters are unused: the command line is read again with
// GetCommandLineW.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    ks::RealWin32Api api;
    ks::AppLibraryEngine engine;
    return ks::runHostProgram(api, engine);
}
