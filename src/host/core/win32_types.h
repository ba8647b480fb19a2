#pragma once

#include <cstdint>

// What the host program's core knows of Win32: handles are opaque, numbers keep their Win32
// widths (64-bit Windows), and the constants it uses carry their Win32 values. The core is
// compiled on Linux too, where its tests drive it through a recording stand-in of Win32; the
// Win32 layer checks these values against the system headers.

#if defined(_WIN32) && !defined(_WIN64)
#define KS_WINAPI __stdcall
#else
#define KS_WINAPI
#endif

namespace ks::inline host {

using WindowHandle = void*;
using MonitorHandle = void*;
using ModuleHandle = void*;
using IconHandle = void*;
using CursorHandle = void*;
using Message = std::uint32_t;
using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;

struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

struct Size {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    friend bool operator==(const Rect&, const Rect&) = default;
};

// Room for one queued message (MSG) between GetMessageW and DispatchMessageW; the core never
// looks inside.
struct MessageSlot {
    alignas(8) unsigned char bytes[64] = {};
};

// The registry roots the host reads.
enum class RegistryRoot { CurrentUser };

// One of the three standard streams of the C runtime.
enum class StdStream { Input, Output, Error };

namespace win32 {
// Messages
inline constexpr Message kWmDestroy = 0x0002;
inline constexpr Message kWmSize = 0x0005;
inline constexpr Message kWmActivate = 0x0006;
inline constexpr Message kWmClose = 0x0010;
inline constexpr Message kWmShowWindow = 0x0018;
inline constexpr Message kWmFontChange = 0x001D;
inline constexpr Message kWmNcCreate = 0x0081;
inline constexpr Message kWmNcDestroy = 0x0082;
inline constexpr Message kWmDpiChanged = 0x02E0;
inline constexpr Message kWmDwmColorizationColorChanged = 0x0320;

// Window and class styles, show commands, positioning flags
inline constexpr std::uint32_t kCsVRedraw = 0x0001;
inline constexpr std::uint32_t kCsHRedraw = 0x0002;
inline constexpr std::uint32_t kWsOverlappedWindow = 0x00CF0000;
inline constexpr std::uint32_t kWsVisible = 0x10000000;
inline constexpr int kSwShowNormal = 1;
inline constexpr std::uint32_t kSwpNoZOrder = 0x0004;
inline constexpr std::uint32_t kSwpNoActivate = 0x0010;
inline constexpr std::uint32_t kMonitorDefaultToNearest = 0x00000002;
inline constexpr int kGwlpUserData = -21;

// Resources
inline constexpr std::uintptr_t kIdcArrow = 32512;
inline constexpr std::uintptr_t kAppIconResource = 101;

// Process set-up
inline constexpr std::uint32_t kAttachParentProcess = 0xFFFFFFFF;
inline constexpr std::uint32_t kCoInitApartmentThreaded = 0x2;

// Text conversion
inline constexpr std::uint32_t kCpUtf8 = 65001;
inline constexpr std::uint32_t kWcErrInvalidChars = 0x00000080;

// Registry and the desktop window manager
inline constexpr std::uint32_t kRrfRtRegDword = 0x00000010;
inline constexpr long kErrorSuccess = 0;
inline constexpr std::uint32_t kDwmwaUseImmersiveDarkMode = 20;
} // namespace win32

} // namespace ks::inline host
