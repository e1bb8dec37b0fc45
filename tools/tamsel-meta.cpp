// tamsel-meta: reads or edits a PDF's document information on the command line, through the
// same code as the program's metadata editor.

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "documents/metadata.h"
#include "documents/temp_file.h"
#include "output_file.h"
#include "utf8_arguments.h"

namespace {

constexpr const char* usage = R"(Utilisation :
  tamsel-meta FICHIER.pdf
      Affiche les métadonnées du PDF en JSON.
  tamsel-meta FICHIER.pdf [--title T] [--author A] [--subject S] [--keywords K]
              [--creator C] [--producer P] -o SORTIE.pdf
      Écrit dans SORTIE.pdf le PDF dont les champs donnés sont remplacés.
      Un champ donné vide (--title "") est vidé ; les champs non donnés gardent
      leur valeur. SORTIE.pdf peut être FICHIER.pdf lui-même.
)";

// These serve both as option names after "--" and as keys of the metadata JSON. main reads each
// unedited one as a string, so an entry added here must also be a text field in what get_metadata
// returns.
constexpr const char* fields[] = {"title", "author", "subject", "keywords", "creator", "producer"};

// A separate type lets main print the usage and return 2 for a bad command line, against 1 for
// other failures. Its handler must stay ahead of the std::exception one, which would catch it too.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Options {
    std::string input;
    std::optional<std::string> output;
    // Holds just the fields named on the command line. An empty string is an edit that clears the
    // field; a missing key means the PDF's value stays.
    std::map<std::string, std::string> edits;
};

// Accepts options and the input file in any order, skipping the program name at index 0. An option
// given twice keeps its last value.
Options parse(const std::vector<std::string>& args) {
    Options options;
    for (size_t i = 1; i < args.size(); ++i) {
        std::string_view arg = args[i];
        std::optional<std::string> value;
        // Splits "--title=a=b" at the first "=" into "--title" and "a=b". Arguments without the
        // leading "--" are left whole, so a file name may contain "=".
        if (auto equals = arg.find('='); arg.starts_with("--") && equals != arg.npos) {
            value = std::string(arg.substr(equals + 1));
            arg = arg.substr(0, equals);
        }
        auto next_value = [&]() -> std::string {
            if (value) return *value;
            if (i + 1 >= args.size())
                throw UsageError("L'option " + std::string(arg) + " attend une valeur");
            // Advancing the loop's own index keeps the value from being parsed as an argument in
            // its turn. It is taken as it stands, even with a leading dash: "--title --draft" sets
            // the title to "--draft".
            return args[++i];
        };
        if (arg == "-o" || arg == "--output") {
            options.output = next_value();
        } else if (arg.starts_with("--")) {
            auto name = std::string(arg.substr(2));
            bool known = false;
            for (auto field : fields) known = known || name == field;
            if (!known) throw UsageError("Option inconnue : " + std::string(arg));
            options.edits[name] = next_value();
        } else if (arg.starts_with("-") && arg != "-") {
            throw UsageError("Option inconnue : " + std::string(arg));
        } else if (options.input.empty()) {
            options.input = arg;
        } else {
            throw UsageError("Un seul fichier d'entrée est attendu");
        }
    }
    if (options.input.empty()) throw UsageError("Indiquez le fichier PDF à lire");
    // Edits need somewhere to go, since main without an output only prints. The reverse is
    // accepted: -o without edits writes the PDF with its current values.
    if (!options.edits.empty() && !options.output)
        throw UsageError("Indiquez le fichier de sortie avec -o");
    return options;
}

std::string read_file(const std::string& path) {
    const auto file = tamsel::documents::path_from_utf8(path);
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("Impossible de lire « " + path +
                                 " » : " + tamsel::tools::system_error_text(errno));
    std::string bytes;
    std::error_code no_size;
    // The size only spares reallocations; if it cannot be had, the loop below still reads to the
    // end.
    if (auto size = std::filesystem::file_size(file, no_size); !no_size) bytes.reserve(size);
    char chunk[1 << 16];
    // The last, short read fails yet leaves bytes in the buffer, hence the gcount test: 70000
    // bytes arrive as 65536, then 4464, and the next read yields 0 and stops.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0)
        bytes.append(chunk, static_cast<size_t>(in.gcount()));
    // Reaching the end sets the eof and fail bits but not the bad bit, so this tells a real read
    // error from a normal finish.
    if (in.bad()) throw std::runtime_error("Impossible de lire « " + path + " »");
    return bytes;
}

// Through a temporary file beside the target and a rename: never a half-written output. A link
// is followed to its file, whose permissions stay.
void write_file(const std::string& path, const std::string& bytes) {
    using tamsel::documents::TempFile;
    // Made absolute so that a bare "out.pdf" still has a parent folder in which to create the
    // temporary file.
    const auto target = std::filesystem::absolute(
        tamsel::tools::real_target(tamsel::documents::path_from_utf8(path)));
    TempFile file(target.parent_path(), '.' + tamsel::documents::utf8_of(target.filename()) + '.',
                  "", TempFile::Access::usual);
    tamsel::tools::keep_permissions(target, file.path());
    file.write(bytes);
    file.replace(target);
}

}  // namespace

int main(int argc, char** argv) {
    const auto args = tamsel::tools::utf8_arguments(argc, argv);
    // Looked for before any parsing, so help is shown with status 0 even when the rest of the line
    // is invalid.
    for (size_t i = 1; i < args.size(); ++i)
        if (args[i] == "-h" || args[i] == "--help") {
            std::cout << usage;
            return 0;
        }
    try {
        auto options = parse(args);
        // The whole PDF is in memory before anything is written, which lets the output be the
        // input file itself.
        auto pdf = read_file(options.input);
        auto metadata = tamsel::documents::get_metadata(pdf);
        if (!options.output) {
            // Texts of the PDF reach the terminal: none may carry its control sequences.
            std::cout << tamsel::tools::printable(
                             metadata.dump(2, ' ', false, nlohmann::json::error_handler_t::replace))
                      << '\n';
            return 0;
        }
        // set_metadata receives a value for every field, edited or not. With --title "" and
        // --author X, the title is empty, the author is X and the other four are copied from the
        // PDF.
        nlohmann::ordered_json meta_input;
        for (auto field : fields) {
            auto edit = options.edits.find(field);
            meta_input[field] =
                edit != options.edits.end() ? edit->second : metadata[field].get<std::string>();
        }
        write_file(*options.output, tamsel::documents::set_metadata(pdf, meta_input));
        return 0;
    } catch (const UsageError& error) {
        std::cerr << "tamsel-meta : " << tamsel::tools::printable(error.what()) << "\n\n" << usage;
        return 2;
    } catch (const std::exception& error) {
        // Messages can quote file names from the command line, so they are escaped as well.
        std::cerr << "tamsel-meta : " << tamsel::tools::printable(error.what()) << '\n';
        return 1;
    }
}
