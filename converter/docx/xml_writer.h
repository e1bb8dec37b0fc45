#pragma once
// A small streaming XML writer: elements, attributes and text with correct escaping; characters
// XML cannot hold are dropped.

#include <string>
#include <string_view>
#include <vector>

namespace tamsel::converter {

class XmlWriter {
  public:
    XmlWriter();
    // Opens <name ...; attributes follow until the next child, text or close.
    XmlWriter& open(std::string_view name);
    XmlWriter& attr(std::string_view name, std::string_view value);
    XmlWriter& attr(std::string_view name, long long value);
    XmlWriter& text(std::u32string_view text);
    XmlWriter& text(std::string_view utf8);
    XmlWriter& close();
    // <name val-attr="value"/> in one call, the common shape of WordprocessingML properties.
    XmlWriter& leaf(std::string_view name, std::string_view attr_name = {},
                    std::string_view value = {});
    XmlWriter& leaf(std::string_view name, std::string_view attr_name, long long value);
    // Closes what is open and returns the document.
    std::string finish();

  private:
    void end_start_tag();
    std::string out_;
    std::vector<std::string> stack_;
    bool in_start_tag_ = false;
};

// UTF-8 of the characters XML 1.0 allows; others are dropped.
void append_utf8(std::string& out, char32_t c);

}  // namespace tamsel::converter
