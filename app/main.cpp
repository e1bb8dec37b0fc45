// Start-up: works out the program-wide values, creates the bridge object and the main window,
// and runs the event loop until the window is gone.

#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cstdio>

#include "api.h"
#include "operations.h"
#include "program.h"
#include "startup.h"
#include "toolkit/application.h"
#include "window/controls.h"

int main(int argc, char** argv) {
    using namespace tamsel;

    if (!toolkit::display_available()) {
        std::fprintf(stderr,
                     "pdf-tamsel : aucun affichage graphique n'est disponible ; pour convertir "
                     "sans affichage, utilisez tamsel-convert.\n");
        return 1;
    }
#ifndef _WIN32
    // Chromium refuses to start its sandbox as root; only then is it turned off.
    if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
#endif

#ifdef __GLIBC__
    // Each bridge thread would otherwise keep its own malloc arena after a large document, so
    // the program's memory would not come back down between conversions.
    mallopt(M_ARENA_MAX, 2);
#endif
    work_out_startup_values();
    Api api;

    toolkit::Application application(argc, argv);
    application.create_window(main_window_settings(), api_operations(api));
    application.on_shown(window::on_shown);
    return run_until_closed(application);
}
