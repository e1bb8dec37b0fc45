#include "conversion.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

#include "converter/convert.h"
#include "error_texts.h"
#include "unlock.h"

#ifdef _WIN32
#include <windows.h>

#include <random>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace fs = std::filesystem;

namespace tamsel {

bool HAS_PANDOC = false;

namespace documents {
namespace {

constexpr char kUnsupportedFormat[] = "Format non supporté";
constexpr char kPandocRequired[] =
    "La conversion en ODT nécessite la bibliothèque de conversion pandoc, qui n'est pas "
    "installée";
constexpr char kTempFailure[] = "Impossible de créer un fichier temporaire";
constexpr char kCancelled[] = "Conversion annulée";

// Paths cross to the engine and to pandoc as UTF-8 on every system.
std::string utf8(const fs::path& path) {
    auto text = path.u8string();
    return {text.begin(), text.end()};
}

#ifndef _WIN32
[[noreturn]] void fail(const std::string& what, int code) {
    throw std::runtime_error(what + " : " + std::generic_category().message(code));
}
#endif

fs::path temp_directory() {
    std::error_code error;
    fs::path folder = fs::temp_directory_path(error);
    if (error) throw std::runtime_error(std::string(kTempFailure) + " : " + error.message());
    return folder;
}

#ifdef _WIN32
using FileHandle = HANDLE;

std::wstring widen(std::string_view text) {
    if (text.empty()) return {};
    int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(size, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), size);
    return wide;
}

[[noreturn]] void fail_win32(const std::string& what) {
    throw std::runtime_error(what + " : " + std::system_category().message(int(GetLastError())));
}

// CREATE_NEW is the exclusive creation; the per-user temporary folder keeps others out.
HANDLE create_exclusive(const fs::path& path) {
    return CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

// Windows has no creation call that takes an ending, so draw names until one is free.
HANDLE create_unique(const std::string& ending, fs::path& path) {
    static thread_local std::mt19937_64 draw{std::random_device{}()};
    const fs::path folder = temp_directory();
    for (int attempt = 0; attempt < 100; ++attempt) {
        wchar_t name[32];
        swprintf(name, 32, L"tamsel-%016llx", static_cast<unsigned long long>(draw()));
        path = folder / (std::wstring(name) + widen(ending));
        HANDLE file = create_exclusive(path);
        if (file != INVALID_HANDLE_VALUE) return file;
        if (GetLastError() != ERROR_FILE_EXISTS) fail_win32(kTempFailure);
    }
    fail_win32(kTempFailure);
}

void write_and_close(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD chunk = DWORD(std::min<size_t>(bytes.size(), 1u << 30)), written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) {
            CloseHandle(file);
            fail_win32("Impossible d'écrire un fichier temporaire");
        }
        bytes.remove_prefix(written);
    }
    if (!CloseHandle(file)) fail_win32("Impossible d'écrire un fichier temporaire");
}
#else
// mkstemps and O_EXCL both create the file for its owner only (0600). Close-on-exec keeps the
// descriptors out of a pandoc started meanwhile by another request.
int create_unique(const std::string& ending, fs::path& path) {
    std::string pattern = utf8(temp_directory() / ("tamsel-XXXXXX" + ending));
#ifdef __GLIBC__
    int fd = mkostemps(pattern.data(), int(ending.size()), O_CLOEXEC);
#else
    int fd = mkstemps(pattern.data(), int(ending.size()));
#endif
    if (fd < 0) fail(kTempFailure, errno);
    path = pattern;
    return fd;
}

int create_exclusive(const fs::path& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
}

void write_and_close(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) {
            int code = errno;
            ::close(fd);
            fail("Impossible d'écrire un fichier temporaire", code);
        }
        bytes.remove_prefix(size_t(written));
    }
    if (::close(fd) != 0) fail("Impossible d'écrire un fichier temporaire", errno);
}
#endif

// Every temporary file of the requests running now, for a program that ends without them.
std::mutex live_mutex;
std::set<fs::path>& live_files() {
    static std::set<fs::path> paths;
    return paths;
}

