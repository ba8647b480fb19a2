#pragma once

#include <string>
#include <vector>

namespace ks::inline host {

class UiEngineApi;
class Win32Api;

// The host program's entry: a console for diagnostics when there is one to use, COM for the
// main thread, the main window running the application, and the message loop until that
// window is closed. Returns the process exit code: 0 after the window closed, 1 when it could
// not be created.
int runHostProgram(Win32Api& api, UiEngineApi& engine);

// A new console for the process with the standard streams routed to it (a debugger without
// a console).
void attachDebugConsole(Win32Api& api, UiEngineApi& engine);

// The program's command-line arguments as UTF-8, without the program's own path.
std::vector<std::string> commandLineArguments(Win32Api& api);

// The UTF-8 form of a NUL-terminated UTF-16 text; empty for no text and for text that is not
// valid UTF-16 (an unpaired surrogate).
std::string toUtf8(Win32Api& api, const char16_t* text);

} // namespace ks::inline host
