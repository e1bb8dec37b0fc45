#include "controls.h"

#include "toolkit/window.h"

namespace tamsel::window {

void start_drag() {
    try {
        toolkit::main_window()->start_system_move();
    } catch (...) {
    }
}

void minimize_window() { toolkit::main_window()->minimize(); }

void maximize_window() {
    auto window = toolkit::main_window();
    if (window->is_maximized())
        window->restore();
    else
        window->maximize();
}

void close_window() { toolkit::main_window()->destroy(); }

void on_shown() {}

}  // namespace tamsel::window
