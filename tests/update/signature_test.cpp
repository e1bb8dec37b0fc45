// The signature check of the downloaded installer, under Wine. The stand-in installer
// (started_marker.cpp, unsigned) leaves a mark when it runs.

#include "update/signature.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace tamsel::update {
namespace {

namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

fs::path beside_this_program(const wchar_t* name) {
    wchar_t self[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    return fs::path(std::wstring(self, length)).parent_path() / name;
}

// A copy of a stand-in under the installer's name, in a folder of its own.
class Installer : public ::testing::Test {
  protected:
    // `name`: the folder's, which may hold what the ANSI code page cannot.
    void use(const wchar_t* stand_in, const std::wstring& name = L"tamsel-signature") {
        folder = fs::temp_directory_path() / (name + L"-" + std::to_wstring(GetCurrentProcessId()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        installer = folder / "Installation_Tamsel_PDF_Beta.exe";
        fs::copy_file(beside_this_program(stand_in), installer);
        mark = installer;
        mark += ".started";
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    // Whether the mark shows up within `wait`.
    bool started_within(std::chrono::milliseconds wait) const {
        for (auto end = std::chrono::steady_clock::now() + wait;
             std::chrono::steady_clock::now() < end;
             std::this_thread::sleep_for(std::chrono::milliseconds(50)))
            if (fs::exists(mark)) return true;
        return fs::exists(mark);
    }

    fs::path folder, installer, mark;
};

class UnsignedInstaller : public Installer {
  protected:
    void SetUp() override { use(L"tamsel_update_started_marker.exe"); }
};

TEST_F(UnsignedInstaller, FailsTheSignatureCheckAndIsNotStarted) {
    try {
        start_verified_installer(installer, "PDF Tamsel");
        FAIL() << "an unsigned installer passed the check";
    } catch (const std::runtime_error& error) {
        EXPECT_TRUE(contains(
            error.what(), "Le programme d'installation n'a pas passé la vérification de signature"))
            << error.what();
    }
    EXPECT_FALSE(started_within(std::chrono::seconds(2)));
}

// Shows that the mark above would have appeared had the check let the installer through.
TEST_F(UnsignedInstaller, StartedWithoutTheCheckLeavesItsMark) {
    start_installer(installer);
    EXPECT_TRUE(started_within(std::chrono::seconds(20)));
}

// Wine's WinVerifyTrust does not ask for a trusted root, so under Wine these two show the
// comparison of the signer's name; on Windows the test CA would be refused first.
class SignedInstaller : public Installer {
  protected:
    void SetUp() override {
        if (!TAMSEL_HAVE_SIGNED_STAND_INS) GTEST_SKIP() << "built without osslsigncode";
    }
};

TEST_F(SignedInstaller, ByAnotherSignerFailsTheCheckAndIsNotStarted) {
    use(L"update_stand_ins\\signed_by_someone_else.exe");
    try {
        start_verified_installer(installer, TAMSEL_UPDATE_PUBLISHER);
        FAIL() << "an installer signed by someone else passed the check";
    } catch (const std::runtime_error& error) {
        EXPECT_TRUE(contains(
            error.what(), "Le programme d'installation n'a pas passé la vérification de signature"))
            << error.what();
        EXPECT_TRUE(contains(error.what(), "Someone Else")) << error.what();
    }
    EXPECT_FALSE(started_within(std::chrono::seconds(2)));
}

TEST_F(SignedInstaller, ByThePublisherIsStarted) {
    use(L"update_stand_ins\\signed_by_publisher.exe");
    start_verified_installer(installer, TAMSEL_UPDATE_PUBLISHER);
    EXPECT_TRUE(started_within(std::chrono::seconds(20)));
}

// An accented user name and a folder with spaces and an apostrophe, as in
// "C:\Users\Élodie\Documents\rapport d'été".
TEST_F(SignedInstaller, InAFolderWithAccentsAndSpacesIsCheckedAndStarted) {
    use(L"update_stand_ins\\signed_by_publisher.exe", L"Élodie - rapport d'été");
    start_verified_installer(installer, TAMSEL_UPDATE_PUBLISHER);
    EXPECT_TRUE(started_within(std::chrono::seconds(20)));
}

// Between the check and the start nobody can put another file in the installer's place.
TEST_F(UnsignedInstaller, HeldItCannotBeChangedRenamedOrRemovedButStarts) {
    HeldInstaller held(installer);
    HANDLE writer =
        CreateFileW(installer.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    const fs::path elsewhere = folder / "autre.exe";
    EXPECT_FALSE(MoveFileExW(installer.c_str(), elsewhere.c_str(), 0));
    EXPECT_FALSE(DeleteFileW(installer.c_str()));
    EXPECT_TRUE(fs::exists(installer));

    EXPECT_THROW(held.verify("PDF Tamsel"), std::runtime_error);
    held.start();
    EXPECT_TRUE(started_within(std::chrono::seconds(20)));
}

TEST(StartInstaller, AMissingFileIsAFailureWithTheSystemsText) {
    try {
        start_installer(fs::temp_directory_path() / "tamsel-no-such-installer.exe");
        FAIL() << "started a missing file";
    } catch (const std::runtime_error& error) {
        EXPECT_TRUE(contains(error.what(), "Impossible de lancer le programme d'installation : "))
            << error.what();
    }
}

}  // namespace
}  // namespace tamsel::update
