#pragma once
// The operations behind the page's own title bar, and the frameless frame set-up.

namespace tamsel::window {

void start_drag();       // swallows every failure
void minimize_window();  // failures are thrown to the bridge
void maximize_window();  // a toggle: maximize, or restore when maximized
void close_window();     // destroys the main window, which ends the program

// Subscribed to the main window's shown event; swallows every failure.
void on_shown();

}  // namespace tamsel::window
