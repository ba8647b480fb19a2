// Starts a program with a command line given as it is, so that a test controls exactly what
// the program's GetCommandLineW returns, including text that no shell could pass on (an
// unpaired UTF-16 surrogate, written "{unpaired}"). Usage, with the rest of the command line
// (after the program's quoted path) in KS_HOST_COMMAND_TAIL:
//   ks_host_launcher.exe <program>
// Waits for the program and exits with its exit code.

#include <cstdio>
#include <string>
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2)
        return 100;
    std::wstring tail;
    if (const DWORD size = GetEnvironmentVariableW(L"KS_HOST_COMMAND_TAIL", nullptr, 0)) {
        tail.resize(size);
        tail.resize(GetEnvironmentVariableW(L"KS_HOST_COMMAND_TAIL", tail.data(), size));
    }
    const std::wstring marker = L"{unpaired}";
    for (std::size_t at = tail.find(marker); at != std::wstring::npos; at = tail.find(marker, at + 1))
        tail.replace(at, marker.size(), 1, static_cast<wchar_t>(0xD800));

    std::wstring commandLine = L"\"" + std::wstring(argv[1]) + L"\"";
    if (!tail.empty())
        commandLine += L" " + tail;

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(argv[1], commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        // Said, so that the test's log tells a program that could not start from one that failed.
        std::fwprintf(stderr, L"ks_host_launcher: cannot start %ls (error %lu)\n", argv[1], GetLastError());
        return 101;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 102;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(exitCode);
}
