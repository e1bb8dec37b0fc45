#pragma once
// Checking the downloaded installer's code signature and starting it (Windows only).

#include <filesystem>
#include <string>

namespace tamsel::update {

// Throws std::runtime_error unless `file` carries a valid Authenticode signature, trusted by
// the system, whose signer's name is exactly `publisher` (UTF-8).
void verify_signature(const std::filesystem::path& file, const std::string& publisher);

// Starts `file` with the shell's open action and returns without waiting for it.
void start_installer(const std::filesystem::path& file);

// Verifies the signature, then starts the installer; a file that fails the check is not
// started.
void start_verified_installer(const std::filesystem::path& file, const std::string& publisher);

}  // namespace tamsel::update
