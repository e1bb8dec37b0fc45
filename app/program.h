#pragma once
// The program's life once its window exists.

#include "toolkit/application.h"

namespace tamsel {

// Runs the event loop until the main window is gone, then ends promptly: downloads abort,
// conversions stop, and what cannot stop within a moment is left behind, its temporary files
// removed and the process ended at once. Answers the loop's exit code.
int run_until_closed(toolkit::Application& application);

}  // namespace tamsel
