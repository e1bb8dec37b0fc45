/*
 * Carries out the page's calls by handing them to the documents, output, update and window code.
 * Calls that carry a document decode its base64 text, work on the bytes and encode the result
 * inside result_record, so a failure becomes a record with success false. Conversions and
 * thumbnails also take the job of the current thread, through which a cancel reaches them. The
 * window calls, cancel_conversion and the two single-file writes pass straight through and build
 * no record.
 */
#include "api.h"

#include "documents/conversion.h"
#include "documents/metadata.h"
#include "documents/thumbnail.h"
#include "output/save.h"
#include "payload.h"
#include "toolkit/document_queue.h"
#include "update/updater.h"
#include "window/controls.h"

namespace tamsel {

namespace {

// `file` and `filename` of a success record. Room is made first: an ordered object that grows
// copies its members (their keys are const), the document's text among them.
Json document_members(std::string file, const std::string& filename) {
    // Must start as an object: get_ref<Json::object_t&> throws on a null value.
    Json members = Json::object();
    members.get_ref<Json::object_t&>().reserve(2);
    members["file"] = std::move(file);
    members["filename"] = filename;
    return members;
}

// A conversion as the job running on this thread: stopped by its cancel, telling its progress.
Json conversion_record(std::string& file_data, const std::string& filename,
                       const std::string& target_format, const std::string& password) {
    const toolkit::JobControl& job = toolkit::this_job();
    return result_record([&] {
        try {
            documents::ConversionOptions options;
            options.password = password;
            options.cancel = &job.cancel_flag();
            options.progress = [&job](int done, int total, const std::string& message) {
                job.progress(done, total, message);
            };
            // A call cancelled while it waited answers before any work.
            if (job.cancelled())
                throw documents::ConversionError(documents::ConversionFailure::Cancelled,
                                                 "Conversion annulée");
            // Decoding empties file_data, so the base64 text is already freed while the conversion
            // runs and cannot be read again afterwards.
            auto converted = documents::convert_pdf(decode_and_release_payload(file_data), filename,
                                                    target_format, options);
            // The converted bytes stay alive until their base64 is built: 3 MB of output needs
            // another 4 MB of text beside it here.
            return document_members(encode_base64(converted.bytes), converted.filename);
        } catch (const documents::ConversionError& failure) {
            // Only Cancelled is told apart; every other kind of ConversionError is answered as
            // needs_password, so a new kind would need its own branch. Exceptions of other types
            // go on to result_record and give a plain error text.
            const bool cancelled = failure.kind == documents::ConversionFailure::Cancelled;
            throw DetailedFailure(failure.what(), cancelled ? Json{{"cancelled", true}}
                                                            : Json{{"needs_password", true}});
        }
    });
}

}  // namespace

Json Api::get_metadata(std::string file_data) {
    return result_record([&] {
        // The metadata sits under a key of its own, so none of its fields can overwrite `success`.
        return Json{{"metadata", documents::get_metadata(decode_and_release_payload(file_data))}};
    });
}

Json Api::set_metadata(std::string file_data, const std::string& filename, const Json& meta_input) {
    return result_record([&] {
        // The decoded bytes go when set_metadata returns, the rewritten ones once encoded.
        auto pdf = documents::set_metadata(decode_and_release_payload(file_data), meta_input);
        // The name goes back as it came; it plays no part in the edit.
        return document_members(encode_base64(pdf), filename);
    });
}

Json Api::convert_pdf(std::string file_data, const std::string& filename,
                      const std::string& target_format) {
    // The empty password means none, so both conversion calls share one path and differ only in
    // this argument.
    return conversion_record(file_data, filename, target_format, "");
}

// The job id stays unnamed because nothing here reads it: conversion_record gets its job from
// this_job(), so the id must have been tied to the job before this call runs.
Json Api::convert_pdf_with_password(std::string file_data, const std::string& filename,
                                    const std::string& target_format, const std::string& password,
                                    const std::string&) {
    return conversion_record(file_data, filename, target_format, password);
}

// A true answer means that the stop was asked for, not that the conversion has ended. That call
// still returns its own record.
bool Api::cancel_conversion(const std::string& job_id) {
    return toolkit::cancel_job(job_id);
}

Json Api::render_thumbnail(std::string file_data) {
    const toolkit::JobControl& job = toolkit::this_job();
    return result_record([&] {
        // Unlike conversion_record, this translates no exception: a ConversionError would give
        // only its text, with no cancelled or needs_password member.
        auto thumbnail = documents::render_thumbnail(decode_and_release_payload(file_data), 160,
                                                     &job.cancel_flag());
        return Json{{"image", encode_base64(thumbnail.png)},
                    {"width", thumbnail.width},
                    {"height", thumbnail.height}};
    });
}

Json Api::save_all_files(const Json& entries) {
    return result_record([&] {
        std::vector<output::NamedDocument> documents;
        for (const auto& entry : entries) {
            // The order of the tests matters: operator[] on a const Json is undefined for a
            // missing key, so contains comes first. The whole list is checked before
            // output::save_all_files runs, so one bad entry among ten fails the call with nothing
            // written.
            if (!entry.is_object() || !entry.contains("filename") ||
                !entry["filename"].is_string() || !entry.contains("b64_data") ||
                !entry["b64_data"].is_string())
                throw std::runtime_error(
                    "save_all_files attend une liste de {filename, b64_data} (deux textes)");
            documents.push_back({entry["filename"], entry["b64_data"]});
        }
        // Shared by the success and the failure record, so the page reads `saved` in the same
        // shape from both. Json::array() makes an empty list come out as [] and not as null.
        auto listed = [](const std::vector<output::SavedFile>& saved) {
            Json list = Json::array();
            for (const auto& file : saved)
                list.push_back({{"filename", file.filename}, {"path", file.path}});
            return list;
        };
        try {
            auto outcome = output::save_all_files(documents);
            // A cancelled save is still answered with success true; the page has to look at
            // `cancelled`.
            return Json{{"saved", listed(outcome.saved)}, {"cancelled", outcome.cancelled}};
        } catch (const output::SaveAllError& failure) {
            throw DetailedFailure(failure.what(), {{"saved", listed(failure.saved)}});
        }
    });
}

Json Api::download_and_update() {
    return result_record([] {
        const auto outcome = update::download_and_update();
        // UTF-8 on every platform, as JSON text requires; string() would use the local code page
        // on Windows. The message copies it unit by unit because char8_t text does not convert to
        // std::string.
        const std::u8string path = outcome.installer.u8string();
        // What really happened, for the page's notice: the installer is a Windows program.
        const std::string message =
            outcome.started
                ? "La nouvelle version a été téléchargée : son installation démarre."
                : "Le programme d'installation de la nouvelle version a été téléchargé dans « " +
                      std::string(path.begin(), path.end()) +
                      " ». C'est un programme pour Windows : il ne démarre pas sur cet ordinateur.";
        return Json{{"started", outcome.started}, {"message", message}};
    });
}

// The four window calls run outside result_record, so an exception would go on to the caller.
void Api::start_drag() {
    window::start_drag();
}
void Api::minimize_window() {
    window::minimize_window();
}
void Api::maximize_window() {
    window::maximize_window();
}
void Api::close_window() {
    window::close_window();
}

// The text is handed on still in base64, and the answer is a bare bool, so the page gets no reason
// for a failure.
bool Api::overwrite_file(const std::string& filename_or_path, const std::string& b64_data) {
    return output::overwrite_file(filename_or_path, b64_data);
}

bool Api::save_file(const std::string& filename, const std::string& b64_data) {
    return output::save_file(filename, b64_data);
}

}  // namespace tamsel
