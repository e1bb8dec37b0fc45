#include "program.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "documents/conversion.h"
#include "update/updater.h"

namespace tamsel {

int run_until_closed(toolkit::Application& application) {
    const int code = application.run();
    update::abort_downloads();
    // Well within a second: the user closed the window and expects the program gone.
    if (application.stop_work(std::chrono::milliseconds(600))) return code;
    documents::remove_temporary_files();
    update::remove_partial_downloads();
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace tamsel
