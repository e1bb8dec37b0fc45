// The maximized placement that the frame hook answers to WM_GETMINMAXINFO. Built natively and
// into the Windows test program.

#include "window/frame_hook.h"

#include <gtest/gtest.h>

namespace tamsel::window::win32 {
namespace {

// One monitor and the placement expected for a window maximized on it. The two rectangles use
// desktop coordinates, while max_position is an offset from the monitor's own top-left corner, so
// it does not go negative on a monitor that lies left of or above the primary.
struct PlacementCase {
    const char* name;
    RECT monitor;
    RECT work;
    POINT max_size;
    POINT max_position;
};

// The expected height loses one pixel only where the work area reaches the monitor's bottom edge:
// with a taskbar on top, 1080 - 40 - 1 = 1039, but with one at the bottom the full 1040 stays. For
// the left-hand monitor with its taskbar on the left, x is -1220 - (-1280) = 60.
const PlacementCase placement_cases[] = {
    {"taskbar at the bottom: exactly the work area",
     {0, 0, 1920, 1080},
     {0, 0, 1920, 1040},
     {1920, 1040},
     {0, 0}},
    {"taskbar at the top: one pixel short",
     {0, 0, 1920, 1080},
     {0, 40, 1920, 1080},
     {1920, 1039},
     {0, 40}},
    {"taskbar on the left", {0, 0, 1920, 1080}, {60, 0, 1920, 1080}, {1860, 1079}, {60, 0}},
    {"taskbar on the right", {0, 0, 1920, 1080}, {0, 0, 1860, 1080}, {1860, 1079}, {0, 0}},
    {"no taskbar: the work area reaches the bottom",
     {0, 0, 1280, 1024},
     {0, 0, 1280, 1024},
     {1280, 1023},
     {0, 0}},
    {"secondary monitor left of and above the primary",
     {-1280, -200, 0, 824},
     {-1280, -200, 0, 784},
     {1280, 984},
     {0, 0}},
    {"secondary monitor on the left, its taskbar on its left",
     {-1280, 0, 0, 1024},
     {-1220, 0, 0, 1024},
     {1220, 1023},
     {60, 0}},
    {"secondary monitor on the right, its taskbar at its top",
     {1920, 0, 4480, 1440},
     {1920, 30, 4480, 1440},
     {2560, 1409},
     {0, 30}},
    {"secondary monitor below, its taskbar at its bottom",
     {0, 1080, 1920, 2160},
     {0, 1080, 1920, 2120},
     {1920, 1040},
     {0, 0}},
};

TEST(MaxPlacement, FillsTheWorkAreaOfTheWindowsMonitor) {
    for (const auto& c : placement_cases) {
        SCOPED_TRACE(c.name);
        const MONITORINFO monitor{sizeof(MONITORINFO), c.monitor, c.work, 0};
        // What the system filled before: only the maximized size and position may change.
        MINMAXINFO info{{7, 8}, {1, 2}, {3, 4}, {800, 600}, {5000, 4000}};
        fill_max_placement(monitor, info);
        EXPECT_EQ(info.ptMaxSize.x, c.max_size.x);
        EXPECT_EQ(info.ptMaxSize.y, c.max_size.y);
        EXPECT_EQ(info.ptMaxPosition.x, c.max_position.x);
        EXPECT_EQ(info.ptMaxPosition.y, c.max_position.y);
        // These fields were seeded with distinct values, so a write to the wrong member of the
        // structure fails here.
        EXPECT_EQ(info.ptReserved.x, 7);
        EXPECT_EQ(info.ptReserved.y, 8);
        EXPECT_EQ(info.ptMinTrackSize.x, 800);
        EXPECT_EQ(info.ptMinTrackSize.y, 600);
        EXPECT_EQ(info.ptMaxTrackSize.x, 5000);
        EXPECT_EQ(info.ptMaxTrackSize.y, 4000);
    }
}

TEST(MinTrackSize, IsTheMinimumSizeScaledForTheMonitor) {
    // Sizes grow by dpi / 96 from 800 x 600: at 144, 800 * 144 / 96 = 1200. The 100 dpi row is the
    // one with a fraction, 833.33, expected as 833.
    const struct {
        std::uint32_t dpi;
        POINT size;
    } cases[] = {{96, {800, 600}},    {120, {1000, 750}},  {144, {1200, 900}},
                 {168, {1400, 1050}}, {192, {1600, 1200}}, {100, {833, 625}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dpi);
        const POINT size = min_track_size(c.dpi);
        EXPECT_EQ(size.x, c.size.x);
        EXPECT_EQ(size.y, c.size.y);
    }
}

}  // namespace
}  // namespace tamsel::window::win32
