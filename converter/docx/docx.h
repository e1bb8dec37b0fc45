#pragma once
// The OOXML package writer: a Document becomes a .docx package.

#include <string>

#include "converter/docx/sink.h"
#include "converter/model/document.h"

namespace tamsel::converter {

// The WordprocessingML of the document body (word/document.xml), relationship ids counted
// from the first image ("rId10", ...) as write_docx numbers them.
std::string document_xml(const Document& document);

// Writes the package to `sink`, part after part.
void write_docx(const Document& document, Sink& sink);

// Writes the package to `path`; the file appears complete or not at all. Throws ConvertError
// (write_failed) with a French message when it cannot be written.
void write_docx(const Document& document, const std::string& path);

}  // namespace tamsel::converter
