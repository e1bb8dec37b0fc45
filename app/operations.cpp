#include "operations.h"

namespace tamsel {

std::vector<toolkit::Operation> api_operations(Api& api) {
    using toolkit::ArgKind;
    constexpr auto T = ArgKind::Text;
    auto text = [](const Json& args, size_t i) { return args[i].get<std::string>(); };
    Api* a = &api;
    return {
        {"get_metadata", {T}, [=](const Json& args) { return a->get_metadata(text(args, 0)); }},
        {"set_metadata", {T, T, ArgKind::Object},
         [=](const Json& args) { return a->set_metadata(text(args, 0), text(args, 1), args[2]); }},
        {"convert_pdf", {T, T, T},
         [=](const Json& args) {
             return a->convert_pdf(text(args, 0), text(args, 1), text(args, 2));
         }},
        {"download_and_update", {}, [=](const Json&) { return a->download_and_update(); }},
        {"start_drag", {}, [=](const Json&) { a->start_drag(); return Json(nullptr); }},
        {"minimize_window", {}, [=](const Json&) { a->minimize_window(); return Json(nullptr); }},
        {"maximize_window", {}, [=](const Json&) { a->maximize_window(); return Json(nullptr); }},
        {"close_window", {}, [=](const Json&) { a->close_window(); return Json(nullptr); }},
        {"overwrite_file", {T, T},
         [=](const Json& args) { return Json(a->overwrite_file(text(args, 0), text(args, 1))); }},
        {"save_file", {T, T},
         [=](const Json& args) { return Json(a->save_file(text(args, 0), text(args, 1))); }},
    };
}

}  // namespace tamsel
