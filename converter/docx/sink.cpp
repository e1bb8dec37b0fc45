#include "converter/docx/sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <stdexcept>

namespace tamsel::converter {

namespace {

// Tries at a free temporary name before giving up: names are random, so a clash is rare.
constexpr int name_attempts = 100;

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
    // A new file gets the usual permissions (the umask applies); a file replaced keeps its own.
    struct stat existing {};
    const bool replaces = ::stat(path.c_str(), &existing) == 0;
    if (replaces && !S_ISREG(existing.st_mode)) fail();
    const mode_t mode = replaces ? existing.st_mode & 07777 : 0666;
    int fd = -1;
    for (int attempt = 0; attempt < name_attempts && fd < 0; attempt++) {
        temporary_ = path + random_suffix();
        fd = ::open(temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) fail();
    if ((replaces && ::fchmod(fd, mode) != 0) || !(file_ = ::fdopen(fd, "wb"))) {
        ::close(fd);
        ::unlink(temporary_.c_str());
        fail();
    }
}

FileSink::~FileSink() {
    if (!file_) return;
    std::fclose(file_);
    ::unlink(temporary_.c_str());
}

void FileSink::write(const void* data, size_t size) {
    if (std::fwrite(data, 1, size, file_) != size) fail();
}

void FileSink::commit() {
    std::FILE* file = file_;
    file_ = nullptr;
    const bool written = std::fclose(file) == 0;
    if (!written || std::rename(temporary_.c_str(), path_.c_str()) != 0) {
        ::unlink(temporary_.c_str());
        fail();
    }
}

void FileSink::fail() const {
    throw std::runtime_error("Impossible d'écrire le fichier DOCX « " + path_ + " »");
}

}  // namespace tamsel::converter
