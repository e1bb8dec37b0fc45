// tamsel-convert: the conversion engine on the command line.
//
//   tamsel-convert IN.pdf [-o OUT.docx|OUT.odt|DIR] [--pages FIRST-LAST] [--format docx|odt]
//                  [--ocr auto|always|never]
//   tamsel-convert A.pdf B.pdf ... [-o DIR] [--jobs N]
//
// Without -o each result goes beside its input. N cores (all by default) share the work:
// several files at once, the pages of one file when there is one. Exit status 0 when every file
// converted, 1 when one failed, 2 on a usage error.

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "converter/convert.h"
#include "documents/pandoc.h"
#include "documents/temp_file.h"
#include "output_file.h"
#include "utf8_arguments.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

using tamsel::documents::path_from_utf8;
using tamsel::documents::TempFile;
using tamsel::documents::utf8_of;

const char* const usage_text =
    "Utilisation : tamsel-convert FICHIER.pdf... [-o SORTIE] [--pages PREMIÈRE-DERNIÈRE] [--format "
    "docx|odt]\n"
    "  -o SORTIE          fichier de sortie (un seul PDF) ou dossier (plusieurs PDF) ;\n"
    "                     sans -o, le résultat est écrit à côté du PDF\n"
    "  --pages A-B        convertit les pages A à B (la première page est 1)\n"
    "  --format FORMAT    docx (par défaut) ou odt ; déduit aussi de l'extension de SORTIE\n"
    "  --ocr MODE         reconnaissance du texte des pages numérisées : auto (par défaut,\n"
    "                     les pages sans texte utilisable), always (toutes) ou never\n"
    "  --jobs N           utilise N cœurs (par défaut : tous) : plusieurs fichiers à la fois,\n"
    "                     ou les pages d'un seul fichier\n";

struct Options {
    std::vector<std::string> inputs;
    std::optional<std::string> output;
    std::optional<std::string> format;
    tamsel::converter::OcrMode ocr = tamsel::converter::OcrMode::automatic;
    int first_page = 0, last_page = -1;
    int jobs = 0;  // 0: every core
};

[[noreturn]] void usage_error(const std::string& message) {
    std::cerr << "tamsel-convert : " << message << "\n" << usage_text;
    std::exit(2);
}

bool parse_int(std::string_view s, int& out) {
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

Options parse(const std::vector<std::string>& args) {
    Options o;
    for (size_t i = 1; i < args.size(); i++) {
        const std::string& arg = args[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= args.size()) usage_error("l'option " + arg + " attend une valeur");
            return args[++i];
        };
        if (arg == "-h" || arg == "--help") {
            std::cout << usage_text;
            std::exit(0);
        } else if (arg == "-o") {
            o.output = value();
        } else if (arg == "--ocr") {
            std::string mode = value();
            if (mode == "auto")
                o.ocr = tamsel::converter::OcrMode::automatic;
            else if (mode == "always")
                o.ocr = tamsel::converter::OcrMode::always;
            else if (mode == "never")
                o.ocr = tamsel::converter::OcrMode::never;
            else
                usage_error("mode de reconnaissance inconnu : " + mode +
                            " (auto, always ou never)");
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
        } else if (arg == "--jobs") {
            std::string count = value();
            if (!parse_int(count, o.jobs) || o.jobs < 1)
                usage_error("nombre de cœurs invalide : " + count + " (exemple : 4)");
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

// A new file beside `target`, closed, for a result written before it takes the target's place.
std::unique_ptr<TempFile> scratch_beside(const fs::path& target, std::string_view ending) {
    auto file =
        std::make_unique<TempFile>(target.parent_path(), '.' + utf8_of(target.filename()) + '.',
                                   ending, TempFile::Access::usual);
    file->close();
    return file;
}

bool stderr_is_terminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr));
#else
    return isatty(STDERR_FILENO);
#endif
}

