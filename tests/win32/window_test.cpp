// The window controls and the frame hook on a real top-level window, run under Wine.

#include "toolkit/window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "window/controls.h"
#include "window/frame_hook.h"

namespace tamsel::window {
namespace {

using namespace std::chrono_literals;

constexpr UINT PROBE = WM_APP + 1;  // a message only the test's own procedure answers

// The lparam is left out because for messages such as WM_NCCALCSIZE it points into the sender's
// memory, which may be gone once the call returns.
struct Received {
    UINT msg;
    WPARAM wparam;
};
// Filled and read on the UI thread, so it needs no lock. Creating and showing a window already
// adds messages, so tests clear it just before the step they examine.
std::vector<Received> received;  // what reached the window's own procedure

// The window's procedure before the hook, standing for the toolkit's.
LRESULT CALLBACK own_procedure(HWND h, UINT msg, WPARAM wparam, LPARAM lparam) {
    received.push_back({msg, wparam});
    // Mixes both parameters into a 64-bit constant, so a result cut to 32 bits or a changed
    // parameter shows. With 5 and 9 the last digits 0xDEF0 become 0xDEFC, as 5 ^ 9 is 0xC.
    if (msg == PROBE) return LRESULT(0x1234'5678'9ABC'DEF0) ^ LRESULT(wparam) ^ lparam;
    // With wparam 0 the lparam points to a single RECT; with TRUE it points to NCCALCSIZE_PARAMS,
    // which must not be inset this way and goes to the default procedure below.
    if (msg == WM_NCCALCSIZE && wparam == 0) {
        // A recognisable answer: the client area inset by 3 pixels, and a non-zero result.
        InflateRect(reinterpret_cast<::RECT*>(lparam), -3, -3);
        // The default procedure may still change the rectangle, but its result is dropped in
        // favour of 0x77.
        DefWindowProcW(h, msg, wparam, lparam);
        return 0x77;
    }
    // The system uses the low four bits of wparam itself, so they are masked off: SC_MOVE |
    // HTCAPTION is 0xF012 and compares as 0xF010.
    if (msg == WM_SYSCOMMAND && (wparam & 0xFFF0) == SC_MOVE) {
        // No button is down, so the system's move loop would wait forever: let it end at once.
        PostMessageW(h, WM_LBUTTONUP, 0, 0);
    }
    // For a move this call returns only when the move loop ends, so the button-up message has to
    // be in the queue before it.
    return DefWindowProcW(h, msg, wparam, lparam);
}

bool saw(UINT msg, WPARAM wparam) {
    for (const auto& r : received)
        if (r.msg == msg && r.wparam == wparam) return true;
    return false;
}

bool saw(UINT msg) {
    for (const auto& r : received)
        if (r.msg == msg) return true;
    return false;
}

HWND create_window(const wchar_t* title) {
    // A window class name can be registered once per process, so the static runs the registration
    // on the first call and later calls reuse its result.
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = own_procedure;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"TamselTestWindow";
        return RegisterClassW(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    // A frameless top-level window, as the toolkit makes it, above its minimum size.
    HWND h = CreateWindowExW(0, L"TamselTestWindow", title, WS_POPUP | WS_CLIPCHILDREN, 100, 100,
                             1000, 700, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    // Showing the window sends messages straight to its procedure, so `received` is not empty when
    // this returns.
    ShowWindow(h, SW_SHOWNORMAL);
    return h;
}

WNDPROC procedure_of(HWND h) {
    return reinterpret_cast<WNDPROC>(GetWindowLongPtrW(h, GWLP_WNDPROC));
}

// Runs the UI thread's messages until `done`, for at most `limit`.
template <class Done>
bool pump_until(Done done, std::chrono::milliseconds limit = 5s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        MSG msg;
        // Empties the queue before `done` is asked again. PeekMessageW also delivers messages sent
        // by other threads, so a bridge thread waiting in SendMessageW can go on.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // The limit is looked at between rounds, so a message whose handling blocks, such as a
        // move loop that does not end, is not cut short by it.
        if (std::chrono::steady_clock::now() > end) return false;
        // Wakes on new input or after 10 ms. The timeout matters because `done` may turn true on
        // another thread without any message arriving here.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

// Runs `operation` on a bridge thread while the UI thread handles its messages.
template <class Operation>
bool run_on_bridge_thread(Operation operation) {
    std::atomic<bool> done = false;
    std::thread bridge([&] {
        operation();
        done = true;
    });
    bool ended = pump_until([&] { return done.load(); });
    if (!ended) PostMessageW(nullptr, WM_NULL, 0, 0);
    // Joined on both outcomes: the thread uses `done` and `operation` by reference, and destroying
    // a std::thread that is still joinable ends the program.
    bridge.join();
    return ended;
}

// The toolkit's window object for a native window: maximize and restore through ShowWindow.
class NativeWindow : public toolkit::Window {
  public:
    // The handle is borrowed; the fixture that made the window destroys it.
    explicit NativeWindow(HWND h) : h_(h) {}
    std::vector<std::string> calls;

    void minimize() override { calls.push_back("minimize"); }
    void maximize() override {
        calls.push_back("maximize");
        ShowWindow(h_, SW_MAXIMIZE);
    }
    void restore() override {
        calls.push_back("restore");
        ShowWindow(h_, SW_RESTORE);
    }
    void destroy() override { calls.push_back("destroy"); }
    // Being called at all fails the test, though the test runs on with false as the answer.
    bool is_maximized() override {
        ADD_FAILURE() << "on Windows the native window's state decides";
        return false;
    }
    void start_system_move() override { ADD_FAILURE() << "on Windows start_drag moves by itself"; }
    std::vector<std::string> save_dialog(const toolkit::SaveDialogOptions&) override { return {}; }

  private:
    HWND h_;
};

// Cleans up what the tests share: native windows, the toolkit's window list and `received`. The
// hook's globals win32::old_wndproc and win32::hook_proc are not reset, so they carry over to
// later tests in the same process.
class WindowTest : public testing::Test {
  protected:
    void TearDown() override {
        for (HWND h : windows_) DestroyWindow(h);
        for (const auto& w : toolkit::windows()) toolkit::remove_window(w.get());
        // Cleared last, because DestroyWindow above still sends messages that the procedure
        // records.
        received.clear();
    }

    // The title decides whether on_shown and start_drag find the window: the default is the main
    // window's, and tests pass another one to have no main window.
    HWND make_window(const wchar_t* title = toolkit::WINDOW_TITLE_W) {
        HWND h = create_window(title);
        EXPECT_NE(h, nullptr);
        windows_.push_back(h);
        return h;
    }

    // The main window, shown and hooked as start-up does it.
    HWND make_hooked_window() {
        HWND h = make_window();
        // Takes no handle, so the window must already exist under the main title.
        on_shown();
        EXPECT_EQ(procedure_of(h), &win32::wndproc);
        received.clear();
        return h;
    }

    std::shared_ptr<NativeWindow> register_toolkit_window(HWND h) {
        auto window = std::make_shared<NativeWindow>(h);
        toolkit::add_window(window);
        return window;
    }

  private:
    std::vector<HWND> windows_;
};

TEST_F(WindowTest, OnShownAddsTheFrameStylesThenInstallsTheHook) {
    HWND h = make_window();
    const LONG frame_styles = WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    // Were the styles there from the start, finding them after on_shown would prove nothing.
    ASSERT_EQ(GetWindowLongW(h, GWL_STYLE) & frame_styles, 0);
    received.clear();

    on_shown();

    EXPECT_EQ(GetWindowLongW(h, GWL_STYLE) & frame_styles, frame_styles);
    // WS_POPUP is still set, so the frame styles were added to the old style and did not replace
    // it.
    EXPECT_TRUE(GetWindowLongW(h, GWL_STYLE) & WS_POPUP);
    EXPECT_EQ(procedure_of(h), &win32::wndproc);
    EXPECT_EQ(win32::hook_proc, &win32::wndproc);
    EXPECT_EQ(win32::old_wndproc, &own_procedure);
    // The frame was worked out again while the window's own procedure was still in place.
    EXPECT_TRUE(saw(WM_NCCALCSIZE, TRUE));
}

TEST_F(WindowTest, NoFrameIsDrawnAroundTheHookedWindow) {
    HWND h = make_hooked_window();

    NCCALCSIZE_PARAMS params{};
    // Proposes a window 740 - 100 = 640 pixels wide. The hook must answer 0 and leave the width
    // alone, which makes the client area as wide as the window.
    SetRect(&params.rgrc[0], 100, 100, 740, 580);
    EXPECT_EQ(SendMessageW(h, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&params)), 0);
    EXPECT_FALSE(saw(WM_NCCALCSIZE));
    EXPECT_EQ(params.rgrc[0].right - params.rgrc[0].left, 640);

    // With the sizing frame style on, the client area still covers the whole window.
    SetWindowPos(h, nullptr, 0, 0, 0, 0, win32::FRAME_CHANGED_FLAGS);
    ::RECT window, client;
    GetWindowRect(h, &window);
    GetClientRect(h, &client);
    // A client rectangle starts at 0,0, so its right and bottom are its width and height.
    EXPECT_EQ(client.right, window.right - window.left);
    EXPECT_EQ(client.bottom, window.bottom - window.top);
}

TEST_F(WindowTest, OtherMessagesReachThePreviousProcedureWithTheirResults) {
    HWND h = make_hooked_window();

    ::RECT direct{10, 20, 300, 400}, through_hook = direct;
    // Calling the procedure directly gives the reference answer, both the result and the changed
    // rectangle, for the same message sent through the hook.
    LRESULT expected = own_procedure(h, WM_NCCALCSIZE, 0, reinterpret_cast<LPARAM>(&direct));
    // The direct call was recorded too and would satisfy the check below even if the hook
    // swallowed the message.
    received.clear();
    EXPECT_EQ(SendMessageW(h, WM_NCCALCSIZE, 0, reinterpret_cast<LPARAM>(&through_hook)), expected);
    EXPECT_TRUE(saw(WM_NCCALCSIZE, 0));
    EXPECT_TRUE(EqualRect(&direct, &through_hook));

    // The full width of the result comes back.
    EXPECT_EQ(SendMessageW(h, PROBE, 5, 9), LRESULT(0x1234'5678'9ABC'DEF0) ^ 5 ^ 9);
    EXPECT_TRUE(saw(PROBE, 5));
}

TEST_F(WindowTest, MaximizedWindowFillsTheWorkAreaOfItsMonitor) {
    HWND h = make_hooked_window();
    ::MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(h, MONITOR_DEFAULTTONEAREST), &monitor));
    const ::RECT& work = monitor.rcWork;
    // The comparison counts as 1 or 0: a work area that reaches the monitor's bottom loses one
    // pixel. On a monitor 1080 high, a work area of 1080 gives 1079, while one ending at 1040
    // stays 1040.
    const LONG height = work.bottom - work.top - (work.bottom == monitor.rcMonitor.bottom);

    ::MINMAXINFO info{};
    info.ptMinTrackSize = {100, 100};
    // The hook replaces the minimum set above but must leave this maximum as it is, which the
    // check for 4000 below shows.
    info.ptMaxTrackSize = {5000, 4000};
    EXPECT_EQ(SendMessageW(h, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info)), 0);
    EXPECT_FALSE(saw(WM_GETMINMAXINFO));
    EXPECT_EQ(info.ptMaxSize.x, work.right - work.left);
    EXPECT_EQ(info.ptMaxSize.y, height);
    // The maximized position counts from the monitor's own corner, not the desktop's: a work area
    // starting at 1920 on a monitor starting at 1920 gives 0.
    EXPECT_EQ(info.ptMaxPosition.x, work.left - monitor.rcMonitor.left);
    EXPECT_EQ(info.ptMaxPosition.y, work.top - monitor.rcMonitor.top);
    // The toolkit never sees the message, so the hook sets the window's minimum size itself.
    const win32::POINT min_size = win32::min_track_size(GetDpiForWindow(h));
    EXPECT_EQ(info.ptMinTrackSize.x, min_size.x);
    EXPECT_EQ(info.ptMinTrackSize.y, min_size.y);
    EXPECT_EQ(info.ptMaxTrackSize.y, 4000);

    // Maximizing for real makes the system use the hook's answer, so the window's final place is
    // checked as well as the numbers.
    ShowWindow(h, SW_MAXIMIZE);
    ::RECT maximized;
    GetWindowRect(h, &maximized);
    EXPECT_EQ(maximized.left, work.left);
    EXPECT_EQ(maximized.top, work.top);
    EXPECT_EQ(maximized.right, work.right);
    EXPECT_EQ(maximized.bottom, work.top + height);
}

TEST_F(WindowTest, HookedWindowIsNotSizedBelowItsMinimum) {
    HWND h = make_hooked_window();
    const win32::POINT min_size = win32::min_track_size(GetDpiForWindow(h));
    // Makes sure that the 300 pixels asked for below really are under the minimum width.
    ASSERT_GE(min_size.x, 800);

    SetWindowPos(h, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER);

    ::RECT rect;
    GetWindowRect(h, &rect);
    EXPECT_EQ(rect.right - rect.left, min_size.x);
    EXPECT_EQ(rect.bottom - rect.top, min_size.y);
}

TEST_F(WindowTest, StartDragRunsTheSystemMoveFromABridgeThread) {
    make_hooked_window();
    EXPECT_TRUE(run_on_bridge_thread(start_drag));
    // The message went through the hook to own_procedure, whose posted button-up let the move end.
    EXPECT_TRUE(saw(WM_SYSCOMMAND, SC_MOVE | HTCAPTION));
}

TEST_F(WindowTest, StartDragOnAMaximizedWindowDoesNothing) {
    HWND h = make_hooked_window();
    ShowWindow(h, SW_MAXIMIZE);
    ASSERT_TRUE(IsZoomed(h));
    ::RECT before;
    GetWindowRect(h, &before);
    // Leaves only what start_drag causes, so the absence of WM_SYSCOMMAND below is about that
    // call.
    received.clear();

    EXPECT_TRUE(run_on_bridge_thread(start_drag));

    EXPECT_FALSE(saw(WM_SYSCOMMAND));
    EXPECT_TRUE(IsZoomed(h));
    ::RECT after;
    GetWindowRect(h, &after);
    EXPECT_TRUE(EqualRect(&before, &after));
}

TEST_F(WindowTest, StartDragWithoutTheMainWindowDoesNothing) {
    make_window(L"Une autre fenêtre");
    // The result is true because start_drag returns by itself; an exception leaving the bridge
    // thread would end the whole program.
    EXPECT_TRUE(run_on_bridge_thread(start_drag));
    EXPECT_FALSE(saw(WM_SYSCOMMAND));
}

TEST_F(WindowTest, MaximizeWindowTwiceMaximizesThenRestores) {
    HWND h = make_hooked_window();
    // Both are needed: the native window tells whether it is maximized, and the toolkit's window
    // carries out and records the change.
    auto window = register_toolkit_window(h);
    ::RECT normal;
    GetWindowRect(h, &normal);

    maximize_window();
    EXPECT_TRUE(IsZoomed(h));
    maximize_window();
    EXPECT_FALSE(IsZoomed(h));

    EXPECT_EQ(window->calls, (std::vector<std::string>{"maximize", "restore"}));
    ::RECT restored;
    GetWindowRect(h, &restored);
    EXPECT_TRUE(EqualRect(&normal, &restored));
}

TEST_F(WindowTest, MaximizeWindowWithoutTheNativeHandleMaximizes) {
    HWND other = make_window(L"Une autre fenêtre");
    auto window = register_toolkit_window(other);
    // The window is maximized, yet the call below asks for maximize again: without a window of the
    // main title its state is not known, and NativeWindow::is_maximized is not consulted.
    ShowWindow(other, SW_MAXIMIZE);
    maximize_window();
    EXPECT_EQ(window->calls, std::vector<std::string>{"maximize"});
}

TEST_F(WindowTest, MaximizeWindowWithoutAToolkitWindowFails) {
    // The native window alone is not enough, as the toolkit's list is empty here.
    make_window();
    EXPECT_THROW(maximize_window(), std::exception);
}

TEST_F(WindowTest, OnShownWithoutAWindowOfTheTitleDoesNothing) {
    HWND other = make_window(L"Une autre fenêtre");
    const LONG style = GetWindowLongW(other, GWL_STYLE);
    // Earlier tests may have set these, so they are compared with their values before the call,
    // not with null.
    const auto old_before = win32::old_wndproc;
    const auto hook_before = win32::hook_proc;

    testing::internal::CaptureStdout();
    on_shown();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    EXPECT_EQ(GetWindowLongW(other, GWL_STYLE), style);
    EXPECT_EQ(procedure_of(other), &own_procedure);
    EXPECT_EQ(win32::old_wndproc, old_before);
    EXPECT_EQ(win32::hook_proc, hook_before);
}

TEST_F(WindowTest, HookFailurePrintsOneLineAndLeavesTheProcedure) {
    // Gives old_wndproc a real value first, so the last check can tell that the failed attempt did
    // not overwrite it.
    make_hooked_window();
    const auto old_before = win32::old_wndproc;
    // Made without make_window, which would have TearDown destroy the same handle a second time.
    HWND gone = create_window(L"Fermée");
    DestroyWindow(gone);

    testing::internal::CaptureStdout();
    win32::setup_frameless_hook(gone);
    std::string line = testing::internal::GetCapturedStdout();

    const std::string prefix = "Erreur d'initialisation du hook système : ";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    // One character is allowed for the newline, so at least one more must follow the prefix.
    EXPECT_GT(line.size(), prefix.size() + 1) << "the failure's text follows";
    // The first newline is also the last character, so exactly one line was printed.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    EXPECT_EQ(win32::old_wndproc, old_before);
}

}  // namespace
}  // namespace tamsel::window
