#pragma once
// A small streaming XML writer: elements, attributes and text with correct escaping; characters
// XML cannot hold are dropped. An element is an object that closes itself when it goes out of
// scope, so that the nesting of the code is the nesting of the XML:
//
//     {
//         auto p = x.element("w:p");
//         x.element("w:jc").attr("w:val", "both");  // a temporary: closed at the semicolon
//         x.leaf("w:b");
//     }                                              // </w:p>

#include <string>
#include <string_view>
#include <vector>

namespace tamsel::converter {

class XmlWriter {
  public:
    // An open element; attributes go on it until its first child or text.
    class Element {
      public:
        Element(Element&& other) noexcept : writer_(other.writer_), depth_(other.depth_) {
            other.writer_ = nullptr;
        }
        Element(const Element&) = delete;
        Element& operator=(const Element&) = delete;
        Element& operator=(Element&&) = delete;
        ~Element();

        Element& attr(std::string_view name, std::string_view value);
        Element& attr(std::string_view name, long long value);
        Element& text(std::u32string_view text);
        Element& text(std::string_view utf8);

      private:
        friend class XmlWriter;
        Element(XmlWriter* writer, size_t depth) : writer_(writer), depth_(depth) {}
        XmlWriter* writer_;
        size_t depth_;  // elements open around and including this one
    };

    XmlWriter();
    // Opens <name>; it closes when the returned object goes.
    [[nodiscard]] Element element(std::string_view name);
    // <name attr_name="value"/> in one call, the common shape of WordprocessingML properties.
    XmlWriter& leaf(std::string_view name, std::string_view attr_name = {},
                    std::string_view value = {});
    XmlWriter& leaf(std::string_view name, std::string_view attr_name, long long value);
    // Text inside the innermost open element.
    XmlWriter& text(std::u32string_view text);
    XmlWriter& text(std::string_view utf8);
    // The document, once every element is closed. Throws std::bad_alloc when closing an element
    // ran out of memory (an element's destructor cannot throw it).
    std::string finish();
    // What was written since the last call, for a caller that passes the document on in pieces
    // (finish() then gives the rest); its size first.
    size_t written_size() const { return out_.size(); }
    std::string take_written();

  private:
    void open(std::string_view name);
    void attr(std::string_view name, std::string_view value);
    void close();
    void end_start_tag();

    std::string out_;
    std::vector<std::string> stack_;
    bool in_start_tag_ = false;
    bool out_of_memory_ = false;
};

// UTF-8 of the characters XML 1.0 allows; others are dropped.
void append_utf8(std::string& out, char32_t c);

}  // namespace tamsel::converter
