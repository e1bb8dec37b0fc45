// save_file and overwrite_file against a stand-in main window and private folders.

#include "output/save.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/payload.h"
#include "support/files.h"
#include "toolkit/window.h"

namespace tamsel::output {
namespace {

namespace fs = std::filesystem;

// A main window whose Save dialog answers what the test says, and remembers what it was asked.
class FakeWindow : public toolkit::Window {
  public:
    std::function<std::vector<std::string>()> answer = [] { return std::vector<std::string>{}; };
    std::vector<toolkit::SaveDialogOptions> asked;
    std::string folder_answer;
    std::vector<toolkit::FolderDialogOptions> folders_asked;
    std::vector<int> question_answers;  // in turn; -1 (box closed) once they run out
    std::vector<std::string> questions;
    std::vector<std::pair<std::string, std::string>> events;  // name, detail

    std::string folder_dialog(const toolkit::FolderDialogOptions& options) override {
        folders_asked.push_back(options);
        return folder_answer;
    }
    // Takes one scripted answer off the front per call. The question is recorded first, so
    // `questions` counts the calls even when the script has run out and -1 goes back.
    int ask(const toolkit::Question& question) override {
        questions.push_back(question.text);
        if (question_answers.empty()) return -1;
        int answer = question_answers.front();
        question_answers.erase(question_answers.begin());
        return answer;
    }
    void dispatch_event(const std::string& name, const std::string& detail) override {
        events.emplace_back(name, detail);
    }

