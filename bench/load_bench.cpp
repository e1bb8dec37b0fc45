// Load: rounds of 8 conversions and 8 metadata edits at once through Api, on corpus PDFs.
// Prints per round the time, the results that were right, the temporary files left and the
// resident memory; then the memory before and after all rounds.
// Usage: tamsel-load-bench [ROUNDS] [CORPUS_DIR]

#include <malloc.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "tests/reliability/hostile_cases.h"
#include "tests/reliability/load_round.h"
#include "tests/reliability/reliability_support.h"

namespace {

long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tamsel;
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
    const std::string corpus = argc > 2 ? argv[2] : TAMSEL_CORPUS;
    reliability::PrivateTempDir temp;
    setenv("TMPDIR", temp.path().c_str(), 1);

    std::vector<std::string> pdfs;
    for (const char* name : {"pypdf-pdflatex-4-pages.pdf", "p2d-demo.pdf", "plumber-2023-06-20-PV.pdf",
                             "deb-refcard-fr-a4.pdf", "pypdf-multicolumn.pdf", "pdfjs-tracemonkey.pdf",
                             "plumber-nics-background-checks.pdf", "pymupdf-chinese-tables.pdf"}) {
        const std::string bytes = reliability::read_file(corpus + "/" + name);
        if (!bytes.empty()) pdfs.push_back(encode_base64(bytes));
    }
    if (pdfs.empty()) {
        std::fprintf(stderr, "Corpus introuvable : %s\n", corpus.c_str());
        return 1;
    }
    std::printf("%zu PDF, %d rounds of 8 conversions + 8 metadata edits at once\n", pdfs.size(), rounds);
    Api api;
    // One round first, so that what stays for the life of the process (fonts, tables) is counted
    // in the level the later rounds must come back to.
    reliability::run_load_round(api, pdfs, 8, 8, -1);
    malloc_trim(0);
    const long before = resident_kib();
    int right = 0, total = 0;
    size_t left_behind = 0;
    std::printf("%6s %9s %7s %6s %9s\n", "round", "seconds", "right", "files", "RSS MiB");
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        const auto result = reliability::run_load_round(api, pdfs, 8, 8, round);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        right += result.correct;
        total += 16;
        left_behind += temp.entries().size();
        std::printf("%6d %9.2f %4d/16 %6zu %9.1f\n", round, seconds, result.correct,
                    temp.entries().size(), resident_kib() / 1024.0);
        for (const auto& problem : result.wrong) std::printf("       wrong: %s\n", problem.c_str());
    }
    malloc_trim(0);
    const long after = resident_kib();
    std::printf("results right: %d/%d; temporary files left: %zu\n", right, total, left_behind);
    std::printf("resident memory after the warm-up round: %.1f MiB; after %d more rounds: %.1f MiB "
                "(%+.1f MiB)\n",
                before / 1024.0, rounds, after / 1024.0, (after - before) / 1024.0);
    return right == total && left_behind == 0 ? 0 : 1;
}
