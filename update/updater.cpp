#include "updater.h"

#ifdef _WIN32
#include "signature.h"
#endif

namespace tamsel::update {

// Build-time settings (update/CMakeLists.txt); nothing is read at run time.
#ifndef TAMSEL_UPDATE_HOST
#error "TAMSEL_UPDATE_HOST must be set by the build"
#endif
#ifndef TAMSEL_UPDATE_PUBLISHER
#error "TAMSEL_UPDATE_PUBLISHER must be set by the build"
#endif
#ifndef TAMSEL_UPDATE_TEST_CA
#define TAMSEL_UPDATE_TEST_CA ""
#endif

std::string installer_url() {
    return std::string("https://") + TAMSEL_UPDATE_HOST + "/app/Installation_Tamsel_PDF.exe";
}

std::filesystem::path installer_path() {
    return std::filesystem::temp_directory_path() / "Installation_Tamsel_PDF_Beta.exe";
}

UpdateOutcome download_and_update() {
    const auto installer = installer_path();
    DownloadOptions options;
    options.ca_file = TAMSEL_UPDATE_TEST_CA;
    download_installer(installer_url(), installer, options);
#ifdef _WIN32
    start_verified_installer(installer, TAMSEL_UPDATE_PUBLISHER);
    return {true, installer};
#else
    // Elsewhere the installer is only downloaded: it is a Windows program.
    return {false, installer};
#endif
}

}  // namespace tamsel::update
