#pragma once
// The frameless frame hook: on Windows, once the main window is shown, it gets the sizing frame
// and the minimize and maximize boxes back, while a replacement window procedure keeps the system
// from drawing any frame and makes a maximized window fill exactly the work area of its monitor.
//
// The records below carry the Win32 names and layouts, in their own namespace so that they do
// not clash with <windows.h>. They and the maximized-placement arithmetic are plain C++, tested
// on every platform; the hook itself exists only on Windows.

#include <cstdint>

#ifdef _WIN32
#include <windows.h>

// <windows.h> spells the hook's constants as macros, which no namespace can hold apart: the
// Windows code uses them as they are, checked here against the values the hook is built on.
static_assert(GWL_STYLE == -16 && GWLP_WNDPROC == -4);
static_assert(WS_THICKFRAME == 0x40000 && WS_MINIMIZEBOX == 0x20000 && WS_MAXIMIZEBOX == 0x10000);
static_assert(WM_NCCALCSIZE == 0x0083 && WM_GETMINMAXINFO == 0x0024);
static_assert(MONITOR_DEFAULTTONEAREST == 2);
#endif

namespace tamsel::window::win32 {

struct POINT {
    std::int32_t x;
    std::int32_t y;
};

struct RECT {
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;
};

struct MINMAXINFO {
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
};

struct MONITORINFO {
    std::uint32_t cbSize;
    RECT rcMonitor;
    RECT rcWork;
    std::uint32_t dwFlags;
};

// What WM_GETMINMAXINFO answers: the maximized size is the monitor's work area, one pixel
// shorter when the work area reaches the monitor's bottom edge (a window exactly the monitor's
// size would be taken for a full-screen one, hiding an auto-hidden taskbar); the maximized
// position is the work area's corner relative to the monitor. The track sizes are left alone.
void fill_max_placement(const MONITORINFO& monitor, MINMAXINFO& info);

// The main window's minimum size at 96 dots per inch (100 %), which start-up gives the toolkit.
// The hook answers WM_GETMINMAXINFO in the toolkit's place, so it sets this minimum there.
inline constexpr POINT MIN_TRACK_SIZE = {800, 600};

// MIN_TRACK_SIZE in the pixels of a monitor of `dpi` dots per inch, to the nearest pixel.
POINT min_track_size(std::uint32_t dpi);

#ifdef _WIN32
// SetWindowPos: position, size and Z order stay; the frame is worked out again for the style.
inline constexpr UINT FRAME_CHANGED_FLAGS =
    SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED;
static_assert(FRAME_CHANGED_FLAGS == 0x27);

using WNDPROC = LRESULT(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);

// The procedure in place before the replacement; null until the hook is installed.
extern WNDPROC old_wndproc;
// The replacement procedure whose address the system holds; null until the hook is installed.
extern WNDPROC hook_proc;

// Puts wndproc in place of `hwnd`'s window procedure, on the window's own thread. A failure
// leaves the window with its procedure and prints one line on standard output.
void setup_frameless_hook(HWND hwnd);

// Answers WM_NCCALCSIZE (with a non-zero wparam) and WM_GETMINMAXINFO itself (the maximized
// placement, and the minimum size for the window's DPI); everything else goes to old_wndproc.
LRESULT CALLBACK wndproc(HWND h, UINT msg, WPARAM wparam, LPARAM lparam);
#endif

}  // namespace tamsel::window::win32
