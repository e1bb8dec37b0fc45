// tamsel-convert on the command line: outputs, exit status, messages, no stray files.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/docx_package.h"
#include "support/files.h"
#include "support/pdf_fixture.h"

namespace fs = std::filesystem;

namespace {

class ToolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        good_ = folder_
                    .write("good.pdf",
                           tamsel::test::build_pdf({tamsel::test::PdfPage(tamsel::test::text_at(
                                                        72, 700, "Hello from page one.")),
                                                    tamsel::test::PdfPage(tamsel::test::text_at(
                                                        72, 700, "Hello from page two."))}))
                    .string();
        bad_ = folder_.write("bad.pdf", "this is not a PDF at all").string();
    }

    // Runs the tool with `args` (paths made here, without quotes or spaces); returns the exit
    // status and keeps stderr.
    int run(const std::string& args) {
        std::string err = (folder_ / "stderr.txt").string();
        int status =
            std::system((std::string(TAMSEL_CONVERT_TOOL) + " " + args + " 2>" + err).c_str());
        std::ifstream in(err);
        std::stringstream s;
        s << in.rdbuf();
        stderr_ = s.str();
        fs::remove(err);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    static std::vector<std::string> files_in(const fs::path& d) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(d))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    tamsel::test::TempFolder folder_{"tamsel-tool"};
    std::string good_, bad_, stderr_;
};

TEST_F(ToolTest, SeveralInputsIntoADirectoryReportEachFailureAndExitNonZero) {
    fs::path out = folder_ / "out";
    EXPECT_EQ(run(good_ + " " + bad_ + " -o " + out.string()), 1);
    EXPECT_EQ(files_in(out), (std::vector<std::string>{"good.docx"}));
    tamsel::test::keep_file_for_schema_check(out / "good.docx");
    EXPECT_NE(stderr_.find("Échec de la conversion de « " + bad_ + " »"), std::string::npos)
        << stderr_;
    EXPECT_EQ(stderr_.find("good.pdf »"), std::string::npos) << "no error for the good file";
}

TEST_F(ToolTest, WithoutOutputTheResultGoesBesideTheInput) {
    EXPECT_EQ(run(good_), 0) << stderr_;
    EXPECT_TRUE(fs::exists(folder_ / "good.docx"));
}

TEST_F(ToolTest, UsageErrorsExitWithTwo) {
    for (const char* args : {"", "--pages 3-1", "--pages x", "--format DOCX", "--bogus"}) {
        EXPECT_EQ(run(std::string(args) + (std::string(args).empty() ? "" : " " + good_)), 2)
            << args;
        EXPECT_FALSE(fs::exists(folder_ / "good.docx")) << args;
    }
}

TEST_F(ToolTest, OdtThroughPandocLeavesOnlyTheResult) {
    if (std::system("command -v pandoc >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "pandoc is not installed";
    fs::path out = folder_ / "result.odt";
    EXPECT_EQ(run(good_ + " --pages 2-2 -o " + out.string()), 0) << stderr_;
    std::ifstream in(out, std::ios::binary);
    std::string head(100, '\0');
    in.read(head.data(), 100);
    EXPECT_NE(head.find("mimetypeapplication/vnd.oasis.opendocument.text"), std::string::npos);
    EXPECT_EQ(folder_.names(), (std::vector<std::string>{"bad.pdf", "good.pdf", "result.odt"}));
}

// Through a link the file it names gets the result and the link stays; an existing file keeps
// its permissions; a new one gets the umask's, whatever the format.
TEST_F(ToolTest, OutputKeepsLinksAndModesAndFollowsTheUmask) {
    const bool pandoc = std::system("command -v pandoc >/dev/null 2>&1") == 0;
    using fs::perms;
    for (std::string format : {"docx", "odt"}) {
        if (format == "odt" && !pandoc) continue;
        SCOPED_TRACE(format);
        const fs::path real = folder_ / ("prive." + format), link = folder_ / ("lien." + format);
        tamsel::test::write_file(real.string(), "ancien");
        fs::permissions(real, perms::owner_read | perms::owner_write);
        fs::create_symlink(real.filename(), link);
        EXPECT_EQ(run(good_ + " -o " + link.string()), 0) << stderr_;
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
        EXPECT_GT(fs::file_size(real), 6u);
        EXPECT_EQ(fs::status(real).permissions(), perms::owner_read | perms::owner_write);
        auto old_mask = umask(027);
        EXPECT_EQ(run(good_ + " -o " + (folder_ / ("neuf." + format)).string()), 0) << stderr_;
        umask(old_mask);
        EXPECT_EQ(fs::status(folder_ / ("neuf." + format)).permissions(),
                  perms::owner_read | perms::owner_write | perms::group_read);
    }
}

}  // namespace
