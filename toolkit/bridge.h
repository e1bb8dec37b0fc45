#pragma once
// The script bridge without Qt: the operations a page may call, and one call's dispatch.

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace tamsel::toolkit {

using Json = nlohmann::ordered_json;

enum class ArgKind { Text, Object, Array };

// Where a call runs. Document work (decoding, MuPDF, conversions) waits its turn on a bounded
// pool of its own (document_queue.h); window operations, dialogs and downloads go on a path
// that never waits behind it.
enum class Lane { Window, Document };

struct Operation {
    std::string name;
    std::vector<ArgKind> params;
    // Receives the arguments, already checked against `params`, as a JSON array, which it may
    // move its texts out of (a document payload is large).
    std::function<Json(Json& args)> run;
    Lane lane = Lane::Window;
    // Its last argument, a text, names the job: progress events carry that name and cancel_job
    // finds the job by it.
    bool named_job = false;
};

// The last argument of a call's JSON array when it is a text, read from the end without
// parsing the rest (a document payload may be hundreds of megabytes); "" otherwise. The call
// itself is checked in full when it runs.
std::string last_text_argument(std::string_view args_json);

// Runs the operation `name` with the arguments `args_json` (a JSON array, by position) and
// answers with an envelope for the page: {"ok": true, "value": result} or
// {"ok": false, "error": text} when the call is malformed or the operation threw. The text is
// released once read, before the operation runs.
Json invoke(const std::vector<Operation>& operations, std::string_view name, std::string args_json);

// The envelope as JSON text for the page. Invalid UTF-8 (a library's raw message) is replaced,
// never thrown.
std::string envelope_text(const Json& envelope);

// Tests watch bridge calls with this: it is called with the operation's name on the thread
// that runs it, just before it runs.
void set_call_observer(std::function<void(std::string_view name)> observer);

}  // namespace tamsel::toolkit
