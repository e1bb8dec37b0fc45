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
#include "pandoc.h"
#include "unlock.h"

#ifdef _WIN32
#include <windows.h>

#include <random>
#else
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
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

std::string page_progress(const char* what, int done, int total) {
    return std::string(what) + ", page " + std::to_string(done) + " sur " + std::to_string(total);
}

// Runs the engine; its messages name the files it was given, which are temporary ones the user
// never saw, so they name the user's own file instead.
void run_engine(const fs::path& input, const fs::path& destination, const std::string& filename,
                const std::string& converted_name, const ConversionOptions& options,
                bool flowing = false) {
    converter::ConvertOptions engine;
    engine.cancel = options.cancel;
    engine.workers = options.workers;
    engine.flowing = flowing;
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
        run_engine(input, intermediate, filename, converted_name, options, true);  // for pandoc
        check_cancel(options);
        if (options.progress) options.progress(0, 0, "Conversion en ODT");
        try {
            docx_to_odt(utf8(intermediate), utf8(output), options.cancel);
        } catch (const std::exception&) {
            check_cancel(options);  // pandoc stopped by the cancel: a cancelled conversion
            throw;
        }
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