// The temporary files of one request. Each joins the list the moment it exists, and all are
// deleted when the request ends, however it ends.
class TempFiles {
  public:
    TempFiles() { paths_.reserve(3); }  // no allocation between making a file and listing it
    TempFiles(const TempFiles&) = delete;
    TempFiles& operator=(const TempFiles&) = delete;
    ~TempFiles() {
        for (const auto& path : paths_) remove(path);
        std::lock_guard lock(live_mutex);
        for (const auto& path : paths_) live_files().erase(path);
    }

    // A new file with a unique name ending in `ending`, holding `contents`, closed.
    fs::path create(const std::string& ending, std::string_view contents) {
        fs::path path;
        auto file = create_unique(ending, path);
        paths_.push_back(path);
        live(path);
        write_and_close(file, contents);
        return path;
    }

    // A new empty file at exactly `path`; fails when something is already there.
    void create_at(const fs::path& path) {
        auto file = create_exclusive(path);
#ifdef _WIN32
        if (file == INVALID_HANDLE_VALUE) fail_win32(kTempFailure);
#else
        if (file < 0) fail(kTempFailure, errno);
#endif
        paths_.push_back(path);
        live(path);
        write_and_close(file, {});
    }

    static void remove(const fs::path& path) {
        std::error_code ignored;
        fs::remove(path, ignored);
    }

  private:
    static void live(const fs::path& path) {
        std::lock_guard lock(live_mutex);
        live_files().insert(path);
    }
    std::vector<fs::path> paths_;
};

std::string read_whole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.good() && !in.eof())
        throw std::runtime_error("Impossible de lire le document converti");
    if (bytes.empty()) throw std::runtime_error("La conversion n'a produit aucun document");
    return bytes;
}

// pandoc's own complaint, kept short enough to show to the user.
std::string pandoc_failure(std::string complaint) {
    while (!complaint.empty() && (complaint.back() == '\n' || complaint.back() == '\r'))
        complaint.pop_back();
    if (complaint.size() > 2000) {
        size_t cut = 2000;  // never inside a UTF-8 sequence
        while (cut > 0 && (static_cast<unsigned char>(complaint[cut]) & 0xC0) == 0x80) --cut;
        complaint.resize(cut);
    }
    std::string message = "La conversion en ODT par pandoc a échoué";
    return complaint.empty() ? message : message + " : " + complaint;
}

std::vector<std::string> pandoc_arguments(const std::string& docx, const std::string& odt) {
    // Both paths are absolute, so neither can pass for an option.
    return {"pandoc", "--from=docx", "--to=odt", "--output=" + odt, docx};
}

#ifdef _WIN32
// One argument quoted as the C runtime's command-line parser reads it back.
std::wstring quoted(const std::wstring& arg) {
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

void run_pandoc(const std::string& docx, const std::string& odt, const std::atomic<bool>*) {
    std::wstring command;
    for (const auto& arg : pandoc_arguments(docx, odt)) command += quoted(widen(arg)) + L" ";
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) fail_win32("Impossible de lancer pandoc");
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdError = write_end;
    PROCESS_INFORMATION process{};
    BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                  nullptr, nullptr, &startup, &process);
    DWORD start_error = GetLastError();
    CloseHandle(write_end);
    if (!started) {
        CloseHandle(read_end);
        if (start_error == ERROR_FILE_NOT_FOUND)
            throw std::runtime_error("Le programme pandoc est introuvable");
        SetLastError(start_error);
        fail_win32("Impossible de lancer pandoc");
    }
    std::string complaint;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(read_end, buffer, sizeof(buffer), &got, nullptr) && got > 0)
        complaint.append(buffer, got);
    CloseHandle(read_end);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (status != 0) throw std::runtime_error(pandoc_failure(complaint));
}
#else
// Runs pandoc from the search path with an argument vector (no shell), its error output
// captured for the message; a cancel ends it.
void run_pandoc(const std::string& docx, const std::string& odt, const std::atomic<bool>* cancel) {
    const auto args = pandoc_arguments(docx, odt);
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) fail("Impossible de lancer pandoc", errno);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
    pid_t pid = 0;
    int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (started != 0) {
        ::close(pipe_fds[0]);
        if (started == ENOENT) throw std::runtime_error("Le programme pandoc est introuvable");
        fail("Impossible de lancer pandoc", started);
    }

    std::string complaint;
    char buffer[4096];
    bool cancelled = false;
    for (;;) {
        if (cancel && cancel->load()) {
            ::kill(pid, SIGKILL);
            cancelled = true;
            break;
        }
        pollfd ready{pipe_fds[0], POLLIN, 0};
        if (::poll(&ready, 1, 100) == 0) continue;
        ssize_t got = ::read(pipe_fds[0], buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        complaint.append(buffer, size_t(got));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) fail("La conversion en ODT par pandoc a échoué", errno);
    if (cancelled) throw ConversionError(ConversionFailure::Cancelled, kCancelled);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(pandoc_failure(complaint));
}
#endif

