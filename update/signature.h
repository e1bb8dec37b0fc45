#pragma once
// Checking the downloaded installer's code signature and starting it (Windows only).

#include <filesystem>
#include <string>

namespace tamsel::update {

// The installer, opened once and held open without letting anyone else write, rename or delete
// it: the file checked is then the file started. Throws std::runtime_error when it cannot be
// opened.
class HeldInstaller {
  public:
    explicit HeldInstaller(const std::filesystem::path& file);
    ~HeldInstaller();
    HeldInstaller(const HeldInstaller&) = delete;
    HeldInstaller& operator=(const HeldInstaller&) = delete;

    // Throws std::runtime_error unless the file carries a valid Authenticode signature, trusted
    // by the system, whose signer's name is exactly `publisher` (UTF-8).
    void verify(const std::string& publisher) const;
    // Starts the file with the shell's open action and returns without waiting for it.
    void start() const;

  private:
    std::filesystem::path file_;
    void* handle_;  // a HANDLE
};

// verify() on `file`, opened for the check only.
void verify_signature(const std::filesystem::path& file, const std::string& publisher);

// Starts `file` with the shell's open action and returns without waiting for it.
void start_installer(const std::filesystem::path& file);

// Holds the installer, verifies its signature and starts it while it is held; a file that
// fails the check is not started.
void start_verified_installer(const std::filesystem::path& file, const std::string& publisher);

}  // namespace tamsel::update
