/*
 * Supports replacing an existing file with a new result, and wording errors and texts for the
 * terminal. real_target finds the file behind a chain of links; keep_permissions then puts that
 * file's mode on the new one, so it has to run before the new file takes the target's place. Both
 * report failure by throwing, with words from system_error_text. printable stands apart and works
 * on the text alone.
 */
#include "output_file.h"

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "documents/temp_file.h"

namespace tamsel::tools {

namespace fs = std::filesystem;

fs::path real_target(const fs::path& path) {
    fs::path at = path;
    std::error_code error;
    // symlink_status looks at the link itself, so a link to a file that does not exist yet still
    // resolves to that file's path. Forty links are followed; a forty-first throws, which also
    // ends a cycle.
    for (int hops = 0; fs::is_symlink(fs::symlink_status(at, error)); ++hops) {
        auto link = fs::read_symlink(at, error);
        if (error || hops == 40)
            throw std::runtime_error("Impossible d'écrire « " + documents::utf8_of(path) +
                                     " » : " + system_error_text(ELOOP));
        // A relative link counts from the folder holding it, not from the working directory:
        // "/a/out" linking to "../b/x.pdf" becomes "/a/../b/x.pdf".
        at = link.is_absolute() ? link : at.parent_path() / link;
    }
    return at;
}

void keep_permissions(const fs::path& target, const fs::path& result) {
    std::error_code error;
    auto existing = fs::status(target, error);
    // With no regular file at the target there is no mode to carry over, and the result keeps its
    // own.
    if (error || !fs::is_regular_file(existing)) return;
    fs::permissions(result, existing.permissions(), error);
    if (error)
        throw std::runtime_error("Impossible d'écrire « " + documents::utf8_of(target) +
                                 " » : " + system_error_text(error.value()));
}

std::string system_error_text(int code) {
    switch (code) {
        case ENOSPC:
            return "il n'y a plus de place sur le disque";
#ifdef EDQUOT
        case EDQUOT:
            return "le quota de disque est dépassé";
#endif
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
        // The sequence length follows from the lead byte's high bits; 0 marks a byte that cannot
        // start a sequence, such as a stray continuation byte.
        size_t length = c < 0x80             ? 1
                        : (c & 0xE0) == 0xC0 ? 2
                        : (c & 0xF0) == 0xE0 ? 3
                        : (c & 0xF8) == 0xF0 ? 4
                                             : 0;
        // C0 and C1 match the two-byte pattern but could only encode ASCII the long way, so they
        // are refused. The size check keeps the loop below from reading past the end of a cut-off
        // sequence.
        bool valid = length > 0 && at + length <= text.size() && (length == 1 || c >= 0xC2);
        for (size_t i = 1; valid && i < length; ++i)
            valid = (static_cast<unsigned char>(text[at + i]) & 0xC0) == 0x80;
        if (!valid) {
            // Only the offending byte is consumed, so what follows is examined afresh: E9 followed
            // by "te" gives \xE9 and then "te" unharmed.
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
