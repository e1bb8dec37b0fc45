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

// Each test runs the real executable through the shell in a temporary folder of its own, which
// SetUp fills with a two-page PDF and a file that is not one. The tests judge a run by its exit
// status, by the files it leaves and by stderr_, which holds the messages of the latest run only.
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
    int run(const std::string& args) { return run_tool(TAMSEL_CONVERT_TOOL, args); }

    // The same with the command `tool` (a tool's path, after any environment settings).
    int run_tool(const std::string& tool, const std::string& args) {
        std::string err = (folder_ / "stderr.txt").string();
        // The shell splits this string, so `tool` may begin with a setting such as LD_DEBUG=libs,
        // and a path with a space would become two arguments.
        int status = std::system((tool + " " + args + " 2>" + err).c_str());
        std::ifstream in(err);
        std::stringstream s;
        s << in.rdbuf();
        stderr_ = s.str();
        // Tests list this folder to find stray files, so the capture file must be gone before they
        // look.
        fs::remove(err);
        // std::system returns a wait status, not the exit code. A tool killed by a signal gives
        // -1, or 128 plus the signal when the shell reports it, so a crash matches none of the
        // expected 0, 1 or 2.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    static std::vector<std::string> files_in(const fs::path& d) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(d))
            names.push_back(e.path().filename().string());
        // Directory iteration has no defined order; sorting lets tests compare against a fixed
        // list.
        std::sort(names.begin(), names.end());
        return names;
    }

    tamsel::test::TempFolder folder_{"tamsel-tool"};
    std::string good_, bad_, stderr_;
};

TEST_F(ToolTest, SeveralInputsIntoADirectoryReportEachFailureAndExitNonZero) {
    // The test does not create this folder: the tool must, or files_in throws when it lists it.
    fs::path out = folder_ / "out";
    EXPECT_EQ(run(good_ + " " + bad_ + " -o " + out.string()), 1);
    EXPECT_EQ(files_in(out), (std::vector<std::string>{"good.docx"}));
    tamsel::test::keep_file_for_schema_check(out / "good.docx");
    EXPECT_NE(stderr_.find("Échec de la conversion de « " + bad_ + " »"), std::string::npos)
        << stderr_;
    // The closing quote mark ties the search to the form of the failure message, so another
    // mention of good.pdf would not count.
    EXPECT_EQ(stderr_.find("good.pdf »"), std::string::npos) << "no error for the good file";
}

TEST_F(ToolTest, FilesConvertedAtOnceAreTheFilesConvertedOneAfterTheOther) {
    std::string inputs;
    for (int i = 0; i < 6; i++) {
        fs::path copy = folder_ / ("copy" + std::to_string(i) + ".pdf");
        fs::copy_file(good_, copy);
        inputs += copy.string() + " ";
    }
    // The bad file comes last and makes both runs exit 1, though the six copies before it convert.
    // The assertions stop the test here, since the comparison below needs both folders.
    ASSERT_EQ(run(inputs + bad_ + " --jobs 1 -o " + (folder_ / "one").string()), 1) << stderr_;
    ASSERT_EQ(run(inputs + bad_ + " --jobs 4 -o " + (folder_ / "four").string()), 1) << stderr_;
    // These are the messages of the --jobs 4 run: the one before it was overwritten.
    EXPECT_NE(stderr_.find("Échec de la conversion de « " + bad_ + " »"), std::string::npos);
    EXPECT_EQ(files_in(folder_ / "four").size(), 6u);
    // A file missing from "four" reads as empty and so fails the comparison under its own name.
    for (const std::string& name : files_in(folder_ / "one")) {
        std::ifstream a(folder_ / "one" / name, std::ios::binary),
            b(folder_ / "four" / name, std::ios::binary);
        std::stringstream sa, sb;
        sa << a.rdbuf();
        sb << b.rdbuf();
        // Compared as a bool so that a mismatch prints the file's name and not two binary
        // documents. Equal bytes also mean that nothing in a result may depend on the time or on
        // which job finished first.
        EXPECT_TRUE(sa.str() == sb.str()) << name;
    }
    EXPECT_EQ(run(good_ + " --jobs 0"), 2) << "no cores is a usage error";
}

TEST_F(ToolTest, WithoutOutputTheResultGoesBesideTheInput) {
    EXPECT_EQ(run(good_), 0) << stderr_;
    EXPECT_TRUE(fs::exists(folder_ / "good.docx"));
}

TEST_F(ToolTest, UsageErrorsExitWithTwo) {
    // The empty entry runs the tool with no input at all. The others add the good PDF, so the
    // option alone is at fault: a reversed range, a page that is no number, a format in capitals,
    // an unknown option.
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
    // No --format is given, so the .odt ending has to choose the format.
    EXPECT_EQ(run(good_ + " --pages 2-2 -o " + out.string()), 0) << stderr_;
    std::ifstream in(out, std::ios::binary);
    // An OpenDocument file is a ZIP whose first entry, stored uncompressed, is "mimetype". After
    // the 30-byte header come its 8-byte name and 39 bytes of content, 77 in all, so 100 bytes
    // hold them side by side.
    std::string head(100, '\0');
    in.read(head.data(), 100);
    EXPECT_NE(head.find("mimetypeapplication/vnd.oasis.opendocument.text"), std::string::npos);
    // The whole folder is compared, so an intermediate file left beside the result would show.
    EXPECT_EQ(folder_.names(), (std::vector<std::string>{"bad.pdf", "good.pdf", "result.odt"}));
}

