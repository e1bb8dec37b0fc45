#pragma once
// The operations behind the page's own title bar, and the frameless frame set-up. They run on a
// bridge thread, except on_shown, which runs on the UI thread.

namespace tamsel::window {

// Hands the main window to the system's interactive move. On Windows: nothing when no window is
// titled "PDF Tamsel" or when it is maximized; otherwise returns when the move ends. Swallows
// every failure.
void start_drag();
void minimize_window();  // failures are thrown to the bridge
// A toggle: maximize, or restore when maximized. On Windows the native window's state decides
// (a window not found counts as not maximized); elsewhere the toolkit window's own state.
void maximize_window();
void close_window();  // destroys the main window, which ends the program

// Subscribed to the main window's shown event. On Windows it gives the window its sizing frame
// and minimize and maximize boxes back and installs the frame hook (frame_hook.h); elsewhere it
// does nothing. Swallows every failure.
void on_shown();

}  // namespace tamsel::window
