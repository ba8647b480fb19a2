/*
 * Starts the host and keeps it running: console, COM, project, window, then the message loop,
 * whose end leads to the exit code. The command line reaches the application through
 * EngineProject, its arguments converted by toUtf8. System and engine calls go through Win32Api
 * and UiEngineApi.
 */
#include "host_program.h"

#include "engine_project.h"
#include "main_window.h"
#include "ui_engine_api.h"
#include "win32_api.h"

#include <memory>
#include <string>

namespace ks::inline host {

int runHostProgram(Win32Api& api, UiEngineApi& engine) {
    // Started from a console, output goes there; under a debugger without one, a new console
    // opens; otherwise there is none.
    if (!api.attachConsole(win32::kAttachParentProcess) && api.isDebuggerPresent())
        attachDebugConsole(api, engine);

    api.coInitializeEx(nullptr, win32::kCoInitApartmentThreaded);

    EngineProject project = EngineProject::fromFolder(u"data");
    project.arguments = commandLineArguments(api);

    // The window keeps its own copy of the project.
    auto window = std::make_unique<MainWindow>(api, engine, project);
    if (!window->createWindow(u"Kestrova", Point{10, 10}, Size{1280, 720})) {
        window.reset();
        return 1;
    }
    window->setQuitWhenClosed(true);

    MessageSlot message;
    // getMessage yields 0 on WM_QUIT, which the window posts from WM_DESTROY because of
    // setQuitWhenClosed above.
    while (api.getMessage(&message, nullptr, 0, 0)) {
        api.translateMessage(&message);
        api.dispatchMessage(&message);
    }

    api.coUninitialize();
    window.reset();
    return 0;
}

void attachDebugConsole(Win32Api& api, UiEngineApi& engine) {
    if (!api.allocConsole())
        return;
    if (!api.reopenStream(StdStream::Output, "CONOUT$", "w"))
        api.duplicateDescriptor(api.streamDescriptor(StdStream::Output), 1);
    // Descriptor 2 falls back to standard output's descriptor, so errors appear where output does.
    if (!api.reopenStream(StdStream::Error, "CONOUT$", "w"))
        api.duplicateDescriptor(api.streamDescriptor(StdStream::Output), 2);
    api.syncStandardStreams();
    engine.resyncOutputStreams();
}

std::vector<std::string> commandLineArguments(Win32Api& api) {
    int count = 0;
    char16_t** argv = api.commandLineToArgv(api.getCommandLine(), &count);
    if (!argv)
        return {};
    std::vector<std::string> arguments;
    // Index 0 is the program's own path. Text that toUtf8 rejects still adds an empty string, so
    // later arguments keep their positions.
    for (int i = 1; i < count; ++i)
        arguments.push_back(toUtf8(api, argv[i]));
    api.localFree(argv);
    return arguments;
}

std::string toUtf8(Win32Api& api, const char16_t* text) {
    if (!text)
        return {};
    // A length of -1 counts the terminator too: "é" measures 3, of which 2 are text. A result of 0
    // means failure.
    const int withTerminator =
        api.wideCharToMultiByte(win32::kCpUtf8, win32::kWcErrInvalidChars, text, -1, nullptr, 0);
    const int length = withTerminator - 1;
    if (withTerminator == 0 || length == 0)
        return {};
    std::string result(static_cast<std::size_t>(length), '\0');
    // The explicit length keeps the terminator out of the second call, whose output then fills
    // result exactly.
    const int textLength = static_cast<int>(std::char_traits<char16_t>::length(text));
    const int converted = api.wideCharToMultiByte(win32::kCpUtf8, win32::kWcErrInvalidChars, text, textLength,
                                                  result.data(), length);
    if (converted == 0)
        return {};
    return result;
}

} // namespace ks::inline host
