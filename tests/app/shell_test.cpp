// The whole shell: the real window offscreen, the real page, a call through window.tamsel.api.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QWidget>
#include <thread>

#include "app/api.h"
#include "app/operations.h"
#include "app/startup.h"
#include "toolkit/application.h"
#include "window/controls.h"

namespace tamsel {
namespace {

TEST(Shell, PageCallsAnOperationOnAWorkerThreadAndCloseEndsTheLoop) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    work_out_startup_values();
    Api api;
    int argc = 1;
    char name[] = "tamsel_shell_tests";
    char* argv[] = {name, nullptr};
    toolkit::Application application(argc, argv);
    application.create_window(main_window_settings(), api_operations(api));
    int shown = 0;
    application.on_shown([&] { ++shown; });

    const auto ui_thread = std::this_thread::get_id();
    std::vector<std::thread::id> call_threads;
    toolkit::set_call_observer([&](std::string_view op) {
        if (op == "get_metadata") call_threads.push_back(std::this_thread::get_id());
    });

    std::string answer;
    application.run_script_when_loaded(R"((async () => {
        const api = window.tamsel.api;
        const record = await api.get_metadata("data:application/pdf;base64,UER");
        const [a, b] = await Promise.all([api.get_metadata("UER"), api.get_metadata("UERG")]);
        let wrong_count = null, wrong_type = null;
        try { await api.get_metadata(); } catch (e) { wrong_count = e.message; }
        try { await api.set_metadata("UERG", "a.pdf", "pas un objet"); } catch (e) { wrong_type = e.message; }
        return {record, both: [a.success, b.success], names: Object.keys(api), wrong_count, wrong_type,
                title: document.title};
    })())",
                                       [&](const std::string& json) {
                                           answer = json;
                                           // The page's close button does this, from a bridge thread.
                                           std::thread([] { window::close_window(); }).detach();
                                       });

    QWidget* top = QApplication::topLevelWidgets().value(0);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->windowTitle(), "PDF Tamsel");
    EXPECT_TRUE(top->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(top->size(), QSize(1200, 800));
    EXPECT_EQ(top->minimumSize(), QSize(800, 600));

    EXPECT_EQ(application.run(), 0);
    toolkit::set_call_observer(nullptr);
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(toolkit::windows().empty());

    auto result = Json::parse(answer)["value"];
    ASSERT_TRUE(result.is_object()) << answer;
    EXPECT_EQ(result["record"].begin().key(), "success");
    EXPECT_FALSE(result["record"]["success"].get<bool>());
    EXPECT_NE(result["record"]["error"].get<std::string>().find("base64"), std::string::npos);
    EXPECT_EQ(result["names"], Json::parse(R"(["get_metadata","set_metadata","convert_pdf",
        "download_and_update","start_drag","minimize_window","maximize_window","close_window",
        "overwrite_file","save_file"])"));
    EXPECT_NE(result["wrong_count"].get<std::string>().find("attend 1 argument"), std::string::npos);
    EXPECT_NE(result["wrong_type"].get<std::string>().find("objet"), std::string::npos);
    EXPECT_EQ(result["title"], "PDF Tamsel");
    ASSERT_EQ(call_threads.size(), 3u);
    for (auto id : call_threads) EXPECT_NE(id, ui_thread);
}

}  // namespace
}  // namespace tamsel
