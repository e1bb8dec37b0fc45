#pragma once
// The zip container of a package, written front to back: each entry's header and data, then the
// central directory. Every entry is dated 1 January 1980 (the format's first day), so that the
// same parts give the same bytes.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "converter/docx/sink.h"

struct z_stream_s;

namespace tamsel::converter::docx {

class ZipWriter {
  public:
    explicit ZipWriter(Sink& sink);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // XML is deflated; pictures are compressed already and deflating them again costs time for
    // nothing, so they are stored. `name` is ASCII.
    enum class Method { deflate, store };
    void add(std::string_view name, std::string_view data, Method method);
    // An entry whose data comes in pieces (deflated as they come) between begin() and end(), one
    // entry at a time; the same bytes as add() of the pieces joined.
    void begin(std::string_view name);
    void write(std::string_view piece);
    void end();
    // Writes the central directory: the sink then holds the whole zip.
    void finish();

  private:
    struct Entry {
        std::string name;
        Method method;
        uint32_t crc, compressed_size, size, offset;
    };
    std::string deflate(std::string_view data);
    z_stream_s& fresh_deflater();
    void deflate_piece(std::string_view piece, int flush);
    void put(const void* data, size_t size);
    void header(uint32_t signature, const Entry& entry, bool central);

    Sink& sink_;
    std::unique_ptr<z_stream_s> deflater_;
    std::vector<Entry> entries_;
    uint64_t written_ = 0;
    Entry open_{};  // the entry begin() started
};

}  // namespace tamsel::converter::docx
