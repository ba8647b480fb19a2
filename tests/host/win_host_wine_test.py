#!/usr/bin/env python3
"""The Windows host program, checked from Linux.

Cross-builds ks_chat.exe with mingw-w64 (cached in the build folder), runs it under wine
against the stand-in application library (tools/host-standin), which writes what it received
and saw as JSON, and checks the executable's headers, resources, imports and exports with
pefile. Exits 77 (skipped) with the reason where mingw-w64, wine, pefile or a display is
missing; run it under xvfb-run.
"""

import argparse
import fcntl
import json
import os
import shutil
import signal
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

SKIPPED = 77
# How long a run waits for another run of this test in the same build folder to finish.
TURN_TIMEOUT = 600

PLUGINS = [
    "ks_audio_player", "ks_file_drop", "ks_auth_service", "ks_auth_service_core", "ks_web_view",
    "ks_secure_storage", "ks_geolocation", "ks_clipboard", "ks_audio_recorder", "ks_display_info",
    "ks_speech_recognition", "ks_tray", "ks_url_launcher", "ks_window_manager",
]
LINKED_IN = {"ks_auth_service", "ks_auth_service_core"}


class Checks:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def equal(self, what, actual, expected):
        if actual == expected:
            self.passed += 1
            print(f"ok   {what}")
        else:
            self.failed += 1
            print(f"FAIL {what}: {actual!r}, expected {expected!r}")

    def true(self, what, condition, detail=""):
        self.equal(what + (f" ({detail})" if detail and not condition else ""), bool(condition), True)


def skip(reason):
    print(f"SKIPPED: {reason}")
    sys.exit(SKIPPED)


def find_wineserver():
    found = shutil.which("wineserver")
    if found:
        return found
    for candidate in ("/usr/lib/wine/wineserver64", "/usr/lib/wine/wineserver"):
        if os.access(candidate, os.X_OK):
            return candidate
    return None


def run_logged(command, log_path, timeout, **kwargs):
    """Runs a command with its output in a file (wine's server outlives its clients and would
    keep a pipe open); returns the exit code, or None on time-out."""
    with open(log_path, "wb") as log:
        try:
            return subprocess.run(command, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                  timeout=timeout, **kwargs).returncode
        except subprocess.TimeoutExpired:
            return None


def show_log(log_path):
    with open(log_path, "rb") as log:
        sys.stdout.write(log.read().decode("utf-8", "replace")[-6000:])


def take_turn(build):
    """Runs in one build folder share its cross-build, its wine prefix (the DPI the program is
    started with is a registry value there), its report files and the prefix's wine server,
    which each run ends: two at once would undo each other's work. A run waits for the one
    before it to finish, for up to TURN_TIMEOUT seconds. Returns the lock, held until exit."""
    lock = open(os.path.join(build, "winhost.lock"), "w")

    def expired(signum, frame):
        raise TimeoutError

    previous = signal.signal(signal.SIGALRM, expired)
    signal.alarm(TURN_TIMEOUT)
    try:
        fcntl.flock(lock, fcntl.LOCK_EX)
    except TimeoutError:
        sys.exit(f"another run of this test kept {build} for {TURN_TIMEOUT} s")
    finally:
        signal.alarm(0)
        signal.signal(signal.SIGALRM, previous)
    return lock


