// The whole update as the page calls it, against a loopback server at the address this test
// program's updater was built with (tests/update/CMakeLists.txt).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/api.h"
#include "loopback_server.h"
#include "update/updater.h"

namespace tamsel::update {
namespace {

using namespace ::testing;
using namespace loopback;

// The system's temporary directory, pointed at a folder of the test's own.
class PrivateTemporaryDirectory {
  public:
    PrivateTemporaryDirectory() {
        const char* old = std::getenv("TMPDIR");
        if (old) old_ = old;
        had_old_ = old != nullptr;
        setenv("TMPDIR", folder_.path().c_str(), 1);
    }
    ~PrivateTemporaryDirectory() {
        if (had_old_)
            setenv("TMPDIR", old_.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    const fs::path& path() const { return folder_.path(); }

  private:
    TemporaryFolder folder_;
    std::string old_;
    bool had_old_ = false;
};

// One story, because the server's port is fixed at build time: cases run side by side by
// CTest would fight over it.
TEST(Update, DownloadsTheInstallerIntoTheTemporaryDirectoryAndStartsNothingHere) {
    PrivateTemporaryDirectory temporary;
    const fs::path installer = temporary.path() / "Installation_Tamsel_PDF_Beta.exe";
    Api api;

    // Nobody listening at the update address yet.
    Json unreachable = api.download_and_update();
    ASSERT_EQ(unreachable.size(), 2u) << unreachable.dump();
    EXPECT_EQ(unreachable.begin().key(), "success");
    EXPECT_FALSE(unreachable["success"].get<bool>());
    EXPECT_THAT(unreachable["error"].get<std::string>(),
                StartsWith("le serveur de mise à jour ne répond pas. Vérifiez votre connexion"));
    EXPECT_FALSE(fs::exists(installer));

    // The CA's folder is fixed at build time; it goes once the server has stopped.
    struct RemovedAtEnd {
        fs::path path;
        ~RemovedAtEnd() { fs::remove_all(path); }
    } ca_folder{TAMSEL_UPDATE_TEST_CA_FOLDER};
    fs::create_directories(ca_folder.path);
    LoopbackServer server(ca_folder.path, TAMSEL_UPDATE_TEST_PORT);
    // Were it run, the downloaded file would leave a mark.
    const fs::path mark = temporary.path() / "started";
    auto script = [&](const std::string& version) {
        return "#!/bin/sh\n# " + version + "\ntouch '" + mark.string() + "'\n";
    };

    // Nothing starts here, and the record says what did happen instead.
    const Json downloaded = {
        {"success", true},
        {"started", false},
        {"message", "Le programme d'installation de la nouvelle version a été téléchargé dans « " +
                        installer.string() +
                        " ». C'est un programme pour Windows : il ne démarre pas sur cet "
                        "ordinateur."}};
    server.serve_installer(script("first"));
    EXPECT_EQ(api.download_and_update(), downloaded);
    EXPECT_EQ(read_file(installer), script("first"));

    server.serve_installer(script("second, a little longer"));
    EXPECT_EQ(api.download_and_update(), downloaded);
    EXPECT_EQ(read_file(installer), script("second, a little longer"));

    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(temporary.path())) files.push_back(entry);
    EXPECT_THAT(files, ElementsAre(installer));
    EXPECT_FALSE(fs::exists(mark));
}

}  // namespace
}  // namespace tamsel::update
