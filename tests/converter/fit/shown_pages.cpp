/*
 * Runs DOCX files through LibreOffice, and turns the text dump of a PDF into lines that tests can
 * query by page. The queries build on each other: on_page filters and sorts, and both rows and
 * words walk its result, so its order decides theirs. Rendering blocks until soffice ends, so the
 * PDFs can be read as soon as it returns.
 */
#include "shown_pages.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "pdf_lines.h"
#include "support/files.h"

extern char** environ;

namespace tamsel::test {

namespace fs = std::filesystem;

std::vector<TextLine> PdfText::on_page(int page) const {
    std::vector<TextLine> found;
    for (const TextLine& l : lines)
        if (l.page == page) found.push_back(l);
    // Lines whose baselines are within a fraction of a point are one row, read left to right.
    std::stable_sort(found.begin(), found.end(), [](const TextLine& a, const TextLine& b) {
        if (std::abs(a.baseline - b.baseline) > 0.5) return a.baseline < b.baseline;
        return a.x0 < b.x0;
    });
    return found;
}

std::vector<TextLine> PdfText::rows(int page) const {
    std::vector<TextLine> joined;
    for (const TextLine& l : on_page(page)) {
        // The row keeps its first piece's baseline, so the tolerance doesn't drift: pieces met at
        // 100, 100.4 and 100.8 give two rows, as 100.8 is compared with 100.
        if (!joined.empty() && std::abs(joined.back().baseline - l.baseline) <= 0.5) {
            TextLine& row = joined.back();
            row.text += " " + l.text;
            row.x1 = std::max(row.x1, l.x1);
            row.y0 = std::min(row.y0, l.y0), row.y1 = std::max(row.y1, l.y1);
            continue;
        }
        joined.push_back(l);
    }
    return joined;
}

std::string PdfText::words(int page) const {
    std::string all;
    for (const TextLine& l : on_page(page)) {
        std::istringstream in(l.text);
        for (std::string word; in >> word;) all += (all.empty() ? "" : " ") + word;
    }
    return all;
}

PdfText read_pdf_text(const fs::path& pdf) {
    PdfText result;
    int pages = 0;
    std::unique_ptr<char, decltype(&std::free)> text(pdf_lines(pdf.c_str(), &pages), std::free);
    // Leaves pages at -1, which tells an unreadable file from one without text.
    if (!text) return result;
    result.pages = pages;
    std::istringstream in(text.get());
    for (std::string row; std::getline(in, row);) {
        // Seven numbers stand before the first tab; later tabs stay part of the text.
        const size_t tab = row.find('\t');
        if (tab == std::string::npos) continue;
        TextLine l;
        std::istringstream numbers(row.substr(0, tab));
        numbers >> l.page >> l.x0 >> l.y0 >> l.x1 >> l.y1 >> l.baseline >> l.size;
        l.text = row.substr(tab + 1);
        result.lines.push_back(l);
    }
    return result;
}

bool libreoffice_installed() {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && fs::exists(fs::path(folder) / "soffice")) return true;
    return false;
}

void render_with_libreoffice(const std::vector<fs::path>& docx, const fs::path& out,
                             const fs::path& profile) {
    std::vector<std::string> args = {
        "soffice",    "-env:UserInstallation=file://" + profile.string(),
        "--headless", "--convert-to",
        "pdf",        "--outdir",
        out.string()};
    for (const fs::path& d : docx) args.push_back(d.string());
    std::vector<char*> argv;
    // These pointers reach into the strings of args, which must not grow or change from here until
    // the spawn.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const fs::path log = out / "soffice.log";
    // The folder must exist before the spawn, which opens the log inside it.
    fs::create_directories(out);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Comes after the open, so that stderr joins stdout in the log.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    // Stays -1 if the spawn fails, which WIFEXITED doesn't take for a normal exit.
    int status = -1;
    if (posix_spawnp(&pid, "soffice", &actions, nullptr, argv.data(), environ) == 0)
        waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    bool all = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // A zero exit status isn't enough: each input needs its PDF, a.docx giving a.pdf.
    for (const fs::path& d : docx)
        all = all && fs::exists(out / d.filename().replace_extension(".pdf"));
    if (!all) throw std::runtime_error("LibreOffice did not render every DOCX:\n" + read_file(log));
}

}  // namespace tamsel::test
