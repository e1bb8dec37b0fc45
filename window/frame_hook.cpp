#include "frame_hook.h"

namespace tamsel::window::win32 {

void fill_max_placement(const MONITORINFO& monitor, MINMAXINFO& info) {
    const RECT& work = monitor.rcWork;
    std::int32_t height = work.bottom - work.top;
    if (work.bottom == monitor.rcMonitor.bottom) --height;
    info.ptMaxSize = {work.right - work.left, height};
    info.ptMaxPosition = {work.left - monitor.rcMonitor.left, work.top - monitor.rcMonitor.top};
}

}  // namespace tamsel::window::win32
