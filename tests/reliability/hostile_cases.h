#pragma once
// The hostile inputs of the shared corpus and copies of a good file cut short: what each
// document operation must survive with a well-formed result record.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tamsel::reliability {

struct HostileFile {
    std::string name;
    std::string bytes;
};

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Missing corpus files are left out, so that the list holds what could be read.
inline std::vector<HostileFile> hostile_files(const std::filesystem::path& corpus) {
    std::vector<HostileFile> files;
    for (const char* name : {"pdfminer-zen-corrupted.pdf", "pypdf-lo-writer-password.pdf",
                             "pdfjs-issue9972-1.pdf"})
        if (std::filesystem::exists(corpus / name)) files.push_back({name, read_file(corpus / name)});
    const std::string good = read_file(corpus / "pypdf-pdflatex-4-pages.pdf");
    if (!good.empty()) {
        struct Cut {
            const char* name;
            size_t keep;
        };
        for (Cut cut : {Cut{"empty", 0}, Cut{"header only", 9}, Cut{"10 %", good.size() / 10},
                        Cut{"50 %", good.size() / 2}, Cut{"90 %", good.size() * 9 / 10},
                        Cut{"without its last 40 bytes", good.size() - 40}})
            files.push_back({std::string("pypdf-pdflatex-4-pages.pdf cut: ") + cut.name,
                             good.substr(0, cut.keep)});
    }
    files.push_back({"text, not a PDF", "Bonjour, ceci n'est pas un PDF.\n"});
    std::string noise;
    for (unsigned i = 0, x = 12345; i < 4096; ++i) noise.push_back(char((x = x * 1103515245 + 12345) >> 16));
    files.push_back({"4 KiB of noise after a PDF header", "%PDF-1.4\n" + noise});
    return files;
}

}  // namespace tamsel::reliability
