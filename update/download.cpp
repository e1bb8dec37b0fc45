// The installer's download over HTTPS with libcurl.

#include <curl/curl.h>
#ifndef _WIN32
#include <dlfcn.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <system_error>

#include "updater.h"

namespace tamsel::update {
namespace {

namespace fs = std::filesystem;

constexpr char kCheckConnection[] = "Vérifiez votre connexion Internet, puis réessayez.";

// What went wrong, for someone who is not a network engineer, and what to do. The page puts it
// after its own "La mise à jour a échoué : ".
std::string reason_for(CURLcode code, long http_status) {
    const std::string retry_later = "Réessayez plus tard.";
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return std::string("le serveur de mise à jour est introuvable. ") + kCheckConnection;
        case CURLE_COULDNT_CONNECT:
            return std::string("le serveur de mise à jour ne répond pas. ") + kCheckConnection;
        case CURLE_OPERATION_TIMEDOUT:
            return std::string("le téléchargement a pris trop de temps. ") + kCheckConnection;
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
            return std::string("la connexion a été coupée pendant le téléchargement. ") +
                   kCheckConnection;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_ISSUER_ERROR:
            return "l'identité du serveur de mise à jour n'a pas pu être vérifiée (certificat "
                   "refusé) : rien n'a été téléchargé. Vérifiez la date et l'heure de "
                   "l'ordinateur, puis réessayez.";
        case CURLE_HTTP_RETURNED_ERROR:
            if (http_status == 404)
                return "le programme d'installation est introuvable sur le serveur (erreur 404). " +
                       retry_later;
            return "le serveur de mise à jour a répondu par une erreur (" +
                   std::to_string(http_status) + "). " + retry_later;
        case CURLE_UNSUPPORTED_PROTOCOL:
            return "le serveur a renvoyé vers une adresse non sécurisée, qui a été refusée. " +
                   retry_later;
        case CURLE_TOO_MANY_REDIRECTS:
            return "le serveur de mise à jour renvoie d'adresse en adresse sans fin (redirects). " +
                   retry_later;
        case CURLE_ABORTED_BY_CALLBACK:
            return "le téléchargement a été interrompu.";
        case CURLE_OUT_OF_MEMORY:
            return "la mémoire manque pour télécharger la mise à jour. Fermez d'autres programmes, "
                   "puis réessayez.";
        default:
            return "erreur réseau (code " + std::to_string(int(code)) + "). " + kCheckConnection;
    }
}

// Set once the program ends: every transfer stops at its next progress report.
std::atomic<bool> downloads_aborted{false};

int abort_when_asked(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return downloads_aborted.load() ? 1 : 0;
}

// The partial files of the downloads running now, for a program that ends without them.
std::mutex partial_mutex;
std::set<fs::path>& partial_files() {
    static std::set<fs::path> paths;
    return paths;
}

// System reasons in French; the few a download meets get their own words.
std::string system_reason(int code) {
    switch (code) {
        case ENOENT:
            return "le dossier n'existe pas";
        case EACCES:
        case EPERM:
            return "l'accès est refusé";
        case ENOSPC:
            return "le disque est plein";
        case EROFS:
            return "le disque est en lecture seule";
        default:
            return "erreur système " + std::to_string(code);
    }
}

// A path for a message: UTF-8 on every system (path::string() is the ANSI code page on Windows).
std::string shown(const fs::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

// libcurl's functions. On Linux the library is loaded the first time a download starts: the
// program's start then does not pay for loading it and the TLS, LDAP, SSH and IDN libraries it
// brings, though few users ever update.
struct CurlFunctions {
    CURLcode (*global_init)(long flags);
    CURL* (*easy_init)();
    void (*easy_cleanup)(CURL* handle);
    CURLcode (*easy_setopt)(CURL* handle, CURLoption option, ...);
    CURLcode (*easy_perform)(CURL* handle);
    CURLcode (*easy_getinfo)(CURL* handle, CURLINFO info, ...);
};

#ifdef _WIN32
const CurlFunctions& curl_functions() {
    static const CurlFunctions functions{curl_global_init, curl_easy_init,    curl_easy_cleanup,
                                         curl_easy_setopt, curl_easy_perform, curl_easy_getinfo};
    return functions;
}
#else
// Set from dlsym's untyped address: the names are libcurl's, the types its header's.
template <typename Function>
bool find(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

const CurlFunctions& curl_functions() {
    static CurlFunctions functions{};
    static std::string failure;
    static std::once_flag once;
    std::call_once(once, [] {
        // The library stays loaded: later downloads use it again.
        void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        const char* why = library ? nullptr : dlerror();
        if (!library || !find(library, "curl_global_init", functions.global_init) ||
            !find(library, "curl_easy_init", functions.easy_init) ||
            !find(library, "curl_easy_cleanup", functions.easy_cleanup) ||
            !find(library, "curl_easy_setopt", functions.easy_setopt) ||
            !find(library, "curl_easy_perform", functions.easy_perform) ||
            !find(library, "curl_easy_getinfo", functions.easy_getinfo))
            failure = std::string(
                          "la bibliothèque de téléchargement libcurl (paquet libcurl4) "
                          "n'a pas pu être chargée") +
                      (why ? std::string(" : ") + why : std::string());
    });
    if (!failure.empty()) throw std::runtime_error(failure);
    return functions;
}
#endif

void initialise_curl_once() {
    static std::once_flag once;
    static CURLcode code = CURLE_OK;
    const CurlFunctions& curl = curl_functions();
    std::call_once(once, [&curl] { code = curl.global_init(CURL_GLOBAL_DEFAULT); });
    if (code != CURLE_OK) throw std::runtime_error(reason_for(code, 0));
}

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_functions().easy_cleanup(curl); }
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
        if (!file_)
            throw std::runtime_error("impossible d'écrire le programme d'installation dans " +
                                     shown(destination.parent_path()) + " : " +
                                     system_reason(errno) + ".");
        std::lock_guard lock(partial_mutex);
        partial_files().insert(path_);
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;
    ~PartialFile() {
        file_.reset();
        if (!kept_) {
            std::error_code ignored;
            fs::remove(path_, ignored);
        }
        std::lock_guard lock(partial_mutex);
        partial_files().erase(path_);
    }

    std::FILE* file() const {
        return file_.get();
    }

    // Closes the file and puts it in the destination's place.
    void keep_as(const fs::path& destination) {
        if (std::fclose(file_.release()) != 0)
            throw std::runtime_error(
                "impossible d'écrire le programme d'installation : " + system_reason(errno) + ".");
        std::error_code error;
        fs::rename(path_, destination, error);
        if (error)
            throw std::runtime_error("impossible de remplacer " + shown(destination) + " : " +
                                     system_reason(error.value()) + ".");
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
           std::to_string(max_bytes) + " octets : il a été refusé.";
}

}  // namespace

void download_installer(const std::string& url, const fs::path& destination,
                        const DownloadOptions& options) {
    initialise_curl_once();
    const CurlFunctions& libcurl = curl_functions();
    std::unique_ptr<CURL, CurlDeleter> curl(libcurl.easy_init());
    if (!curl) throw std::runtime_error(reason_for(CURLE_OUT_OF_MEMORY, 0));

    PartialFile partial(destination);
    Sink sink{partial.file(), options.max_bytes};

    CURL* handle = curl.get();
    // Options whose setting fails (an unknown protocol name, a missing feature) must not
    // quietly weaken the transfer, so each one is checked.
    auto set = [&](CURLoption option, auto value) {
        if (CURLcode code = libcurl.easy_setopt(handle, option, value); code != CURLE_OK)
            throw std::runtime_error(reason_for(code, 0));
    };
    set(CURLOPT_URL, url.c_str());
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
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, abort_when_asked);

    if (CURLcode code = libcurl.easy_perform(handle); code != CURLE_OK) {
        std::string reason;
        if (sink.too_large || code == CURLE_FILESIZE_EXCEEDED)
            reason = size_cap_text(options.max_bytes);
        else if (sink.write_failed)
            reason = "impossible d'écrire le programme d'installation dans " +
                     destination.parent_path().string() +
                     ". Vérifiez qu'il reste de la place sur "
                     "le disque.";
        else {
            long status = 0;
            libcurl.easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
            reason = reason_for(code, status);
        }
        throw std::runtime_error(reason);
    }
    partial.keep_as(destination);
}

void abort_downloads() {
    downloads_aborted = true;
}

void remove_partial_downloads() {
    std::lock_guard lock(partial_mutex);
    for (const auto& path : partial_files()) {
        std::error_code ignored;
        fs::remove(path, ignored);
    }
}

}  // namespace tamsel::update
