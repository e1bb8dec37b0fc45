#include "bridge.h"

#include <algorithm>
#include <exception>
#include <mutex>

namespace tamsel::toolkit {
namespace {

std::mutex observer_mutex;
std::function<void(std::string_view)> call_observer;

Json failure(std::string text) {
    return {{"ok", false}, {"error", std::move(text)}};
}

std::string describe(ArgKind kind) {
    switch (kind) {
        case ArgKind::Text:
            return "un texte";
        case ArgKind::Object:
            return "un objet";
        case ArgKind::Array:
            return "une liste";
    }
    return "";
}

bool fits(ArgKind kind, const Json& value) {
    switch (kind) {
        case ArgKind::Text:
            return value.is_string();
        case ArgKind::Object:
            return value.is_object();
        case ArgKind::Array:
            return value.is_array();
    }
    return false;
}

}  // namespace

std::string envelope_text(const Json& envelope) {
    return envelope.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void set_call_observer(std::function<void(std::string_view)> observer) {
    std::lock_guard lock(observer_mutex);
    call_observer = std::move(observer);
}

std::string last_text_argument(std::string_view args_json) {
    auto blank = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
    size_t end = args_json.size();
    while (end > 0 && blank(args_json[end - 1])) --end;
    if (end < 3 || args_json[end - 1] != ']') return "";
    --end;
    while (end > 0 && blank(args_json[end - 1])) --end;
    if (end < 2 || args_json[end - 1] != '"') return "";
    // The opening quote: the first one, going back, that no backslash escapes.
    size_t start = end - 1;
    for (;;) {
        if (start == 0) return "";
        start = args_json.rfind('"', start - 1);
        if (start == std::string_view::npos) return "";
        size_t backslashes = 0;
        while (backslashes < start && args_json[start - 1 - backslashes] == '\\') ++backslashes;
        if (backslashes % 2 == 0) break;
    }
    size_t before = start;
    while (before > 0 && blank(args_json[before - 1])) --before;
    if (before == 0 || (args_json[before - 1] != ',' && args_json[before - 1] != '[')) return "";
    Json text = Json::parse(args_json.substr(start, end - start), nullptr, false);
    return text.is_string() ? text.get<std::string>() : "";
}

Json invoke(const std::vector<Operation>& operations, std::string_view name,
            std::string_view args_json) {
    auto op = std::find_if(operations.begin(), operations.end(),
                           [&](const Operation& o) { return o.name == name; });
    if (op == operations.end()) return failure("Opération inconnue : " + std::string(name));

    Json args = Json::parse(args_json, nullptr, false);
    if (!args.is_array()) return failure(op->name + " : arguments illisibles");
    if (args.size() != op->params.size())
        return failure(op->name + " attend " + std::to_string(op->params.size()) +
                       " argument(s), " + std::to_string(args.size()) + " reçu(s)");
    for (size_t i = 0; i < args.size(); ++i) {
        if (!fits(op->params[i], args[i]))
            return failure(op->name + " : l'argument " + std::to_string(i + 1) + " doit être " +
                           describe(op->params[i]));
    }

    {
        std::lock_guard lock(observer_mutex);
        if (call_observer) call_observer(op->name);
    }
    try {
        return {{"ok", true}, {"value", op->run(args)}};
    } catch (const std::exception& error) {
        return failure(error.what());
    } catch (...) {
        return failure(op->name + " : erreur inconnue");
    }
}

}  // namespace tamsel::toolkit
