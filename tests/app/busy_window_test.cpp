// The real program, offscreen, while ten slow conversions run: the window's operations answer at
// once, and closing ends the process within a second, leaving no temporary file. The program runs
// in a child process (this test program started again), so that its whole end is measured.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

#include "app/api.h"
#include "app/operations.h"
#include "app/payload.h"
#include "app/program.h"
#include "app/startup.h"
#include "support/files.h"
#include "support/pdf_fixture.h"
#include "toolkit/application.h"
#include "toolkit/document_queue.h"

namespace tamsel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

long long wall_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Many pages that all show one content stream of dense text: a small file that takes the
// engine several seconds.
std::string slow_pdf(int pages) {
    std::string content;
    for (int line = 0; line < 70; ++line)
        content += "BT /F1 9 Tf 40 " + std::to_string(800 - line * 11) + " Td (Ligne " +
                   std::to_string(line) + " : du texte pour occuper le lecteur, encore.) Tj ET\n";
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                                        test::stream_object(content)};
    std::string kids;
    for (int page = 0; page < pages; ++page) {
        objects.push_back(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
            "/Resources << /Font << /F1 3 0 R >> >> >>");
        kids += std::to_string(objects.size()) + " 0 R ";
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    return test::pdf_from_objects(objects);
}

// The program's side, run only as the child of the test below: the page starts ten conversions,
// waits until they run, then times minimize_window and maximize_window and asks to close.
// Reports on standard output as "name=value" lines.
TEST(BusyWindow, DISABLED_Program) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    const char* pdf_path = std::getenv("TAMSEL_TEST_SLOW_PDF");
    ASSERT_NE(pdf_path, nullptr);
    std::ifstream in(pdf_path, std::ios::binary);
    std::stringstream pdf;
    pdf << in.rdbuf();

    work_out_startup_values();
    Api api;
    int argc = 1;
    char name[] = "tamsel_busy_window_tests";
    char* argv[] = {name, nullptr};
    toolkit::Application application(argc, argv);
    application.create_window(main_window_settings(), api_operations(api));
    toolkit::set_call_observer([](std::string_view op) {
        if (op == "close_window") std::printf("close_started=%lld\n", wall_ms());
        if (op == "convert_pdf_with_password") std::printf("conversion_started=1\n");
        std::fflush(stdout);
    });
    application.run_script_when_loaded(
        R"js((async () => {
            const api = window.tamsel.api, pdf = )js" +
            Json(encode_base64(pdf.str())).dump() + R"js(;
            // The page's close button, as the user clicks it.
            window.addEventListener("tamsel-test-close", () => api.close_window());
            const states = {queued: 0, running: 0, finished: 0};
            let pages = 0;
            window.addEventListener("tamsel-progress", (event) => {
                states[event.detail.state] += 1;
                if (event.detail.state === "running") pages = Math.max(pages, event.detail.done);
            });
            const time = async (operation) => {
                const start = performance.now();
                await api[operation]();
                return Math.round(performance.now() - start);
            };
            // What the same calls take on this machine, as busy as it is, with nothing converting.
            const idle_ms = Math.max(await time("minimize_window"), await time("maximize_window"));
            for (let i = 0; i < 10; i++)
                api.convert_pdf_with_password(pdf, "lent.pdf", "docx", "", "lent-" + i);
            const end = Date.now() + 30000;
            while (pages < 20 && Date.now() < end) await new Promise((r) => setTimeout(r, 20));
            const minimize_ms = await time("minimize_window");
            const maximize_ms = await time("maximize_window");
            return {idle_ms, minimize_ms, maximize_ms, pages, ...states};
        })())js",
        [](const std::string& json) {
            const Json answer = Json::parse(json)["value"];
            for (const char* key : {"idle_ms", "minimize_ms", "maximize_ms", "pages", "queued",
                                    "running", "finished"})
                std::printf("%s=%d\n", key, answer.value(key, -1));
            std::printf("close_asked=%lld\n", wall_ms());
            std::fflush(stdout);
            toolkit::main_window()->dispatch_event("tamsel-test-close", "{}");
        });
    EXPECT_EQ(run_until_closed(application), 0);
}

TEST(BusyWindow, WindowOperationsAnswerAtOnceAndClosingEndsWithinASecond) {
    const test::TempFolder scratch("tamsel-busy-window");
    const fs::path& folder = scratch.path();
    const fs::path temporary = folder / "tmp";
    fs::create_directories(temporary);
    const fs::path pdf = folder / "lent.pdf";
    std::ofstream(pdf, std::ios::binary) << slow_pdf(1500);

    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        setenv("TAMSEL_TEST_SLOW_PDF", pdf.c_str(), 1);
        setenv("TMPDIR", temporary.c_str(), 1);
        execl("/proc/self/exe", "tamsel_busy_window_tests", "--gtest_also_run_disabled_tests",
              "--gtest_filter=BusyWindow.DISABLED_Program", nullptr);
        _exit(127);
    }
    close(out[1]);
    std::map<std::string, long long> report;
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
    close(out[0]);
    int status = 0;
    // The pipe closes when the program ends; only the reaping is left.
    waitpid(child, &status, 0);
    const long long ended = wall_ms();
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (auto equals = line.find('='); equals != std::string::npos)
            report[line.substr(0, equals)] = std::atoll(line.c_str() + equals + 1);

    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    ASSERT_TRUE(report.count("close_started")) << text;
    // The workers converted, the other conversions waited their turn, none had finished.
    EXPECT_GE(report["pages"], 20) << text;
    EXPECT_EQ(report["queued"], 10 - long(toolkit::DocumentQueue::default_workers())) << text;
    EXPECT_EQ(report["running"] > 0, true) << text;
    EXPECT_EQ(report["finished"], 0) << text;
    // Within 200 ms more than the same calls took before any conversion (a few milliseconds on a
    // quiet machine): queued behind a conversion, they would take seconds.
    const long long bound = 200 + report["idle_ms"];
    EXPECT_LT(report["minimize_ms"], bound) << text;
    EXPECT_LT(report["maximize_ms"], bound) << text;
    EXPECT_LT(report["close_started"] - report["close_asked"], bound) << text;
    EXPECT_LT(ended - report["close_started"], 1000) << text;
    for (const auto& entry : fs::directory_iterator(temporary))
        EXPECT_FALSE(entry.path().filename().string().starts_with("tamsel-"))
            << "left behind: " << entry.path();
}

}  // namespace
}  // namespace tamsel
