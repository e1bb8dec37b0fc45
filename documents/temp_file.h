#pragma once
// Files made for a moment, the same on every system: each is created exclusively under a name
// of its own, so nothing planted under that name is written through, and is removed with its
// object unless it was put in place. On Windows every path reaches the system in wide
// characters, so names outside the ANSI code page ("C:\Users\Élodie\…") work as anywhere else.

#include <filesystem>
#include <string>
#include <string_view>

namespace tamsel::documents {

// Paths cross the program as UTF-8 on every system; on Windows, std::filesystem::path(string)
// and path::string() would use the ANSI code page instead.
std::filesystem::path path_from_utf8(std::string_view text);
std::string utf8_of(const std::filesystem::path& path);

class TempFile {
  public:
    enum class Access {
        owner_only,  // read and written by its owner only (0600)
        usual,       // what any new file gets (0666 less the umask)
    };

    // A new, empty file open for writing, named `prefix`, random letters, then `ending`, in
    // `folder`. Throws std::runtime_error with the reason, in French.
    TempFile(const std::filesystem::path& folder, std::string_view prefix, std::string_view ending,
             Access access);
    // One in the system's temporary folder ("tamsel-…"), for its owner only.
    explicit TempFile(std::string_view ending);
    // Closes the file and removes it, unless it was put in place.
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string utf8_path() const { return utf8_of(path_); }

    // Appends `bytes`; throws on failure.
    void write(std::string_view bytes);
    // Closes the file (others may then write to it); it is still removed with the object.
    void close();
    // Makes the content durable, closes the file and renames it over `target` in one step: the
    // target is the old file or the whole new one, never a part. Nothing is removed afterwards.
    void replace(const std::filesystem::path& target);

  private:
    std::filesystem::path path_;
#ifdef _WIN32
    void* handle_ = nullptr;  // a HANDLE; null once closed
#else
    int fd_ = -1;
#endif
    bool placed_ = false;
};

}  // namespace tamsel::documents
