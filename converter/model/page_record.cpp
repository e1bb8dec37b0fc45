/*
 * Flattens a page model into one string of bytes and rebuilds it. page_record walks the model
 * through a Writer that appends to a single buffer, and page_of_record walks a Reader over those
 * bytes in the same order. The record has no tags or field names, so that shared order is the
 * whole format: a field added, dropped or moved on one side must change on the other. Strings and
 * lists are preceded by their element count as a size_t. Values keep their in-memory form, so a
 * record suits only a program with the same type sizes and byte order.
 */
#include "converter/model/page_record.h"

#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace tamsel::converter {

namespace {

// Every member of the page model is written below; one added to a struct must be added here
// too, which these sizes recall.
static_assert(sizeof(Rect) == 4 * sizeof(double));
static_assert(std::is_trivially_copyable_v<Rule> && std::is_trivially_copyable_v<PageStroke> &&
              std::is_trivially_copyable_v<PageFill> && std::is_trivially_copyable_v<Rect>);
// These structs are copied whole, padding included: a Rule is 32 bytes of box and 4 of colour,
// rounded up to 40 by the alignment of double.
static_assert(sizeof(Rule) == sizeof(Rect) + 8 && sizeof(PageStroke) == 6 * sizeof(double) &&
              sizeof(PageFill) == sizeof(Rect) + 8);
#if defined(__x86_64__) && defined(_GLIBCXX_RELEASE)
// The sizes of std::string and std::vector depend on the standard library, so these totals are
// checked for one platform only.
static_assert(sizeof(Span) == 232 && sizeof(Line) == 80 && sizeof(PageImage) == 80 &&
              sizeof(PageLink) == 64 && sizeof(PageModel) == 192);
#endif

class Writer {
  public:
    template <class T>
    void plain(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        out.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    // Writes the count, then the elements as one block, which is why T must be trivially copyable;
    // lists whose elements own strings or vectors are written element by element instead.
    template <class T>
    void plain_list(const std::vector<T>& values) {
        static_assert(std::is_trivially_copyable_v<T>);
        plain(values.size());
        out.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
    }
    template <class C>
    void text(const std::basic_string<C>& s) {
        plain(s.size());
        out.append(reinterpret_cast<const char*>(s.data()), s.size() * sizeof(C));
    }
    std::string out;
};

// Consumes a record from front to back; it only views the bytes, so the record must outlive it.
class Reader {
  public:
    explicit Reader(std::string_view in) : in_(in) {}
    template <class T>
    void plain(T& value) {
        // Fields are packed without alignment in the record, so the value is copied out rather
        // than read through a cast pointer.
        std::memcpy(&value, take(sizeof value), sizeof value);
    }
    template <class T>
    T plain() {
        T value;
        plain(value);
        return value;
    }
    template <class T>
    void plain_list(std::vector<T>& values) {
        const size_t count = count_of(sizeof(T));
        values.resize(count);
        // An empty list is skipped because data() may then be null, which memcpy does not accept
        // even for zero bytes.
        if (count) std::memcpy(values.data(), take(count * sizeof(T)), count * sizeof(T));
    }
    template <class C>
    void text(std::basic_string<C>& s) {
        const size_t count = count_of(sizeof(C));
        s.resize(count);
        if (count) std::memcpy(s.data(), take(count * sizeof(C)), count * sizeof(C));
    }
    size_t count_of(size_t item) {
        const size_t count = plain<size_t>();
        // Dividing the bytes left avoids the overflow that count * item could have. With 20 bytes
        // left and 8-byte items, 20 / 8 = 2, so a count of 3 throws before anything is resized.
        if (item && count > (in_.size() - at_) / item) broken();
        return count;
    }
    bool done() const { return at_ == in_.size(); }

