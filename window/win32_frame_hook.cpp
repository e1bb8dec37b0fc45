// The replacement window procedure of the frameless main window (Windows only).

#include <bit>
#include <cstddef>
#include <iostream>
#include <stdexcept>
#include <string>

#include "frame_hook.h"

namespace tamsel::window::win32 {
namespace {

// Our records are handed to and from the system as they are: same layout, field by field.
static_assert(sizeof(POINT) == sizeof(::POINT) && offsetof(POINT, y) == offsetof(::POINT, y));
static_assert(sizeof(RECT) == sizeof(::RECT) && offsetof(RECT, bottom) == offsetof(::RECT, bottom));
static_assert(sizeof(MINMAXINFO) == sizeof(::MINMAXINFO) &&
              offsetof(MINMAXINFO, ptMaxPosition) == offsetof(::MINMAXINFO, ptMaxPosition) &&
              offsetof(MINMAXINFO, ptMaxTrackSize) == offsetof(::MINMAXINFO, ptMaxTrackSize));
static_assert(sizeof(MONITORINFO) == sizeof(::MONITORINFO) &&
              offsetof(MONITORINFO, rcWork) == offsetof(::MONITORINFO, rcWork) &&
              offsetof(MONITORINFO, dwFlags) == offsetof(::MONITORINFO, dwFlags));

// The system's own text for `error`, in UTF-8.
std::string error_text(DWORD error) {
    wchar_t* text = nullptr;
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    while (length > 0 &&
           (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' '))
        --length;
    std::string utf8;
    if (length > 0) {
        int size = WideCharToMultiByte(CP_UTF8, 0, text, int(length), nullptr, 0, nullptr, nullptr);
        utf8.resize(size);
        WideCharToMultiByte(CP_UTF8, 0, text, int(length), utf8.data(), size, nullptr, nullptr);
    }
    if (text) LocalFree(text);
    return utf8.empty() ? "erreur système " + std::to_string(error) : utf8;
}

// The window's dots per inch: its monitor's for a program aware of each monitor's scale, as the
// toolkit is. GetDpiForWindow came with Windows 10 (1607); before it, the system's setting.
std::uint32_t dpi_of(HWND h) {
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    static const auto get_dpi_for_window =
        reinterpret_cast<GetDpiForWindowFunction>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    UINT dpi = get_dpi_for_window ? get_dpi_for_window(h) : 0;
    if (dpi == 0) {
        if (HDC screen = GetDC(nullptr)) {
            dpi = UINT(GetDeviceCaps(screen, LOGPIXELSX));
            ReleaseDC(nullptr, screen);
        }
    }
    return dpi ? dpi : 96;
}

// Swaps the window procedure and gives back the one it replaced.
WNDPROC replace_window_procedure(HWND hwnd, WNDPROC procedure) {
    SetLastError(0);
#ifdef _WIN64
    LONG_PTR previous =
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure));
#else
    LONG previous = SetWindowLongW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG>(procedure));
#endif
    // A window always has a procedure, so no previous one means the call failed.
    if (previous == 0) {
        DWORD error = GetLastError();
        throw std::runtime_error(error_text(error ? error : ERROR_INVALID_FUNCTION));
    }
    return reinterpret_cast<WNDPROC>(previous);
}

}  // namespace

WNDPROC old_wndproc = nullptr;
WNDPROC hook_proc = nullptr;

void setup_frameless_hook(HWND hwnd) {
    try {
        hook_proc = &wndproc;
        // On the window's own thread no message reaches wndproc between the swap and this
        // assignment: the system delivers messages to it only while the thread waits for them.
        old_wndproc = replace_window_procedure(hwnd, hook_proc);
    } catch (const std::exception& failure) {
        std::cout << "Erreur d'initialisation du hook système : " << failure.what() << std::endl;
    }
}

LRESULT CALLBACK wndproc(HWND h, UINT msg, WPARAM wparam, LPARAM lparam) {
    // The client area takes the whole window rectangle: the system draws no frame.
    if (msg == WM_NCCALCSIZE && wparam != 0) return 0;

    if (msg == WM_GETMINMAXINFO) {
        if (HMONITOR monitor = MonitorFromWindow(h, MONITOR_DEFAULTTONEAREST)) {
            ::MONITORINFO system_monitor{};
            system_monitor.cbSize = sizeof(::MONITORINFO);
            GetMonitorInfoW(monitor, &system_monitor);
            auto* system_info = reinterpret_cast<::MINMAXINFO*>(lparam);
            auto info = std::bit_cast<MINMAXINFO>(*system_info);
            fill_max_placement(std::bit_cast<MONITORINFO>(system_monitor), info);
            info.ptMinTrackSize = min_track_size(dpi_of(h));
            *system_info = std::bit_cast<::MINMAXINFO>(info);
            return 0;
        }
    }

    return CallWindowProcW(old_wndproc, h, msg, wparam, lparam);
}

}  // namespace tamsel::window::win32