std::string page_progress(const char* what, int done, int total) {
    return std::string(what) + ", page " + std::to_string(done) + " sur " + std::to_string(total);
}

// Runs the engine; its messages name the files it was given, which are temporary ones the user
// never saw, so they name the user's own file instead.
void run_engine(const fs::path& input, const fs::path& destination, const std::string& filename,
                const std::string& converted_name, const ConversionOptions& options) {
    converter::ConvertOptions engine;
    engine.cancel = options.cancel;
    if (options.progress) {
        engine.read_progress = [&](int done, int total) {
            options.progress(done, total, page_progress("Lecture du PDF", done, total));
        };
        engine.progress = [&](int done, int total) {
            options.progress(done, total, page_progress("Conversion", done, total));
        };
        engine.recognition_progress = [&](int done, int total) {
            options.progress(done, total, page_progress("Reconnaissance du texte", done, total));
        };
    }
    try {
        converter::convert(utf8(input), utf8(destination), engine);
    } catch (const std::exception& error) {
        auto* failed = dynamic_cast<const converter::ConvertError*>(&error);
        if (failed && failed->kind() == converter::ErrorKind::cancelled)
            throw ConversionError(ConversionFailure::Cancelled, kCancelled);
        // A PDF without a page to read (truncated, damaged) is explained here in the words of
        // the metadata editor.
        if (failed && failed->kind() == converter::ErrorKind::no_pages)
            throw std::runtime_error(unreadable_pdf);
        std::string message = error.what();
        for (const auto& [temporary, shown] :
             {std::pair{utf8(input), filename}, std::pair{utf8(destination), converted_name}})
            for (size_t at = message.find(temporary); at != std::string::npos;
                 at = message.find(temporary, at + shown.size()))
                message.replace(at, temporary.size(), shown);
        throw std::runtime_error(message);
    }
}

void check_cancel(const ConversionOptions& options) {
    if (options.cancel && options.cancel->load())
        throw ConversionError(ConversionFailure::Cancelled, kCancelled);
}

}  // namespace

void docx_to_odt(const std::string& docx, const std::string& odt) {
    run_pandoc(docx, odt, nullptr);
}

std::string final_name(const std::string& filename, const std::string& target_format) {
    return filename.substr(0, filename.rfind('.')) + "." + target_format;
}

ConvertedDocument convert_pdf(const std::string& pdf, const std::string& filename,
                              const std::string& target_format, const ConversionOptions& options) {
    // Checked before any file is made: the format becomes part of a temporary file's name.
    if (target_format != "docx" && target_format != "odt")
        throw std::runtime_error(kUnsupportedFormat);
    check_cancel(options);

    const std::string converted_name = final_name(filename, target_format);
    TempFiles temp;
    const fs::path input = temp.create(".pdf", readable_pdf(pdf, filename, options.password));
    const fs::path output = temp.create("." + target_format, {});

    if (target_format == "docx") {
        run_engine(input, output, filename, converted_name, options);  // all pages
    } else {
        if (!HAS_PANDOC) throw std::runtime_error(kPandocRequired);
        // Made here, exclusively, so that nothing planted under the expected name is written
        // through.
        fs::path intermediate = output;
        intermediate += ".docx";
        temp.create_at(intermediate);
        run_engine(input, intermediate, filename, converted_name, options);
        check_cancel(options);
        if (options.progress) options.progress(0, 0, "Conversion en ODT");
        run_pandoc(utf8(intermediate), utf8(output), options.cancel);
        TempFiles::remove(intermediate);
    }
    check_cancel(options);
    return {read_whole(output), converted_name};
}

void remove_temporary_files() {
    std::lock_guard lock(live_mutex);
    for (const auto& path : live_files()) TempFiles::remove(path);
}

}  // namespace documents
}  // namespace tamsel