    void minimize() override {}
    void maximize() override {}
    void restore() override {}
    void destroy() override {}
    bool is_maximized() override { return false; }
    void start_system_move() override {}
    // The options are recorded before `answer` runs, so a dialog that throws still counts as
    // asked. An empty list stands for a cancelled dialog.
    std::vector<std::string> save_dialog(const toolkit::SaveDialogOptions& options) override {
        asked.push_back(options);
        return answer();
    }
};

// A file that can't be opened gives "", the same as an empty one, so a match with non-empty bytes
// also shows that the file exists.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Truncates what was there. The unnamed stream is destroyed at the end of the statement, so the
// file is closed before the caller goes on.
void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Permission bits without the file type; `stat` follows links. `info` starts zeroed, so a missing
// path gives 0, which equals none of the modes expected here.
unsigned mode_of(const fs::path& path) {
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// Gives each test its own folder, a registered FakeWindow and a fixed umask. save_file takes no
// window argument, so the window registered here is the one that answers it; tests set `answer`,
// then check `asked`, the file's bytes and names().
class Saving : public ::testing::Test {
  protected:
    void SetUp() override {
        window_ = std::make_shared<FakeWindow>();
        toolkit::add_window(window_);
        // With 022 a file created as 0666 ends as 0644, whatever umask the tests were started
        // with. The umask belongs to the whole process, so TearDown puts the old one back.
        old_umask_ = umask(022);
    }
    void TearDown() override {
        umask(old_umask_);
        toolkit::remove_window(window_.get());
    }

    // Every name in the folder: what the test made plus whatever a save left.
    std::vector<std::string> names() const {
        // Recursive, so a file in a subfolder is listed as well as the subfolder itself. Directory
        // order is unspecified, hence the sort; it compares bytes, so hidden names come before
        // those starting with a letter and "é" comes after the ASCII letters.
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(folder_))
            found.push_back(entry.path().lexically_relative(folder_).string());
        std::sort(found.begin(), found.end());
        return found;
    }

    // Members are initialised in declaration order: folder_ needs temporary_, and b64_ needs
    // bytes_.
    test::TempFolder temporary_{"tamsel-save-test"};
    const fs::path folder_ = temporary_.path();
    std::shared_ptr<FakeWindow> window_;
    // The explicit length carries the string past its NUL, where the plain constructor would stop.
    // NUL and \xff expose a step that treats the document as text.
    const std::string bytes_ = std::string("PK\x03\x04 document\0\xff binaire", 22);
    const std::string b64_ = encode_base64(bytes_);

  private:
    mode_t old_umask_ = 0;
};

TEST_F(Saving, DialogOffersTheNamesExtensionThenAllFilesWithTheNameSuggested) {
    struct Case {
        const char* filename;
        const char* label;
        const char* pattern;
    };
    // The cases fix how the filter is derived: the text after the last dot counts
    // ("rapport.annuel.2024.odt" gives odt), in upper case in the label and lower case in the
    // pattern. A name without a dot serves whole as its own extension, here "*.rapport".
    for (const Case& c : {
             Case{"rapport.docx", "Fichiers DOCX (*.docx)", "*.docx"},
             Case{"rapport.annuel.2024.odt", "Fichiers ODT (*.odt)", "*.odt"},
             Case{"Lettre.Finale.PDF", "Fichiers PDF (*.pdf)", "*.pdf"},
             Case{"Rapport", "Fichiers RAPPORT (*.rapport)", "*.rapport"},
         }) {
        window_->asked.clear();
        EXPECT_FALSE(save_file(c.filename, b64_)) << "cancelled";
        ASSERT_EQ(window_->asked.size(), 1u);
        const auto& options = window_->asked[0];
        EXPECT_EQ(options.suggested_name, c.filename);
        EXPECT_EQ(options.initial_directory, "");
        ASSERT_EQ(options.filters.size(), 2u);
        EXPECT_EQ(options.filters[0].label, c.label);
        EXPECT_EQ(options.filters[0].patterns, std::vector<std::string>{c.pattern});
        EXPECT_EQ(options.filters[1].label, "Tous les fichiers (*.*)");
        EXPECT_EQ(options.filters[1].patterns, std::vector<std::string>{"*.*"});
    }
    EXPECT_TRUE(names().empty());
}

TEST_F(Saving, ChosenPathGetsTheBytesAndOnlyTheFirstChoiceCounts) {
    const fs::path chosen = folder_ / "rapport final.docx";
    // The second path must stay unwritten; names() below would list "autre.docx" if it were.
    window_->answer = [&] {
        return std::vector<std::string>{chosen.string(), (folder_ / "autre.docx").string()};
    };
    EXPECT_TRUE(save_file("rapport final.docx", b64_));
    EXPECT_EQ(read_file(chosen), bytes_);
    EXPECT_EQ(mode_of(chosen), 0644u);  // as any new file under the umask
    EXPECT_EQ(names(), std::vector<std::string>{"rapport final.docx"});
}

TEST_F(Saving, SavingOverAnExistingFileReplacesItAndKeepsItsPermissions) {
    const fs::path chosen = folder_ / "rapport.docx";
    // Longer than bytes_, so a write that failed to truncate would leave a tail of old text.
    write_file(chosen, "ancienne version, plus longue que la nouvelle, bien plus longue");
    // 0640 differs from the 0644 a new file gets under the fixture's umask, so a replacement that
    // didn't carry the mode over would be seen.
    fs::permissions(chosen, fs::perms(0640));
    window_->answer = [&] { return std::vector<std::string>{chosen.string()}; };
    EXPECT_TRUE(save_file("rapport.docx", b64_));
    EXPECT_EQ(read_file(chosen), bytes_);
    EXPECT_EQ(mode_of(chosen), 0640u);
    EXPECT_EQ(names(), std::vector<std::string>{"rapport.docx"});
}

TEST_F(Saving, FailuresAnswerFalseAndLeaveTheChosenFileAsItWas) {
    const fs::path chosen = folder_ / "rapport.docx";
    write_file(chosen, "original");
    window_->answer = [&] { return std::vector<std::string>{chosen.string()}; };
    // "QUJD" alone is valid and decodes to "ABC"; the extra "=" makes five characters, not a
    // multiple of four. "QUJ" has three. The dialog is ready to name a real file in both cases,
    // and that file has to keep its content.
    EXPECT_FALSE(save_file("rapport.docx", "QUJD=")) << "bad base64";
    EXPECT_FALSE(save_file("rapport.docx", "QUJ")) << "bad length";

    window_->answer = []() -> std::vector<std::string> {
        throw std::runtime_error("La fenêtre a été fermée");
    };
    EXPECT_FALSE(save_file("rapport.docx", b64_)) << "dialog failed";

    // The missing parent must not be created: names() would then list "absent".
    window_->answer = [&] { return std::vector<std::string>{(folder_ / "absent" / "x").string()}; };
    EXPECT_FALSE(save_file("rapport.docx", b64_)) << "folder missing";

    // With no window registered there is nobody to ask. This case comes last because the others
    // need the dialog; TearDown then removes the same window a second time.
    toolkit::remove_window(window_.get());
    EXPECT_FALSE(save_file("rapport.docx", b64_)) << "no window open";

    EXPECT_EQ(read_file(chosen), "original");
    EXPECT_EQ(names(), std::vector<std::string>{"rapport.docx"});
}

TEST_F(Saving, OverwriteReplacesAnExistingFileKeepingPermissionsAndLinks) {
    const fs::path target = folder_ / "rapport.docx";
    write_file(target, "ancienne version, plus longue que la nouvelle, bien plus longue");
    fs::permissions(target, fs::perms(0604));
    EXPECT_TRUE(overwrite_file(target.string(), b64_));
    EXPECT_EQ(read_file(target), bytes_);
    EXPECT_EQ(mode_of(target), 0604u);

    // Through a link the file it names is replaced, and the link stays a link.
    const fs::path link = folder_ / "raccourci.docx";
    // Renaming a new file onto the link's own path would put a regular file there and leave the
    // target old. The checks on is_symlink and on the target's bytes catch the two halves of that.
    fs::create_symlink(target, link);
    EXPECT_TRUE(overwrite_file(link.string(), encode_base64("nouveau")));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_file(target), "nouveau");
    EXPECT_TRUE(window_->asked.empty());
    EXPECT_EQ(names(), (std::vector<std::string>{"raccourci.docx", "rapport.docx"}));
}

TEST_F(Saving, OverwriteRefusesWhatIsNotAnExistingFileNamedInFull) {
    write_file(folder_ / "rapport.docx", "original");
    fs::create_directory(folder_ / "dossier");
    const fs::path old_cwd = fs::current_path();
    // From inside the folder "rapport.docx" does resolve, so the first two refusals come from the
    // path being relative and not from a missing file. The working folder is process-wide, hence
    // the restore after the loop.
    fs::current_path(folder_);
    struct Case {
        std::string path;
        const char* why;
    };
    for (const Case& c : {
             Case{"rapport.docx", "relative, though it exists from the working folder"},
             Case{"./rapport.docx", "relative with a dot"},
             Case{"", "empty"},
             Case{(folder_ / "absent.docx").string(), "nothing there"},
             Case{(folder_ / "dossier").string(), "a folder"},
             Case{(folder_ / "dossier/").string(), "a folder, with a slash"},
             Case{(folder_ / "lien-mort").string(), "a link to nothing"},
         }) {
        // Made just before its own case. A write that followed the link would create "nulle-part",
        // which the final names() check excludes.
        if (c.path.ends_with("lien-mort")) fs::create_symlink(folder_ / "nulle-part", c.path);
        EXPECT_FALSE(overwrite_file(c.path, b64_)) << c.why;
    }
    fs::current_path(old_cwd);
    EXPECT_EQ(read_file(folder_ / "rapport.docx"), "original");
    EXPECT_EQ(names(), (std::vector<std::string>{"dossier", "lien-mort", "rapport.docx"}));
}

TEST_F(Saving, OverwriteWithBadBase64WritesNothing) {
    const fs::path target = folder_ / "rapport.docx";
    write_file(target, "original");
    // "Q===" has the right length, but its one data character carries 6 bits, too few for a byte.
    for (const char* bad : {"QUJD=", "QUJ", "Q==="}) EXPECT_FALSE(overwrite_file(target, bad));
    EXPECT_EQ(read_file(target), "original");
    EXPECT_EQ(names(), std::vector<std::string>{"rapport.docx"});
}

TEST_F(Saving, WriteFailingHalfWayLeavesTheOriginalAndNoTemporaryFile) {
    // A file-size limit makes the write stop part-way, as a full disk would.
    const fs::path target = folder_ / "rapport.docx";
    write_file(target, "original");
    const std::string large(256 * 1024, 'x');
    struct rlimit old_limit {};
    getrlimit(RLIMIT_FSIZE, &old_limit);
    // Going over RLIMIT_FSIZE raises SIGXFSZ, which kills the process by default. Ignored, it lets
    // write() fail with EFBIG, an error the save can handle.
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    // Lowering just the soft limit lets the old value be restored without privileges.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // Results are kept in variables and checked after the limit is lifted: it holds for the whole
    // process, so it would also cut short a test log written to a file.
    const bool overwritten = overwrite_file(target, encode_base64(large));
    window_->answer = [&] { return std::vector<std::string>{target.string()}; };
    const bool saved = save_file("rapport.docx", encode_base64(large));
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(overwritten);
    EXPECT_FALSE(saved);
    EXPECT_EQ(read_file(target), "original");
    EXPECT_EQ(names(), std::vector<std::string>{"rapport.docx"});
}

// Runs `work` as an ordinary user (root writes anywhere): in a child that drops to "nobody"
// when the tests run as root. Gives what `work` answered.
bool as_ordinary_user(const std::function<bool()>& work) {
    if (geteuid() != 0) return work();
    // setuid from root can't be undone, so it happens in a child and the test process keeps its
    // rights.
    pid_t child = fork();
    if (child == 0) {
        // The group goes first, since after setuid the process may no longer change it. Exit
        // status 2 means the drop failed, 1 that `work` gave true, 0 that it gave false. _exit
        // skips the exit handlers and buffered output inherited from the parent. An EXPECT failing
        // inside `work` would be lost with the child, so callers return the result instead.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        _exit(work() ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << "could not drop privileges";
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

// In a read-only folder, a file the user may write is written in place (the folder takes no
// new file beside it); a read-only file in an open folder stays as it is.
TEST_F(Saving, AWritableFileInAReadOnlyFolderIsWrittenInPlaceAReadOnlyFileIsNot) {
    // The other user has to be able to pass through the top folder to reach the two below it.
    fs::permissions(folder_, fs::perms(0755));
    const fs::path locked = folder_ / "verrouille";
    const fs::path open_folder = folder_ / "ouvert";
    fs::create_directory(locked);
    fs::create_directory(open_folder);
    write_file(locked / "rapport.docx", "original, plus long que le nouveau contenu, bien plus");
    fs::permissions(locked / "rapport.docx", fs::perms(0666));
    // Locked after the file is written, since 0555 would keep a non-root test from creating it.
    fs::permissions(locked, fs::perms(0555));
    write_file(open_folder / "protege.docx", "original");
    fs::permissions(open_folder / "protege.docx", fs::perms(0444));
    // Anyone may create and rename files here, so a temporary moved over "protege.docx" would
    // succeed; the refusal has to come from the file's own 0444.
    fs::permissions(open_folder, fs::perms(0777));

    EXPECT_TRUE(as_ordinary_user([&] { return overwrite_file(locked / "rapport.docx", b64_); }));
    EXPECT_FALSE(
        as_ordinary_user([&] { return overwrite_file(open_folder / "protege.docx", b64_); }));
    // Deleting the file inside later needs write permission on this folder.
    fs::permissions(locked, fs::perms(0755));
    EXPECT_EQ(read_file(locked / "rapport.docx"), bytes_);
    EXPECT_EQ(mode_of(locked / "rapport.docx"), 0666u);
    EXPECT_EQ(read_file(open_folder / "protege.docx"), "original");
    EXPECT_EQ(names(), (std::vector<std::string>{"ouvert", "ouvert/protege.docx", "verrouille",
                                                 "verrouille/rapport.docx"}));
}

// Sets the modification time five minutes back, so that a temporary counts as abandoned and not as
// just begun.
void make_old(const fs::path& path) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::minutes(5));
}

// A save killed midway leaves its hidden temporary beside the target, under a name that says it
// is ours; the next save into that folder removes it, and leaves alone the files of others and
// the temporary of a save still writing (locked) or just begun.
TEST_F(Saving, WhatAKilledSaveLeftIsRemovedByTheNextSaveIntoThatFolder) {
    const fs::path target = folder_ / "rapport.docx";
    write_file(target, "original");
    pid_t child = fork();
    if (child == 0) {
        // Killed by the file-size limit part-way through its write, as by a crash.
        struct rlimit small {
            64 * 1024, 64 * 1024
        };
        setrlimit(RLIMIT_FSIZE, &small);
        // The child inherits signal dispositions; the default one makes SIGXFSZ kill it in the
        // middle of the write, with no chance to tidy up. Reaching _exit(0) would mean the save
        // survived, and the parent's WIFSIGNALED check stops the test.
        signal(SIGXFSZ, SIG_DFL);
        overwrite_file(target, encode_base64(std::string(256 * 1024, 'x')));
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the save was not killed";
    std::vector<std::string> left = names();
    ASSERT_EQ(left.size(), 2u);
    // "." sorts before "r", so the hidden file is first and the target second.
    const std::string leftover = left[0];
    EXPECT_TRUE(leftover.starts_with(".rapport.docx.tamsel-") && leftover.ends_with(".tmp"))
        << leftover;
    make_old(folder_ / leftover);

    // Each neighbour has one reason to stay: `writing` is old but locked, `fresh` is unlocked but
    // new, `others` is old and unlocked but lacks "tamsel-" in its name.
    const fs::path writing = folder_ / ".autre.docx.tamsel-42.tmp";
    const fs::path fresh = folder_ / ".autre.docx.tamsel-43.tmp";
    const fs::path others = folder_ / ".autre.docx.42.tmp";
    for (const auto& path : {writing, fresh, others}) write_file(path, "en cours");
    make_old(writing);
    make_old(others);
    // A flock belongs to the open file description, so this one conflicts with a lock tried
    // through another open() even in the same process. It must be held until overwrite_file
    // returns; close() releases it.
    int lock = open(writing.c_str(), O_RDONLY);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);

    EXPECT_TRUE(overwrite_file(target, b64_));
    close(lock);
    EXPECT_EQ(read_file(target), bytes_);
    EXPECT_EQ(names(), (std::vector<std::string>{".autre.docx.42.tmp", ".autre.docx.tamsel-42.tmp",
                                                 ".autre.docx.tamsel-43.tmp", "rapport.docx"}));
}

// The Save dialog opens where the user last saved, else beside the PDF the result came from,
// else in the documents folder (""); a typed name gets the result's extension; the page hears
// which file was written.
TEST_F(Saving, DialogStartsInTheLastFolderElseThePdfsAndThePageHearsWhatWasWritten) {
    const fs::path pdfs = folder_ / "pdf", results = folder_ / "résultats";
    fs::create_directories(pdfs);
    fs::create_directories(results);
    // The PDF itself isn't created: its path is enough. The name before the extension decides the
    // match, so "rapport.docx" starts in `pdfs` while "autre.docx" gets "".
    toolkit::remember_user_file((pdfs / "rapport.pdf").string());

    EXPECT_FALSE(save_file("autre.docx", b64_));
    EXPECT_FALSE(save_file("rapport.docx", b64_));
    // The result is named .odt but the chosen path ends in .docx; the path as chosen wins, as the
    // event below shows.
    window_->answer = [&] { return std::vector<std::string>{(results / "rapport.docx").string()}; };
    EXPECT_TRUE(save_file("rapport.odt", b64_));
    window_->answer = [] { return std::vector<std::string>{}; };
    // Cancelled, yet its options show that the save before it moved the starting folder to
    // `results`. Unlike the filter, the default suffix stays empty for a name without a dot.
    EXPECT_FALSE(save_file("sans-extension", b64_));
    ASSERT_EQ(window_->asked.size(), 4u);
    EXPECT_EQ(window_->asked[0].initial_directory, "");
    EXPECT_EQ(window_->asked[1].initial_directory, pdfs.string());
    EXPECT_EQ(window_->asked[1].default_suffix, "docx");
    EXPECT_EQ(window_->asked[2].default_suffix, "odt");
    EXPECT_EQ(window_->asked[3].initial_directory, results.string());
    EXPECT_EQ(window_->asked[3].default_suffix, "");

    // Four calls, one event: the three cancelled saves tell the page nothing.
    ASSERT_EQ(window_->events.size(), 1u);
    EXPECT_EQ(window_->events[0].first, "tamsel-saved");
    EXPECT_EQ(
        nlohmann::json::parse(window_->events[0].second),
        (nlohmann::json{{"path", (results / "rapport.docx").string()}, {"name", "rapport.docx"}}));

    // A folder that went away is not offered.
    fs::remove_all(results);
    // `results` is still the last folder used, but it is gone, so the choice falls back to the
    // PDF's folder.
    EXPECT_FALSE(save_file("rapport.docx", b64_));
    EXPECT_EQ(window_->asked.back().initial_directory, pdfs.string());
}

TEST_F(Saving, SaveAllWritesEachResultIntoTheChosenFolderAskingBeforeReplacing) {
    const fs::path chosen = folder_ / "tout";
    fs::create_directories(chosen);
    write_file(chosen / "gardé.docx", "à garder");
    write_file(chosen / "remplacé.odt", "à remplacer");
    window_->folder_answer = chosen.string();
    window_->question_answers = {2, 0};  // keep the first, replace the second
    // "nouveau.docx" is free and raises no question; the next two exist and use up the answers 2
    // and 0. The last name is cut to its final part, so "../ailleurs/évadé.docx" lands inside the
    // chosen folder. The saved entries follow the input order with "gardé.docx" left out.
    const auto outcome = save_all_files({{"nouveau.docx", encode_base64("un")},
                                         {"gardé.docx", encode_base64("deux")},
                                         {"remplacé.odt", encode_base64("trois")},
                                         {"../ailleurs/évadé.docx", encode_base64("quatre")}});
    EXPECT_FALSE(outcome.cancelled);
    ASSERT_EQ(outcome.saved.size(), 3u);
    EXPECT_EQ(outcome.saved[0].path, (chosen / "nouveau.docx").string());
    EXPECT_EQ(outcome.saved[1].filename, "remplacé.odt");
    EXPECT_EQ(outcome.saved[2].path, (chosen / "évadé.docx").string());
    EXPECT_EQ(read_file(chosen / "nouveau.docx"), "un");
    EXPECT_EQ(read_file(chosen / "gardé.docx"), "à garder");
    EXPECT_EQ(read_file(chosen / "remplacé.odt"), "trois");
    EXPECT_EQ(read_file(chosen / "évadé.docx"), "quatre");
    ASSERT_EQ(window_->questions.size(), 2u);
    EXPECT_EQ(window_->questions[0], "« gardé.docx » existe déjà dans « " + chosen.string() +
                                         " ». Voulez-vous le remplacer ?");
    EXPECT_EQ(names(), (std::vector<std::string>{"tout", "tout/gardé.docx", "tout/nouveau.docx",
                                                 "tout/remplacé.odt", "tout/évadé.docx"}));

    // "Tout remplacer" answers for the rest; a closed box keeps the file.
    window_->questions.clear();
    // "nouveau.docx" exists from the first call, so both names clash. Answer 1 to the first covers
    // the second: two saved, one question.
    window_->question_answers = {1};
    EXPECT_EQ(save_all_files(
                  {{"gardé.docx", encode_base64("cinq")}, {"nouveau.docx", encode_base64("six")}})
                  .saved.size(),
              2u);
    EXPECT_EQ(window_->questions.size(), 1u);
    window_->question_answers = {};
    EXPECT_TRUE(save_all_files({{"gardé.docx", encode_base64("sept")}}).saved.empty());
    EXPECT_EQ(read_file(chosen / "gardé.docx"), "cinq");

    // The next Save dialog starts there.
    EXPECT_FALSE(save_file("rapport.docx", b64_));
    EXPECT_EQ(window_->asked.back().initial_directory, chosen.string());

    window_->folder_answer = "";
    EXPECT_TRUE(save_all_files({{"x.docx", b64_}}).cancelled);

    // A failure stops there and says what was saved before it.
    window_->folder_answer = chosen.string();
    try {
        // "a.docx" is written, "b.docx" fails on its three-character base64, and "c.docx" is valid
        // but must not be tried. The exception carries the files already written, so the caller
        // can report them.
        save_all_files({{"a.docx", encode_base64("a")}, {"b.docx", "QUJ"}, {"c.docx", b64_}});
        ADD_FAILURE() << "bad base64 saved";
    } catch (const SaveAllError& error) {
        EXPECT_NE(std::string(error.what()).find("« b.docx » n'a pas été enregistré"),
                  std::string::npos)
            << error.what();
        ASSERT_EQ(error.saved.size(), 1u);
        EXPECT_EQ(error.saved[0].filename, "a.docx");
    }
    EXPECT_FALSE(fs::exists(chosen / "c.docx"));
}

}  // namespace
}  // namespace tamsel::output
