// Prints the time from the program's exec to the page loaded with its bridge up, and the resident
// memory of the program and of its web-engine helper processes. Run:
// build/.../bin/tamsel-startup-bench
//
// The clock starts before exec: the bench notes the time and executes itself again, so that the
// loading of the program and its libraries counts, as for a user who starts it.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "app/api.h"
#include "app/operations.h"
#include "app/startup.h"
#include "toolkit/application.h"
#include "window/controls.h"

namespace {

// Resident set size in KiB and parent pid of process `pid`, from /proc.
struct ProcessInfo {
    long rss_kib = 0;
    int parent = 0;
};

ProcessInfo process_info(int pid) {
    ProcessInfo info;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        if (key == "VmRSS:") fields >> info.rss_kib;
        if (key == "PPid:") fields >> info.parent;
    }
    return info;
}

// The resident memory of `root` and of every process below it.
long tree_rss_kib(int root, long* own_kib) {
    long total = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        int pid = std::atoi(entry.path().filename().c_str());
        if (pid <= 0) continue;
        for (int p = pid; p > 1; p = process_info(p).parent) {
            if (p == root) {
                total += process_info(pid).rss_kib;
                break;
            }
        }
    }
    *own_kib = process_info(root).rss_kib;
    return total;
}

// The steady clock's time noted before the exec, in nanoseconds.
constexpr const char* kExecTime = "TAMSEL_STARTUP_BENCH_EXEC_NS";

}  // namespace

int main(int argc, char** argv) {
    using namespace tamsel;
    using Clock = std::chrono::steady_clock;
    const char* noted = std::getenv(kExecTime);
    if (!noted) {
        const auto now = Clock::now().time_since_epoch();
        setenv(kExecTime,
               std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count())
                   .c_str(),
               1);
        execv("/proc/self/exe", argv);
        std::perror("tamsel-startup-bench: exec");
        return 1;
    }
    const Clock::time_point start{std::chrono::nanoseconds(std::strtoll(noted, nullptr, 10))};
    unsetenv(kExecTime);
    if (!toolkit::display_available()) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    work_out_startup_values();
    Api api;
    toolkit::Application application(argc, argv);
    application.create_window(main_window_settings(), api_operations(api));
    application.run_script_when_loaded("window.tamsel.ready", [&](const std::string&) {
        double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        long own = 0;
        long total = tree_rss_kib(getpid(), &own);
        std::printf("exec to page loaded (bridge up): %.0f ms\n", ms);
        std::printf("resident memory: program %.1f MiB, with web-engine processes %.1f MiB\n",
                    own / 1024.0, total / 1024.0);
        std::fflush(stdout);
        std::thread([] { window::close_window(); }).detach();
    });
    return application.run();
}
