// Benchmark of get_metadata and set_metadata beside exiftool doing the same work.
//
//   tamsel-metadata-bench [--corpus DIR] [--big-mb N] [--runs N]
//
// Files: deb-R-intro.pdf of the corpus (113 pages) and a PDF of about N MB (default 50) that
// the benchmark writes: pages of incompressible images, with an Info dictionary and XMP; and the
// same PDF as a form flagged as signed, which set_metadata edits by an incremental update.
// Each measurement runs in a fresh process so that its peak resident memory is its own:
// time is the median over the runs, memory the largest peak. The "bridge" rows make the whole
// call as the page does: the arguments as JSON text with the PDF in base64, the answer as
// JSON text, which is what one call costs the program.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "app/api.h"
#include "app/operations.h"
#include "app/payload.h"
#include "documents/metadata.h"
#include "toolkit/bridge.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::string bytes(fs::file_size(path), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

const nlohmann::ordered_json edit = {
    {"title", "Rapport annuel — édition 2024"},
    {"author", "Zoé Ünal"},
    {"subject", "Budget prévisionnel"},
    {"keywords", "budget, 日本, rapport"},
    {"creator", "PDF Tamsel"},
    {"producer", "PDF Tamsel bench"},
};

// A PDF of `megabytes` MB: one 1 MB random RGB image per page, Info and an XMP packet; with
// `signature_flags`, a form that says it is signed, which an edit appends to.
void write_big_pdf(const fs::path& path, int megabytes, bool signature_flags) {
    std::ofstream out(path, std::ios::binary);
    std::vector<size_t> offsets;
    size_t written = 0;
    auto put = [&](const std::string& text) {
        out << text;
        written += text.size();
    };
    auto object = [&](const std::string& body) {
        offsets.push_back(written);
        put(std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n");
    };
    const int pages = std::max(1, megabytes);
    const int width = 512, height = 683;  // 3 bytes a pixel: about 1 MB
    const std::string xmp =
        R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/">)"
        R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description )"
        R"(rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:pdf="http://ns.adobe.com/pdf/1.3/">)"
        R"(<dc:title><rdf:Alt><rdf:li xml:lang="x-default">Big</rdf:li></rdf:Alt></dc:title>)"
        R"(<pdf:Producer>bench</pdf:Producer></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end="w"?>)";
    put("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
    // 1 catalog, 2 pages, 3 info, 4 xmp, then per page: page, contents, image.
    object(std::string("<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R") +
           (signature_flags ? " /AcroForm << /Fields [] /SigFlags 3 >>" : "") + " >>");
    std::string kids;
    for (int i = 0; i < pages; ++i) kids += std::to_string(5 + 3 * i) + " 0 R ";
    object("<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids + "] >>");
    object("<< /Title (Big) /Producer (bench) /ModDate (D:20240203100000+01'00') >>");
    object("<< /Type /Metadata /Subtype /XML /Length " + std::to_string(xmp.size()) +
           " >>\nstream\n" + xmp + "\nendstream");
    std::mt19937_64 random(42);
    std::string pixels(size_t(width) * height * 3, '\0');
    for (int i = 0; i < pages; ++i) {
        int page = 5 + 3 * i;
        object(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /XObject << /Im0 " +
            std::to_string(page + 2) + " 0 R >> >> /Contents " + std::to_string(page + 1) +
            " 0 R >>");
        std::string draw = "q 512 0 0 683 41 80 cm /Im0 Do Q";
        object("<< /Length " + std::to_string(draw.size()) + " >>\nstream\n" + draw +
               "\nendstream");
        for (size_t at = 0; at + 8 <= pixels.size(); at += 8) {
            auto value = random();
            std::copy_n(reinterpret_cast<const char*>(&value), 8, pixels.begin() + at);
        }
        object(
            "<< /Type /XObject /Subtype /Image /Width 512 /Height 683 /ColorSpace /DeviceRGB "
            "/BitsPerComponent 8 /Length " +
            std::to_string(pixels.size()) + " >>\nstream\n" + pixels + "\nendstream");
    }
    auto xref = written;
    put("xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n");
    for (auto offset : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        put(line);
    }
    put("trailer\n<< /Size " + std::to_string(offsets.size() + 1) +
        " /Root 1 0 R /Info 3 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
}

struct Measure {
    double ms = 0;       // median wall time of the process
    double call_ms = 0;  // median time of the call alone, when the process reports it
    long peak_kb = 0;    // largest peak resident set
    bool ok = true;
};

// Runs `args` `runs` times, each in a fresh process with its output discarded.
Measure measure(const std::vector<std::string>& args, int runs, const fs::path& cleanup = {},
                const fs::path& report = {}) {
    std::vector<double> times, call_times;
    Measure result;
    for (int run = 0; run < runs; ++run) {
        if (!cleanup.empty()) fs::remove(cleanup);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        if (!report.empty())
            posix_spawn_file_actions_addopen(&actions, 2, report.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char*> argv;
        for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        auto start = Clock::now();
        pid_t pid = 0;
        if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            result.ok = false;
            return result;
        }
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        posix_spawn_file_actions_destroy(&actions);
        result.ok = result.ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        result.peak_kb = std::max(result.peak_kb, usage.ru_maxrss);
        if (!report.empty()) {
            std::ifstream in(report);
            double ms = 0;
            if (in >> ms) call_times.push_back(ms);
        }
    }
    std::sort(times.begin(), times.end());
    result.ms = times[times.size() / 2];
    std::sort(call_times.begin(), call_times.end());
    if (!call_times.empty()) result.call_ms = call_times[call_times.size() / 2];
    return result;
}

// The PDF at `path` in base64, read piece by piece so that only the text is ever held whole.
std::string base64_of_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text, piece(3 << 20, '\0');  // a multiple of 3: the pieces' base64 joins up
    text.reserve((fs::file_size(path) + 2) / 3 * 4 + 1024);
    while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0)
        text += tamsel::encode_base64(std::string_view(piece).substr(0, size_t(in.gcount())));
    return text;
}

