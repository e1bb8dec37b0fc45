#pragma once
// Putting a document the page holds as base64 onto disk.

#include <stdexcept>
#include <string>
#include <vector>

namespace tamsel::output {

// Asks the user where to save through the main window's Save dialog, then writes the bytes of
// the bare base64 `b64_data` there. The dialog opens in the folder last saved to, else in the
// folder of the file the user gave whose name `filename` continues (the PDF it came from), else
// in the user's documents; a name typed without an extension gets `filename`'s. False on cancel
// and on any failure. Before answering true it tells the page which file it wrote (a
// "tamsel-saved" event: {path, name}).
bool save_file(const std::string& filename, const std::string& b64_data);

// Writes the bytes of `b64_data` over the existing file at the absolute path
// `filename_or_path`. False, and nothing written, on any failure. A file the user may write in
// a folder they may not is written in place, once the whole new content is ready. Tells the page
// as save_file does.
bool overwrite_file(const std::string& filename_or_path, const std::string& b64_data);

struct NamedDocument {
    std::string filename;
    std::string b64_data;
};

struct SavedFile {
    std::string filename;
    std::string path;
};

struct SaveAllOutcome {
    bool cancelled = false;
    std::vector<SavedFile> saved;
};

// A save_all_files that stopped on a failure: what it had saved until then, and why.
class SaveAllError : public std::runtime_error {
  public:
    SaveAllError(const std::string& text, std::vector<SavedFile> saved)
        : std::runtime_error(text), saved(std::move(saved)) {}
    std::vector<SavedFile> saved;
};

// Asks for one folder, then writes every document there under its name (its folder part, if
// any, is dropped). A file already there is replaced only when the user says so; those the user
// keeps are left out of `saved`. Throws SaveAllError, with a French text, on the first failure.
SaveAllOutcome save_all_files(const std::vector<NamedDocument>& documents);

}  // namespace tamsel::output
