#pragma once
// One round of load as the bridge makes it: conversions and metadata edits at once through one
// Api, each on its own thread, each result checked.

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/api.h"
#include "app/payload.h"

namespace tamsel::reliability {

struct LoadResult {
    int correct = 0;
    std::vector<std::string> wrong;  // what was wrong with each other result
};

inline std::string shown(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace).substr(0, 200);
}

// A DOCX package names its main part in the ZIP directory, which is never compressed.
inline bool looks_like_docx(const std::string& bytes) {
    return bytes.starts_with("PK\x03\x04") && bytes.find("word/document.xml") != std::string::npos;
}

// Runs `conversions` conversions and `edits` metadata edits at once, taking the PDFs in turn from
// `pdfs` (payloads, base64).
inline LoadResult run_load_round(Api& api, const std::vector<std::string>& pdfs, int conversions,
                                 int edits, int round) {
    std::vector<std::string> problems(static_cast<size_t>(conversions + edits));
    std::vector<std::thread> threads;
    for (int i = 0; i < conversions + edits; ++i) {
        threads.emplace_back([&, i] {
            const std::string& pdf = pdfs[static_cast<size_t>(i) % pdfs.size()];
            std::string& problem = problems[static_cast<size_t>(i)];
            if (i < conversions) {
                const Json record = api.convert_pdf(pdf, "charge " + std::to_string(i) + ".pdf", "docx");
                if (!record.value("success", false))
                    problem = "conversion: " + shown(record);
                else if (record["filename"] != "charge " + std::to_string(i) + ".docx")
                    problem = "conversion: wrong name " + shown(record["filename"]);
                else if (!looks_like_docx(decode_base64(record["file"].get<std::string>())))
                    problem = "conversion: not a DOCX";
                return;
            }
            const std::string title = "Charge n° " + std::to_string(round) + "-" + std::to_string(i);
            const Json edited = api.set_metadata(pdf, "x.pdf", Json{{"title", title}, {"author", "Zoé"}});
            if (!edited.value("success", false)) {
                problem = "edit: " + shown(edited);
                return;
            }
            const Json read = api.get_metadata(edited["file"].get<std::string>());
            if (!read.value("success", false) || read["metadata"]["title"] != title ||
                read["metadata"]["author"] != "Zoé")
                problem = "edit read back: " + shown(read);
        });
    }
    for (auto& thread : threads) thread.join();
    LoadResult result;
    for (auto& problem : problems) {
        if (problem.empty())
            ++result.correct;
        else
            result.wrong.push_back(problem);
    }
    return result;
}

}  // namespace tamsel::reliability