def cross_build(source, build, jobs):
    cross = os.path.join(build, "winhost-cross")
    log = os.path.join(build, "winhost-cross.log")
    if not os.path.exists(os.path.join(cross, "CMakeCache.txt")):
        code = run_logged(["cmake", "-S", os.path.join(source, "src/host/win"), "-B", cross, "-G", "Ninja",
                           "-DCMAKE_BUILD_TYPE=Release",
                           "-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(source, "cmake/mingw-w64-x86_64.cmake")],
                          log, 300)
        if code != 0:
            show_log(log)
            sys.exit("the cross-build could not be configured")
    code = run_logged(["cmake", "--build", cross, "-j", str(jobs)], log, 900)
    if code != 0:
        show_log(log)
        sys.exit("the cross-build failed")
    return os.path.join(cross, "bin")


def wine_environment(prefix):
    env = dict(os.environ)
    env.update({
        "WINEPREFIX": prefix,
        "WINEDEBUG": "-all",
        # No downloads of the .NET and HTML runtimes when the prefix is made.
        "WINEDLLOVERRIDES": "mscoree,mshtml=",
        "LC_ALL": "C.UTF-8",
    })
    return env


def stop_wine_server(wineserver, env):
    """Ends the prefix's wine server and its programs, and waits until it is gone: a server that
    is still going down would take the next run's first program and end it with itself."""
    subprocess.run([wineserver, "-k"], env=env, capture_output=True)
    try:
        subprocess.run([wineserver, "-w"], env=env, capture_output=True, timeout=120)
    except subprocess.TimeoutExpired:
        sys.exit("the wine server did not end within 120 s")


def prepare_prefix(build, wine, wineserver):
    """A wine prefix of this build folder, made once (its first start takes half a minute)."""
    prefix = os.path.join(build, "winhost-wine")
    stamp = os.path.join(prefix, ".ks-ready")
    version = subprocess.run([wine, "--version"], capture_output=True, text=True).stdout.strip()
    env = wine_environment(prefix)
    stop_wine_server(wineserver, env)
    if os.path.exists(stamp) and open(stamp).read() == version:
        return prefix
    shutil.rmtree(prefix, ignore_errors=True)
    print(f"preparing a wine prefix in {prefix} ({version})", flush=True)
    log = os.path.join(build, "winhost-wineboot.log")
    code = run_logged([wine, "wineboot", "--init"], log, 600, env=env)
    subprocess.run([wineserver, "-w"], env=env, capture_output=True, timeout=300)
    if code != 0:
        show_log(log)
        sys.exit("wine could not prepare its prefix")
    with open(stamp, "w") as f:
        f.write(version)
    return prefix


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run_host(bin_dir, build, wine, prefix, name, dpi, command_tail, *, close=True, no_view=False,
             report_expected=True):
    """Runs ks_chat.exe through the launcher (which hands it the exact command line) at the
    given DPI; returns its exit code and what the stand-in library reported."""
    env = wine_environment(prefix)
    log = os.path.join(build, f"winhost-{name}.log")
    out = os.path.join(build, f"winhost-{name}.json")
    if os.path.exists(out):
        os.remove(out)
    dpi_log = os.path.join(build, f"winhost-{name}-dpi.log")
    code = run_logged([wine, "reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
                       "/d", str(dpi), "/f"], dpi_log, 120, env=env)
    if code != 0:
        show_log(dpi_log)
        sys.exit(f"wine could not set the DPI to {dpi} (exit code {code})")
    env.update({
        "KS_STUB_OUT": windows_path(out),
        "KS_STUB_CLOSE": "1" if close else "0",
        "KS_STUB_NO_VIEW": "1" if no_view else "0",
        "KS_HOST_COMMAND_TAIL": command_tail,
    })
    code = run_logged([wine, os.path.join(bin_dir, "ks_host_launcher.exe"), "ks_chat.exe"], log, 120, env=env,
                      cwd=bin_dir)
    report = None
    if os.path.exists(out):
        with open(out, encoding="utf-8") as f:
            report = json.load(f)
    if code is None or (report is None and report_expected):
        show_log(log)
    return code, report


def check_runs(checks, bin_dir, build, wine, prefix):
    code, report = run_host(bin_dir, build, wine, prefix, "144dpi", 144,
                            '"two words" plain h\u00e9llo {unpaired} "" last')
    checks.equal("144 DPI: exit code after the window closed", code, 0)
    if report:
        checks.equal("arguments arrive as UTF-8, an unpaired surrogate as empty text", report["arguments"],
                     ["two words", "plain", "h\u00e9llo", "", "", "last"])
        checks.equal("project paths",
                     [report["assetsPath"], report["icuDataPath"], report["appLibraryPath"]],
                     ["data\\assets", "data\\icudtl.dat", "data\\app.so"])
        checks.equal("144 DPI: monitor DPI", report["dpi"], 144)
        checks.equal("144 DPI: window rectangle (15, 15) 1920 x 1080", report["windowRect"], [15, 15, 1935, 1095])
        client = report["clientRect"]
        checks.equal("the view is made with the client area's size", report["viewSize"],
                     [client[2] - client[0], client[3] - client[1]])
        checks.equal("the view fills the client area", report["viewRect"], client)
        checks.true("the view is the window's child", report["viewIsChildOfWindow"])
        checks.true("the view has the focus", report["viewHasFocus"])
        checks.equal("hidden before the first frame", report["visibleBeforeFirstFrame"], False)
        checks.equal("not shown before the first frame", report["shownBeforeFirstFrame"], 0)
        checks.equal("visible at the first frame", report["visibleAtFirstFrame"], True)
        checks.equal("shown once", report["shown"], 1)
        checks.equal("title", report["title"], "Kestrova")
        checks.true("the window class has the program's icon", report["windowHasIcon"])
        checks.equal("plug-in registrars, in order", report["registrars"], PLUGINS)
        checks.equal("each registration entry is given its own registrar", report["channels"],
                     [[name, name] for name in PLUGINS])
        checks.equal("a font change reaches the engine", report["fontReloads"], 1)
        checks.equal("the engine is shut down with the window", report["released"], True)

    code, report = run_host(bin_dir, build, wine, prefix, "120dpi", 120, "")
    checks.equal("120 DPI: exit code after the window closed", code, 0)
    if report:
        checks.equal("no arguments", report["arguments"], [])
        checks.equal("120 DPI: window rectangle (12, 12) 1600 x 900", report["windowRect"], [12, 12, 1612, 912])
        checks.equal("120 DPI: shown once, after the first frame",
                     [report["shownBeforeFirstFrame"], report["shown"]], [0, 1])

    code, report = run_host(bin_dir, build, wine, prefix, "noview", 96, "", no_view=True)
    checks.equal("an engine without a view: exit code", code, 1)
    if report:
        checks.equal("an engine without a view: never shown, no plug-ins, shut down",
                     [report["shown"], report["registrars"], report["released"]], [0, [], True])

    # Without one of its plug-in libraries the program is not started at all.
    incomplete = os.path.join(build, "winhost-missing-plugin")
    shutil.rmtree(incomplete, ignore_errors=True)
    shutil.copytree(bin_dir, incomplete, ignore=shutil.ignore_patterns("ks_tray.dll"))
    code, report = run_host(incomplete, build, wine, prefix, "missing-plugin", 96, "", report_expected=False)
    checks.true("a missing plug-in library stops the program before it runs",
                code not in (0, None) and report is None, f"exit code {code}, report {report is not None}")


def resource_entries(pe, type_id):
    for entry in getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None).entries:
        if entry.id == type_id:
            return entry.directory.entries
    return []


