// maximize_window and close_window on the real Qt window, called from a bridge thread as the
// page calls them. Offscreen Qt keeps a window's state to itself; under Xvfb a window manager
// (openbox) does the maximizing, as on a desktop. The test starts both when they are installed.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "toolkit/application.h"
#include "window/controls.h"

extern char** environ;

namespace tamsel::window {
namespace {

using namespace std::chrono_literals;

// A program started for the test, ended by its id when the test is over.
class Child {
  public:
    explicit Child(std::vector<std::string> argv) {
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        if (posix_spawnp(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0) pid_ = 0;
    }
    ~Child() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    bool running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

  private:
    pid_t pid_ = 0;
};

bool on_path(const char* program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    for (size_t start = 0; start <= dirs.size();) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        auto candidate = std::filesystem::path(dirs.substr(start, end - start)) / program;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

template <class Condition>
bool wait_for(Condition condition, std::chrono::milliseconds limit = 10s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

TEST(QtControls, MaximizeWindowTwiceMaximizesThenRestoresAndCloseEndsTheProgram) {
    if (!on_path("Xvfb") || !on_path("openbox"))
        GTEST_SKIP() << "Xvfb or openbox is missing (scripts/install-deps.sh installs them)";
    // A display of our own: Xvfb picks a free number and writes it to the pipe.
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    Child xvfb({"Xvfb", "-displayfd", std::to_string(pipe_ends[1]), "-screen", "0", "1600x1000x24",
                "-nolisten", "tcp"});
    close(pipe_ends[1]);
    std::string number;
    char c;
    while (read(pipe_ends[0], &c, 1) == 1 && c != '\n') number += c;
    close(pipe_ends[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    const std::string name = ":" + number;
    setenv("DISPLAY", name.c_str(), 1);
    unsetenv("QT_QPA_PLATFORM");
    unsetenv("WAYLAND_DISPLAY");
    if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    Child window_manager({"openbox", "--sm-disable"});

    const auto page = std::filesystem::temp_directory_path() / "tamsel_qt_controls.html";
    std::ofstream(page) << "<!doctype html><title>PDF Tamsel</title>";

    int argc = 1;
    char program[] = "tamsel_window_qt_tests";
    char* argv[] = {program, nullptr};
    toolkit::Application application(argc, argv);
    toolkit::WindowSettings settings{
        toolkit::WINDOW_TITLE, page.string(), 1000, 700, 800, 600, "#FFFFFF", true, false};
    auto window = application.create_window(settings, {});

    QRect available, maximized, restored;
    bool maximized_state = false, restored_state = true;
    std::thread bridge;
    application.on_shown([&] {
        bridge = std::thread([&] {
            // The window manager first has to take the window on.
            std::this_thread::sleep_for(500ms);
            auto top = [] { return QApplication::topLevelWidgets().value(0); };
            available = QGuiApplication::primaryScreen()->availableGeometry();
            maximize_window();
            wait_for([&] { return top()->frameGeometry().width() == available.width(); });
            maximized_state = window->is_maximized();
            maximized = top()->frameGeometry();
            maximize_window();
            wait_for([&] { return top()->width() == 1000; });
            restored_state = window->is_maximized();
            restored = top()->geometry();
            close_window();
        });
    });

    EXPECT_EQ(application.run(), 0);
    bridge.join();
    std::filesystem::remove(page);
    EXPECT_TRUE(toolkit::windows().empty());
    EXPECT_TRUE(maximized_state);
    EXPECT_EQ(maximized.size(), available.size());
    EXPECT_FALSE(restored_state);
    EXPECT_EQ(restored.size(), QSize(1000, 700));
}

}  // namespace
}  // namespace tamsel::window