  private:
    [[noreturn]] static void broken() { throw std::runtime_error("page record cut short"); }
    const char* take(size_t size) {
        // at_ never passes the end, so the subtraction cannot wrap around.
        if (size > in_.size() - at_) broken();
        const char* p = in_.data() + at_;
        at_ += size;
        return p;
    }
    std::string_view in_;
    size_t at_ = 0;
};

void write_span(Writer& w, const Span& s) {
    w.text(s.text);
    w.plain(s.box);
    w.plain(s.baseline);
    w.plain(s.size);
    w.text(s.font);
    w.plain(s.bold);
    w.plain(s.italic);
    w.plain(s.serif);
    w.plain(s.monospaced);
    w.text(s.carried_family);
    w.plain(s.color);
    w.plain(s.char_scale);
    w.plain_list(s.char_x);
    w.text(s.ruby);
    w.plain(s.ruby_size);
    w.plain(s.ruby_raise);
}

// Mirrors write_span field by field.
void read_span(Reader& r, Span& s) {
    r.text(s.text);
    r.plain(s.box);
    r.plain(s.baseline);
    r.plain(s.size);
    r.text(s.font);
    r.plain(s.bold);
    r.plain(s.italic);
    r.plain(s.serif);
    r.plain(s.monospaced);
    r.text(s.carried_family);
    r.plain(s.color);
    r.plain(s.char_scale);
    r.plain_list(s.char_x);
    r.text(s.ruby);
    r.plain(s.ruby_size);
    r.plain(s.ruby_raise);
}

}  // namespace

std::string page_record(const PageModel& page) {
    Writer w;
    w.plain(page.width);
    w.plain(page.height);
    w.plain(page.turned);
    w.plain(page.lines.size());
    for (const Line& line : page.lines) {
        w.plain(line.spans.size());
        for (const Span& span : line.spans) write_span(w, span);
        w.plain(line.box);
        w.plain(line.baseline);
        w.plain(line.horizontal);
        w.plain(line.angle);
    }
    w.plain(page.images.size());
    for (const PageImage& image : page.images) {
        w.plain(image.box);
        w.text(image.bytes);
        w.plain(image.jpeg);
        w.plain(image.pixel_width);
        w.plain(image.pixel_height);
        w.plain(image.figure);
    }
    w.plain_list(page.rules);
    w.plain(page.links.size());
    for (const PageLink& link : page.links) {
        w.plain(link.box);
        w.text(link.uri);
    }
    w.plain_list(page.strokes);
    w.plain_list(page.fills);
    w.plain_list(page.shapes);
    // w.out is a member, not a local variable, so without the move it would be copied.
    return std::move(w.out);
}

PageModel page_of_record(std::string_view record) {
    Reader r(record);
    PageModel page;
    r.plain(page.width);
    r.plain(page.height);
    r.plain(page.turned);
    // A line's encoded size varies, but it is at least one byte, so a count above the bytes left
    // is certainly wrong and is refused before the resize.
    page.lines.resize(r.count_of(1));
    for (Line& line : page.lines) {
        line.spans.resize(r.count_of(1));
        for (Span& span : line.spans) read_span(r, span);
        r.plain(line.box);
        r.plain(line.baseline);
        r.plain(line.horizontal);
        r.plain(line.angle);
    }
    page.images.resize(r.count_of(1));
    for (PageImage& image : page.images) {
        r.plain(image.box);
        r.text(image.bytes);
        r.plain(image.jpeg);
        r.plain(image.pixel_width);
        r.plain(image.pixel_height);
        r.plain(image.figure);
    }
    r.plain_list(page.rules);
    page.links.resize(r.count_of(1));
    for (PageLink& link : page.links) {
        r.plain(link.box);
        r.text(link.uri);
    }
    r.plain_list(page.strokes);
    r.plain_list(page.fills);
    r.plain_list(page.shapes);
    // Bytes left over mean the record does not match this reading order.
    if (!r.done()) throw std::runtime_error("page record too long");
    return page;
}

}  // namespace tamsel::converter