// Writes through a symbolic link at `requested` into the file it names, which keeps its
// permissions (a new file gets the umask's).
void convert_one(const Options& o, const fs::path& input, const fs::path& requested,
                 const std::string& format, int workers, bool show_progress) {
    const fs::path target = tamsel::tools::real_target(requested);
    tamsel::converter::ConvertOptions options;
    options.first_page = o.first_page;
    options.last_page = o.last_page;
    options.workers = workers;
    options.ocr = o.ocr;
    if (show_progress)
        options.recognition_progress = [&](int done, int total) {
            std::fprintf(stderr, "\r%s : reconnaissance du texte, page %d sur %d",
                         utf8_of(input.filename()).c_str(), done, total);
            std::fflush(stderr);
        };
    if (show_progress)
        options.progress = [&](int done, int total) {
            std::fprintf(stderr, "\r%s : page %d/%d", utf8_of(input.filename()).c_str(), done,
                         total);
            std::fflush(stderr);
        };
    if (format == "docx") {
        tamsel::converter::convert(utf8_of(input), utf8_of(target), options);
        return;
    }
    options.flowing = true;  // the DOCX is read by pandoc
    // ODT: the engine's DOCX, then pandoc; both written aside, removed or renamed in place.
    auto docx = scratch_beside(target, ".docx");
    tamsel::converter::convert(utf8_of(input), docx->utf8_path(), options);
    auto odt = scratch_beside(target, ".odt");
    tamsel::documents::docx_to_odt(docx->utf8_path(), odt->utf8_path());
    tamsel::tools::keep_permissions(target, odt->path());
    odt->replace(target);
}

struct Job {
    std::string named;  // as the user wrote it
    fs::path input, target;
    std::string format;
};

// Converts every job, as many files at once as there are cores to share (each file's pages
// sharing what is left); reports each result as it ends. The number of failures.
int convert_all(const Options& o, const std::vector<Job>& jobs) {
    int cores = o.jobs > 0 ? o.jobs : tamsel::converter::available_cores();
    int at_once = std::min(cores, static_cast<int>(jobs.size()));
    int workers = std::max(1, cores / at_once);
    // A page count on the terminal for one file at a time; several files say only when done.
    bool terminal = stderr_is_terminal();
    bool progress = terminal && at_once == 1;
    std::mutex reporting;
    std::atomic<size_t> next = 0;
    std::atomic<int> failures = 0;
    auto convert_next = [&] {
        for (size_t i = next++; i < jobs.size(); i = next++) {
            const Job& job = jobs[i];
            try {
                convert_one(o, job.input, job.target, job.format, workers, progress);
                std::lock_guard lock(reporting);
                if (terminal)
                    std::fprintf(stderr, "%s%s → %s\n", progress ? "\r" : "",
                                 utf8_of(job.input.filename()).c_str(),
                                 utf8_of(job.target).c_str());
            } catch (const std::exception& e) {
                std::lock_guard lock(reporting);
                if (progress) std::fputc('\n', stderr);
                std::fprintf(stderr, "Échec de la conversion de « %s » : %s\n", job.named.c_str(),
                             e.what());
                failures++;
            }
        }
    };
    {
        std::vector<std::jthread> others;
        for (int t = 1; t < at_once; t++) others.emplace_back(convert_next);
        convert_next();
    }
    return failures;
}

}  // namespace

int main(int argc, char** argv) {
    Options o = parse(tamsel::tools::utf8_arguments(argc, argv));
    bool to_directory = false;
    if (o.output) {
        std::error_code ec;
        const fs::path output = path_from_utf8(*o.output);
        to_directory = fs::is_directory(output, ec) || o.output->ends_with('/') ||
                       o.output->ends_with(fs::path::preferred_separator) || o.inputs.size() > 1;
        if (to_directory && !fs::is_directory(output, ec) && !fs::create_directories(output, ec))
            usage_error("impossible de créer le dossier « " + *o.output + " »");
    }
    std::vector<Job> jobs;
    for (const std::string& in : o.inputs) {
        // Absolute, so that no name passed on to pandoc can be taken for an option.
        Job job{in, fs::absolute(path_from_utf8(in)), {}, {}};
        if (o.output && !to_directory) {
            job.target = fs::absolute(path_from_utf8(*o.output));
            job.format = format_of(o, job.target);
        } else {
            job.format = o.format.value_or("docx");
            fs::path name = job.input.filename();
            name.replace_extension("." + job.format);
            job.target =
                (o.output ? fs::absolute(path_from_utf8(*o.output)) : job.input.parent_path()) /
                name;
        }
        jobs.push_back(std::move(job));
    }
    int failures = convert_all(o, jobs);
    return failures == 0 ? 0 : 1;
}
