#pragma once
// The web-view toolkit on Qt 6 WebEngine: the application object, the main window with its
// page and script bridge, and the event loop. Callers see no Qt type.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bridge.h"
#include "window.h"

namespace tamsel::toolkit {

struct WindowSettings {
    std::string title;
    std::string html_path;  // a local file path, loaded as a local file
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    std::string background;  // "#RRGGBB"
    bool frameless = false;
    bool easy_drag = false;  // the toolkit's own dragging by any point; not implemented as on
};

// Whether a graphical display can be reached (or Qt was told to draw offscreen).
bool display_available();

class Application {
  public:
    Application(int& argc, char** argv);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Creates a window, not shown yet, with the page and the bridge operations; it joins the
    // list of open windows.
    std::shared_ptr<Window> create_window(const WindowSettings& settings,
                                          std::vector<Operation> operations);

    // Subscribes `handler` to the shown event of the window made last; it runs on the UI
    // thread, once, when the window is first shown.
    void on_shown(std::function<void()> handler);

    // Shows the windows and runs the event loop until the last one is destroyed.
    int run();

    // Once the loop is over: asks the document work still running to stop (conversions stop
    // through MuPDF's cookie), answers the waiting work, and waits up to `grace` for every bridge
    // call to end. False when some call still runs: the caller should then end the process at
    // once, since those calls still use the toolkit. The destructor does this without a limit
    // when it was not done.
    bool stop_work(std::chrono::milliseconds grace);

    // Test support: runs `script` in the page of the window made last, once its load has
    // finished, and hands the value it gives (awaited when it is a Promise) to `done` as JSON.
    void run_script_when_loaded(const std::string& script,
                                std::function<void(const std::string& json)> done);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tamsel::toolkit
