#include "bridge.h"

#include <algorithm>
#include <exception>
#include <mutex>

namespace tamsel::toolkit {
namespace {

std::mutex observer_mutex;
std::function<void(std::string_view)> call_observer;

Json failure(std::string text) { return {{"ok", false}, {"error", std::move(text)}}; }

std::string describe(ArgKind kind) { return kind == ArgKind::Text ? "un texte" : "un objet"; }

}  // namespace

std::string envelope_text(const Json& envelope) {
    return envelope.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void set_call_observer(std::function<void(std::string_view)> observer) {
    std::lock_guard lock(observer_mutex);
    call_observer = std::move(observer);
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
        bool fits = op->params[i] == ArgKind::Text ? args[i].is_string() : args[i].is_object();
        if (!fits)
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
