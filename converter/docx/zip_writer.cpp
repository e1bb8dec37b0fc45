#include "converter/docx/zip_writer.h"

#include <zlib.h>

#include <limits>
#include <memory>
#include <new>

#include "converter/model/error.h"

namespace tamsel::converter::docx {

namespace {

constexpr uint32_t local_header_signature = 0x04034b50;
constexpr uint32_t central_header_signature = 0x02014b50;
constexpr uint32_t end_of_directory_signature = 0x06054b50;
// Made on Unix (3) by version 6.3 of the format, readable by any reader of version 2.0
// (deflate) or 1.0 (stored).
constexpr uint16_t made_by = 0x033f;
constexpr uint16_t version_deflate = 20, version_store = 10;
constexpr uint16_t method_deflate = 8, method_store = 0;
// DOS time 00:00:00 and date 1980-01-01.
constexpr uint16_t dos_time = 0, dos_date = (1 << 5) | 1;
// A regular file, rw-rw-rw-, in the high half as Unix makers write it.
constexpr uint32_t unix_attributes = 0100666u << 16;
// zlib's middle level, the window of raw deflate and its largest memory level: the settings the
// package has always been written with, so that the same parts give the same bytes.
constexpr int deflate_level = 6, deflate_window_bits = -15, deflate_memory_level = 9;

// The classic format counts in 32 bits; a package beyond them would need Zip64.
[[noreturn]] void too_large() {
    throw ConvertError(ErrorKind::write_failed,
                       "Le document converti est trop grand pour un fichier DOCX");
}

uint32_t size32(uint64_t size) {
    if (size > std::numeric_limits<uint32_t>::max()) too_large();
    return static_cast<uint32_t>(size);
}

// Little-endian fields of a header.
class Fields {
  public:
    Fields& u16(uint16_t v) {
        bytes_ += static_cast<char>(v & 0xFF);
        bytes_ += static_cast<char>(v >> 8);
        return *this;
    }
    Fields& u32(uint32_t v) {
        return u16(static_cast<uint16_t>(v & 0xFFFF)).u16(static_cast<uint16_t>(v >> 16));
    }
    Fields& text(std::string_view s) {
        bytes_ += s;
        return *this;
    }
    const std::string& bytes() const { return bytes_; }

  private:
    std::string bytes_;
};

}  // namespace

ZipWriter::ZipWriter(Sink& sink) : sink_(sink) {}

ZipWriter::~ZipWriter() {
    if (deflater_) deflateEnd(deflater_.get());
}

// One deflater for every entry, reset between them: its state is as a new one's, and the
// package is the same bytes, without its half a megabyte of tables made again for each part.
z_stream& ZipWriter::fresh_deflater() {
    if (!deflater_) {
        auto z = std::make_unique<z_stream>();
        if (deflateInit2(z.get(), deflate_level, Z_DEFLATED, deflate_window_bits,
                         deflate_memory_level, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::bad_alloc();
        deflater_ = std::move(z);
    } else if (deflateReset(deflater_.get()) != Z_OK) {
        throw std::bad_alloc();
    }
    return *deflater_;
}

std::string ZipWriter::deflate(std::string_view data) {
    z_stream& z = fresh_deflater();
    std::string out(deflateBound(&z, size32(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    // The bound holds the whole stream: one call finishes it.
    if (::deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::bad_alloc();
    out.resize(z.total_out);
    return out;
}

void ZipWriter::put(const void* data, size_t size) {
    sink_.write(data, size);
    written_ += size;
}

void ZipWriter::header(uint32_t signature, const Entry& e, bool central) {
    const bool deflated = e.method == Method::deflate;
    Fields f;
    f.u32(signature);
    if (central) f.u16(made_by);
    f.u16(deflated ? version_deflate : version_store)
        .u16(0)  // flags: no encryption, no data descriptor, ASCII name
        .u16(deflated ? method_deflate : method_store)
        .u16(dos_time)
        .u16(dos_date)
        .u32(e.crc)
        .u32(e.compressed_size)
        .u32(e.size)
        .u16(static_cast<uint16_t>(e.name.size()))
        .u16(0);  // no extra field
    if (central)
        f.u16(0)     // no comment
            .u16(0)  // first disk
            .u16(0)  // internal attributes
            .u32(unix_attributes)
            .u32(e.offset);
    f.text(e.name);
    put(f.bytes().data(), f.bytes().size());
}

void ZipWriter::add(std::string_view name, std::string_view data, Method method) {
    if (entries_.size() == std::numeric_limits<uint16_t>::max()) too_large();
    Entry e{std::string(name), method, 0, 0, size32(data.size()), size32(written_)};
    e.crc = static_cast<uint32_t>(
        crc32_z(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(data.data()), data.size()));
    std::string deflated;
    if (method == Method::deflate) {
        deflated = deflate(data);
        data = deflated;
    }
    e.compressed_size = size32(data.size());
    header(local_header_signature, e, false);
    put(data.data(), data.size());
    entries_.push_back(std::move(e));
}

// Without flushing, deflate's output does not depend on how its input is cut: a part given in
// pieces is the bytes of the part given whole.
void ZipWriter::begin(std::string_view name) {
    if (entries_.size() == std::numeric_limits<uint16_t>::max()) too_large();
    fresh_deflater();
    open_ = Entry{std::string(name), Method::deflate, 0, 0, 0, size32(written_)};
    header(local_header_signature, open_, false);  // its sizes written again at the end
}

void ZipWriter::deflate_piece(std::string_view piece, int flush) {
    z_stream& z = *deflater_;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    z.avail_in = static_cast<uInt>(piece.size());
    char out[1 << 16];
    int status = Z_OK;
    do {
        z.next_out = reinterpret_cast<Bytef*>(out);
        z.avail_out = sizeof out;
        status = ::deflate(&z, flush);
        if (status == Z_STREAM_ERROR) throw std::bad_alloc();
        put(out, sizeof out - z.avail_out);
    } while (z.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
}

void ZipWriter::write(std::string_view piece) {
    open_.size = size32(uint64_t{open_.size} + piece.size());
    open_.crc = static_cast<uint32_t>(
        crc32_z(open_.crc, reinterpret_cast<const Bytef*>(piece.data()), piece.size()));
    deflate_piece(piece, Z_NO_FLUSH);
}

void ZipWriter::end() {
    deflate_piece({}, Z_FINISH);
    open_.compressed_size = size32(deflater_->total_out);
    Fields sizes;
    sizes.u32(open_.crc).u32(open_.compressed_size).u32(open_.size);
    constexpr uint64_t crc_field = 14;  // after the signature, versions, flags, method and date
    sink_.overwrite(open_.offset + crc_field, sizes.bytes().data(), sizes.bytes().size());
    entries_.push_back(std::move(open_));
}

void ZipWriter::finish() {
    const uint32_t directory_offset = size32(written_);
    for (const Entry& e : entries_) header(central_header_signature, e, true);
    Fields end;
    end.u32(end_of_directory_signature)
        .u16(0)  // this disk
        .u16(0)  // the directory's disk
        .u16(static_cast<uint16_t>(entries_.size()))
        .u16(static_cast<uint16_t>(entries_.size()))
        .u32(size32(written_ - directory_offset))
        .u32(directory_offset)
        .u16(0);  // no comment
    put(end.bytes().data(), end.bytes().size());
}

}  // namespace tamsel::converter::docx
