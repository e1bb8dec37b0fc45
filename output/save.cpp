#include "save.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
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
#include <sys/file.h>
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

std::string to_utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

// Our temporary files beside a target read ".<target's name>.tamsel-<digits>.tmp": hidden, and
// recognisable as ours when a save killed midway left one.
constexpr std::string_view kTempMarker = ".tamsel-";
constexpr std::string_view kTempEnding = ".tmp";

fs::path temp_name_beside(const fs::path& target) {
    static thread_local std::mt19937_64 draw{std::random_device{}()};
    fs::path name = ".";
    name += target.filename();
    name +=
        std::string(kTempMarker) + std::to_string(draw() % 1000000000) + std::string(kTempEnding);
    return target.parent_path() / name;
}

bool is_our_temporary(const std::string& name) {
    if (name.size() < 2 || name[0] != '.' || !name.ends_with(kTempEnding)) return false;
    const std::string_view rest(name.data(), name.size() - kTempEnding.size());
    const size_t marker = rest.rfind(kTempMarker);
    if (marker == std::string_view::npos || marker == 0) return false;
    const std::string_view digits = rest.substr(marker + kTempMarker.size());
    return !digits.empty() &&
           std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Leaves the temporaries of a save still running (in this program or another) alone: they are
// locked while written, and fresh.
bool still_being_written(const fs::path& path);

// Removes what saves killed midway left in `folder`.
void remove_stale_temporaries(const fs::path& folder) {
    std::error_code error;
    const auto now = fs::file_time_type::clock::now();
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::path& path = it->path();
        if (!is_our_temporary(to_utf8(path.filename()))) continue;
        std::error_code ignored;
        if (!fs::is_regular_file(fs::symlink_status(path, ignored))) continue;
        const auto written = fs::last_write_time(path, ignored);
        if (ignored || now - written < std::chrono::seconds(10)) continue;
        if (!still_being_written(path)) fs::remove(path, ignored);
    }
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

// A save holds its temporary open without sharing, so it cannot be removed meanwhile.
bool still_being_written(const fs::path& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return true;
    CloseHandle(file);
    return false;
}

bool write_in_place(const fs::path& target, std::string_view bytes) {
    HANDLE file = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool written = true;
    while (written && !bytes.empty()) {
        DWORD chunk = DWORD(std::min<size_t>(bytes.size(), 1u << 30)), done = 0;
        written = WriteFile(file, bytes.data(), chunk, &done, nullptr) && done > 0;
        bytes.remove_prefix(done);
    }
    written = written && SetEndOfFile(file) && FlushFileBuffers(file);
    return CloseHandle(file) && written;
}

bool write_file(const fs::path& target, std::string_view bytes) {
    const bool replacing = GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES;
    remove_stale_temporaries(target.parent_path());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path temp = temp_name_beside(target);
        HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS) continue;
            // A folder the user may not write in, around a file they may: write the file.
            if (replacing && GetLastError() == ERROR_ACCESS_DENIED)
                return write_in_place(target, bytes);
            return false;
        }
        bool written = true;
        std::string_view left = bytes;
        while (written && !left.empty()) {
            DWORD chunk = DWORD(std::min<size_t>(left.size(), 1u << 30)), done = 0;
            written = WriteFile(file, left.data(), chunk, &done, nullptr) && done > 0;
            left.remove_prefix(done);
        }
        written = written && FlushFileBuffers(file);
        written = CloseHandle(file) && written;
        // ReplaceFileW keeps the target's attributes and security; a new file just moves in.
        if (written)
            written = replacing ? ReplaceFileW(target.c_str(), temp.c_str(), nullptr,
                                               REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                                : MoveFileExW(temp.c_str(), target.c_str(),
                                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        if (!written) DeleteFileW(temp.c_str());
        if (written && !replacing)
            SetFileAttributesW(target.c_str(),
                               GetFileAttributesW(target.c_str()) & ~FILE_ATTRIBUTE_HIDDEN);
        return written;
    }
    return false;
}
#else
bool open_with_associated_application(const fs::path&) {
    return true;
}  // Windows only

// A save holds a lock on its temporary for as long as it writes it.
bool still_being_written(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return true;
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return locked;
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t done = ::write(fd, bytes.data(), bytes.size());
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        bytes.remove_prefix(size_t(done));
    }
    return true;
}

// The file itself rewritten, for a folder that takes no new file. The space is claimed first,
// so that a full disk stops it before any old byte is lost.
bool write_in_place(const fs::path& target, std::string_view bytes) {
    int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool written = true;
#ifdef __linux__
    if (!bytes.empty() && ::fallocate(fd, 0, 0, off_t(bytes.size())) != 0 && errno == ENOSPC)
        written = false;
#endif
    written = written && write_all(fd, bytes) && ::ftruncate(fd, off_t(bytes.size())) == 0 &&
              ::fsync(fd) == 0;
    return ::close(fd) == 0 && written;
}

