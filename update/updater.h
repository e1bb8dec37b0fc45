#pragma once
// Fetching the publisher's installer and starting it.

namespace tamsel::update {

// Downloads the installer into the temporary directory and, on Windows, starts it once its
// signature is verified. Throws std::runtime_error with the failure's text.
void download_and_update();

}  // namespace tamsel::update
