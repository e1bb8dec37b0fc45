/*
 * Finds the program's own folder, the page inside it and whether pandoc is installed, then
 * describes the main window. work_out_startup_values must run before main_window_settings, which
 * reads HTML_PATH. The values are globals without a lock, so they have to be set before other
 * threads use them.
 */
#include "startup.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "documents/conversion.h"
#include "window/frame_hook.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace tamsel {

std::string CURRENT_DIR;
std::string HTML_PATH;

namespace {

fs::path executable_path() {
#ifdef _WIN32
    wchar_t buffer[MAX_PATH * 4];
    DWORD length = GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(std::size(buffer)));
    return fs::path(std::wstring(buffer, length));
#else
    // On Linux this link names the running executable, whatever the working directory or argv[0].
    // read_symlink throws if it cannot be read.
    return fs::read_symlink("/proc/self/exe");
#endif
}

#ifdef _WIN32
constexpr char kPathSeparator = ';';
const char* const kProgramSuffixes[] = {".exe", ".cmd", ".bat", ""};
#else
constexpr char kPathSeparator = ':';
const char* const kProgramSuffixes[] = {""};
#endif

}  // namespace

bool program_on_path(const std::string& name, const std::string& search_path) {
    std::stringstream folders(search_path);
    std::string folder;
    while (std::getline(folders, folder, kPathSeparator)) {
        // An empty piece, as in "/usr/bin::/bin", is skipped and not taken as the current
        // directory.
        if (folder.empty()) continue;
        for (const char* suffix : kProgramSuffixes) {
            std::error_code error;
            fs::path candidate = fs::path(folder) / (name + suffix);
            // With an error code, a missing folder does not throw. Links are followed, so a link
            // to a program counts.
            auto status = fs::status(candidate, error);
            constexpr auto any_exec =
                fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
            if (!error && fs::is_regular_file(status) &&
                (status.permissions() & any_exec) != fs::perms::none)
                return true;
        }
    }
    return false;
}

void work_out_startup_values() {
    const char* path = std::getenv("PATH");
    // getenv answers null when PATH is unset, and a std::string must not be built from null.
    HAS_PANDOC = program_on_path("pandoc", path ? path : "");
    CURRENT_DIR = executable_path().parent_path().string();
    HTML_PATH = (fs::path(CURRENT_DIR) / "interface" / "index.html").string();
}

toolkit::WindowSettings main_window_settings() {
    return {
        .title = toolkit::WINDOW_TITLE,
        .html_path = HTML_PATH,
        .width = 1200,
        .height = 800,
        .min_width = window::win32::MIN_TRACK_SIZE.x,
        .min_height = window::win32::MIN_TRACK_SIZE.y,
        .background = "#FFFFFF",
        .frameless = true,
        .easy_drag = false,
    };
}

}  // namespace tamsel
