// tamsel-convert: the conversion engine on the command line.
//
//   tamsel-convert IN.pdf [-o OUT.docx|OUT.odt|DIR] [--pages FIRST-LAST] [--format docx|odt]
//   tamsel-convert A.pdf B.pdf ... [-o DIR]
//
// Without -o each result goes beside its input. Exit status 0 when every file converted,
// 1 when one failed, 2 on a usage error.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "converter/convert.h"
#include "tools/output_file.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

const char* const usage_text =
    "Utilisation : tamsel-convert FICHIER.pdf... [-o SORTIE] [--pages PREMIÈRE-DERNIÈRE] [--format "
    "docx|odt]\n"
    "  -o SORTIE          fichier de sortie (un seul PDF) ou dossier (plusieurs PDF) ;\n"
    "                     sans -o, le résultat est écrit à côté du PDF\n"
    "  --pages A-B        convertit les pages A à B (la première page est 1)\n"
    "  --format FORMAT    docx (par défaut) ou odt ; déduit aussi de l'extension de SORTIE\n";

struct Options {
    std::vector<std::string> inputs;
    std::optional<std::string> output;
    std::optional<std::string> format;
    int first_page = 0, last_page = -1;
};

[[noreturn]] void usage_error(const std::string& message) {
    std::cerr << "tamsel-convert : " << message << "\n" << usage_text;
    std::exit(2);
}

bool parse_int(std::string_view s, int& out) {
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage_error("l'option " + arg + " attend une valeur");
            return argv[++i];
        };
        if (arg == "-h" || arg == "--help") {
            std::cout << usage_text;
            std::exit(0);
        } else if (arg == "-o") {
            o.output = value();
        } else if (arg == "--format") {
            o.format = value();
            if (*o.format != "docx" && *o.format != "odt")
                usage_error("format non supporté : " + *o.format);
        } else if (arg == "--pages") {
            std::string range = value();
            auto dash = range.find('-');
            int first = 0, last = 0;
            bool ok = dash != std::string::npos &&
                      parse_int(std::string_view(range).substr(0, dash), first) &&
                      parse_int(std::string_view(range).substr(dash + 1), last);
            if (!ok || first < 1 || last < first)
                usage_error("plage de pages invalide : " + range + " (exemple : 2-5)");
            o.first_page = first - 1;
            o.last_page = last - 1;
        } else if (arg.size() > 1 && arg[0] == '-') {
            usage_error("option inconnue : " + arg);
        } else {
            o.inputs.push_back(arg);
        }
    }
    if (o.inputs.empty()) usage_error("aucun fichier PDF donné");
    return o;
}

std::string format_of(const Options& o, const fs::path& target) {
    if (o.format) return *o.format;
    return target.extension() == ".odt" ? "odt" : "docx";
}

// Runs pandoc on an argument vector (no shell); true when it exits with status 0.
bool run_pandoc(const std::string& docx, const std::string& odt) {
    std::vector<std::string> args{"pandoc",          "--from=docx", "--to=odt",
                                  "--output=" + odt, "--",          docx};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "pandoc", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A path beside `target` that does not exist yet, for a result written before its rename.
fs::path scratch_beside(const fs::path& target, const char* suffix) {
    std::string pattern =
        (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string() + suffix;
    int fd = mkstemps(pattern.data(), static_cast<int>(std::char_traits<char>::length(suffix)));
    if (fd < 0)
        throw std::runtime_error("impossible de créer un fichier temporaire à côté de « " +
                                 target.string() + " »");
    close(fd);
    return pattern;
}

// Writes through a symbolic link at `requested` into the file it names, keeping that file's
// mode (a new file gets the umask's).
void convert_one(const Options& o, const fs::path& input, const fs::path& requested,
                 const std::string& format, bool show_progress) {
    const fs::path target = tamsel::tools::real_target(requested);
    tamsel::converter::ConvertOptions options;
    options.first_page = o.first_page;
    options.last_page = o.last_page;
    if (show_progress)
        options.progress = [&](int done, int total) {
            std::fprintf(stderr, "\r%s : page %d/%d", input.filename().c_str(), done, total);
            std::fflush(stderr);
        };
    if (format == "docx") {
        tamsel::converter::convert(input.string(), target.string(), options);
        return;
    }
    // ODT: the engine's DOCX, then pandoc; both written aside and removed or renamed in place.
    fs::path docx = scratch_beside(target, ".docx");
    fs::path odt;
    try {
        tamsel::converter::convert(input.string(), docx.string(), options);
        odt = scratch_beside(target, ".odt");
        if (!run_pandoc(docx.string(), odt.string()))
            throw std::runtime_error(
                "pandoc n'a pas pu produire le fichier ODT (pandoc est-il installé ?)");
        tamsel::tools::move_into_place(odt, target);
    } catch (...) {
        std::error_code ignored;
        fs::remove(docx, ignored);
        if (!odt.empty()) fs::remove(odt, ignored);
        throw;
    }
    std::error_code ignored;
    fs::remove(docx, ignored);
}

}  // namespace

int main(int argc, char** argv) {
    Options o = parse(argc, argv);
    bool to_directory = false;
    if (o.output) {
        std::error_code ec;
        to_directory =
            fs::is_directory(*o.output, ec) || o.output->ends_with('/') || o.inputs.size() > 1;
        if (to_directory && !fs::is_directory(*o.output, ec) &&
            !fs::create_directories(*o.output, ec))
            usage_error("impossible de créer le dossier « " + *o.output + " »");
    }
    bool terminal = isatty(STDERR_FILENO);
    int failures = 0;
    for (const std::string& in : o.inputs) {
        fs::path input(in);
        fs::path target;
        std::string format;
        if (o.output && !to_directory) {
            target = *o.output;
            format = format_of(o, target);
        } else {
            format = o.format.value_or("docx");
            fs::path name = input.filename();
            name.replace_extension("." + format);
            target = (o.output ? fs::path(*o.output) : input.parent_path()) / name;
        }
        try {
            convert_one(o, input, target, format, terminal);
            if (terminal)
                std::fprintf(stderr, "\r%s → %s\n", input.filename().c_str(), target.c_str());
        } catch (const std::exception& e) {
            if (terminal) std::fputc('\n', stderr);
            std::fprintf(stderr, "Échec de la conversion de « %s » : %s\n", in.c_str(), e.what());
            failures++;
        }
    }
    return failures == 0 ? 0 : 1;
}
