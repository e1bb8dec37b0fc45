// The corrupt, encrypted and truncated files through Api: one line per file and operation with
// its outcome, the text of a failure, and the temporary files left.
// Usage: tamsel-hostile-files [CORPUS_DIR]

#include <stdlib.h>

#include <cstdio>
#include <string>

#include "app/api.h"
#include "app/payload.h"
#include "tests/reliability/hostile_cases.h"
#include "tests/reliability/reliability_support.h"

namespace {

std::string outcome(const tamsel::Json& record) {
    if (record.value("success", false)) return "succès";
    return "échec : " + record.value("error", std::string("?"));
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tamsel;
    reliability::PrivateTempDir temp;
    setenv("TMPDIR", temp.path().c_str(), 1);
    Api api;
    std::printf("| file | get_metadata | set_metadata | convert_pdf (docx) | files left |\n");
    std::printf("|---|---|---|---|---|\n");
    for (const auto& file : reliability::hostile_files(argc > 1 ? argv[1] : TAMSEL_CORPUS)) {
        const std::string payload = encode_base64(file.bytes);
        const Json read = api.get_metadata(payload);
        const Json edited = api.set_metadata(payload, "x.pdf", Json{{"title", "Essai"}});
        const Json converted = api.convert_pdf(payload, "x.pdf", "docx");
        std::printf("| %s (%zu bytes) | %s | %s | %s | %zu |\n", file.name.c_str(), file.bytes.size(),
                    outcome(read).c_str(), outcome(edited).c_str(), outcome(converted).c_str(),
                    temp.entries().size());
    }
    return 0;
}
