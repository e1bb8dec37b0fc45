#include "controls.h"

#include "toolkit/window.h"

namespace tamsel::window {

void minimize_window() {
    toolkit::main_window()->minimize();
}

void close_window() {
    toolkit::main_window()->destroy();
}

#ifndef _WIN32
// Elsewhere than on Windows the toolkit's window does the work: the window manager's move, and
// maximize or restore from the window's own state. The Windows versions are in win32_controls.cpp.

void start_drag() {
    try {
        toolkit::main_window()->start_system_move();
    } catch (...) {
    }
}

void maximize_window() {
    auto window = toolkit::main_window();
    if (window->is_maximized())
        window->restore();
    else
        window->maximize();
}

// The frame hook exists only on Windows.
void on_shown() {}
#endif

}  // namespace tamsel::window
