// Each limit on what one document may cost gives a French failure that names it, never a crash.

#include <sys/mman.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

#include "app/payload.h"
#include "converter/convert.h"
#include "converter/extract/mupdf_limits.h"
#include "reliability_support.h"

namespace tamsel {
namespace {

namespace fs = std::filesystem;

TEST(PayloadLimit, LongerPayloadFailsBeforeAnyDecoding) {
    // Untouched anonymous pages cost no memory: the text is read only if the check is missing.
    const size_t size = kMaxPayloadChars + 1;
    void* pages = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    try {
        decode_payload({static_cast<const char*>(pages), size});
        ADD_FAILURE() << "a payload over the limit was decoded";
    } catch (const std::length_error& error) {
        EXPECT_STREQ(error.what(),
                     "Document trop volumineux : 513 Mio de données reçues, la limite est de 512 Mio");
    }
    munmap(pages, size);
}

TEST(MupdfMemoryCap, RefusesBeyondTheCapAndCountsBackToZero) {
    fz_context* ctx = tamsel_new_limited_context(size_t{4} << 20, 0);
    ASSERT_NE(ctx, nullptr);
    // What the context allocated for itself may already be counted, so the figures below are taken
    // relative to this one.
    const size_t at_start = tamsel_memory_used(ctx);
    // 8 MiB is twice the cap, so a single request is refused outright; the no-throw variant gives
    // null where fz_malloc would throw.
    EXPECT_EQ(fz_malloc_no_throw(ctx, size_t{8} << 20), nullptr);
    EXPECT_TRUE(tamsel_memory_limit_hit(ctx));
    void* block = fz_malloc_no_throw(ctx, 1000);
    ASSERT_NE(block, nullptr);
    EXPECT_FALSE(tamsel_memory_limit_hit(ctx));  // a later success clears it
    // The count rises by exactly the 1000 bytes asked for, so no bookkeeping overhead is included.
    EXPECT_EQ(tamsel_memory_used(ctx), at_start + 1000);
    // A resize replaces the old size in the count: 1000 becomes 3000, not 4000.
    block = fz_realloc_no_throw(ctx, block, 3000);
    EXPECT_EQ(tamsel_memory_used(ctx), at_start + 3000);
    fz_free(ctx, block);
    EXPECT_EQ(tamsel_memory_used(ctx), at_start);
    fz_drop_context(ctx);  // frees the counters too: LeakSanitizer sees the rest
}

TEST(MupdfTimeLimit, DeadlineSetsTheCookiesAbort) {
    // A nanosecond has passed by the time of the check, so no slow document is needed. `abort` is
    // the flag MuPDF polls while it runs a page, which is how a deadline can stop work already
    // under way.
    fz_context* ctx = tamsel_new_limited_context(TAMSEL_MUPDF_MEMORY_LIMIT, 1e-9);
    ASSERT_NE(ctx, nullptr);
    EXPECT_TRUE(tamsel_time_limit_hit(ctx));
    EXPECT_EQ(tamsel_mupdf_cookie(ctx)->abort, 1);
    fz_drop_context(ctx);
    // The helpers must also cope with a context made directly by MuPDF: no cookie, and no limit
    // reported as hit.
    ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);  // a context without limits
    EXPECT_EQ(tamsel_mupdf_cookie(ctx), nullptr);
    EXPECT_FALSE(tamsel_time_limit_hit(ctx));
    fz_drop_context(ctx);
}

// A page with one 4000×4000 grey image: 16 MB once decoded, 16 KB in the file.
std::string pdf_with_big_image() {
    // One byte per pixel at 8 bits of grey gives 16,000,000 bytes, over the 8 MiB (8,388,608)
    // allowed in the "memory" case. A single repeated value lets deflate shrink it about a
    // thousandfold.
    std::string pixels(4000 * 4000, '\x80');
    // compressBound gives the worst-case size; compress() then overwrites packed_size with the
    // real one, and the resize makes /Length match the stream.
    uLongf packed_size = compressBound(pixels.size());
    std::string packed(packed_size, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
             reinterpret_cast<const Bytef*>(pixels.data()), pixels.size());
    packed.resize(packed_size);
    // References follow the position in this list, from 1: catalog 1, page tree 2, page 3, image
    // 4, content 5. Inserting an object shifts those after it.
    return reliability::make_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Resources << /XObject << /Im 4 0 R "
        ">> >> /Contents 5 0 R >>",
        "<< /Type /XObject /Subtype /Image /Width 4000 /Height 4000 /BitsPerComponent 8 "
        "/ColorSpace /DeviceGray /Filter /FlateDecode /Length " + std::to_string(packed.size()) +
            " >>\nstream\n" + packed + "\nendstream",
        reliability::stream_object("q 500 0 0 700 50 50 cm /Im Do Q"),
    });
}

