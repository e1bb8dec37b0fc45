// convert_pdf around a stand-in engine: names, temporary files, pandoc, clean-up. The engine
// here copies its input with a mark, so every step can be checked without a real conversion.

#include "documents/conversion.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "conversion_support.h"
#include "converter/convert.h"

namespace tamsel {
namespace converter {

// What the engine saw of one call.
struct EngineCall {
    std::string pdf_path;
    std::string docx_path;
    std::string input;                 // the bytes of pdf_path at the time of the call
    bool destination_existed = false;  // docx_path made before the engine ran
    // Stays 0 when stat fails on the path, so an expected 0600 can only come from a file that was
    // there at the time of the call.
    unsigned input_mode = 0;
    unsigned destination_mode = 0;
    int first_page = 0;
    int last_page = 0;
};

// Guards engine_calls, since two conversions may reach the engine from different threads. The
// tests read the list without it, once the conversions have returned or been joined.
std::mutex engine_mutex;
std::vector<EngineCall> engine_calls;
// What the engine does after recording the call; by default it writes "DOCX:" + its input.
std::function<void(const EngineCall&)> engine_work;

// Takes the place of the real engine behind convert_pdf. The call is recorded before engine_work
// runs, so a call that then throws is still in engine_calls.
void convert(const std::string& pdf_path, const std::string& docx_path,
             const ConvertOptions& options) {
    // The braces fill the first three fields in the order EngineCall declares them, so that order
    // matters. The input is read here because the conversion deletes the file once it ends.
    EngineCall call{pdf_path, docx_path, testing::read_file(pdf_path)};
    struct stat info {};
    // The mask drops the file type and keeps the permission bits: a regular file's 0100600 becomes
    // 0600.
    if (stat(pdf_path.c_str(), &info) == 0) call.input_mode = info.st_mode & 07777;
    if (stat(docx_path.c_str(), &info) == 0) {
        call.destination_existed = true;
        call.destination_mode = info.st_mode & 07777;
    }
    call.first_page = options.first_page;
    call.last_page = options.last_page;
    {
        // The lock covers the push alone. Held during engine_work, it would keep the second of two
        // simultaneous calls from starting while the first waits for it.
        std::lock_guard lock(engine_mutex);
        engine_calls.push_back(call);
    }
    // A hook replaces the default output entirely: it must write docx_path itself, and whatever it
    // throws goes on to convert_pdf.
    if (engine_work) return engine_work(call);
    std::ofstream(docx_path, std::ios::binary) << "DOCX:" << call.input;
}

}  // namespace converter

namespace {

using converter::engine_calls;
using documents::convert_pdf;
namespace fs = std::filesystem;

// Compares the direct parent only, so a file in a subfolder of the folder does not count.
bool starts_with_folder(const std::string& path, const fs::path& folder) {
    return fs::path(path).parent_path() == folder;
}

// Writes "ODT:" + the input to the output, and its arguments, one per line, to a log.
std::string recording_pandoc(const fs::path& log) {
    // printf repeats its format for each argument, which gives one line per argument. The
    // redirection truncates, so the log holds the last run only. The loop then takes the output
    // from --output=, skips other dashed arguments such as --from=docx, and treats what remains as
    // the input.
    return "printf '%s\\n' \"$@\" > '" + log.string() +
           "'\n"
           "for a in \"$@\"; do case \"$a\" in --output=*) out=\"${a#--output=}\";; -*) ;; "
           "*) in=\"$a\";; esac; done\n"
           "{ printf 'ODT:'; cat \"$in\"; } > \"$out\"\n";
}

// Where pandoc is on the search path, before a test puts its own in front.
std::string pandoc_on_path() {
    // Stays empty when pandoc is not found, which callers can test for. The final newline is
    // removed below because the path is pasted into shell commands and scripts.
    std::string path;
    if (FILE* which = popen("command -v pandoc", "r")) {
        char line[4096] = {};
        if (fgets(line, sizeof line, which)) path = line;
        pclose(which);
    }
    while (!path.empty() && path.back() == '\n') path.pop_back();
    return path;
}

class Conversion : public testing::PrivateTempDir {
  protected:
    void SetUp() override {
        PrivateTempDir::SetUp();
        engine_calls.clear();
        converter::engine_work = nullptr;
        // Lets ODT requests reach the pandoc step whatever the machine has installed; a test that
        // wants the early refusal sets it back to false.
        HAS_PANDOC = true;
    }
    void TearDown() override {
        // The hooks capture locals of the test body by reference, and those are gone by now, so
        // the hook must not outlive the test.
        converter::engine_work = nullptr;
        HAS_PANDOC = false;
        PrivateTempDir::TearDown();
    }

