#include "save.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <random>
#include <string_view>

#include "app/payload.h"
#include "toolkit/window.h"

#ifdef _WIN32
#include <windows.h>
// windows.h first
#include <objbase.h>
#include <shellapi.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace tamsel::output {
namespace {

// The extension as the dialog's first filter names it: after the last ".", lower case.
std::string extension_of(const std::string& filename) {
    std::string ext = filename.substr(filename.rfind('.') + 1);  // npos + 1 is 0: the whole name
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

fs::path from_utf8(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

// A name beside `target` that no one else uses, for the bytes on their way in.
fs::path temp_name_beside(const fs::path& target) {
    static thread_local std::mt19937_64 draw{std::random_device{}()};
    fs::path name = ".";
    name += target.filename();
    name += '.' + std::to_string(draw() % 1000000000) + ".tmp";
    return target.parent_path() / name;
}

#ifdef _WIN32
// Opens a written file with the application the system associates with its type.
bool open_with_associated_application(const fs::path& path) {
    // The shell may hand the file to shell extensions, which expect COM in an apartment on the
    // calling thread, a bridge thread here.
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (SUCCEEDED(com)) CoUninitialize();
    return result > 32;
}

bool write_file(const fs::path& target, std::string_view bytes) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path temp = temp_name_beside(target);
        HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS) continue;
            return false;
        }
        bool written = true;
        while (written && !bytes.empty()) {
            DWORD chunk = DWORD(std::min<size_t>(bytes.size(), 1u << 30)), done = 0;
            written = WriteFile(file, bytes.data(), chunk, &done, nullptr) && done > 0;
            bytes.remove_prefix(done);
        }
        written = written && FlushFileBuffers(file);
        written = CloseHandle(file) && written;
        // ReplaceFileW keeps the target's attributes and security; a new file just moves in.
        if (written)
            written = GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES
                          ? ReplaceFileW(target.c_str(), temp.c_str(), nullptr,
                                         REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                          : MoveFileExW(temp.c_str(), target.c_str(),
                                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        if (!written) DeleteFileW(temp.c_str());
        return written;
    }
    return false;
}
#else
bool open_with_associated_application(const fs::path&) {
    return true;
}  // Windows only

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t done = ::write(fd, bytes.data(), bytes.size());
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        bytes.remove_prefix(size_t(done));
    }
    return true;
}

// The bytes go to a new file beside the target, reach the disk, take the target's permissions,
// and then replace it in one rename: a failure at any point leaves the target as it was.
bool write_file(const fs::path& target, std::string_view bytes) {
    struct stat existing {};
    const bool replacing = ::stat(target.c_str(), &existing) == 0;
    // A file the user may not write stays as it is, as it would with a plain write.
    if (replacing && ::access(target.c_str(), W_OK) != 0) return false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path temp = temp_name_beside(target);
        // 0666 before the umask: a new file gets the permissions any new file would get.
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        bool written = write_all(fd, bytes) && ::fsync(fd) == 0 &&
                       (!replacing || ::fchmod(fd, existing.st_mode & 07777) == 0);
        written = ::close(fd) == 0 && written;
        written = written && ::rename(temp.c_str(), target.c_str()) == 0;
        if (!written) {
            ::unlink(temp.c_str());
            return false;
        }
        // Make the rename itself durable; the file is in place whatever this answers.
        int folder = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
        return true;
    }
    return false;
}
#endif

// Writes where `path` leads: through a symbolic link to the file it names, so that the link
// stays a link.
bool write_and_open(const fs::path& path, std::string_view bytes) {
    std::error_code error;
    fs::path target = fs::exists(path, error) ? fs::canonical(path, error) : path;
    if (error) return false;
    return write_file(target, bytes) && open_with_associated_application(target);
}

}  // namespace

bool save_file(const std::string& filename, const std::string& b64_data) {
    try {
        const std::string ext = extension_of(filename);
        std::string upper = ext;
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return char(std::toupper(c)); });
        toolkit::SaveDialogOptions options{
            .suggested_name = filename,
            .initial_directory = {},
            .filters = {{"Fichiers " + upper + " (*." + ext + ")", {"*." + ext}},
                        {"Tous les fichiers (*.*)", {"*.*"}}},
        };
        auto chosen = toolkit::main_window()->save_dialog(options);
        if (chosen.empty() || chosen.front().empty()) return false;
        const std::string bytes = decode_base64(b64_data);
        return write_and_open(from_utf8(chosen.front()), bytes);
    } catch (...) {
        return false;
    }
}

bool overwrite_file(const std::string& filename_or_path, const std::string& b64_data) {
    try {
        const fs::path path = from_utf8(filename_or_path);
        std::error_code error;
        // Only a file that is there already, named in full: never one relative to wherever
        // the program happens to run, never a folder.
        if (!path.is_absolute() || !fs::is_regular_file(path, error)) return false;
        const std::string bytes = decode_base64(b64_data);
        return write_and_open(path, bytes);
    } catch (...) {
        return false;
    }
}

}  // namespace tamsel::output
