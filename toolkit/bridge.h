#pragma once
// The script bridge without Qt: the operations a page may call, and one call's dispatch.

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace tamsel::toolkit {

using Json = nlohmann::ordered_json;

enum class ArgKind { Text, Object };

struct Operation {
    std::string name;
    std::vector<ArgKind> params;
    // Receives the arguments, already checked against `params`, as a JSON array, which it may
    // move its texts out of (a document payload is large).
    std::function<Json(Json& args)> run;
};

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
