#pragma once
// Values the program works out once at start-up.

#include <string>

#include "toolkit/application.h"

namespace tamsel {

// The folder of the running executable (not the working directory); holds `interface/`.
extern std::string CURRENT_DIR;
// CURRENT_DIR/interface/index.html, a local file path.
extern std::string HTML_PATH;

// Whether the program `name` is an executable file in one of the folders of `search_path`
// (a PATH-style list).
bool program_on_path(const std::string& name, const std::string& search_path);

// The main window: frameless, 1200×800 (at least 800×600), white, showing HTML_PATH.
toolkit::WindowSettings main_window_settings();

// Sets HAS_PANDOC, CURRENT_DIR and HTML_PATH.
void work_out_startup_values();

}  // namespace tamsel
