#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

namespace tamsel::tools {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what, const fs::path& path, int code) {
    throw std::runtime_error(what + " « " + path.string() + " » : " + system_error_text(code));
}

}  // namespace

fs::path real_target(const fs::path& path) {
    fs::path at = path;
    for (int hops = 0; fs::is_symlink(fs::symlink_status(at)); ++hops) {
        if (hops == 40) fail("Impossible d'écrire", path, ELOOP);
        auto link = fs::read_symlink(at);
        at = link.is_absolute() ? link : at.parent_path() / link;
    }
    return at;
}

mode_t result_mode(const fs::path& target) {
    struct stat info {};
    if (stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return info.st_mode & 07777;
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

void write_result(const fs::path& path, std::string_view bytes) {
    const fs::path target = fs::absolute(real_target(path));
    auto temporary =
        (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    int fd = mkstemp(temporary.data());
    if (fd < 0) fail("Impossible d'écrire", path, errno);
    bool ok = fchmod(fd, result_mode(target)) == 0;
    for (size_t done = 0; ok && done < bytes.size();) {
        auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    ok = ok && fsync(fd) == 0;
    int error = ok ? 0 : errno;
    ok = close(fd) == 0 && ok;
    if (ok && std::rename(temporary.c_str(), target.c_str()) == 0) return;
    error = error ? error : errno;
    unlink(temporary.c_str());
    fail("Impossible d'écrire", path, error);
}

void move_into_place(const fs::path& from, const fs::path& to) {
    const fs::path target = real_target(to);
    if (chmod(from.c_str(), result_mode(target)) != 0 ||
        std::rename(from.c_str(), target.c_str()) != 0)
        fail("Impossible d'écrire", to, errno);
}

std::string system_error_text(int code) {
    switch (code) {
        case ENOSPC:
            return "il n'y a plus de place sur le disque";
        case EDQUOT:
            return "le quota de disque est dépassé";
        case EACCES:
        case EPERM:
            return "l'accès est refusé";
        case ENOENT:
            return "le fichier ou le dossier n'existe pas";
        case EROFS:
            return "le disque est en lecture seule";
        case EIO:
            return "erreur de lecture ou d'écriture du disque";
        case ENOMEM:
            return "la mémoire ne suffit pas";
        case EMFILE:
        case ENFILE:
            return "trop de fichiers sont ouverts";
        case EISDIR:
            return "c'est un dossier";
        case ENOTDIR:
            return "un élément du chemin n'est pas un dossier";
        case ENAMETOOLONG:
            return "le nom est trop long";
        case ELOOP:
            return "trop de liens symboliques se suivent";
        case EFBIG:
            return "le fichier serait trop grand";
        case EXDEV:
            return "le fichier ne peut pas changer de disque";
        case EBUSY:
        case ETXTBSY:
            return "le fichier est occupé";
        default:
            return "erreur système n° " + std::to_string(code);
    }
}

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    auto escape = [&](const char* format, unsigned value) {
        char code[8];
        std::snprintf(code, sizeof code, format, value);
        out += code;
    };
    for (size_t at = 0; at < text.size();) {
        auto c = static_cast<unsigned char>(text[at]);
        size_t length = c < 0x80             ? 1
                        : (c & 0xE0) == 0xC0 ? 2
                        : (c & 0xF0) == 0xE0 ? 3
                        : (c & 0xF8) == 0xF0 ? 4
                                             : 0;
        bool valid = length > 0 && at + length <= text.size() && (length == 1 || c >= 0xC2);
        for (size_t i = 1; valid && i < length; ++i)
            valid = (static_cast<unsigned char>(text[at + i]) & 0xC0) == 0x80;
        if (!valid) {
            escape("\\x%02X", c);
            ++at;
            continue;
        }
        unsigned second = length == 2 ? static_cast<unsigned char>(text[at + 1]) : 0;
        if ((c < 0x20 && c != '\n') || c == 0x7F)
            escape("\\u%04x", c);
        else if (c == 0xC2 && second >= 0x80 && second <= 0x9F)
            escape("\\u%04x", second);
        else
            out.append(text.substr(at, length));
        at += length;
    }
    return out;
}

}  // namespace tamsel::tools
