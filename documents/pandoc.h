#pragma once
// pandoc, the one way the program runs it: from the search path, with an argument vector (never
// a shell), its complaints turned into French messages.

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

namespace tamsel::documents {

// Runs pandoc with `arguments` (after the program name), standard input empty, standard output
// written to `output_file` (discarded when empty), standard error kept for the message. Throws
// std::runtime_error in French when pandoc is missing, cannot start or fails; `cancel`, once
// set by another thread, ends pandoc, which then counts as failed.
void run_pandoc(const std::vector<std::string>& arguments,
                const std::filesystem::path& output_file = {},
                const std::atomic<bool>* cancel = nullptr);

// Turns the DOCX file at `docx` into the ODT file at `odt` (absolute paths, UTF-8). The ODT is
// styled after a reference document made for this DOCX: its first page's size, margins and
// orientation, the columns most of its text is set in, its body font and size, its paragraph
// spacing and heading looks; then its ruled tables get their borders and pictures wider than a
// column are fitted to it. A DOCX whose look cannot be read converts with pandoc's own look.
// Throws as run_pandoc does.
void docx_to_odt(const std::string& docx, const std::string& odt,
                 const std::atomic<bool>* cancel = nullptr);

}  // namespace tamsel::documents
