/*
 * Builds an XML document in one growing string. element() opens an element and returns a handle
 * whose destructor closes it, so C++ scopes mirror the nesting, while leaf() opens and closes at
 * once. The name stack and the in_start_tag_ flag tie the calls together: a start tag stays
 * unfinished, ready for attributes, until text, a child or the close ends it. finish() comes last,
 * when every handle is gone.
 */
#include "converter/docx/xml_writer.h"

#include <cassert>
#include <new>

#include "converter/model/characters.h"

namespace tamsel::converter {

namespace {

// The characters XML 1.0 permits; surrogates, U+FFFE, U+FFFF and most control characters fall
// outside.
bool allowed_in_xml(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

void escape_into(std::string& out, char32_t c, bool in_attribute) {
    switch (c) {
        case '&':
            out += "&amp;";
            return;
        case '<':
            out += "&lt;";
            return;
        case '>':
            out += "&gt;";
            return;
        // Attribute values are written between double quotes, so a quote would end the value
        // early; in text it may stand as it is.
        case '"':
            if (in_attribute) {
                out += "&quot;";
                return;
            }
            break;
        // A parser turns a raw line break or tab in an attribute into a space, so there they are
        // written as character references.
        case '\n':
        case '\t':
            if (in_attribute) {
                out += c == '\n' ? "&#10;" : "&#9;";
                return;
            }
            break;
        default:
            break;
    }
    append_utf8(out, c);
}

}  // namespace

// A character XML forbids is dropped without an error, since a single one would make the whole
// document unreadable to a parser. Text and attribute values both pass through here.
void append_utf8(std::string& out, char32_t c) {
    if (allowed_in_xml(c)) append_utf8_char(out, c);
}

XmlWriter::XmlWriter() {
    out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
}

XmlWriter::Element::~Element() {
    if (!writer_) return;
    // An element closes in the order it was opened; anything else is a fault of this code.
    assert(writer_->stack_.size() == depth_);
    // An exception leaving a destructor would end the program. A failure is noted instead, and
    // finish() or take_written() throws it later, so incomplete output is not handed over as
    // complete.
    try {
        writer_->close();
    } catch (...) {
        writer_->out_of_memory_ = true;
    }
}

XmlWriter::Element& XmlWriter::Element::attr(std::string_view name, std::string_view value) {
    // Attributes belong in the start tag: none after a child or text.
    assert(writer_->in_start_tag_ && writer_->stack_.size() == depth_);
    writer_->attr(name, value);
    return *this;
}

XmlWriter::Element& XmlWriter::Element::attr(std::string_view name, long long value) {
    return attr(name, std::to_string(value));
}

XmlWriter::Element& XmlWriter::Element::text(std::u32string_view text) {
    writer_->text(text);
    return *this;
}

XmlWriter::Element& XmlWriter::Element::text(std::string_view utf8) {
    writer_->text(utf8);
    return *this;
}

void XmlWriter::end_start_tag() {
    if (in_start_tag_) out_ += '>';
    in_start_tag_ = false;
}

XmlWriter::Element XmlWriter::element(std::string_view name) {
    open(name);
    // The depth is taken after the name is pushed, so the root has depth 1. The asserts compare it
    // with the stack to catch attributes added, or elements closed, while a child is still open.
    return Element(this, stack_.size());
}

void XmlWriter::open(std::string_view name) {
    // Opening a child first ends the parent's start tag, after which the parent can take no more
    // attributes.
    end_start_tag();
    out_ += '<';
    out_ += name;
    stack_.emplace_back(name);
    in_start_tag_ = true;
}

void XmlWriter::attr(std::string_view name, std::string_view value) {
    out_ += ' ';
    out_ += name;
    out_ += "=\"";
    for (char32_t c : from_utf8(value)) escape_into(out_, c, true);
    out_ += '"';
}

XmlWriter& XmlWriter::text(std::u32string_view text) {
    end_start_tag();
    for (char32_t c : text) escape_into(out_, c, false);
    return *this;
}

XmlWriter& XmlWriter::text(std::string_view utf8) {
    return text(from_utf8(utf8));
}

void XmlWriter::close() {
    // A start tag still unfinished means no child or text came, so the short self-closing form is
    // used.
    if (in_start_tag_) {
        out_ += "/>";
        in_start_tag_ = false;
    } else {
        out_ += "</";
        out_ += stack_.back();
        out_ += '>';
    }
    stack_.pop_back();
}

XmlWriter& XmlWriter::leaf(std::string_view name, std::string_view attr_name,
                           std::string_view value) {
    open(name);
    // An empty attribute name gives a bare element, and the value is then ignored.
    if (!attr_name.empty()) attr(attr_name, value);
    close();
    return *this;
}

XmlWriter& XmlWriter::leaf(std::string_view name, std::string_view attr_name, long long value) {
    return leaf(name, attr_name, std::to_string(value));
}

// Hands over the output so far, to write a document in pieces. Open elements stay on the stack and
// can be continued, but a start tag still unfinished is cut: its end comes with the next piece.
std::string XmlWriter::take_written() {
    if (out_of_memory_) throw std::bad_alloc();
    std::string piece = std::move(out_);
    // A moved-from string has no specified content, so it is cleared before more is appended.
    out_.clear();
    return piece;
}

std::string XmlWriter::finish() {
    // Elements still open belong to a caller's scope: the document is not done.
    assert(stack_.empty());
    if (out_of_memory_) throw std::bad_alloc();
    return std::move(out_);
}

}  // namespace tamsel::converter