    // Runs a conversion expected to fail; gives its message.
    std::string failure(const std::string& format, const std::string& pdf = "%PDF-1.4 x") {
        // The name sent is fixed as rapport.pdf, and the tests on engine messages rely on it. The
        // default PDF is only a few bytes, which is enough for an engine that copies its input.
        try {
            convert_pdf(pdf, "rapport.pdf", format);
        } catch (const std::exception& error) {
            return error.what();
        }
        // Does not stop the test. The empty string returned then makes the caller's comparison
        // with a message fail too.
        ADD_FAILURE() << "the conversion to " << format << " did not fail";
        return {};
    }
};

TEST(FinalName, ReplacesOnlyTheLastExtensionOfTheNameAsSent) {
    struct Case {
        const char* filename;
        const char* format;
        const char* expected;
    };
    // The name is cut at its last dot, wherever that is. In "dossier.v2/lettre" this dot belongs
    // to the folder part, so "v2/lettre" goes as if it were the extension and "dossier.docx"
    // remains. With ".pdf" nothing is left before the new extension.
    for (const Case& c : {
             Case{"rapport.pdf", "docx", "rapport.docx"},
             Case{"rapport.annuel.2024.pdf", "odt", "rapport.annuel.2024.odt"},
             Case{"rapport", "docx", "rapport.docx"},
             Case{"rapport.", "docx", "rapport.docx"},
             Case{"scan.PDF", "odt", "scan.odt"},
             Case{"notes.txt", "docx", "notes.docx"},
             Case{".pdf", "docx", ".docx"},
             Case{"", "docx", ".docx"},
             Case{"dossier.v2/lettre", "docx", "dossier.docx"},
         })
        EXPECT_EQ(documents::final_name(c.filename, c.format), c.expected) << c.filename;
}

TEST_F(Conversion, DocxComesFromTheEngineThroughTwoPrivateFilesThatAreThenDeleted) {
    const std::string pdf = testing::small_pdf();
    auto converted = convert_pdf(pdf, "lettre.v2.pdf", "docx");
    // The mark shows that the bytes were read back from the file the engine wrote, not taken from
    // the input.
    EXPECT_EQ(converted.bytes, "DOCX:" + pdf);
    EXPECT_EQ(converted.filename, "lettre.v2.docx");

    ASSERT_EQ(engine_calls.size(), 1u);
    const auto& call = engine_calls[0];
    // The input written in full and the output made empty before the engine ran.
    EXPECT_EQ(call.input, pdf);
    EXPECT_TRUE(call.destination_existed);
    EXPECT_EQ(call.input_mode, 0600u);
    EXPECT_EQ(call.destination_mode, 0600u);
    EXPECT_TRUE(starts_with_folder(call.pdf_path, temp_)) << call.pdf_path;
    EXPECT_TRUE(starts_with_folder(call.docx_path, temp_)) << call.docx_path;
    EXPECT_TRUE(call.pdf_path.ends_with(".pdf"));
    EXPECT_TRUE(call.docx_path.ends_with(".docx"));
    // With no options given, the range runs from page 0 to -1.
    EXPECT_EQ(call.first_page, 0);
    EXPECT_EQ(call.last_page, -1);  // all pages
    expect_all_made_files_deleted(2);
}

TEST_F(Conversion, FormatOtherThanDocxOrOdtExactlyIsRefusedBeforeAnyFileIsMade) {
    // The match is exact: no change of case, no trimming of spaces, and no path accepted in place
    // of a format.
    for (const char* format : {"DOCX", "Docx", "ODT", "pdf", "", " docx", "docx ", "../docx"}) {
        EXPECT_EQ(failure(format), "Format non supporté") << format;
    }
    EXPECT_TRUE(engine_calls.empty());
    // Checks the events and not the leftovers, since a file made and quickly deleted would leave
    // nothing to find.
    EXPECT_TRUE(events().created.empty());
}

TEST_F(Conversion, OdtWithoutPandocFailsAfterBothFilesWereMadeAndDeletesThem) {
    HAS_PANDOC = false;
    EXPECT_EQ(failure("odt"),
              "La conversion en ODT nécessite la bibliothèque de conversion pandoc, qui n'est "
              "pas installée");
    EXPECT_TRUE(engine_calls.empty());
    auto seen = events();
    ASSERT_EQ(seen.created.size(), 2u);
    size_t odt = 0, pdf = 0;
    for (const auto& name : seen.created) {
        // Each test adds 0 or 1, so the two names must be one .odt and one .pdf, in whichever
        // order the set gives them.
        odt += name.ends_with(".odt");
        pdf += name.ends_with(".pdf");
    }
    EXPECT_EQ(odt, 1u);
    EXPECT_EQ(pdf, 1u);
    EXPECT_EQ(seen.deleted, seen.created);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(Conversion, OdtGoesThroughAnIntermediateDocxAndPandocRunWithoutAShell) {
    const fs::path log = root_ / "pandoc-arguments";
    use_pandoc_script(recording_pandoc(log));
    const std::string pdf = testing::small_pdf();
    auto converted = convert_pdf(pdf, "notes.pdf", "odt");
    EXPECT_EQ(converted.bytes, "ODT:DOCX:" + pdf);
    EXPECT_EQ(converted.filename, "notes.odt");

    ASSERT_EQ(engine_calls.size(), 1u);
    const auto& call = engine_calls[0];
    const std::string intermediate = call.docx_path;
    ASSERT_TRUE(intermediate.ends_with(".odt.docx")) << intermediate;
    // Removes the 5 characters of ".docx": the intermediate file is named after the output, so
    // "x.odt.docx" gives "x.odt".
    const std::string output = intermediate.substr(0, intermediate.size() - 5);
    EXPECT_TRUE(starts_with_folder(output, temp_));
    EXPECT_EQ(call.destination_mode, 0600u);

    std::vector<std::string> args;
    std::istringstream lines(testing::read_file(log));
    for (std::string line; std::getline(lines, line);) args.push_back(line);
    EXPECT_EQ(args, (std::vector<std::string>{"--from=docx", "--to=odt", "--output=" + output,
                                              intermediate}));
    // The input, the output and the intermediate file: all made, all gone.
    expect_all_made_files_deleted(3);
}

TEST_F(Conversion, RealPandocTurnsTheIntermediateDocxIntoAnOdt) {
    if (std::system("command -v pandoc > /dev/null") != 0)
        GTEST_SKIP() << "pandoc is not installed";
    // The stand-in engine has pandoc itself write a real DOCX, from a line of Markdown.
    converter::engine_work = [&](const converter::EngineCall& call) {
        // Kept in root_, outside the watched folder, so that it is not counted among the
        // conversion's own files.
        const fs::path markdown = root_ / "page.md";
        std::ofstream(markdown) << "Bonjour le monde\n";
        const std::string command = "pandoc --from=markdown --to=docx --output='" + call.docx_path +
                                    "' '" + markdown.string() + "'";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("no DOCX made");
    };
    auto converted = convert_pdf(testing::small_pdf(), "bonjour.pdf", "odt");
    EXPECT_EQ(converted.filename, "bonjour.odt");
    // An ODT is a ZIP archive, which begins with "PK". Its first entry, named mimetype, is stored
    // uncompressed, so the name and its content sit side by side in the raw bytes.
    EXPECT_TRUE(converted.bytes.starts_with("PK"));
    EXPECT_NE(converted.bytes.find("mimetypeapplication/vnd.oasis.opendocument.text"),
              std::string::npos);
    expect_all_made_files_deleted(3);
}

TEST_F(Conversion, PandocIsGivenAReferenceMadeForTheDocxWhichGoesWithTheRequest) {
    if (std::system("command -v pandoc > /dev/null") != 0)
        GTEST_SKIP() << "pandoc is not installed";
    // Must be looked up before use_pandoc_script changes PATH, or it would find the script. The
    // engine hook calls pandoc by this full path for the same reason.
    const std::string real_pandoc = pandoc_on_path();
    converter::engine_work = [&](const converter::EngineCall& call) {
        const fs::path markdown = root_ / "page.md";
        std::ofstream(markdown) << "# Titre\n\nBonjour le monde\n";
        const std::string command = real_pandoc + " --from=markdown --to=docx --output='" +
                                    call.docx_path + "' '" + markdown.string() + "'";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("no DOCX made");
    };
    // pandoc hands out its default reference, then refuses the conversion.
    const fs::path log = root_ / "pandoc-arguments";
    // Appends to the log because the script runs more than once: for the default reference, then
    // for the conversion. The exec hands the first request to the real pandoc, whose output and
    // exit status pass straight through. Other requests fall to the last lines and fail.
    use_pandoc_script("printf '%s\\n' \"$@\" >> '" + log.string() +
                      "'\n"
                      "case \"$1\" in --print-default-data-file) exec '" +
                      real_pandoc +
                      "' \"$@\";; esac\n"
                      "echo 'reference refused' >&2\nexit 1\n");
    EXPECT_EQ(failure("odt"), "La conversion en ODT par pandoc a échoué : reference refused");
    std::string reference;
    std::istringstream lines(testing::read_file(log));
    // 16 is the length of "--reference-doc=". If the argument was never passed, reference stays
    // empty and the folder check below fails, showing the log.
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("--reference-doc=")) reference = line.substr(16);
    EXPECT_TRUE(starts_with_folder(reference, temp_)) << testing::read_file(log);
    EXPECT_TRUE(reference.ends_with(".odt")) << reference;
    // The input, the output, the intermediate DOCX and the reference: all made, all gone.
    expect_all_made_files_deleted(4);
}

TEST_F(Conversion, PandocFailuresGiveTheirTextAndLeaveNoFile) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* expected;
    };
    // Each arrange step runs just before its own conversion, replacing the script or PATH of the
    // case before. A script killed by a signal writes no text, so its message ends without a colon
    // and a reason.
    const std::vector<Case> cases = {
        {"pandoc complains",
         [&] { use_pandoc_script("echo 'Unknown input format' >&2\nexit 64\n"); },
         "La conversion en ODT par pandoc a échoué : Unknown input format"},
        {"pandoc killed", [&] { use_pandoc_script("kill -9 $$\n"); },
         "La conversion en ODT par pandoc a échoué"},
        {"pandoc writes nothing", [&] { use_pandoc_script("exit 0\n"); },
         "La conversion n'a produit aucun document"},
        {"no pandoc on the path",
         [&] {
             // PATH is this empty folder alone; /usr/bin and /bin are left out, as a pandoc
             // installed there would be found.
             fs::create_directories(root_ / "empty");
             setenv("PATH", (root_ / "empty").c_str(), 1);
         },
         "Le programme pandoc est introuvable"},
    };
    for (const auto& c : cases) {
        c.arrange();
        EXPECT_EQ(failure("odt"), c.expected) << c.name;
        // Reading the events also empties the queue, so each case is judged on its own files.
        expect_all_made_files_deleted(3);
    }
}

