#pragma once
// Bytes set aside on disk while a long document is converted (the pages read, the pictures
// laid out), so that memory holds a few pages whatever the document's length. The file has no
// name: it goes when the object goes, or with the process.

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace tamsel::converter {

class SpillFile {
  public:
    SpillFile();
    ~SpillFile();
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;

    struct Place {
        uint64_t offset = 0, size = 0;
    };
    // Thread-safe. Throw ConvertError (write_failed) with a French message when the disk fails.
    Place append(std::string_view bytes);
    std::string read(Place place);

  private:
    [[noreturn]] static void fail();
    std::mutex lock_;
    std::FILE* file_ = nullptr;
    uint64_t end_ = 0;
};

}  // namespace tamsel::converter
