/*
 * Computes the bounds of a maximized window and the DPI-scaled minimum size, without calling the
 * system.
 */
#include "frame_hook.h"

namespace tamsel::window::win32 {

void fill_max_placement(const MONITORINFO& monitor, MINMAXINFO& info) {
    const RECT& work = monitor.rcWork;
    std::int32_t height = work.bottom - work.top;
    if (work.bottom == monitor.rcMonitor.bottom) --height;
    info.ptMaxSize = {work.right - work.left, height};
    info.ptMaxPosition = {work.left - monitor.rcMonitor.left, work.top - monitor.rcMonitor.top};
}

POINT min_track_size(std::uint32_t dpi) {
    auto scaled = [dpi](std::int32_t size) {
        // Adding half the divisor rounds to nearest: 800 at 98 dpi is 816.67 and gives 817.
        return static_cast<std::int32_t>((std::int64_t{size} * dpi + 48) / 96);
    };
    return {scaled(MIN_TRACK_SIZE.x), scaled(MIN_TRACK_SIZE.y)};
}

}  // namespace tamsel::window::win32