// In a child process: one operation on one file, its own time printed on standard error.
int child(const std::string& operation, const std::string& path, const std::string& out) {
    if (operation.starts_with("bridge")) {
        // What arrives from the page: the JSON text of the arguments, nothing else.
        std::string args = "[\"" + base64_of_file(path) + "\"";
        if (operation == "bridge-set") args += ",\"big.pdf\"," + edit.dump();
        args += "]";
        auto start = Clock::now();
        if (operation != "bridge-read") {
            tamsel::Api api;
            auto name = operation == "bridge-get" ? "get_metadata" : "set_metadata";
            auto answer = tamsel::toolkit::envelope_text(
                tamsel::toolkit::invoke(tamsel::api_operations(api), name, std::move(args)));
            std::cout << answer.size() << '\n';
        }
        std::cerr << std::chrono::duration<double, std::milli>(Clock::now() - start).count()
                  << '\n';
        return 0;
    }
    auto pdf = read_file(path);
    auto start = Clock::now();
    if (operation == "read") {
        std::cout << pdf.size() << '\n';  // the process alone: a baseline for the others
    } else if (operation == "get") {
        auto metadata = tamsel::documents::get_metadata(pdf);
        std::cout << metadata.dump() << '\n';
    } else {
        auto result = tamsel::documents::set_metadata(pdf, edit);
        std::ofstream(out, std::ios::binary) << result;
    }
    std::cerr << std::chrono::duration<double, std::milli>(Clock::now() - start).count() << '\n';
    return 0;
}

