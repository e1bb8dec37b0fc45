/*
 * Creates files under random names, fills them, then either renames them over a target or deletes
 * them along with their object. A constructor leaves the file open, write() appends through that
 * descriptor or handle, and replace() flushes, closes and renames in that order. After a rename
 * placed_ tells the destructor to leave the path alone. Closing early only ends writing: renaming
 * and deleting work from path_, so both are still possible afterwards. Failures are thrown as
 * std::runtime_error, most with the system's reason after the French text.
 */
#include "temp_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace tamsel::documents {

fs::path path_from_utf8(std::string_view text) {
    // The char8_t string is what tells std::filesystem that the bytes are UTF-8; a plain char
    // string would be read in the platform's own encoding.
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string utf8_of(const fs::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

namespace {

constexpr char kCreateFailure[] = "Impossible de créer un fichier temporaire";
constexpr char kWriteFailure[] = "Impossible d'écrire le fichier temporaire";

// 16 letters from a per-thread generator: unguessable enough that a collision is only a retry.
std::string random_letters() {
    // One generator per thread needs no lock, and it is seeded once, at the thread's first call.
    static thread_local std::mt19937_64 draw{std::random_device{}()};
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string text(16, '\0');
    // sizeof counts the closing NUL too, so subtracting 1 leaves 36 choices, indexes 0 to 35.
    for (char& c : text) c = letters[draw() % (sizeof letters - 1)];
    return text;
}

#ifdef _WIN32
// The system's text for `code`, from its wide form: the ANSI one is not UTF-8.
std::string system_text(DWORD code) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the function stores a pointer of its own making, hence the address of
    // buffer behind a cast, and LocalFree has to release it.
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length ? std::wstring(buffer, length) : std::wstring();
    LocalFree(buffer);
    // System messages end in a line break, which would split the exception's single line.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    if (text.empty()) return "erreur " + std::to_string(code);
    return utf8_of(fs::path(text));
}

// The default argument is evaluated at each call, so fail() has to follow the failing call with
// nothing between that could change the last error.
[[noreturn]] void fail(const std::string& what, DWORD code = GetLastError()) {
    throw std::runtime_error(what + " : " + system_text(code));
}
#else
[[noreturn]] void fail(const std::string& what, int code = errno) {
    throw std::runtime_error(what + " : " + std::strerror(code));
}
#endif

}  // namespace

TempFile::TempFile(std::string_view ending)
    : TempFile(
          [] {
              std::error_code error;
              fs::path folder = fs::temp_directory_path(error);
              if (error)
                  throw std::runtime_error(std::string(kCreateFailure) + " : " + error.message());
              return folder;
          }(),
          "tamsel-", ending, Access::owner_only) {}

TempFile::TempFile(const fs::path& folder, std::string_view prefix, std::string_view ending,
                   Access access) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        path_ =
            folder / path_from_utf8(std::string(prefix) + random_letters() + std::string(ending));
#ifdef _WIN32
        // CREATE_NEW is the exclusive creation; the file takes its folder's permissions, which
        // for the temporary folder are the user's own.
        (void)access;
        HANDLE file = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            handle_ = file;
            return;
        }
        // Only a name already taken is worth another try; a missing folder or a refused permission
        // would fail the same way 100 times.
        if (GetLastError() != ERROR_FILE_EXISTS) fail(kCreateFailure);
#else
        // Close-on-exec keeps the file out of a program another request starts meanwhile.
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                     access == Access::owner_only ? 0600 : 0666);
        if (fd_ >= 0) return;
        if (errno != EEXIST) fail(kCreateFailure);
#endif
    }
    throw std::runtime_error(std::string(kCreateFailure) + " : aucun nom libre");
}

TempFile::~TempFile() {
#ifdef _WIN32
    // Closing comes before removal: the handle was opened without sharing, so Windows would refuse
    // to delete the file while it is open.
    if (handle_) CloseHandle(handle_);
#else
    if (fd_ >= 0) ::close(fd_);
#endif
    if (!placed_) {
        std::error_code ignored;
        fs::remove(path_, ignored);
    }
}

void TempFile::write(std::string_view bytes) {
#ifdef _WIN32
    while (!bytes.empty()) {
        // WriteFile counts in a DWORD, so at most 1 GiB goes per call: 2.5 GiB leaves as 1, 1 and
        // 0.5.
        DWORD chunk = DWORD(std::min<size_t>(bytes.size(), 1u << 30)), written = 0;
        if (!handle_ || !WriteFile(handle_, bytes.data(), chunk, &written, nullptr))
            fail(kWriteFailure);
        bytes.remove_prefix(written);
    }
#else
    if (fd_ < 0) fail(kWriteFailure, EBADF);
    while (!bytes.empty()) {
        ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        // A signal arrived before anything was written, so the same bytes are tried again.
        if (written < 0 && errno == EINTR) continue;
        // A return of 0 sets no errno, so it is reported as a full disk rather than with a stale
        // code.
        if (written <= 0) fail(kWriteFailure, written < 0 ? errno : ENOSPC);
        bytes.remove_prefix(size_t(written));
    }
#endif
}

void TempFile::close() {
#ifdef _WIN32
    if (handle_ && !CloseHandle(std::exchange(handle_, nullptr))) fail(kWriteFailure);
#else
    // The member is cleared before the result is checked, so neither a second close() nor the
    // destructor closes the same descriptor number again.
    if (fd_ >= 0 && ::close(std::exchange(fd_, -1)) != 0) fail(kWriteFailure);
#endif
}

void TempFile::replace(const fs::path& target) {
    // Built before the system calls, so that no allocation comes between a failing call and the
    // reading of its error code.
    const std::string failure = "Impossible d'écrire « " + utf8_of(target) + " »";
#ifdef _WIN32
    if (handle_ && !FlushFileBuffers(handle_)) fail(failure);
    close();
    if (!MoveFileExW(path_.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        fail(failure);
#else
    if (fd_ >= 0 && ::fsync(fd_) != 0) fail(failure);
    close();
    // A rename cannot cross file systems, so the temporary file has to be created on the same one
    // as target.
    if (::rename(path_.c_str(), target.c_str()) != 0) fail(failure);
#endif
    // Reached only after a successful rename; a throw above leaves it false and the destructor
    // removes the temporary file.
    placed_ = true;
}

}  // namespace tamsel::documents