// Through a link the file it names gets the result and the link stays; an existing file keeps
// its permissions; a new one gets the umask's, whatever the format.
TEST_F(ToolTest, OutputKeepsLinksAndModesAndFollowsTheUmask) {
    // Without pandoc the docx half still runs; only the odt round is passed over.
    const bool pandoc = std::system("command -v pandoc >/dev/null 2>&1") == 0;
    using fs::perms;
    for (std::string format : {"docx", "odt"}) {
        if (format == "odt" && !pandoc) continue;
        SCOPED_TRACE(format);
        const fs::path real = folder_ / ("prive." + format), link = folder_ / ("lien." + format);
        tamsel::test::write_file(real.string(), "ancien");
        fs::permissions(real, perms::owner_read | perms::owner_write);
        // The target is a bare file name, which the system resolves from the link's own folder.
        fs::create_symlink(real.filename(), link);
        EXPECT_EQ(run(good_ + " -o " + link.string()), 0) << stderr_;
        // symlink_status looks at the link itself; status would follow it and report the regular
        // file.
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
        // "ancien" is 6 bytes long, so a larger file shows that the result reached the link's
        // target.
        EXPECT_GT(fs::file_size(real), 6u);
        EXPECT_EQ(fs::status(real).permissions(), perms::owner_read | perms::owner_write);
        // The mask belongs to the whole process and the tool inherits it. A new file asked for
        // with 0666 gets 0666 & ~027 = 0640, the permissions expected below. It is put back right
        // after the run so that later files are not affected.
        auto old_mask = umask(027);
        EXPECT_EQ(run(good_ + " -o " + (folder_ / ("neuf." + format)).string()), 0) << stderr_;
        umask(old_mask);
        EXPECT_EQ(fs::status(folder_ / ("neuf." + format)).permissions(),
                  perms::owner_read | perms::owner_write | perms::group_read);
    }
}

// Text recognition is a module the tool loads only for a page without text. Copies of the tool
// stand in folders with the module, without it, and with a file that is no module: a page
// without text then fails with a French message (never a crash, no output left), and a PDF with
// text converts whatever the folder holds.
TEST_F(ToolTest, RecognitionModuleIsLoadedOnlyForAPageWithoutTextAndItsAbsenceIsExplained) {
    // The page paints a grey square and holds no text, which is what makes the tool need
    // recognition.
    const std::string picture_only =
        folder_
            .write("picture.pdf", tamsel::test::build_pdf({
                                      tamsel::test::PdfPage("0.5 g 72 72 200 200 re f"),
                                  }))
            .string();
    const fs::path module = fs::path(TAMSEL_CONVERT_TOOL).parent_path() / "tamsel-ocr.so";
    // Without a built module the first case would fail for a reason unrelated to the tool.
    ASSERT_TRUE(fs::exists(module));
    struct Case {
        const char* folder;
        bool module_beside;
        const char* module_bytes;  // written instead of the module when set
        bool picture_converts;
        const char* message;
    };
    const Case cases[] = {
        {"with-module", true, nullptr, true, nullptr},
        {"without-module", false, nullptr, false, "tamsel-ocr.so est introuvable"},
        {"broken-module", true, "not a library", false, "tamsel-ocr.so ne se charge pas"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const fs::path bin = folder_ / c.folder;
        fs::create_directories(bin);
        fs::copy_file(TAMSEL_CONVERT_TOOL, bin / "tamsel-convert");
        // The bytes take precedence: the broken case also sets module_beside, but gets the text in
        // place of the real module.
        if (c.module_bytes)
            tamsel::test::write_file(bin / "tamsel-ocr.so", c.module_bytes);
        else if (c.module_beside)
            fs::copy_file(module, bin / "tamsel-ocr.so");
        const std::string tool = (bin / "tamsel-convert").string();
        // The dynamic loader names every library it loads: Tesseract's only for the picture.
        const std::string traced = "LD_DEBUG=libs " + tool;

        const fs::path text_docx = bin / "text.docx";
        // The loader writes its trace to stderr, so it lands in stderr_ with the tool's own
        // messages.
        EXPECT_EQ(run_tool(traced, good_ + " -o " + text_docx.string()), 0) << stderr_;
        EXPECT_TRUE(fs::exists(text_docx));
        // Checked in all three folders: a PDF with text must not even try to load the library,
        // whether or not the module is there.
        EXPECT_EQ(stderr_.find("libtesseract"), std::string::npos) << "loaded for a text PDF";

        const fs::path picture_docx = bin / "picture.docx";
        const int status = run_tool(traced, picture_only + " -o " + picture_docx.string());
        if (c.picture_converts) {
            EXPECT_EQ(status, 0) << stderr_;
            EXPECT_TRUE(fs::exists(picture_docx));
            EXPECT_NE(stderr_.find("libtesseract"), std::string::npos);
        } else {
            // Exactly 1, the status of a failed conversion, which tells a reported failure from a
            // crash.
            EXPECT_EQ(status, 1) << stderr_;
            EXPECT_FALSE(fs::exists(picture_docx));
            EXPECT_NE(stderr_.find("La reconnaissance du texte"), std::string::npos) << stderr_;
            EXPECT_NE(stderr_.find(c.message), std::string::npos) << stderr_;
        }
    }
}

}  // namespace
