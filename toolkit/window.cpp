#include "window.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>

namespace tamsel::toolkit {
namespace {

// The list is the toolkit's own bookkeeping; it is read from bridge threads.
std::mutex list_mutex;
std::vector<std::shared_ptr<Window>>& open_windows() {
    static std::vector<std::shared_ptr<Window>> list;
    return list;
}

}  // namespace

std::vector<std::shared_ptr<Window>> windows() {
    std::lock_guard lock(list_mutex);
    return open_windows();
}

void add_window(std::shared_ptr<Window> window) {
    std::lock_guard lock(list_mutex);
    open_windows().push_back(std::move(window));
}

void remove_window(const Window* window) {
    std::lock_guard lock(list_mutex);
    std::erase_if(open_windows(), [&](const auto& w) { return w.get() == window; });
}

std::shared_ptr<Window> main_window() {
    auto list = windows();
    if (list.empty()) throw std::runtime_error("Aucune fenêtre n'est ouverte");
    return list.front();
}

}  // namespace tamsel::toolkit
