#include "converter/docx/sink.h"

#include <cerrno>
#include <filesystem>
#include <random>

#include "converter/model/error.h"

namespace tamsel::converter {

namespace {

namespace fs = std::filesystem;

// Tries at a free temporary name before giving up: names are random, so a clash is rare.
constexpr int name_attempts = 100;
// Opens a file that must not exist yet; on Linux, closed in programs started meanwhile (a
// conversion may run beside another that starts pandoc).
#ifdef _WIN32
constexpr const char* create_new = "wbx";
#else
constexpr const char* create_new = "wbxe";
#endif

std::string random_suffix() {
    static constexpr char letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::uniform_int_distribution<size_t> pick(0, sizeof letters - 2);
    std::string suffix = ".";
    for (int i = 0; i < 6; i++) suffix += letters[pick(random)];
    return suffix;
}

}  // namespace

FileSink::FileSink(const std::string& path) : path_(path) {
    std::error_code absent;
    const fs::file_status existing = fs::status(path, absent);
    const bool replaces = fs::exists(existing);
    if (replaces && !fs::is_regular_file(existing)) fail();
    for (int attempt = 0; attempt < name_attempts && !file_; attempt++) {
        temporary_ = path + random_suffix();
        file_ = std::fopen(temporary_.c_str(), create_new);
        if (!file_ && errno != EEXIST) break;
    }
    if (!file_) fail();
    // A new file gets the usual permissions (the umask applies); a file replaced keeps its own.
    std::error_code error;
    if (replaces) fs::permissions(temporary_, existing.permissions(), error);
    if (error) {
        std::fclose(file_);
        file_ = nullptr;
        fs::remove(temporary_, error);
        fail();
    }
}

FileSink::~FileSink() {
    if (!file_) return;
    std::fclose(file_);
    std::error_code ignored;
    fs::remove(temporary_, ignored);
}

void FileSink::write(const void* data, size_t size) {
    if (std::fwrite(data, 1, size, file_) != size) fail();
}

void FileSink::overwrite(uint64_t offset, const void* data, size_t size) {
#ifdef _WIN32
    const auto at = static_cast<__int64>(offset);
    if (_fseeki64(file_, at, SEEK_SET) != 0 || std::fwrite(data, 1, size, file_) != size ||
        _fseeki64(file_, 0, SEEK_END) != 0)
        fail();
#else
    const auto at = static_cast<off_t>(offset);
    if (fseeko(file_, at, SEEK_SET) != 0 || std::fwrite(data, 1, size, file_) != size ||
        fseeko(file_, 0, SEEK_END) != 0)
        fail();
#endif
}

void FileSink::commit() {
    std::FILE* file = file_;
    file_ = nullptr;
    std::error_code error;
    if (std::fclose(file) != 0) error = std::make_error_code(std::errc::io_error);
    // Over the file already there, if any, in one step.
    if (!error) fs::rename(temporary_, path_, error);
    if (error) {
        std::error_code ignored;
        fs::remove(temporary_, ignored);
        fail();
    }
}

void FileSink::fail() const {
    throw ConvertError(ErrorKind::write_failed,
                       "Impossible d'écrire le fichier DOCX « " + path_ + " »");
}

}  // namespace tamsel::converter