// One page of text and an outline of 400 entries whose long titles take MuPDF some 2 MB to
// hold, a cost met only once every page is read.
std::string pdf_with_long_outline() {
    // Objects 1 to 5 come first, so the entries take 6 to 405. Another object placed before them
    // would need `first` raised.
    const int entries = 400, first = 6;
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R /Outlines 5 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 << "
        "/Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> /Contents 4 0 R >>",
        reliability::stream_object("BT /F1 12 Tf 72 760 Td (Sommaire) Tj ET"),
        "<< /Type /Outlines /First " + std::to_string(first) + " 0 R /Last " +
            std::to_string(first + entries - 1) + " 0 R /Count " + std::to_string(entries) + " >>",
    };
    // The entries form a doubly linked list: object 6 has no /Prev and object 405 no /Next. The
    // padding alone comes to 400 × 4000 = 1.6 million characters.
    for (int i = 0; i < entries; i++) {
        int id = first + i;
        objects.push_back("<< /Title (Chapitre " + std::to_string(i) + " " +
                          std::string(4000, 'x') + ") /Parent 5 0 R /Dest [3 0 R /XYZ 0 842 0]" +
                          (i > 0 ? " /Prev " + std::to_string(id - 1) + " 0 R" : "") +
                          (i + 1 < entries ? " /Next " + std::to_string(id + 1) + " 0 R" : "") +
                          " >>");
    }
    return reliability::make_pdf(objects);
}

// One PDF, the options that set a single limit too low for it, and the failure expected.
// message_part is searched for inside the message, so the words around it may change.
struct LimitCase {
    const char* name;
    std::string pdf;
    converter::ConvertOptions options;
    converter::ErrorKind kind;
    const char* message_part;
};

TEST(ConversionLimits, EachLimitGivesItsFrenchFailureAndLeavesNoOutput) {
    converter::ConvertOptions few_pages;
    few_pages.max_pages = 1;
    converter::ConvertOptions little_memory;
    little_memory.memory_limit = size_t{8} << 20;
    converter::ConvertOptions no_time;
    no_time.time_limit_seconds = 1e-9;
    converter::ConvertOptions less_memory;
    less_memory.memory_limit = size_t{2} << 20;
    using converter::ErrorKind;
    const LimitCase cases[] = {
        {"pages", reliability::two_page_pdf(), few_pages, ErrorKind::too_many_pages,
         "trop de pages pour être converti d'un coup : 2 pages, la limite est de 1"},
        {"memory", pdf_with_big_image(), little_memory, ErrorKind::memory_limit,
         "trop de mémoire pour être converti (plus de 8 Mio)"},
        {"time", reliability::two_page_pdf(), no_time, ErrorKind::time_limit,
         "prend trop de temps"},
        // Not a document without its headings: the outline it could not read was the limit's.
        {"memory, in the outline", pdf_with_long_outline(), less_memory, ErrorKind::memory_limit,
         "trop de mémoire pour être converti (plus de 2 Mio)"},
    };
    reliability::PrivateTempDir folder;
    for (const LimitCase& c : cases) {
        const fs::path pdf = folder.path() / (std::string(c.name) + ".pdf");
        const fs::path docx = folder.path() / (std::string(c.name) + ".docx");
        std::ofstream(pdf, std::ios::binary) << c.pdf;
        // Another type of exception isn't caught here and fails the test, so each limit has to
        // surface as a ConvertError.
        try {
            converter::convert(pdf.string(), docx.string(), c.options);
            ADD_FAILURE() << c.name << ": converted in spite of the limit";
        } catch (const converter::ConvertError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.name;
            EXPECT_NE(std::string(error.what()).find(c.message_part), std::string::npos)
                << c.name << ": " << error.what();
        }
        EXPECT_FALSE(fs::exists(docx)) << c.name;
    }
    // Within the default limits the same files convert.
    for (const LimitCase& c : cases) {
        // The PDFs written by the first loop are read again, with default options in place of
        // c.options. Their success shows that the failures came from the limits and not from a
        // malformed PDF. The conversions share one output path, so each after the first also
        // writes over an existing file.
        const fs::path pdf = folder.path() / (std::string(c.name) + ".pdf");
        EXPECT_NO_THROW(converter::convert(pdf.string(), (folder.path() / "ok.docx").string())) << c.name;
    }
}

}  // namespace
}  // namespace tamsel
