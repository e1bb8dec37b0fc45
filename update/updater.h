#pragma once
// Fetching the publisher's installer and starting it.

#include <cstdint>
#include <filesystem>
#include <string>

namespace tamsel::update {

// Limits of one download. The defaults are what the program uses.
struct DownloadOptions {
    // A PEM file of certificate authorities to trust instead of the system's; empty for the
    // system's own store. Certificates are always verified.
    std::string ca_file;
    long connect_timeout_seconds = 20;
    long timeout_seconds = 30 * 60;
    // A transfer slower than this many bytes per second for a minute is dropped.
    long low_speed_bytes_per_second = 1024;
    long max_redirects = 5;
    std::int64_t max_bytes = std::int64_t{512} * 1024 * 1024;
};

// Downloads `url` (HTTPS only, redirects only to HTTPS) whole into `destination`, creating or
// replacing it. The bytes go to a temporary file beside `destination` that is renamed over it
// once complete, so a failed download never leaves a partial file under that name; the
// temporary file is removed on failure. An HTTP status of 400 or more is a failure. Throws
// std::runtime_error with the failure's text (as download_and_update).
void download_installer(const std::string& url, const std::filesystem::path& destination,
                        const DownloadOptions& options = {});

// The installer's address on the update host set at build time.
std::string installer_url();

// Where the installer is written: a fixed name in the system's temporary directory, so each
// update replaces the last one's file.
std::filesystem::path installer_path();

struct UpdateOutcome {
    bool started = false;  // the installer was started (Windows only)
    std::filesystem::path installer;
};

// Downloads the installer into the temporary directory and, on Windows, starts it once its
// signature is verified. Throws std::runtime_error with the failure's text, in French, starting
// in lower case (the page puts it after its own words) and saying what to do.
UpdateOutcome download_and_update();

// Makes every download, running or to come, stop at once (the program is ending); a stopped
// download removes its partial file.
void abort_downloads();

// Removes the partial files of downloads still running: for a program that ends without them.
void remove_partial_downloads();

}  // namespace tamsel::update
