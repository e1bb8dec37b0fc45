#pragma once
// Where a package's bytes go, in order: one call with no status, as pugixml's xml_writer; a sink
// that cannot take the bytes throws. A few bytes already written may be written again (the
// sizes in a zip entry's header, known once its data is written).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace tamsel::converter {

class Sink {
  public:
    virtual ~Sink() = default;
    virtual void write(const void* data, size_t size) = 0;
    // Replaces `size` bytes written before, from `offset` counted from the first byte written.
    virtual void overwrite(uint64_t offset, const void* data, size_t size) = 0;
};

// The bytes kept in memory.
class StringSink final : public Sink {
  public:
    void write(const void* data, size_t size) override {
        bytes.append(static_cast<const char*>(data), size);
    }
    void overwrite(uint64_t offset, const void* data, size_t size) override {
        bytes.replace(static_cast<size_t>(offset), size, static_cast<const char*>(data), size);
    }
    std::string bytes;
};

// A file that appears complete or not at all: the bytes go to a temporary file beside it, which
// commit() renames over it and which goes when the sink goes uncommitted. A file already there
// keeps its permissions. Throws ConvertError (write_failed) with a French message naming `path`.
class FileSink final : public Sink {
  public:
    explicit FileSink(const std::string& path);
    ~FileSink() override;
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    void write(const void* data, size_t size) override;
    void overwrite(uint64_t offset, const void* data, size_t size) override;
    void commit();

  private:
    [[noreturn]] void fail() const;
    std::string path_, temporary_;
    std::FILE* file_ = nullptr;
};

}  // namespace tamsel::converter
