/*
 * Keeps two process-wide lists, the open windows and the paths of files the user gave, each behind
 * its own mutex. Callers get the windows as a copied list of shared pointers, so they use them
 * without holding the lock, and a window removed meanwhile lives on until the last copy goes.
 * Paths are stored oldest first and searched from the newest.
 */
#include "window.h"

#include <algorithm>
#include <filesystem>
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

namespace {

std::mutex user_files_mutex;
std::vector<std::string>& user_files() {
    static std::vector<std::string> paths;
    return paths;
}

std::filesystem::path from_utf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string to_utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

}  // namespace

void remember_user_file(const std::string& path) {
    std::lock_guard lock(user_files_mutex);
    auto& paths = user_files();
    // Dropping an earlier entry first moves a repeated path to the newest end instead of storing
    // it twice.
    std::erase(paths, path);
    paths.push_back(path);
    if (paths.size() > 1000) paths.erase(paths.begin());
}

std::string folder_of_user_file(const std::string& stem) {
    std::lock_guard lock(user_files_mutex);
    const auto& paths = user_files();
    for (auto it = paths.rbegin(); it != paths.rend(); ++it) {
        const auto path = from_utf8(*it);
        // Only the last extension is cut: "report.final.pdf" answers to "report.final", not to
        // "report".
        if (to_utf8(path.stem()) == stem) return to_utf8(path.parent_path());
    }
    return {};
}

std::shared_ptr<Window> main_window() {
    auto list = windows();
    if (list.empty()) throw std::runtime_error("Aucune fenêtre n'est ouverte");
    return list.front();
}

}  // namespace tamsel::toolkit
