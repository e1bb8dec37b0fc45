#pragma once
// What the metadata tests share: files, child processes, qpdf, and PDFs drawn by hand.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "documents/pdf_shim.h"
#include "support/files.h"
#include "support/pdf_fixture.h"

extern char** environ;

namespace tamsel::documents::test {

namespace fs = std::filesystem;

using ::tamsel::test::read_file;
using ::tamsel::test::write_file;

inline std::string corpus(const std::string& name) {
    EXPECT_TRUE(fs::exists(fs::path(TAMSEL_CORPUS) / name)) << name;
    return read_file(fs::path(TAMSEL_CORPUS) / name);
}

// A private scratch folder, removed with the object.
struct ScratchDir {
    ::tamsel::test::TempFolder folder{"tamsel-meta-test"};
    const fs::path path = folder.path();
};

struct Run {
    int status = -1;
    std::string out, err;
};

// Runs a program with an argument vector (no shell), capturing its outputs.
inline Run run(const std::vector<std::string>& args) {
    ScratchDir dir;
    auto out = (dir.path / "out").string(), err = (dir.path / "err").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    Run result;
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = read_file(out);
        result.err = read_file(err);
    }
    posix_spawn_file_actions_destroy(&actions);
    return result;
}

inline bool have_qpdf() {
    return fs::exists("/usr/bin/qpdf") || run({"qpdf", "--version"}).status == 0;
}

// qpdf's verdict on a PDF: its exit status (0 when it finds nothing wrong) and report.
inline Run qpdf_check(const std::string& pdf) {
    ScratchDir dir;
    write_file(dir.path / "check.pdf", pdf);
    return run({"qpdf", "--check", (dir.path / "check.pdf").string()});
}

inline std::string stream_object(const std::string& dict, const std::string& data) {
    return ::tamsel::test::stream_object(data, dict);
}

// A one-page PDF drawn by hand: `catalog` and `trailer` add entries, `extra` adds objects from
// number 5 on.
inline std::string make_pdf(const std::string& catalog, const std::string& trailer,
                            const std::vector<std::string>& extra = {}) {
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R " + catalog + " >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
        stream_object("", "0 0 1 rg 20 20 100 60 re f"),
    };
    objects.insert(objects.end(), extra.begin(), extra.end());
    return ::tamsel::test::pdf_from_objects(objects, trailer, ::tamsel::test::binary_pdf_header);
}

// The catalog's XMP packet, or nothing when the PDF has none.
inline std::optional<std::string> xmp_of(const std::string& pdf) {
    fz_context* ctx = shim_new_context();
    pdf_document* doc = nullptr;
    std::optional<std::string> packet;
    if (!shim_open_pdf(ctx, reinterpret_cast<const unsigned char*>(pdf.data()), pdf.size(), &doc)) {
        fz_buffer* buffer = nullptr;
        if (!shim_load_xmp(ctx, doc, &buffer) && buffer) {
            const unsigned char* data = nullptr;
            auto size = shim_buffer_data(ctx, buffer, &data);
            packet.emplace(reinterpret_cast<const char*>(data), size);
            shim_drop_buffer(ctx, buffer);
        }
        shim_drop_pdf(ctx, doc);
    }
    shim_drop_context(ctx);
    return packet;
}

// Every value an XMP packet gives a property, as element text or attribute, by local name.
inline std::vector<std::string> xmp_values(const std::string& packet, const std::string& name) {
    pugi::xml_document document;
    EXPECT_TRUE(document.load_buffer(packet.data(), packet.size())) << packet;
    std::vector<std::string> values;
    auto element = "//*[local-name()='" + name + "']";
    for (auto found : document.select_nodes(element.c_str())) {
        auto items = found.node().select_nodes(".//*[local-name()='li']");
        if (items.empty()) values.push_back(found.node().text().get());
        for (auto item : items) values.push_back(item.node().text().get());
    }
    auto attribute = "//@*[local-name()='" + name + "']";
    for (auto found : document.select_nodes(attribute.c_str()))
        values.push_back(found.attribute().value());
    return values;
}

}  // namespace tamsel::documents::test
