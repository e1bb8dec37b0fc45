/*
 * Builds the table through which the page's calls reach Api. An entry pairs a name and the kinds
 * of its arguments with a function that unpacks the JSON arguments and calls the method. The
 * functions keep a pointer to the Api, which must therefore outlive the table.
 */
#include "operations.h"

namespace tamsel {

std::vector<toolkit::Operation> api_operations(Api& api) {
    using toolkit::ArgKind;
    constexpr auto T = ArgKind::Text;
    // Moved out: a document payload is copied nowhere on its way to the operation.
    auto text = [](Json& args, size_t i) { return std::move(args[i].get_ref<std::string&>()); };
    // Marks the five operations that work on a document's content. cancel_conversion is left out,
    // so it does not share the lane of the conversions it has to stop.
    constexpr auto documents = toolkit::Lane::Document;
    // [=] on the reference `api` would copy the object itself; through this pointer all the
    // functions use the caller's Api.
    Api* a = &api;
    return {
        {"get_metadata",
         {T},
         [=](Json& args) { return a->get_metadata(text(args, 0)); },
         documents},
        {"set_metadata",
         {T, T, ArgKind::Object},
         [=](Json& args) { return a->set_metadata(text(args, 0), text(args, 1), args[2]); },
         documents},
        {"convert_pdf",
         {T, T, T},
         [=](Json& args) { return a->convert_pdf(text(args, 0), text(args, 1), text(args, 2)); },
         documents},
        {"download_and_update", {}, [=](Json&) { return a->download_and_update(); }},
        {"start_drag",
         {},
         [=](Json&) {
             a->start_drag();
             // The method returns nothing but the function must answer a Json, hence null.
             return Json(nullptr);
         }},
        {"minimize_window",
         {},
         [=](Json&) {
             a->minimize_window();
             return Json(nullptr);
         }},
        {"maximize_window",
         {},
         [=](Json&) {
             a->maximize_window();
             return Json(nullptr);
         }},
        {"close_window",
         {},
         [=](Json&) {
             a->close_window();
             return Json(nullptr);
         }},
        {"overwrite_file",
         {T, T},
         [=](Json& args) { return Json(a->overwrite_file(text(args, 0), text(args, 1))); }},
        {"save_file",
         {T, T},
         [=](Json& args) { return Json(a->save_file(text(args, 0), text(args, 1))); }},
        {"convert_pdf_with_password",
         {T, T, T, T, T},
         [=](Json& args) {
             // text() moves its slot of args away, so an index may be used only once per call. C++
             // leaves the order of the five moves open, which does not matter as their indexes
             // differ.
             return a->convert_pdf_with_password(text(args, 0), text(args, 1), text(args, 2),
                                                 text(args, 3), text(args, 4));
         },
         documents,
         true},
        {"cancel_conversion",
         {T},
         [=](Json& args) { return Json(a->cancel_conversion(text(args, 0))); }},
        {"render_thumbnail",
         {T},
         [=](Json& args) { return a->render_thumbnail(text(args, 0)); },
         documents},
        {"save_all_files",
         {ArgKind::Array},
         [=](Json& args) { return a->save_all_files(args[0]); }},
    };
}

}  // namespace tamsel
