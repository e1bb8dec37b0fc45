// Eight conversions and eight metadata edits at once, twice: every result right, no temporary
// file left. Memory figures are the benchmark's (bench/load.sh).

#include <stdlib.h>

#include <gtest/gtest.h>

#include "hostile_cases.h"
#include "load_round.h"
#include "reliability_support.h"

namespace tamsel {
namespace {

TEST(Load, EightConversionsAndEightEditsAtOnceAreAllRightAndLeaveNoFile) {
    reliability::PrivateTempDir temp;
    setenv("TMPDIR", temp.path().c_str(), 1);  // before any thread: no getenv runs meanwhile
    std::vector<std::string> pdfs = {encode_base64(reliability::two_page_pdf())};
    const std::string corpus_file =
        reliability::read_file(std::string(TAMSEL_CORPUS) + "/pypdf-pdflatex-4-pages.pdf");
    if (!corpus_file.empty()) pdfs.push_back("data:application/pdf;base64," + encode_base64(corpus_file));
    Api api;
    for (int round = 0; round < 2; ++round) {
        const auto result = reliability::run_load_round(api, pdfs, 8, 8, round);
        EXPECT_EQ(result.correct, 16) << "round " << round << ": " << result.wrong.front();
        EXPECT_TRUE(temp.entries().empty()) << temp.entries().front();
    }
    unsetenv("TMPDIR");
}

}  // namespace
}  // namespace tamsel
