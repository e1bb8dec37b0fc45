#pragma once
// Shared by the conversion tests: a private temporary folder that records every file made and
// deleted in it, and a small PDF written in the test.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/pdf_fixture.h"

namespace tamsel::testing {

namespace fs = std::filesystem;

// What happened in a folder since it was last asked.
struct FolderEvents {
    std::set<std::string> created;
    std::set<std::string> deleted;
};

// Points TMPDIR (the system's temporary folder for this process) at a folder of the test's
// own, so that every temporary file of a conversion can be seen coming and going.
class PrivateTempDir : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = std::make_unique<test::TempFolder>("tamsel-conversion-test");
        root_ = folder_->path();
        temp_ = root_ / "tmp";
        fs::create_directory(temp_);
        if (const char* old = std::getenv("TMPDIR")) old_tmpdir_ = old;
        if (const char* old = std::getenv("PATH")) old_path_ = old;
        setenv("TMPDIR", temp_.c_str(), 1);
        watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch_, 0);
        // A rename counts as the old name going and the new one coming.
        ASSERT_GE(inotify_add_watch(watch_, temp_.c_str(),
                                    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO),
                  0);
    }

    void TearDown() override {
        if (watch_ >= 0) close(watch_);
        if (old_tmpdir_)
            setenv("TMPDIR", old_tmpdir_->c_str(), 1);
        else
            unsetenv("TMPDIR");
        if (old_path_) setenv("PATH", old_path_->c_str(), 1);
        folder_.reset();
    }

    // Names of whatever is in the temporary folder now.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(temp_))
            names.push_back(entry.path().filename().string());
        return names;
    }

    FolderEvents events() {
        FolderEvents seen;
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            ssize_t got = read(watch_, buffer, sizeof(buffer));
            if (got <= 0) break;
            for (char* at = buffer; at < buffer + got;) {
                auto* event = reinterpret_cast<inotify_event*>(at);
                if (event->len > 0) {
                    if (event->mask & (IN_CREATE | IN_MOVED_TO)) seen.created.insert(event->name);
                    if (event->mask & (IN_DELETE | IN_MOVED_FROM)) seen.deleted.insert(event->name);
                }
                at += sizeof(inotify_event) + event->len;
            }
        }
        return seen;
    }

    // Expects that the request made files and that every one of them is gone again.
    void expect_all_made_files_deleted(size_t at_least) {
        auto seen = events();
        EXPECT_GE(seen.created.size(), at_least);
        EXPECT_EQ(seen.created, seen.deleted);
        EXPECT_TRUE(leftovers().empty()) << leftovers().front();
    }

    // A folder on PATH alone, holding an executable script named pandoc.
    void use_pandoc_script(const std::string& body) {
        fs::path bin = root_ / "bin";
        fs::create_directories(bin);
        std::ofstream(bin / "pandoc") << "#!/bin/sh\n" << body;
        fs::permissions(bin / "pandoc", fs::perms::owner_all);
        setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
    }

    fs::path root_;
    fs::path temp_;

  private:
    std::unique_ptr<test::TempFolder> folder_;
    int watch_ = -1;
    std::optional<std::string> old_tmpdir_;
    std::optional<std::string> old_path_;
};

// An A4 PDF of one page per text, each holding its line of 24-point Helvetica.
inline std::string pdf_of_pages(const std::vector<std::string>& texts) {
    std::vector<test::PdfPage> pages;
    for (const std::string& text : texts)
        pages.emplace_back(test::text_at(72, 720, text, 1, 24), 595, 842);
    return test::build_pdf(pages);
}

inline std::string small_pdf(const std::string& text = "Bonjour le monde") {
    return pdf_of_pages({text});
}

inline std::string small_pdf_of_pages(int pages) {
    std::vector<std::string> texts;
    for (int page = 1; page <= pages; ++page) texts.push_back("Page " + std::to_string(page));
    return pdf_of_pages(texts);
}

using test::read_file;

}  // namespace tamsel::testing