void row(const std::string& file, double mb, const std::string& tool, const std::string& op,
         const Measure& m) {
    if (!m.ok) {
        std::printf("%-16s %8.1f  %-9s %-4s %10s\n", file.c_str(), mb, tool.c_str(), op.c_str(),
                    "failed");
        return;
    }
    double peak_mb = m.peak_kb / 1024.0;
    char call[32] = "-";
    if (m.call_ms > 0) std::snprintf(call, sizeof call, "%.1f", m.call_ms);
    std::printf("%-16s %8.1f  %-9s %-4s %10.1f %10s %10.1f %8.2f\n", file.c_str(), mb, tool.c_str(),
                op.c_str(), m.ms, call, peak_mb, peak_mb / mb);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 4 && args[0] == "--child") return child(args[1], args[2], args[3]);

    fs::path corpus = fs::path(TAMSEL_CORPUS);
    int big_mb = 50, runs = 5;
    for (size_t i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == "--corpus")
            corpus = args[i + 1];
        else if (args[i] == "--big-mb")
            big_mb = std::stoi(args[i + 1]);
        else if (args[i] == "--runs")
            runs = std::stoi(args[i + 1]);
    }

    std::string pattern = (fs::temp_directory_path() / "tamsel-metadata-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    fs::path work = pattern;
    auto big = work / "big.pdf";
    auto flagged = work / "signed.pdf";
    write_big_pdf(big, big_mb, false);
    write_big_pdf(flagged, big_mb, true);
    const bool have_exiftool = measure({"exiftool", "-ver"}, 1).ok;
    auto self = fs::read_symlink("/proc/self/exe").string();

    std::printf("%-16s %8s  %-9s %-4s %10s %10s %10s %8s\n", "file", "MB", "tool", "op", "ms",
                "call ms", "peak MB", "peak/file");
    for (const auto& [name, path] :
         {std::pair<std::string, fs::path>{"deb-R-intro.pdf", corpus / "deb-R-intro.pdf"},
          {"generated.pdf", big},
          {"gen-signed.pdf", flagged}}) {
        double mb = fs::file_size(path) / (1024.0 * 1024.0);
        auto out = work / "out.pdf", report = work / "report";
        row(name, mb, "(read)", "-",
            measure({self, "--child", "read", path.string(), out.string()}, runs, {}, report));
        row(name, mb, "tamsel", "get",
            measure({self, "--child", "get", path.string(), out.string()}, runs, {}, report));
        row(name, mb, "tamsel", "set",
            measure({self, "--child", "set", path.string(), out.string()}, runs, {}, report));
        for (auto [op, label] :
             {std::pair{"bridge-read", "-"}, {"bridge-get", "get"}, {"bridge-set", "set"}})
            row(name, mb, op == std::string("bridge-read") ? "(bridge)" : "bridge", label,
                measure({self, "--child", op, path.string(), out.string()}, runs, {}, report));
        if (!have_exiftool) {
            std::printf(
                "%-16s %8.1f  exiftool  (not installed: apt-get install libimage-exiftool-perl)\n",
                name.c_str(), mb);
            continue;
        }
        row(name, mb, "exiftool", "get",
            measure({"exiftool", "-j", "-PDF:all", "-XMP:all", path.string()}, runs));
        std::vector<std::string> set = {"exiftool", "-q", "-o", out.string()};
        const std::pair<const char*, const char*> tags[] = {
            {"Title", "title"},       {"Author", "author"},   {"Subject", "subject"},
            {"Keywords", "keywords"}, {"Creator", "creator"}, {"Producer", "producer"}};
        for (auto [tag, field] : tags)
            set.push_back(std::string("-PDF:") + tag + "=" + edit[field].get<std::string>());
        set.push_back(path.string());
        row(name, mb, "exiftool", "set", measure(set, runs, out));
    }
    fs::remove_all(work);
    std::printf(
        "\nms: median wall time of a whole process (start, read, work, write); call ms: the\n"
        "get_metadata/set_metadata call alone; peak: the process's largest resident set.\n"
        "(read): the same process reading the file and doing nothing else.\n"
        "bridge: the call through the bridge's dispatch, from the arguments' JSON text (the PDF\n"
        "in base64) to the answer's JSON text; (bridge): holding the arguments' text alone.\n"
        "exiftool writes the Info fields as an incremental update.\n");
    return 0;
}