// A cancel while pandoc runs ends pandoc at once: the conversion is a cancelled one, pandoc is
// gone (not left working for nobody) and so is every file of the request, the reference too.
TEST_F(Conversion, CancelWhilePandocRunsEndsPandocAndLeavesNoFile) {
    using namespace std::chrono_literals;
    const std::string real_pandoc = pandoc_on_path();
    if (!real_pandoc.empty())  // a real DOCX, so that a reference is made for it
        converter::engine_work = [&](const converter::EngineCall& call) {
            const fs::path markdown = root_ / "page.md";
            std::ofstream(markdown) << "# Titre\n\nBonjour le monde\n";
            const std::string command = real_pandoc + " --from=markdown --to=docx --output='" +
                                        call.docx_path + "' '" + markdown.string() + "'";
            if (std::system(command.c_str()) != 0) throw std::runtime_error("no DOCX made");
        };
    const fs::path pid_file = root_ / "pandoc-pid";
    // The process id is written under another name and then renamed, so the file appears complete
    // and the test cannot read it half written. The exec keeps the same id for sleep, which makes
    // that id the one to look for after the cancel.
    use_pandoc_script("case \"$1\" in --print-default-data-file) exec '" + real_pandoc +
                      "' \"$@\";; esac\n"
                      "echo $$ > '" +
                      pid_file.string() +
                      ".new'\n"
                      "mv '" +
                      pid_file.string() + ".new' '" + pid_file.string() +
                      "'\n"
                      "exec sleep 60\n");
    // Atomic because this thread sets it while the conversion runs in another.
    std::atomic<bool> cancel{false};
    documents::ConversionOptions options;
    options.cancel = &cancel;
    std::string outcome;
    const auto started = std::chrono::steady_clock::now();
    // Exceptions must be caught inside the thread, as one that escaped would end the whole test
    // program. outcome is written here and read only after the join.
    std::thread conversion([&] {
        try {
            convert_pdf(testing::small_pdf(), "notes.pdf", "odt", options);
            outcome = "converted";
        } catch (const documents::ConversionError& error) {
            outcome =
                error.kind == documents::ConversionFailure::Cancelled ? "cancelled" : error.what();
        } catch (const std::exception& error) {
            outcome = error.what();
        }
    });
    // Cancelling earlier could stop the conversion before pandoc starts, which is not the case
    // under test. The 30 seconds keep a pandoc that never runs from hanging the test.
    while (!fs::exists(pid_file) && std::chrono::steady_clock::now() - started < 30s)
        std::this_thread::sleep_for(10ms);
    cancel = true;
    conversion.join();
    ASSERT_TRUE(fs::exists(pid_file)) << "pandoc never ran: " << outcome;
    EXPECT_EQ(outcome, "cancelled");
    // Waiting for the script to finish would take at least its 60 seconds of sleep, so less than
    // 30 shows that it was cut short.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s) << "pandoc ran to its end";
    const pid_t pandoc = std::stoi(testing::read_file(pid_file));
    // Signal 0 delivers nothing and only asks whether the process exists. A process that has ended
    // but was not waited for still exists, so ESRCH also shows that the conversion collected it.
    EXPECT_NE(::kill(pandoc, 0), 0) << "pandoc still runs";
    EXPECT_EQ(errno, ESRCH);
    // Without an installed pandoc the engine writes its plain marked text, no reference is made,
    // and the minimum is three files.
    expect_all_made_files_deleted(real_pandoc.empty() ? 3 : 4);
}

