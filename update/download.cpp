// The installer's download over HTTPS with libcurl.

#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <system_error>

#include "updater.h"

namespace tamsel::update {
namespace {

namespace fs = std::filesystem;

const std::string failure_prefix = "Échec du téléchargement de la mise à jour : ";

// A path for a message: UTF-8 on every system (path::string() is the ANSI code page on Windows).
std::string shown(const fs::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

void initialise_curl_once() {
    static std::once_flag once;
    static CURLcode code = CURLE_OK;
    std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (code != CURLE_OK) throw std::runtime_error(failure_prefix + curl_easy_strerror(code));
}

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// A file beside the destination that the download fills, removed unless it is kept.
class PartialFile {
  public:
    explicit PartialFile(const fs::path& destination) {
        std::random_device random;
        for (int attempt = 0; attempt < 16 && !file_; ++attempt) {
            path_ = destination;
            path_ += '.' + std::to_string(random()) + ".part";
            // "x": never open a file that is already there. Windows needs the wide name for
            // a temporary directory outside the ANSI code page (a user name with accents).
#ifdef _WIN32
            file_.reset(_wfopen(path_.c_str(), L"wbx"));
#else
            file_.reset(std::fopen(path_.c_str(), "wbx"));
#endif
        }
        if (!file_) {
            std::error_code error(errno, std::generic_category());
            throw std::runtime_error("Impossible d'écrire le programme d'installation dans " +
                                     shown(destination.parent_path()) + " : " + error.message());
        }
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;
    ~PartialFile() {
        file_.reset();
        if (!kept_) {
            std::error_code ignored;
            fs::remove(path_, ignored);
        }
    }

    std::FILE* file() const {
        return file_.get();
    }

    // Closes the file and puts it in the destination's place.
    void keep_as(const fs::path& destination) {
        if (std::fclose(file_.release()) != 0) {
            std::error_code error(errno, std::generic_category());
            throw std::runtime_error("Impossible d'écrire le programme d'installation : " +
                                     error.message());
        }
        std::error_code error;
        fs::rename(path_, destination, error);
        if (error)
            throw std::runtime_error("Impossible de remplacer " + shown(destination) + " : " +
                                     error.message());
        kept_ = true;
    }

  private:
    fs::path path_;
    std::unique_ptr<std::FILE, FileCloser> file_;
    bool kept_ = false;
};

struct Sink {
    std::FILE* file;
    std::int64_t max_bytes;
    std::int64_t written = 0;
    bool too_large = false;
    bool write_failed = false;
};

// Returning less than was given makes curl stop with CURLE_WRITE_ERROR.
size_t write_to_sink(char* data, size_t size, size_t count, void* user) {
    auto& sink = *static_cast<Sink*>(user);
    const size_t bytes = size * count;
    if (sink.written + static_cast<std::int64_t>(bytes) > sink.max_bytes) {
        sink.too_large = true;
        return 0;
    }
    if (std::fwrite(data, 1, bytes, sink.file) != bytes) {
        sink.write_failed = true;
        return 0;
    }
    sink.written += static_cast<std::int64_t>(bytes);
    return bytes;
}

std::string size_cap_text(std::int64_t max_bytes) {
    return "le programme d'installation dépasse la taille maximale de " +
           std::to_string(max_bytes) + " octets";
}

}  // namespace

void download_installer(const std::string& url, const fs::path& destination,
                        const DownloadOptions& options) {
    initialise_curl_once();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) throw std::runtime_error(failure_prefix + "libcurl n'a pas pu démarrer");

    PartialFile partial(destination);
    Sink sink{partial.file(), options.max_bytes};
    char error_text[CURL_ERROR_SIZE] = {};

    CURL* handle = curl.get();
    // Options whose setting fails (an unknown protocol name, a missing feature) must not
    // quietly weaken the transfer, so each one is checked.
    auto set = [&](CURLoption option, auto value) {
        if (CURLcode code = curl_easy_setopt(handle, option, value); code != CURLE_OK)
            throw std::runtime_error(failure_prefix + curl_easy_strerror(code));
    };
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_ERRORBUFFER, error_text);
    set(CURLOPT_NOSIGNAL, 1L);  // called from worker threads
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, options.max_redirects);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.ca_file.empty()) set(CURLOPT_CAINFO, options.ca_file.c_str());
    set(CURLOPT_FAILONERROR, 1L);
    set(CURLOPT_CONNECTTIMEOUT, options.connect_timeout_seconds);
    set(CURLOPT_TIMEOUT, options.timeout_seconds);
    set(CURLOPT_LOW_SPEED_LIMIT, options.low_speed_bytes_per_second);
    set(CURLOPT_LOW_SPEED_TIME, 60L);
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_bytes));
    set(CURLOPT_WRITEFUNCTION, write_to_sink);
    set(CURLOPT_WRITEDATA, &sink);

    if (CURLcode code = curl_easy_perform(handle); code != CURLE_OK) {
        std::string reason;
        if (sink.too_large || code == CURLE_FILESIZE_EXCEEDED)
            reason = size_cap_text(options.max_bytes);
        else if (sink.write_failed)
            reason = "impossible d'écrire le programme d'installation";
        else
            reason = error_text[0] ? error_text : curl_easy_strerror(code);
        throw std::runtime_error(failure_prefix + reason);
    }
    partial.keep_as(destination);
}

}  // namespace tamsel::update
