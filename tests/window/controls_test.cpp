// The title-bar operations on the toolkit's window interface, as on Linux.

#include "window/controls.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "toolkit/window.h"

namespace tamsel::window {
namespace {

// Keeps its own maximized state, which maximize and restore change as a real window would, so
// successive calls can be followed.
class FakeWindow : public toolkit::Window {
  public:
    std::vector<std::string> calls;
    bool maximized = false;
    bool move_fails = false;

    void minimize() override { calls.push_back("minimize"); }
    void maximize() override {
        calls.push_back("maximize");
        maximized = true;
    }
    void restore() override {
        calls.push_back("restore");
        maximized = false;
    }
    void destroy() override { calls.push_back("destroy"); }
    bool is_maximized() override { return maximized; }
    void start_system_move() override {
        // Recorded before the throw, so a failed move still counts as an attempt.
        calls.push_back("move");
        if (move_fails) throw std::runtime_error("Le déplacement n'est pas pris en charge");
    }
    std::vector<std::string> save_dialog(const toolkit::SaveDialogOptions&) override { return {}; }
};

class ControlsTest : public testing::Test {
  protected:
    void SetUp() override { toolkit::add_window(window); }
    void TearDown() override {
        for (const auto& w : toolkit::windows()) toolkit::remove_window(w.get());
    }
    // GoogleTest builds a new fixture for each test, so each starts with an empty record and a
    // window that is not maximized.
    std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>();
};

TEST_F(ControlsTest, OperationsActOnTheMainWindow) {
    auto second = std::make_shared<FakeWindow>();
    // Added after the fixture's window, which stays the main one; the second must receive nothing.
    toolkit::add_window(second);
    start_drag();
    minimize_window();
    maximize_window();
    // The first call left `maximized` true, so this one restores.
    maximize_window();
    close_window();
    EXPECT_EQ(window->calls,
              (std::vector<std::string>{"move", "minimize", "maximize", "restore", "destroy"}));
    EXPECT_TRUE(second->calls.empty());
}

TEST_F(ControlsTest, MaximizeRestoresAWindowMaximizedByOtherMeans) {
    // Set without a call to maximize_window, which shows that the state is asked of the window and
    // not remembered from earlier calls.
    window->maximized = true;  // by the window manager, say
    maximize_window();
    EXPECT_EQ(window->calls, std::vector<std::string>{"restore"});
}

TEST_F(ControlsTest, StartDragSwallowsFailuresTheOthersPassThem) {
    window->move_fails = true;
    EXPECT_NO_THROW(start_drag());
    // Now no window is left: start_drag and on_shown still return quietly, while the other three
    // throw.
    toolkit::remove_window(window.get());
    EXPECT_NO_THROW(start_drag());
    EXPECT_NO_THROW(on_shown());
    EXPECT_THROW(minimize_window(), std::exception);
    EXPECT_THROW(maximize_window(), std::exception);
    EXPECT_THROW(close_window(), std::exception);
}

}  // namespace
}  // namespace tamsel::window