TEST_F(Conversion, EngineFailuresPassTheirTextAndLeaveNoFile) {
    use_pandoc_script("exit 0\n");
    converter::engine_work = [](const converter::EngineCall&) {
        throw std::runtime_error("Ce PDF est protégé par un mot de passe");
    };
    for (const char* format : {"docx", "odt"}) {
        EXPECT_EQ(failure(format), "Ce PDF est protégé par un mot de passe") << format;
        expect_all_made_files_deleted(2);
    }
    // The engine names the files it was given; the user knows only their own file's name.
    converter::engine_work = [](const converter::EngineCall& call) {
        throw std::runtime_error("Le PDF « " + call.pdf_path + " » est illisible ; « " +
                                 call.docx_path + " » non écrit");
    };
    // Both temporary paths are replaced by names the user knows. For ODT the engine's output is
    // the intermediate DOCX, yet the message gives the final name, rapport.odt.
    EXPECT_EQ(failure("docx"), "Le PDF « rapport.pdf » est illisible ; « rapport.docx » non écrit");
    EXPECT_EQ(failure("odt"), "Le PDF « rapport.pdf » est illisible ; « rapport.odt » non écrit");
    expect_all_made_files_deleted(2);
    // An engine that reports success but leaves the output empty.
    converter::engine_work = [](const converter::EngineCall&) {};
    // The output file exists before the engine runs, so its presence proves nothing; having no
    // content is what counts as failure.
    EXPECT_EQ(failure("docx"), "La conversion n'a produit aucun document");
    expect_all_made_files_deleted(2);
}

