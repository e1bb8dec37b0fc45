#pragma once
// Files in tests: a private temporary folder, and whole files read and written.

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tamsel::test {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A new folder of its own under the system's temporary directory (TMPDIR), removed with
// everything in it when the object goes.
class TempFolder {
  public:
    explicit TempFolder(std::string_view prefix = "tamsel-test") {
        std::string pattern =
            (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp: " + pattern);
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        // A test may have taken the write permission away.
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(std::string_view name) const { return path_ / name; }
    // Writes `bytes` to the file `name` of the folder and returns its path.
    fs::path write(std::string_view name, std::string_view bytes) const {
        write_file(path_ / name, bytes);
        return path_ / name;
    }
    // The names of what is in the folder now, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(path_))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }

  private:
    fs::path path_;
};

}  // namespace tamsel::test
