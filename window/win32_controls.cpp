// The title-bar operations and the shown-event handler on Windows, where the native handle of
// the main window is found by its title at every call.

#include "controls.h"
#include "frame_hook.h"
#include "toolkit/window.h"

namespace tamsel::window {
namespace {

HWND find_main_handle() {
    return FindWindowW(nullptr, toolkit::WINDOW_TITLE_W);
}

}  // namespace

void start_drag() {
    try {
        HWND handle = find_main_handle();
        // A maximized window is not dragged out of its state.
        if (!handle || IsZoomed(handle)) return;
        DWORD ui_thread = GetWindowThreadProcessId(handle, nullptr);
        DWORD this_thread = GetCurrentThreadId();
        // The page's press holds the mouse capture on the UI thread: release it from there.
        AttachThreadInput(this_thread, ui_thread, TRUE);
        ReleaseCapture();
        AttachThreadInput(this_thread, ui_thread, FALSE);
        // The system's move loop, as a press on a title bar starts it; returns when it ends.
        SendMessageW(handle, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0);
    } catch (...) {
    }
}

void maximize_window() {
    HWND handle = find_main_handle();
    auto window = toolkit::main_window();
    if (handle && IsZoomed(handle))
        window->restore();
    else
        window->maximize();
}

void on_shown() {
    try {
        HWND handle = find_main_handle();
        if (!handle) return;
        LONG style = GetWindowLongW(handle, GWL_STYLE);
        SetWindowLongW(handle, GWL_STYLE, style | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
        // The new frame is worked out before the replacement procedure takes over.
        SetWindowPos(handle, nullptr, 0, 0, 0, 0, win32::FRAME_CHANGED_FLAGS);
        win32::setup_frameless_hook(handle);
    } catch (...) {
    }
}

}  // namespace tamsel::window
