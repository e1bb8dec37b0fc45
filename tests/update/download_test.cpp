/*
 * Downloads go through download_installer from a real HTTPS server on the loopback address, into a
 * folder that is then checked for the exact file and for leftovers. The fixture starts the server
 * and supplies options that trust its certificate authority; the parameterized suite adjusts those
 * options or the address to provoke one failure at a time. Failures arrive as std::runtime_error,
 * whose text is checked too. The abort test must run after the others, because abort_downloads
 * acts on the whole process.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "loopback_server.h"
#include "update/updater.h"

namespace tamsel::update {
namespace {

using namespace ::testing;
using namespace loopback;

// A server, a download folder and options that trust the server's CA.
class Download : public ::testing::Test {
  protected:
    // Members are destroyed in reverse order, so the server, which uses this folder, is stopped
    // before the folder is removed.
    TemporaryFolder server_folder;
    LoopbackServer server{server_folder.path()};
    TemporaryFolder downloads;
    // Built from the downloads member, which must therefore stay declared above it.
    fs::path destination = downloads.path() / "Installation_Tamsel_PDF_Beta.exe";
    DownloadOptions trusting_the_server() const {
        DownloadOptions options;
        options.ca_file = server.ca_file();
        return options;
    }
    // The order is unspecified, which does not matter while tests expect one file or none.
    std::vector<fs::path> files_in_downloads() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(downloads.path()))
            files.push_back(entry.path());
        return files;
    }
};

std::string installer_bytes(char seed, size_t size) {
    std::string bytes(size, '\0');
    // The remainder is taken before the seed is added: with 'M' (77) the bytes start 77, 84, 91,
    // and byte 36 is 77 + 252 % 251 = 78. The pattern repeats every 251 bytes, which divides no
    // power of two, so a block lost or written twice at a usual buffer size would show. Two
    // different seeds give files that differ at every position.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 7 % 251);
    return bytes;
}

TEST_F(Download, WritesTheWholeInstallerAndNothingElse) {
    const std::string bytes = installer_bytes('M', 300 * 1024);
    server.serve_installer(bytes);
    download_installer(server.url("/app/Installation_Tamsel_PDF.exe"), destination,
                       trusting_the_server());
    EXPECT_EQ(read_file(destination), bytes);
    EXPECT_THAT(files_in_downloads(), ElementsAre(destination));
}

TEST_F(Download, TwoInARowLeaveOneFileWithTheSecondDownload) {
    server.serve_installer(installer_bytes('a', 200 * 1024));
    download_installer(server.url("/app/Installation_Tamsel_PDF.exe"), destination,
                       trusting_the_server());
    // Shorter than the first, so left-over bytes of the first would show.
    const std::string second = installer_bytes('b', 50 * 1024);
    // Replaces what the same address serves, so the second download differs only in its content.
    server.serve_installer(second);
    download_installer(server.url("/app/Installation_Tamsel_PDF.exe"), destination,
                       trusting_the_server());
    EXPECT_EQ(read_file(destination), second);
    EXPECT_THAT(files_in_downloads(), ElementsAre(destination));
}

TEST_F(Download, FollowsARedirectToHttps) {
    server.serve_installer("installer");
    // The target is a path without a host, so it resolves to the same server and stays on HTTPS.
    download_installer(server.url("/redirect?to=/app/Installation_Tamsel_PDF.exe"), destination,
                       trusting_the_server());
    EXPECT_EQ(read_file(destination), "installer");
}

struct FailureCase {
    // Also becomes the last part of the test's name, so it must be unique and made of letters,
    // digits or underscores.
    std::string name;
    // The address to fetch, given the server.
    std::function<std::string(const LoopbackServer&)> url;
    // Changes to the options that trust the server.
    std::function<void(DownloadOptions&)> adjust;
    std::string expected_text;
};

// Names the case in CTest's listing instead of its bytes.
void PrintTo(const FailureCase& failure, std::ostream* out) {
    *out << failure.name;
}

// For cases where the address alone causes the failure.
void keep(DownloadOptions&) {}

std::vector<FailureCase> failure_cases() {
    // The list is built when the tests are registered, before any server runs, so each address is
    // a function called later with the fixture's server. The two certificate cases differ in what
    // is wrong: one removes the trusted authority, the other keeps it but calls the server
    // localhost. The size cases ask for 5000 bytes against a cap of 4096.
    return {
        {"NotFound", [](auto& s) { return s.url("/missing"); }, keep,
         "introuvable sur le serveur (erreur 404)"},
        {"RefusedConnection", [](auto&) { return std::string("https://127.0.0.1:1/"); }, keep,
         "ne répond pas. Vérifiez votre connexion Internet"},
        {"CertificateOfAnUntrustedAuthority",
         [](auto& s) { return s.url("/app/Installation_Tamsel_PDF.exe"); },
         [](DownloadOptions& o) { o.ca_file.clear(); }, "certificat refusé"},
        {"CertificateForAnotherHost",
         [](auto& s) { return "https://localhost:" + std::to_string(s.port()) + "/bytes"; }, keep,
         "certificat refusé"},
        {"PlainHttp",
         [](auto& s) { return "http://127.0.0.1:" + std::to_string(s.port()) + "/bytes"; }, keep,
         "adresse non sécurisée"},
        {"RedirectToPlainHttp",
         [](auto& s) {
             // The %3F is an escaped question mark: it keeps "size=5" inside the redirect's target
             // instead of starting a query in the outer address.
             return s.url("/redirect?to=http://127.0.0.1:" + std::to_string(s.port()) +
                          "/bytes%3Fsize=5");
         },
         keep, "adresse non sécurisée"},
        {"EndlessRedirects", [](auto& s) { return s.url("/loop"); }, keep, "sans fin"},
        {"AnnouncedSizeOverTheCap", [](auto& s) { return s.url("/bytes?size=5000"); },
         [](DownloadOptions& o) { o.max_bytes = 4096; }, "taille maximale de 4096 octets"},
        {"StreamedSizeOverTheCap", [](auto& s) { return s.url("/streamed?size=5000"); },
         [](DownloadOptions& o) { o.max_bytes = 4096; }, "taille maximale de 4096 octets"},
        {"TransferCutShort", [](auto& s) { return s.url("/truncated"); }, keep,
         "coupée pendant le téléchargement"},
        {"ServerTooSlow", [](auto& s) { return s.url("/slow"); },
         [](DownloadOptions& o) { o.timeout_seconds = 1; }, "trop de temps"},
    };
}

class DownloadFailure : public Download, public WithParamInterface<FailureCase> {};

// Every failure says why in French, in words the user understands, without saying twice that it
// failed (the page says so), and leaves the installer an earlier update wrote as it was, with no
// partial file beside it.
TEST_P(DownloadFailure, SaysWhyAndLeavesNoPartialFile) {
    const FailureCase& failure = GetParam();
    // Stands for the installer of an earlier update; its survival shows that a failed download
    // never writes over the destination.
    write_file(destination, "earlier installer");
    DownloadOptions options = trusting_the_server();
    // Applied after the trust is set up, since one case works by clearing ca_file.
    failure.adjust(options);
    try {
        download_installer(failure.url(server), destination, options);
        // Records the failure and returns from the test, so a download that succeeds does not go
        // on to the checks below.
        FAIL() << "the download succeeded";
    } catch (const std::runtime_error& error) {
        EXPECT_THAT(error.what(), HasSubstr(failure.expected_text));
        // Leaving out the first letter catches both "Échec" and "échec" without depending on the
        // accent or the capital.
        EXPECT_THAT(error.what(), Not(HasSubstr("chec"))) << "échec, already in the page's words";
        // English words here would mean that a library's own message had reached the user.
        EXPECT_THAT(error.what(), Not(ContainsRegex("[Ee]rror|[Ff]ailed|not supported")));
    }
    EXPECT_EQ(read_file(destination), "earlier installer");
    EXPECT_THAT(files_in_downloads(), ElementsAre(destination));
}

INSTANTIATE_TEST_SUITE_P(Cases, DownloadFailure, ValuesIn(failure_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(DownloadDestination, AMissingFolderIsAFailureWithItsReason) {
    TemporaryFolder folder;
    try {
        // Nothing is expected to answer at this address, yet the reason must be the missing
        // folder: the destination has to be found unusable before a connection failure is
        // reported.
        download_installer("https://127.0.0.1:1/", folder.path() / "missing" / "setup.exe");
        FAIL() << "the download succeeded";
    } catch (const std::runtime_error& error) {
        EXPECT_THAT(error.what(), HasSubstr("impossible d'écrire le programme d'installation"));
        EXPECT_THAT(error.what(), HasSubstr("le dossier n'existe pas"));
    }
}

}  // namespace
}  // namespace tamsel::update

namespace tamsel::update {
namespace {

// Last in this file: once aborted, every download of the process stops (the program is ending).
// A download waiting on a silent server stops within a moment, with no file left.
TEST_F(Download, AbortStopsARunningDownloadAtOnceAndLeavesNoFile) {
    // Written by the download thread and read only after join, so it needs no lock. It stays empty
    // if the download ends without an exception, which the comparison below would catch.
    std::string reason;
    const auto started = std::chrono::steady_clock::now();
    std::thread download([&] {
        // An exception that left the thread's function would end the whole test program, so it is
        // caught here.
        try {
            download_installer(server.url("/slow"), destination, trusting_the_server());
        } catch (const std::runtime_error& error) {
            reason = error.what();
        }
    });
    // Gives the download time to reach the server, so that the abort meets a transfer under way.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    abort_downloads();
    download.join();
    // Counted from before the thread started, so the 300 ms pause is part of the 5 seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(reason, "le téléchargement a été interrompu.");
    // No earlier installer was written in this test, so even the destination must be absent.
    EXPECT_TRUE(files_in_downloads().empty());
}

}  // namespace
}  // namespace tamsel::update
