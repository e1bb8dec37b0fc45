/*
 * Keeps byte strings in one anonymous temporary file: append writes at the end and returns the
 * place, which read needs to fetch them back. Both hold the same lock, because they share the
 * file's single position. Any failure to open, seek, write or read in full becomes a ConvertError.
 */
#include "converter/model/spill_file.h"

#include "converter/model/error.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>
#endif

namespace tamsel::converter {

namespace {

#ifdef _WIN32
// Windows' tmpfile() writes to the root of the drive, where a user may not: a new file in the
// temporary folder instead, deleted when closed and kept in memory while it can be.
std::FILE* open_anonymous() {
    std::random_device random;
    std::error_code error;
    const auto folder = std::filesystem::temp_directory_path(error);
    if (error) return nullptr;
    for (int attempt = 0; attempt < 100; attempt++) {
        const auto path = folder / ("tamsel-" + std::to_string(random()) + ".tmp");
        const int fd = _wopen(
            path.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_TEMPORARY | _O_SHORT_LIVED,
            _S_IREAD | _S_IWRITE);
        // _O_EXCL makes the open fail when the name is taken, so another is drawn.
        if (fd < 0) continue;
        if (std::FILE* file = _wfdopen(fd, L"w+b")) return file;
        // The descriptor belongs to the stream only once _wfdopen succeeds; until then it must be
        // closed here.
        _close(fd);
        return nullptr;
    }
    return nullptr;
}
#else
std::FILE* open_anonymous() {
    return std::tmpfile();
}
#endif

#ifdef _WIN32
int seek(std::FILE* file, uint64_t offset) {
    return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET);
}
#else
int seek(std::FILE* file, uint64_t offset) {
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET);
}
#endif

}  // namespace

SpillFile::SpillFile() : file_(open_anonymous()) {
    if (!file_) fail();
}

SpillFile::~SpillFile() {
    std::fclose(file_);
}

SpillFile::Place SpillFile::append(std::string_view bytes) {
    std::lock_guard hold(lock_);
    Place place{end_, bytes.size()};
    // Seeking first is required even without a move: C streams need a positioning call between a
    // read and a write.
    if (seek(file_, end_) != 0 || std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
        fail();
    // Advanced only after a full write, so the next append overwrites whatever a failed one left.
    end_ += bytes.size();
    return place;
}

std::string SpillFile::read(Place place) {
    std::lock_guard hold(lock_);
    std::string bytes(place.size, '\0');
    if (seek(file_, place.offset) != 0 ||
        std::fread(bytes.data(), 1, bytes.size(), file_) != bytes.size())
        fail();
    return bytes;
}

void SpillFile::fail() {
    throw ConvertError(ErrorKind::write_failed,
                       "Impossible de garder les pages lues dans le dossier temporaire");
}

}  // namespace tamsel::converter
