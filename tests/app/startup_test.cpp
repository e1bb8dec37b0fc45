/*
 * Checks what the program works out about its surroundings at startup: its own folder, the page's
 * path under it and whether pandoc can be run. work_out_startup_values() leaves its results in
 * CURRENT_DIR, HTML_PATH and HAS_PANDOC, so the tests first arrange the process (working
 * directory, link or PATH), then call it, then read them.
 */
#include "app/startup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "documents/conversion.h"

namespace fs = std::filesystem;

namespace tamsel {
namespace {

TEST(Startup, FindsTheExecutablesFolderNotTheWorkingDirectory) {
    auto before = fs::current_path();
    fs::current_path(fs::temp_directory_path());
    work_out_startup_values();
    fs::current_path(before);
    EXPECT_EQ(fs::path(CURRENT_DIR), fs::read_symlink("/proc/self/exe").parent_path());
    EXPECT_EQ(fs::path(HTML_PATH), fs::path(CURRENT_DIR) / "interface" / "index.html");
}

// Installed, the program is started through a link in /usr/bin to its own folder, which holds
// the page. Run again through such a link, this test program checks the folder it works out.
TEST(Startup, StartedThroughALinkFindsTheFolderTheLinkLeadsTo) {
    // The copy started below takes this branch; without the variable it would start a further copy
    // in turn.
    if (const char* expected = std::getenv("TAMSEL_EXPECTED_CURRENT_DIR")) {
        work_out_startup_values();
        EXPECT_EQ(fs::path(CURRENT_DIR), fs::path(expected));
        return;
    }
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const fs::path folder = fs::temp_directory_path() / ("tamsel-link-" + std::to_string(getpid()));
    fs::create_directories(folder);
    fs::create_symlink(self, folder / "pdf-tamsel");
    const std::string command = "TAMSEL_EXPECTED_CURRENT_DIR='" + self.parent_path().string() +
                                "' '" + (folder / "pdf-tamsel").string() +
                                "' --gtest_filter=Startup.StartedThroughALink* >/dev/null";
    // A failed expectation in the copy makes it exit with a status other than 0, which is how it
    // reaches this test.
    const int status = std::system(command.c_str());
    fs::remove_all(folder);
    EXPECT_EQ(status, 0);
}

TEST(Startup, PandocIsLookedForOnTheSearchPath) {
    fs::path folder = fs::temp_directory_path() / ("tamsel-path-" + std::to_string(getpid()));
    fs::create_directories(folder);
    // A file made through a stream has no execute permission, so this one has the right name but
    // cannot be run.
    std::ofstream(folder / "pandoc") << "#!/bin/sh\n";
    EXPECT_FALSE(program_on_path("pandoc", folder.string())) << "not executable";
    fs::permissions(folder / "pandoc", fs::perms::owner_all);
    EXPECT_TRUE(program_on_path("pandoc", "/nonexistent:" + folder.string()));
    EXPECT_FALSE(program_on_path("pandoc", "/nonexistent::"));
    fs::remove_all(folder);

    const char* path = std::getenv("PATH");
    // Copied, because setenv may invalidate the pointer getenv gave.
    std::string saved = path ? path : "";
    setenv("PATH", "/nonexistent", 1);
    work_out_startup_values();
    setenv("PATH", saved.c_str(), 1);
    EXPECT_FALSE(HAS_PANDOC);
}

}  // namespace
}  // namespace tamsel
