/*
 * Answers Win32 calls from in-memory tables and writes most of them to a log in call order.
 * Created windows live in m_windows and registered classes in m_classes; send looks up both to
 * call the class's procedure, which gets this object and may call back into it. getMessage takes
 * posted messages and test actions from one queue, and dispatchMessage hands a message on to send.
 * A destroyed window keeps its record and only gets a flag, so its name and last state can still
 * be read. A class must be registered before a window of it is created.
 */
#include "recording_win32.h"

#include <QByteArray>
#include <QString>
#include <cstring>
#include <utility>

namespace ks::inline testing {

namespace {

// The handle values are made up and never read through. Their order matters: registerClass tells
// icons from cursors by the range a value falls in, so a resource id must stay below 0x10000. Icon
// 101 becomes 0x10065 and is logged as 101 again.
constexpr std::uintptr_t kProgramModule = 0x400000;
constexpr std::uintptr_t kUser32Module = 0x7ff00000;
constexpr std::uintptr_t kIconBase = 0x10000;
constexpr std::uintptr_t kCursorBase = 0x20000;
constexpr std::uintptr_t kMonitor = 0x30000;
constexpr std::uint32_t kErrorFileNotFound = 2;

// What a MessageSlot carries here.
struct QueuedMessage {
    // Plain data, because getMessage copies it into the slot's bytes and dispatchMessage copies it
    // out again with memcpy.
    WindowHandle window = nullptr;
    Message message = 0;
    WParam wparam = 0;
    LParam lparam = 0;
};
// Without this a larger message would be copied past the end of the slot.
static_assert(sizeof(QueuedMessage) <= sizeof(MessageSlot::bytes));

// The lparam of the two creation messages points to one of these, and createParams reads the
// host's pointer back from it.
struct FakeCreateStruct {
    void* createParams = nullptr;
};

QString text(const char16_t* value) {
    return value ? QString::fromUtf16(value) : QStringLiteral("null");
}

const char* streamName(StdStream stream) {
    switch (stream) {
    case StdStream::Input:
        return "stdin";
    case StdStream::Output:
        return "stdout";
    case StdStream::Error:
        return "stderr";
    }
    return "?";
}

// UTF-16 to UTF-8 as WideCharToMultiByte does it with WC_ERR_INVALID_CHARS: an unpaired
// surrogate fails the whole conversion.
std::optional<std::string> encodeUtf8(const char16_t* text, int length) {
    // The length counts UTF-16 units, not characters, and no terminator is looked for, so a zero
    // inside the text is encoded like any other unit.
    std::string out;
    for (int i = 0; i < length; ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= length || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                return std::nullopt;
            // Joins the pair and steps over its second half, which would otherwise be met alone
            // and fail. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written below as F0 9F
            // 98 80.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return std::nullopt;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Three bytes carry 4, 6 and 6 bits: 0x20AC becomes E2 82 AC. Surrogates cannot get
            // here, since both halves were dealt with above.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

} // namespace

RecordingWin32* RecordingWin32::s_current = nullptr;

RecordingWin32::RecordingWin32() {
    // enableNonClientDpiScaling is a plain function with no object to work on, so it finds the log
    // through this pointer. The newest instance takes it over, and the destructor clears it
    // whichever instance it holds; tests should keep one alive at a time.
    s_current = this;
}

RecordingWin32::~RecordingWin32() {
    s_current = nullptr;
}

QStringList RecordingWin32::calls(const QString& prefix) const {
    QStringList found;
    for (const QString& line : log)
        if (line.startsWith(prefix))
            found << line;
    return found;
}

RecordingWin32::Window& RecordingWin32::window(WindowHandle handle) {
    // Throws std::out_of_range for a handle that was never given out; a destroyed window is still
    // found.
    return m_windows.at(handle);
}

WindowHandle RecordingWin32::handleNamed(const std::string& name) const {
    for (const auto& [handle, record] : m_windows)
        if (record.name == name)
            return handle;
    return nullptr;
}

QString RecordingWin32::nameOf(WindowHandle handle) const {
    // Null and unknown handles get words of their own, so a log line can be written before the
    // handle is checked.
    if (!handle)
        return QStringLiteral("null");
    const auto found = m_windows.find(handle);
    return found == m_windows.end() ? QStringLiteral("unknown") : QString::fromStdString(found->second.name);
}

QString RecordingWin32::messageName(Message message) {
    switch (message) {
    case win32::kWmDestroy:
        return QStringLiteral("WM_DESTROY");
    case win32::kWmSize:
        return QStringLiteral("WM_SIZE");
    case win32::kWmActivate:
        return QStringLiteral("WM_ACTIVATE");
    case win32::kWmClose:
        return QStringLiteral("WM_CLOSE");
    case win32::kWmShowWindow:
        return QStringLiteral("WM_SHOWWINDOW");
    case win32::kWmFontChange:
        return QStringLiteral("WM_FONTCHANGE");
    case win32::kWmNcCreate:
        return QStringLiteral("WM_NCCREATE");
    case win32::kWmNcDestroy:
        return QStringLiteral("WM_NCDESTROY");
    case win32::kWmDpiChanged:
        return QStringLiteral("WM_DPICHANGED");
    case win32::kWmDwmColorizationColorChanged:
        return QStringLiteral("WM_DWMCOLORIZATIONCOLORCHANGED");
    case 0x0001:
        return QStringLiteral("WM_CREATE");
    case 0x0003:
        return QStringLiteral("WM_MOVE");
    case 0x0024:
        return QStringLiteral("WM_GETMINMAXINFO");
    case 0x0083:
        return QStringLiteral("WM_NCCALCSIZE");
    default:
        // Pads to four hex digits, so message 0x113 reads "0x0113".
        return QStringLiteral("0x%1").arg(message, 4, 16, QLatin1Char('0'));
    }
}

WindowHandle RecordingWin32::newWindow(const std::string& name, Window record) {
    auto* handle = reinterpret_cast<WindowHandle>(m_nextHandle);
    // Handles only count up and records are not erased, so a destroyed window's handle is not
    // given to a later one.
    m_nextHandle += 0x10;
    record.name = name;
    m_windows.emplace(handle, std::move(record));
    return handle;
}

WindowHandle RecordingWin32::addForeignWindow(Size size) {
    // The record gets no class name, so messages sent to this window are listed as delivered but
    // reach no procedure. Numbering is apart from the host's own windows: v1, v2 here, w1, w2 in
    // createWindowEx.
    Window record;
    record.rect = Rect{0, 0, size.width, size.height};
    record.visible = true;
    // Appended rather than `"v" + std::to_string(…)`: GCC 12 at -O3 reports a false overlap in
    // the inlined concatenation, which fails the Release build of the tests.
    std::string name = "v";
    name += std::to_string(++m_foreignWindows);
    return newWindow(name, std::move(record));
}

LResult RecordingWin32::send(WindowHandle handle, Message message, WParam wparam, LParam lparam) {
    const auto found = m_windows.find(handle);
    // A message to a destroyed or unknown window is dropped before it is noted, so the delivered
    // list holds only what a live window got.
    if (found == m_windows.end() || found->second.destroyed)
        return 0;
    delivered << QStringLiteral("%1 %2").arg(nameOf(handle), messageName(message));
    const auto windowClass = m_classes.find(found->second.className);
    if (windowClass == m_classes.end())
        return 0;
    // The procedure runs inside this call and may send, destroy or create in turn, so nested
    // messages are noted after the one that caused them.
    return windowClass->second.procedure(*this, handle, message, wparam, lparam);
}

void RecordingWin32::post(WindowHandle window, Message message, WParam wparam, LParam lparam) {
    // The false marks an ordinary message rather than a quit, and the empty action tells
    // getMessage to return it to the loop.
    m_queue.push_back(Queued{window, message, wparam, lparam, false, {}});
}

void RecordingWin32::postAction(std::function<void()> action) {
    // The action waits its turn among the messages: it runs inside getMessage once those posted
    // before it have been taken.
    m_queue.push_back(Queued{nullptr, 0, 0, 0, false, std::move(action)});
}

bool RecordingWin32::attachConsole(std::uint32_t processId) {
    log << (processId == win32::kAttachParentProcess ? QStringLiteral("AttachConsole(parent)")
                                                     : QStringLiteral("AttachConsole(%1)").arg(processId));
    return attachConsoleSucceeds;
}

bool RecordingWin32::isDebuggerPresent() {
    log << QStringLiteral("IsDebuggerPresent");
    return debuggerPresent;
}

bool RecordingWin32::allocConsole() {
    log << QStringLiteral("AllocConsole");
    return allocConsoleSucceeds;
}

bool RecordingWin32::reopenStream(StdStream stream, const char* path, const char* mode) {
    log << QStringLiteral("freopen_s(%1, %2, %3)").arg(streamName(stream), path, mode);
    // Only the output stream has its own switch; the other streams answer with the one for the
    // error stream.
    return stream == StdStream::Output ? reopenOutputSucceeds : reopenErrorSucceeds;
}

int RecordingWin32::streamDescriptor(StdStream stream) {
    log << QStringLiteral("_fileno(%1)").arg(streamName(stream));
    // The usual descriptors 0, 1 and 2, whether or not a stream was reopened.
    return stream == StdStream::Input ? 0 : stream == StdStream::Output ? 1 : 2;
}

int RecordingWin32::duplicateDescriptor(int descriptor, int targetDescriptor) {
    log << QStringLiteral("_dup2(%1, %2)").arg(descriptor).arg(targetDescriptor);
    return 0;
}

void RecordingWin32::syncStandardStreams() {
    log << QStringLiteral("sync_with_stdio");
}

long RecordingWin32::coInitializeEx(void* reserved, std::uint32_t concurrencyModel) {
    log << QStringLiteral("CoInitializeEx(%1, %2)")
               .arg(reserved ? "reserved" : "null",
                    concurrencyModel == win32::kCoInitApartmentThreaded ? "apartment" : "other");
    return 0;
}

void RecordingWin32::coUninitialize() {
    log << QStringLiteral("CoUninitialize");
}

const char16_t* RecordingWin32::getCommandLine() {
    log << QStringLiteral("GetCommandLineW");
    // The pointer is into the member itself, so it holds only while a test leaves commandLine
    // alone. commandLineToArgv compares this very address.
    return commandLine.c_str();
}

char16_t** RecordingWin32::commandLineToArgv(const char16_t* line, int* count) {
    // Compares addresses, not text: an equal string from elsewhere is logged as "?".
    log << QStringLiteral("CommandLineToArgvW(%1)")
               .arg(line == commandLine.c_str() ? "the command line" : "?");
    if (splitFails)
        return nullptr;
    // The array points into this copy, so argv itself stays untouched if the host writes through
    // the pointers. The next call replaces the copy, and with it the strings behind an earlier
    // array.
    m_argvStrings = argv;
    std::vector<char16_t*> array;
    for (std::u16string& element : m_argvStrings)
        array.push_back(element.data());
    // Moving a vector keeps its buffer, so the pointers collected above and the address returned
    // below stay good.
    m_argvArrays.push_back(std::move(array));
    ++argvArraysOutstanding;
    *count = static_cast<int>(argv.size());
    return m_argvArrays.back().data();
}

void RecordingWin32::localFree(void* memory) {
    for (auto& array : m_argvArrays) {
        // An array is known by its address. Its record is kept after the free, so freeing it twice
        // is logged and counted twice; a balance of 0 means as many frees as splits.
        if (array.data() == memory) {
            log << QStringLiteral("LocalFree(argv)");
            --argvArraysOutstanding;
            return;
        }
    }
    log << QStringLiteral("LocalFree(?)");
}

int RecordingWin32::wideCharToMultiByte(std::uint32_t codePage, std::uint32_t flags, const char16_t* text,
                                        int textLength, char* out, int outSize) {
    log << QStringLiteral("WideCharToMultiByte(%1, %2, %3, %4)")
               .arg(codePage == win32::kCpUtf8 ? "utf-8" : "other",
                    flags == win32::kWcErrInvalidChars ? "invalid chars fail" : "other flags")
               .arg(textLength)
               .arg(out ? outSize : 0);
    // A negative length means the text ends at its zero, and the terminator then counts in the
    // result: "hi" needs 3 bytes with -1 but 2 with a length of 2.
    const bool withTerminator = textLength < 0;
    const int length =
        withTerminator ? static_cast<int>(std::char_traits<char16_t>::length(text)) : textLength;
    std::optional<std::string> encoded = encodeUtf8(text, length);
    if (!encoded && flags == win32::kWcErrInvalidChars)
        return 0;
    // Without the flag, text with an unpaired surrogate becomes a single "?" as a whole, not one
    // per bad unit.
    if (!encoded)
        encoded = std::string("?");
    if (withTerminator)
        encoded->push_back('\0');
    const int needed = static_cast<int>(encoded->size());
    // The size query: a caller asks first with no buffer, then calls again with one of the size
    // returned.
    if (!out || outSize == 0)
        return needed;
    // A buffer that is too small fails with nothing written, rather than getting a cut text.
    if (outSize < needed)
        return 0;
    std::memcpy(out, encoded->data(), encoded->size());
    return needed;
}

ModuleHandle RecordingWin32::getModuleHandle(const char16_t* name) {
    // Only the null name, which stands for the running program, is known. The call is not logged.
    return name ? nullptr : reinterpret_cast<ModuleHandle>(kProgramModule);
}

ModuleHandle RecordingWin32::loadLibraryA(const char* name) {
    log << QStringLiteral("LoadLibraryA(%1)").arg(name);
    return user32Loads && QByteArray(name).compare("user32.dll", Qt::CaseInsensitive) == 0
               ? reinterpret_cast<ModuleHandle>(kUser32Module)
               : nullptr;
}

void* RecordingWin32::getProcAddress(ModuleHandle module, const char* name) {
    log << QStringLiteral("GetProcAddress(%1)").arg(name);
    // The function is found only through the handle loadLibraryA gave and while the switch is on,
    // so a test can play a system that lacks it. The name must match in case, unlike the
    // library's.
    if (module == reinterpret_cast<ModuleHandle>(kUser32Module) && hasEnableNonClientDpiScaling &&
        QByteArray(name) == "EnableNonClientDpiScaling")
        return reinterpret_cast<void*>(&RecordingWin32::enableNonClientDpiScaling);
    return nullptr;
}

bool RecordingWin32::freeLibrary(ModuleHandle module) {
    log << QStringLiteral("FreeLibrary(%1)")
               .arg(module == reinterpret_cast<ModuleHandle>(kUser32Module) ? "User32" : "?");
    return true;
}

// Called through the raw pointer from getProcAddress, so its signature and calling convention must
// match what the host casts that pointer to.
int KS_WINAPI RecordingWin32::enableNonClientDpiScaling(WindowHandle window) {
    if (s_current)
        s_current->log << QStringLiteral("EnableNonClientDpiScaling(%1)").arg(s_current->nameOf(window));
    return 1;
}

CursorHandle RecordingWin32::loadCursor(ModuleHandle instance, std::uintptr_t resourceId) {
    // System cursors come with no instance.
    return instance ? nullptr : reinterpret_cast<CursorHandle>(kCursorBase + resourceId);
}

IconHandle RecordingWin32::loadIcon(ModuleHandle instance, std::uintptr_t resourceId) {
    // The icon is the program's own resource, so another instance, or none, finds nothing.
    return instance == reinterpret_cast<ModuleHandle>(kProgramModule)
               ? reinterpret_cast<IconHandle>(kIconBase + resourceId)
               : nullptr;
}

std::uint16_t RecordingWin32::registerClass(const WindowClassDesc& desc) {
    const auto icon = reinterpret_cast<std::uintptr_t>(desc.icon);
    const auto cursor = reinterpret_cast<std::uintptr_t>(desc.cursor);
    log << QStringLiteral("RegisterClassW(%1, style %2, icon %3, cursor %4, instance %5)")
               .arg(text(desc.className))
               .arg(desc.style)
               .arg(icon >= kIconBase && icon < kCursorBase ? QString::number(icon - kIconBase) : "none")
               .arg(cursor >= kCursorBase && cursor < kMonitor ? QString::number(cursor - kCursorBase)
                                                               : "none")
               .arg(desc.instance == reinterpret_cast<ModuleHandle>(kProgramModule) ? "program" : "other");
    // A name already taken fails with 0 and leaves the first procedure in place; the attempt is in
    // the log either way.
    if (m_classes.count(desc.className))
        return 0;
    m_classes[desc.className] = ClassRecord{desc.procedure};
    return 1;
}

bool RecordingWin32::unregisterClass(const char16_t* className, ModuleHandle instance) {
    log << QStringLiteral("UnregisterClassW(%1, %2)").arg(text(className), instance ? "instance" : "null");
    // A class stays registered while a window of it is not destroyed, so the host must destroy its
    // windows first. Destroyed records are passed over, or no class that was ever used could go.
    for (const auto& [handle, record] : m_windows)
        if (!record.destroyed && record.className == className)
            return false;
    return m_classes.erase(className) > 0;
}

MonitorHandle RecordingWin32::monitorFromPoint(Point point, std::uint32_t flags) {
    log << QStringLiteral("MonitorFromPoint(%1, %2, %3)")
               .arg(point.x)
               .arg(point.y)
               .arg(flags == win32::kMonitorDefaultToNearest ? "nearest" : "other");
    // There is one monitor, and it is given for points anywhere.
    return reinterpret_cast<MonitorHandle>(kMonitor);
}

WindowHandle RecordingWin32::createWindowEx(std::uint32_t exStyle, const char16_t* className,
                                            const char16_t* title, std::uint32_t style, int x, int y,
                                            int width, int height, WindowHandle parent, void* menu,
                                            ModuleHandle instance, void* param) {
    log << QStringLiteral("CreateWindowExW(%1, %2, 0x%3, %4, %5, %6, %7)")
               .arg(text(className), text(title))
               .arg(style, 0, 16)
               .arg(x)
               .arg(y)
               .arg(width)
               .arg(height);
    // Accepts just the kind of window a test expects from the host: top-level, without extended
    // style or menu, of the program's instance and a registered class. Other requests are logged
    // and fail with null.
    if (createFails || exStyle != 0 || parent || menu ||
        instance != reinterpret_cast<ModuleHandle>(kProgramModule) || !m_classes.count(className))
        return nullptr;

    Window record;
    record.className = className;
    record.title = title;
    record.style = style;
    // The arguments are a corner and a size, the record holds edges: x 10 with width 800 gives
    // left 10 and right 810.
    record.rect = Rect{x, y, x + width, y + height};
    record.visible = (style & win32::kWsVisible) != 0;
    std::string name = "w"; // appended, as in addForeignWindow
    name += std::to_string(++m_hostWindows);
    // The window is recorded before its first message, because the procedure already uses the
    // handle during WM_NCCREATE, for instance to store its object with setWindowLongPtr.
    const WindowHandle handle = newWindow(name, std::move(record));

    // The messages of a window's creation, in the system's order.
    send(handle, 0x0024);
    // Lives on this call's stack, so the lparam pointing to it is good only while the creation
    // messages are handled.
    FakeCreateStruct create{param};
    // A result of 0 refuses the window: creation stops here, the caller gets null, and no destroy
    // messages follow.
    if (!send(handle, win32::kWmNcCreate, 0, reinterpret_cast<LParam>(&create))) {
        m_windows.at(handle).destroyed = true;
        return nullptr;
    }
    send(handle, 0x0083);
    send(handle, 0x0001, 0, reinterpret_cast<LParam>(&create));
    send(handle, win32::kWmSize);
    send(handle, 0x0003);
    return handle;
}

bool RecordingWin32::destroyWindow(WindowHandle handle) {
    log << QStringLiteral("DestroyWindow(%1)").arg(nameOf(handle));
    const auto found = m_windows.find(handle);
    if (found == m_windows.end() || found->second.destroyed)
        return false;
    // A visible window is hidden first, so its procedure sees WM_SHOWWINDOW with 0 before
    // WM_DESTROY; a hidden one gets no such message.
    if (found->second.visible) {
        found->second.visible = false;
        send(handle, win32::kWmShowWindow, 0);
    }
    send(handle, win32::kWmDestroy);
    // Direct children, such as a view placed here by setParent, go between the two destroy
    // messages. They are only marked and get no messages of their own.
    for (auto& [child, record] : m_windows)
        if (record.parent == handle)
            record.destroyed = true;
    send(handle, win32::kWmNcDestroy);
    // Marked last, since send drops messages to a destroyed window and WM_NCDESTROY would not
    // arrive.
    m_windows.at(handle).destroyed = true;
    return true;
}

bool RecordingWin32::showWindow(WindowHandle handle, int command) {
    log << QStringLiteral("ShowWindow(%1, %2)").arg(nameOf(handle)).arg(command);
    const auto found = m_windows.find(handle);
    if (found == m_windows.end() || found->second.destroyed)
        return false;
    const bool wasVisible = found->second.visible;
    // Command 0 hides and other commands show; they are not told apart beyond the log.
    found->second.visible = command != 0;
    // The message goes out only on a change, so showing a visible window again is logged but not
    // delivered. The result is the state before the call, not whether it worked.
    if (wasVisible != found->second.visible)
        send(handle, win32::kWmShowWindow, found->second.visible ? 1 : 0);
    return wasVisible;
}

LResult RecordingWin32::defWindowProc(WindowHandle handle, Message message, WParam, LParam) {
    log << QStringLiteral("DefWindowProcW(%1, %2)").arg(nameOf(handle), messageName(message));
    // Creation goes on only after a result other than 0, so a procedure that leaves WM_NCCREATE to
    // this default gets its window.
    if (message == win32::kWmNcCreate)
        return 1;
    // Closing destroys by default. A procedure that wants to keep the window must handle WM_CLOSE
    // without coming here.
    if (message == win32::kWmClose)
        destroyWindow(handle);
    return 0;
}

LParam RecordingWin32::setWindowLongPtr(WindowHandle handle, int index, LParam value) {
    log << QStringLiteral("SetWindowLongPtrW(%1, %2, %3)")
               .arg(nameOf(handle), index == win32::kGwlpUserData ? "GWLP_USERDATA" : "other",
                    value ? "object" : "0");
    const auto found = m_windows.find(handle);
    if (found == m_windows.end() || index != win32::kGwlpUserData)
        return 0;
    // Hands back the value stored before, and works on a destroyed window too, as its record
    // remains.
    return std::exchange(found->second.userData, value);
}

LParam RecordingWin32::getWindowLongPtr(WindowHandle handle, int index) {
    const auto found = m_windows.find(handle);
    if (found == m_windows.end() || index != win32::kGwlpUserData)
        return 0;
    return found->second.userData;
}

bool RecordingWin32::setWindowPos(WindowHandle handle, WindowHandle insertAfter, int x, int y, int width,
                                  int height, std::uint32_t flags) {
    // The flags and the window to insert after are only logged. The new position and size are
    // taken as given, and no WM_SIZE is sent.
    log << QStringLiteral("SetWindowPos(%1, %2, %3, %4, %5, %6, 0x%7)")
               .arg(nameOf(handle), nameOf(insertAfter))
               .arg(x)
               .arg(y)
               .arg(width)
               .arg(height)
               .arg(flags, 0, 16);
    const auto found = m_windows.find(handle);
    if (found == m_windows.end())
        return false;
    found->second.rect = Rect{x, y, x + width, y + height};
    return true;
}

bool RecordingWin32::moveWindow(WindowHandle handle, int x, int y, int width, int height, bool repaint) {
    log << QStringLiteral("MoveWindow(%1, %2, %3, %4, %5, %6)")
               .arg(nameOf(handle))
               .arg(x)
               .arg(y)
               .arg(width)
               .arg(height)
               .arg(repaint ? "repaint" : "no repaint");
    const auto found = m_windows.find(handle);
    if (found == m_windows.end())
        return false;
    // As in setWindowPos, only the record changes: a test that wants the host to react must send
    // the size message itself.
    found->second.rect = Rect{x, y, x + width, y + height};
    return true;
}

bool RecordingWin32::getClientRect(WindowHandle handle, Rect* rect) {
    const auto found = m_windows.find(handle);
    if (found == m_windows.end() || found->second.destroyed)
        return false;
    // The client area starts at 0, 0 and is the window's size less the inset. A window 800 by 600
    // with an inset of 16 by 39 gives 784 by 561.
    const Rect& frame = found->second.rect;
    *rect =
        Rect{0, 0, frame.right - frame.left - frameInset.width, frame.bottom - frame.top - frameInset.height};
    return true;
}

WindowHandle RecordingWin32::setFocus(WindowHandle handle) {
    log << QStringLiteral("SetFocus(%1)").arg(nameOf(handle));
    // Returns the window that had the focus before; neither window gets a message about the
    // change.
    return std::exchange(m_focus, handle);
}

WindowHandle RecordingWin32::setParent(WindowHandle child, WindowHandle parent) {
    log << QStringLiteral("SetParent(%1, %2)").arg(nameOf(child), nameOf(parent));
    const auto found = m_windows.find(child);
    if (found == m_windows.end())
        return nullptr;
    // The stored parent is what destroyWindow goes by when it marks children. The result is the
    // former parent, null for a window that had none.
    return std::exchange(found->second.parent, parent);
}

void RecordingWin32::postQuitMessage(int exitCode) {
    log << QStringLiteral("PostQuitMessage(%1)").arg(exitCode);
    // The quit joins the end of the queue, so messages and actions posted earlier still run. The
    // exit code appears only in the log.
    m_queue.push_back(Queued{nullptr, 0, 0, 0, true, {}});
}

void* RecordingWin32::createParams(LParam lparam) {
    // Valid only for the lparam of a creation message sent by createWindowEx; other values would
    // be read as a structure they are not.
    return reinterpret_cast<FakeCreateStruct*>(lparam)->createParams;
}

Rect RecordingWin32::rectAt(LParam lparam) {
    // The lparam must be the address of a Rect that is still alive, as a test passes with a
    // message that carries one.
    return *reinterpret_cast<const Rect*>(lparam);
}

int RecordingWin32::getMessage(MessageSlot* slot, WindowHandle window, Message filterMin, Message filterMax) {
    if (window || filterMin || filterMax)
        log << QStringLiteral("GetMessageW with a filter");
    for (;;) {
        // There is nothing to wait for in a test, so an empty queue ends the loop as a quit would.
        // loopStarved lets the test tell the two apart.
        if (m_queue.empty()) {
            loopStarved = true;
            return 0;
        }
        // Taken off the queue before it is used, because an action may post more entries while it
        // runs.
        Queued next = std::move(m_queue.front());
        m_queue.pop_front();
        // Actions are run here and not returned, so the host's loop never sees them; the search
        // then goes on, also through what the action posted.
        if (next.action) {
            next.action();
            continue;
        }
        if (next.quit)
            return 0;
        const QueuedMessage message{next.window, next.message, next.wparam, next.lparam};
        std::memcpy(slot->bytes, &message, sizeof message);
        return 1;
    }
}

bool RecordingWin32::translateMessage(const MessageSlot*) {
    return false;
}

LResult RecordingWin32::dispatchMessage(const MessageSlot* slot) {
    QueuedMessage message;
    // Reads back what getMessage stored, so the slot must have been filled by it.
    std::memcpy(&message, slot->bytes, sizeof message);
    return send(message.window, message.message, message.wparam, message.lparam);
}

long RecordingWin32::regGetValue(RegistryRoot root, const char16_t* subKey, const char16_t* value,
                                 std::uint32_t flags, std::uint32_t*, void* data, std::uint32_t* dataSize) {
    log << QStringLiteral("RegGetValueW(%1\\%2, %3, 0x%4)")
               .arg(root == RegistryRoot::CurrentUser ? "HKCU" : "?", text(subKey), text(value))
               .arg(flags, 0, 16);
    // An unset theme plays a registry without the value, and a missing or short buffer gets the
    // same answer. The key and value names are not checked here, only logged, so a test must look
    // for them in the log.
    if (!appsUseLightTheme || !data || !dataSize || *dataSize < sizeof(std::uint32_t))
        return kErrorFileNotFound;
    // The buffer must have room for four bytes, which the test above made sure of; the size is
    // then set to the number written.
    std::memcpy(data, &*appsUseLightTheme, sizeof(std::uint32_t));
    *dataSize = sizeof(std::uint32_t);
    return win32::kErrorSuccess;
}

long RecordingWin32::dwmSetWindowAttribute(WindowHandle handle, std::uint32_t attribute, const void* value,
                                           std::uint32_t size) {
    // Stays -1 when the value is not four bytes long, so a wrong size shows in the log and nothing
    // is read past the value.
    std::int32_t flag = -1;
    if (size == sizeof flag)
        std::memcpy(&flag, value, sizeof flag);
    log << QStringLiteral("DwmSetWindowAttribute(%1, %2, %3, %4)")
               .arg(nameOf(handle))
               .arg(attribute)
               .arg(flag)
               .arg(size);
    return 0;
}

} // namespace ks::inline testing
