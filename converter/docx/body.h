#pragma once
// The flow of the document: word/document.xml and the header and footer parts.

#include <string>
#include <vector>

#include "converter/model/document.h"

namespace tamsel::converter::docx {

std::string body_xml(const Document& document);
// A header or footer part (`root` "w:hdr" or "w:ftr") holding `paragraphs`.
// word/footnotes.xml: the separators the word processor draws over the notes, then the notes,
// w:id i+1 for footnotes[i].
std::string footnotes_xml(const Document& document);
std::string header_footer_xml(const Document& document, const char* root,
                              const std::vector<Paragraph>& paragraphs);

}  // namespace tamsel::converter::docx
