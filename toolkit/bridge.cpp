#include "bridge.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <vector>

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

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The closing quote of the JSON string whose opening quote is at `at`, or npos. memchr first:
// a payload of hundreds of megabytes holds no backslash.
size_t string_end(std::string_view text, size_t at) {
    const char* begin = text.data() + at + 1;
    size_t left = text.size() - at - 1;
    auto quote = static_cast<const char*>(std::memchr(begin, '"', left));
    if (quote && !std::memchr(begin, '\\', size_t(quote - begin)))
        return size_t(quote - text.data());
    for (size_t i = at + 1; i < text.size(); ++i) {
        if (text[i] == '"') return i;
        if (text[i] == '\\') ++i;
    }
    return std::string_view::npos;
}

// One past the end of the JSON value that starts at `at`, or npos when the text ends inside
// it. Only strings and nesting are followed; the parser checks the value itself.
size_t value_end(std::string_view text, size_t at) {
    int depth = 0;
    for (size_t i = at; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            i = string_end(text, i);
            if (i == std::string_view::npos) return i;
            if (depth == 0) return i + 1;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            if (--depth < 0) return i;
            if (depth == 0) return i + 1;
        } else if (depth == 0 && (c == ',' || is_space(c))) {
            return i;
        }
    }
    return depth == 0 ? text.size() : std::string_view::npos;
}

// A JSON string of printable ASCII without escapes is its own content. A document payload
// (base64) is such a string: taken this way it is copied once, where the parser would hold
// it three times over and take seconds for a large PDF.
std::optional<std::string> plain_string(std::string_view value) {
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::nullopt;
    auto content = value.substr(1, value.size() - 2);
    bool plain = true;  // no early exit: the loop then runs many bytes at a time
    for (unsigned char c : content) plain &= c >= 0x20 && c <= 0x7E && c != '\\';
    if (!plain) return std::nullopt;
    return std::string(content);
}

// Follows the members of an argument that the parser refused, to say which one holds half of
// a UTF-16 surrogate pair (a JavaScript string may; JSON text may not).
struct SurrogateFinder : nlohmann::json_sax<Json> {
    std::vector<std::string> keys;
    std::optional<std::string> member;  // the member where the parser stopped on a surrogate
    bool found = false;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override {
        keys.emplace_back();
        return true;
    }
    bool key(string_t& name) override {
        keys.back() = name;
        return true;
    }
    bool end_object() override {
        keys.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        keys.emplace_back();
        return true;
    }
    bool end_array() override {
        keys.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& error) override {
        found = std::string_view(error.what()).find("surrogate") != std::string_view::npos;
        for (auto at = keys.rbegin(); found && at != keys.rend() && !member; ++at)
            if (!at->empty()) member = *at;
        return false;
    }
};

// What is wrong with the argument `value`, the `index`-th one, when it can be told.
std::string refusal_of(std::string_view value, size_t index) {
    SurrogateFinder finder;
    Json::sax_parse(value, &finder);
    if (!finder.found) return "arguments illisibles";
    std::string where = finder.member ? "la valeur de « " + *finder.member + " »"
                                      : "l'argument " + std::to_string(index + 1);
    return where +
           " contient un demi-caractère UTF-16 isolé (une moitié de paire de substitution sans "
           "l'autre) : ce n'est pas un texte valide";
}

// The arguments' array, element by element. Nothing when the text is not a JSON array;
// `refusal` then says why.
std::optional<Json> parse_arguments(std::string_view text, std::string& refusal) {
    refusal = "arguments illisibles";
    size_t at = 0;
    auto skip_spaces = [&] {
        while (at < text.size() && is_space(text[at])) ++at;
    };
    skip_spaces();
    if (at >= text.size() || text[at] != '[') return std::nullopt;
    ++at;
    skip_spaces();
    Json args = Json::array();
    bool closed = at < text.size() && text[at] == ']';
    if (closed) ++at;
    while (!closed) {
        skip_spaces();
        size_t end = value_end(text, at);
        if (end == std::string_view::npos || end == at) return std::nullopt;
        auto value = text.substr(at, end - at);
        if (auto plain = plain_string(value)) {
            args.push_back(std::move(*plain));
        } else {
            Json element = Json::parse(value, nullptr, false);
            if (element.is_discarded()) {
                refusal = refusal_of(value, args.size());
                return std::nullopt;
            }
            args.push_back(std::move(element));
        }
        at = end;
        skip_spaces();
        if (at >= text.size() || (text[at] != ',' && text[at] != ']')) return std::nullopt;
        closed = text[at++] == ']';
    }
    skip_spaces();
    if (at != text.size()) return std::nullopt;
    return args;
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
            std::string args_json) {
    auto op = std::find_if(operations.begin(), operations.end(),
                           [&](const Operation& o) { return o.name == name; });
    if (op == operations.end()) return failure("Opération inconnue : " + std::string(name));

    std::string refusal;
    auto parsed = parse_arguments(args_json, refusal);
    std::string().swap(args_json);  // the payload now lives in the arguments alone
    if (!parsed) return failure(op->name + " : " + refusal);
    Json& args = *parsed;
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
