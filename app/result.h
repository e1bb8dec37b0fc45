#pragma once
// Result records: what the document and update operations answer, `success` first.

#include <exception>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace tamsel {

using Json = nlohmann::ordered_json;

// A failure whose record carries members after `error`, in their order ({"cancelled": true}).
class DetailedFailure : public std::runtime_error {
  public:
    DetailedFailure(const std::string& text, Json members)
        : std::runtime_error(text), members(std::move(members)) {}
    Json members;
};

// Runs `work`, which returns the operation's own members as an object, and turns the outcome
// into a result record: {success: true, ...members} or {success: false, error: text}. Nothing
// escapes: this is the one boundary where failures become records.
template <typename Work>
Json result_record(Work&& work) noexcept {
    try {
        Json record = {{"success", true}};
        Json members = work();
        // An ordered object that grows copies its members (their keys are const): a document
        // among them would be copied whole.
        if (members.is_object()) record.get_ref<Json::object_t&>().reserve(1 + members.size());
        for (auto& [key, value] : members.items()) record[key] = std::move(value);
        return record;
    } catch (const DetailedFailure& failure) {
        Json record = {{"success", false}, {"error", failure.what()}};
        for (auto& [key, value] : failure.members.items()) record[key] = value;
        return record;
    } catch (const std::exception& error) {
        return {{"success", false}, {"error", error.what()}};
    } catch (...) {
        return {{"success", false}, {"error", "Erreur inconnue"}};
    }
}

}  // namespace tamsel