TEST_F(Conversion, UnusableTemporaryFolderIsAClearFailure) {
    setenv("TMPDIR", (root_ / "absent").c_str(), 1);
    // Only the start of the message is compared, leaving room for details after it.
    EXPECT_TRUE(failure("docx").starts_with("Impossible de créer un fichier temporaire"));
    EXPECT_TRUE(engine_calls.empty());
}

TEST_F(Conversion, TwoConversionsAtOnceUseTheirOwnFiles) {
    // Each engine call waits until the other one has started, so both are truly in flight.
    std::mutex mutex;
    std::condition_variable both_in;
    int inside = 0;
    converter::engine_work = [&](const converter::EngineCall& call) {
        std::unique_lock lock(mutex);
        ++inside;
        both_in.notify_all();
        // Waiting releases the mutex, which lets the other call in to raise inside to 2. The count
        // never goes down, so the condition stays true for both. If conversions ran one after the
        // other, the first would fail after 10 seconds instead of waiting forever.
        if (!both_in.wait_for(lock, std::chrono::seconds(10), [&] { return inside == 2; }))
            throw std::runtime_error("the other conversion never started");
        std::ofstream(call.docx_path, std::ios::binary) << "DOCX:" << call.input;
    };
    documents::ConvertedDocument first, second;
    auto run = [](documents::ConvertedDocument& into, const std::string& text) {
        // text is captured by copy because the string made from "un" or "deux" is gone once run
        // returns. into stays a reference, as both documents outlive the joins.
        return std::thread([&into, text] {
            try {
                into = convert_pdf(testing::small_pdf(text), text + ".pdf", "docx");
            } catch (const std::exception& error) {
                // The error text takes the place of the file name, so the comparison after the
                // joins shows why a conversion failed.
                into.filename = error.what();
            }
        });
    };
    std::thread a = run(first, "un"), b = run(second, "deux");
    a.join();
    b.join();
    EXPECT_EQ(first.filename, "un.docx");
    EXPECT_EQ(second.filename, "deux.docx");
    EXPECT_EQ(first.bytes, "DOCX:" + testing::small_pdf("un"));
    EXPECT_EQ(second.bytes, "DOCX:" + testing::small_pdf("deux"));
    ASSERT_EQ(engine_calls.size(), 2u);
    // Either conversion may be recorded first, so the two calls are compared with each other and
    // not with a given text.
    EXPECT_NE(engine_calls[0].pdf_path, engine_calls[1].pdf_path);
    EXPECT_NE(engine_calls[0].docx_path, engine_calls[1].docx_path);
    // Two files for each of the two conversions. The events are compared by name, so four distinct
    // names must have been made.
    expect_all_made_files_deleted(4);
}

}  // namespace
}  // namespace tamsel
