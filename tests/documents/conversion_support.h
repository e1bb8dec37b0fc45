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
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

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
        char pattern[] = "/tmp/tamsel-conversion-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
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
        std::error_code ignored;
        fs::remove_all(root_, ignored);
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
    int watch_ = -1;
    std::optional<std::string> old_tmpdir_;
    std::optional<std::string> old_path_;
};

// An A4 PDF of one page per text, each holding its line of Helvetica, written out with exact
// xref offsets.
inline std::string pdf_of_pages(const std::vector<std::string>& texts) {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string kids;
    for (const std::string& text : texts) {
        const std::string content = "BT /F1 24 Tf 72 720 Td (" + text + ") Tj ET";
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" +
                          content + "\nendstream");
        const size_t contents = objects.size();
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents " +
                          std::to_string(contents) +
                          " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
        kids += std::to_string(objects.size()) + " 0 R ";
    }
    objects[1] =
        "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(texts.size()) + " >>";
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char line[21];
        std::snprintf(line, sizeof(line), "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

inline std::string small_pdf(const std::string& text = "Bonjour le monde") {
    return pdf_of_pages({text});
}

inline std::string small_pdf_of_pages(int pages) {
    std::vector<std::string> texts;
    for (int page = 1; page <= pages; ++page) texts.push_back("Page " + std::to_string(page));
    return pdf_of_pages(texts);
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace tamsel::testing
