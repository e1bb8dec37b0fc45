#pragma once
// The flow of the document: word/document.xml and the header and footer parts.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "converter/model/document.h"

namespace tamsel::converter::docx {

std::string body_xml(const Document& document);
// The same, handed to `out` in pieces of whole blocks (paragraphs, tables) as it is written.
void write_body_xml(const Document& document, const std::function<void(std::string_view)>& out);
// A header or footer part (`root` "w:hdr" or "w:ftr") holding `paragraphs`.
// word/footnotes.xml: the separators the word processor draws over the notes, then the notes,
// w:id i+1 for footnotes[i].
std::string footnotes_xml(const Document& document);
std::string header_footer_xml(const Document& document, const char* root,
                              const std::vector<Paragraph>& paragraphs);

}  // namespace tamsel::converter::docx
