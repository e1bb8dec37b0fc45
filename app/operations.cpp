#include "operations.h"

namespace tamsel {

std::vector<toolkit::Operation> api_operations(Api& api) {
    using toolkit::ArgKind;
    constexpr auto T = ArgKind::Text;
    auto text = [](const Json& args, size_t i) { return args[i].get<std::string>(); };
    constexpr auto documents = toolkit::Lane::Document;
    Api* a = &api;
    return {
        {"get_metadata",
         {T},
         [=](const Json& args) { return a->get_metadata(text(args, 0)); },
         documents},
        {"set_metadata",
         {T, T, ArgKind::Object},
         [=](const Json& args) { return a->set_metadata(text(args, 0), text(args, 1), args[2]); },
         documents},
        {"convert_pdf",
         {T, T, T},
         [=](const Json& args) {
             return a->convert_pdf(text(args, 0), text(args, 1), text(args, 2));
         },
         documents},
        {"download_and_update", {}, [=](const Json&) { return a->download_and_update(); }},
        {"start_drag",
         {},
         [=](const Json&) {
             a->start_drag();
             return Json(nullptr);
         }},
        {"minimize_window",
         {},
         [=](const Json&) {
             a->minimize_window();
             return Json(nullptr);
         }},
        {"maximize_window",
         {},
         [=](const Json&) {
             a->maximize_window();
             return Json(nullptr);
         }},
        {"close_window",
         {},
         [=](const Json&) {
             a->close_window();
             return Json(nullptr);
         }},
        {"overwrite_file",
         {T, T},
         [=](const Json& args) { return Json(a->overwrite_file(text(args, 0), text(args, 1))); }},
        {"save_file",
         {T, T},
         [=](const Json& args) { return Json(a->save_file(text(args, 0), text(args, 1))); }},
        {"convert_pdf_with_password",
         {T, T, T, T, T},
         [=](const Json& args) {
             return a->convert_pdf_with_password(text(args, 0), text(args, 1), text(args, 2),
                                                 text(args, 3), text(args, 4));
         },
         documents,
         true},
        {"cancel_conversion",
         {T},
         [=](const Json& args) { return Json(a->cancel_conversion(text(args, 0))); }},
        {"render_thumbnail",
         {T},
         [=](const Json& args) { return a->render_thumbnail(text(args, 0)); },
         documents},
        {"save_all_files",
         {ArgKind::Array},
         [=](const Json& args) { return a->save_all_files(args[0]); }},
    };
}

}  // namespace tamsel