def resource_data(pe, entry):
    language = entry.directory.entries[0]
    return pe.get_data(language.data.struct.OffsetToData, language.data.struct.Size)


def check_executable(checks, bin_dir):
    import pefile

    pe = pefile.PE(os.path.join(bin_dir, "ks_chat.exe"))
    checks.equal("64-bit executable", pe.FILE_HEADER.Machine, pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"])
    checks.equal("GUI subsystem", pe.OPTIONAL_HEADER.Subsystem,
                 pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"])

    # Icon group 101 with six images, each present.
    groups = {e.id: e for e in resource_entries(pe, pefile.RESOURCE_TYPE["RT_GROUP_ICON"])}
    checks.true("icon group 101", 101 in groups, f"groups {sorted(groups)}")
    if 101 in groups:
        data = resource_data(pe, groups[101])
        count = int.from_bytes(data[4:6], "little")
        checks.equal("icon group 101 has six images", count, 6)
        icons = {e.id for e in resource_entries(pe, pefile.RESOURCE_TYPE["RT_ICON"])}
        sizes, ids = [], []
        for i in range(count):
            record = data[6 + 14 * i: 20 + 14 * i]
            sizes.append(record[0] or 256)
            ids.append(int.from_bytes(record[12:14], "little"))
        checks.true("every image of the group is in the program", all(i in icons for i in ids), f"{ids}")
        checks.equal("icon sizes", sorted(sizes), [16, 24, 32, 48, 64, 256])

    # Version block.
    strings = {}
    for group in getattr(pe, "FileInfo", []):
        for info in group:
            if getattr(info, "Key", b"") == b"StringFileInfo":
                for table in info.StringTable:
                    strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    for key, value in [("FileVersion", "1.0.0+1"), ("ProductVersion", "1.0.0+1"), ("FileDescription", "Kestrova"),
                       ("InternalName", "Kestrova"), ("ProductName", "Kestrova"),
                       ("OriginalFilename", "ks_chat.exe")]:
        checks.equal(f"version string {key}", strings.get(key), value)
    checks.true("company name and copyright line", strings.get("CompanyName") and strings.get("LegalCopyright"))
    fixed = pe.VS_FIXEDFILEINFO[0] if hasattr(pe, "VS_FIXEDFILEINFO") else None
    checks.equal("fixed file version 1.0.0.1", (fixed.FileVersionMS, fixed.FileVersionLS) if fixed else None,
                 (0x00010000, 0x00000001))

    # Manifest.
    manifests = resource_entries(pe, pefile.RESOURCE_TYPE["RT_MANIFEST"])
    checks.equal("one application manifest, id 1", [e.id for e in manifests], [1])
    if manifests:
        root = ElementTree.fromstring(resource_data(pe, manifests[0]))
        def find_all(local):
            return [e for e in root.iter() if e.tag.rsplit("}", 1)[-1] == local]
        levels = [(e.get("level"), e.get("uiAccess")) for e in find_all("requestedExecutionLevel")]
        checks.equal("execution level asInvoker without UI access", levels, [("asInvoker", "false")])
        checks.equal("DPI awareness PerMonitorV2", [(e.text or "").strip() for e in find_all("dpiAwareness")],
                     ["PerMonitorV2"])
        checks.equal("supportedOS Windows 10", [e.get("Id") for e in find_all("supportedOS")],
                     ["{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"])

    # Imports: Win32 under its own names, the application library and the plug-in libraries
    # bound at load time, no compiler runtime to ship.
    imports = {}
    for entry in pe.DIRECTORY_ENTRY_IMPORT:
        imports[entry.dll.decode().lower()] = {i.name.decode() for i in entry.imports if i.name}
    expected_imports = {
        "user32.dll": {"RegisterClassW", "UnregisterClassW", "CreateWindowExW", "DestroyWindow", "ShowWindow",
                       "DefWindowProcW", "SetWindowLongPtrW", "GetWindowLongPtrW", "SetWindowPos", "MoveWindow",
                       "GetClientRect", "SetFocus", "SetParent", "PostQuitMessage", "MonitorFromPoint",
                       "LoadCursorW", "LoadIconW", "GetMessageW", "TranslateMessage", "DispatchMessageW"},
        "kernel32.dll": {"AttachConsole", "AllocConsole", "IsDebuggerPresent", "GetCommandLineW",
                         "WideCharToMultiByte", "LoadLibraryA", "GetProcAddress", "FreeLibrary", "LocalFree",
                         "GetModuleHandleW"},
        "shell32.dll": {"CommandLineToArgvW"},
        "ole32.dll": {"CoInitializeEx", "CoUninitialize"},
        "advapi32.dll": {"RegGetValueW"},
        "dwmapi.dll": {"DwmSetWindowAttribute"},
        "ks_app.dll": {"ks_app_view_controller_create", "ks_app_view_controller_release",
                       "ks_app_view_controller_engine", "ks_app_view_controller_view",
                       "ks_app_view_controller_handle_top_level_message", "ks_app_view_controller_redraw",
                       "ks_app_view_native_window", "ks_app_engine_registrar", "ks_app_engine_after_next_frame",
                       "ks_app_engine_reload_system_fonts", "ks_app_monitor_dpi", "ks_app_resync_output_streams"},
    }
    for plugin in PLUGINS:
        if plugin not in LINKED_IN:
            expected_imports[f"{plugin}.dll"] = {f"{plugin}_register"}
    for dll, names in expected_imports.items():
        checks.true(f"imports {dll}", names <= imports.get(dll, set()),
                    f"missing {sorted(names - imports.get(dll, set()))}")
    runtime = sorted(d for d in imports if d.startswith(("libstdc++", "libgcc", "libwinpthread")))
    checks.equal("no compiler runtime libraries imported", runtime, [])
    checks.true("EnableNonClientDpiScaling is looked up at run time, not imported",
                "EnableNonClientDpiScaling" not in imports.get("user32.dll", set()))

    exports = sorted(s.name.decode() for s in pe.DIRECTORY_ENTRY_EXPORT.symbols) \
        if hasattr(pe, "DIRECTORY_ENTRY_EXPORT") else []
    checks.equal("exports: the two linked-in plug-ins' registration entries", exports,
                 sorted(f"{p}_register" for p in LINKED_IN))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--jobs", type=int, default=int(os.environ.get("KS_JOBS", "2")))
    options = parser.parse_args()

    missing = [tool for tool in ("x86_64-w64-mingw32-g++", "x86_64-w64-mingw32-windres", "cmake", "ninja")
               if not shutil.which(tool)]
    if missing:
        skip("mingw-w64 is not installed (missing " + ", ".join(missing) +
             "; Debian: g++-mingw-w64-x86-64-win32, scripts/bootstrap installs it)")
    wine = shutil.which("wine") or shutil.which("wine64")
    wineserver = find_wineserver()
    if not wine or not wineserver:
        skip("wine is not installed (Debian: wine, wine64; scripts/bootstrap installs them)")
    try:
        import pefile  # noqa: F401
    except ImportError:
        skip("pefile is not installed (Debian: python3-pefile; scripts/bootstrap installs it)")
    if not os.environ.get("DISPLAY"):
        skip("no X display for wine (run under xvfb-run)")

    build = os.path.abspath(options.build)
    os.makedirs(build, exist_ok=True)
    turn = take_turn(build)  # held until the process ends
    bin_dir = cross_build(os.path.abspath(options.source), build, options.jobs)
    checks = Checks()
    check_executable(checks, bin_dir)
    prefix = prepare_prefix(build, wine, wineserver)
    try:
        check_runs(checks, bin_dir, build, wine, prefix)
    finally:
        stop_wine_server(wineserver, wine_environment(prefix))
    print(f"{checks.passed} passed, {checks.failed} failed")
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())