// The bytes go to a new file beside the target, reach the disk, take the target's permissions,
// and then replace it in one rename: a failure at any point leaves the target as it was.
bool write_file(const fs::path& target, std::string_view bytes) {
    struct stat existing {};
    const bool replacing = ::stat(target.c_str(), &existing) == 0;
    // A file the user may not write stays as it is, as it would with a plain write.
    if (replacing && ::access(target.c_str(), W_OK) != 0) return false;
    remove_stale_temporaries(target.parent_path());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path temp = temp_name_beside(target);
        // 0666 before the umask: a new file gets the permissions any new file would get.
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            // A folder the user may not write in, around a file they may: write the file.
            if (replacing && (errno == EACCES || errno == EPERM))
                return write_in_place(target, bytes);
            return false;
        }
        ::flock(fd, LOCK_EX);
        bool written = write_all(fd, bytes) && ::fsync(fd) == 0 &&
                       (!replacing || ::fchmod(fd, existing.st_mode & 07777) == 0);
        // Renamed while still locked, so that no other save takes it for a leftover.
        written = written && ::rename(temp.c_str(), target.c_str()) == 0;
        if (!written) ::unlink(temp.c_str());
        ::close(fd);
        if (!written) return false;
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
// stays a link; then, when asked, opens that file.
bool write_through(const fs::path& path, std::string_view bytes, bool open_after) {
    std::error_code error;
    fs::path target = fs::exists(path, error) ? fs::canonical(path, error) : path;
    if (error) return false;
    return write_file(target, bytes) && (!open_after || open_with_associated_application(target));
}

// Where the last save went, for the next Save dialog; kept for this run only.
std::mutex last_folder_mutex;
fs::path last_folder;

void remember_folder(const fs::path& folder) {
    std::lock_guard lock(last_folder_mutex);
    last_folder = folder;
}

// The folder last saved to, else the folder of the PDF a result named `filename` came from, as
// long as it is still there; "" for the user's documents.
std::string starting_folder(const std::string& filename) {
    std::error_code error;
    {
        std::lock_guard lock(last_folder_mutex);
        if (!last_folder.empty() && fs::is_directory(last_folder, error))
            return to_utf8(last_folder);
    }
    const std::string pdf_folder =
        toolkit::folder_of_user_file(filename.substr(0, filename.rfind('.')));
    if (!pdf_folder.empty() && fs::is_directory(from_utf8(pdf_folder), error)) return pdf_folder;
    return {};
}

// `text` as a JSON string (what is not UTF-8 in it the toolkit replaces on the way).
std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[7];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The success notice names the file as written (the dialog may have added an extension).
void tell_page_saved(const fs::path& path) {
    auto open = toolkit::windows();
    if (open.empty()) return;
    open.front()->dispatch_event("tamsel-saved",
                                 "{\"path\":" + json_string(to_utf8(path)) +
                                     ",\"name\":" + json_string(to_utf8(path.filename())) + "}");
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
            .initial_directory = starting_folder(filename),
            .filters = {{"Fichiers " + upper + " (*." + ext + ")", {"*." + ext}},
                        {"Tous les fichiers (*.*)", {"*.*"}}},
            .default_suffix = filename.find('.') == std::string::npos ? "" : ext,
        };
        auto chosen = toolkit::main_window()->save_dialog(options);
        if (chosen.empty() || chosen.front().empty()) return false;
        const std::string bytes = decode_base64(b64_data);
        const fs::path path = from_utf8(chosen.front());
        if (!write_through(path, bytes, true)) return false;
        remember_folder(path.parent_path());
        tell_page_saved(path);
        return true;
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
        if (!write_through(path, bytes, true)) return false;
        remember_folder(path.parent_path());
        tell_page_saved(path);
        return true;
    } catch (...) {
        return false;
    }
}

SaveAllOutcome save_all_files(const std::vector<NamedDocument>& documents) {
    SaveAllOutcome outcome;
    if (documents.empty()) return outcome;
    auto window = toolkit::main_window();
    const std::string chosen =
        window->folder_dialog({.title = "Choisir le dossier où enregistrer les documents",
                               .initial_directory = starting_folder(documents.front().filename)});
    if (chosen.empty()) {
        outcome.cancelled = true;
        return outcome;
    }
    const fs::path folder = from_utf8(chosen);
    const std::string folder_text = "« " + to_utf8(folder) + " »";
    bool replace_all = false;
    for (const auto& document : documents) {
        const fs::path name = from_utf8(document.filename).filename();
        const std::string shown = "« " + to_utf8(name) + " »";
        if (name.empty() || name == "." || name == "..")
            throw SaveAllError("« " + document.filename + " » ne peut pas servir de nom de fichier",
                               outcome.saved);
        const fs::path target = folder / name;
        std::error_code error;
        const auto status = fs::symlink_status(target, error);
        if (fs::exists(status)) {
            if (fs::is_directory(fs::status(target, error)))
                throw SaveAllError(shown +
                                       " n'a pas été enregistré : un dossier porte déjà ce nom "
                                       "dans " +
                                       folder_text,
                                   outcome.saved);
            if (!replace_all) {
                const int choice =
                    window->ask({.title = "Fichier existant",
                                 .text = shown + " existe déjà dans " + folder_text +
                                         ". Voulez-vous le remplacer ?",
                                 .choices = {"Remplacer", "Tout remplacer", "Ne pas remplacer"},
                                 .default_choice = 2});
                if (choice == 1) replace_all = true;
                if (choice != 0 && choice != 1) continue;
            }
        }
        std::string bytes;
        try {
            bytes = decode_base64(document.b64_data);
        } catch (const std::exception& failure) {
            throw SaveAllError(shown + " n'a pas été enregistré : " + failure.what(),
                               outcome.saved);
        }
        if (!write_through(target, bytes, false))
            throw SaveAllError(shown + " n'a pas pu être écrit dans " + folder_text +
                                   " : vérifiez que ce dossier accepte l'écriture et que le disque "
                                   "a de la place",
                               outcome.saved);
        outcome.saved.push_back({document.filename, to_utf8(target)});
        remember_folder(folder);
    }
    remember_folder(folder);
    return outcome;
}

}  // namespace tamsel::output
