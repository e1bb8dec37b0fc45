// The whole program end to end, offscreen: a real PDF handed to the real page the way the file
// chooser does, converted to DOCX through the real bridge, saved through the real Save dialog
// answered as a user would; the file on disk must open as a DOCX holding the PDF's words.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <zip.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <optional>
#include <pugixml.hpp>
#include <sstream>
#include <thread>

#include "app/api.h"
#include "app/operations.h"
#include "app/payload.h"
#include "app/startup.h"
#include "support/docx_package.h"
#include "support/files.h"
#include "toolkit/application.h"
#include "window/controls.h"

namespace tamsel {
namespace {

namespace fs = std::filesystem;

using test::read_file;

// The member `name` of the ZIP archive at `path`, or nothing when the archive or the member
// cannot be read.
std::optional<std::string> zip_member(const fs::path& path, const char* name) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!archive) return std::nullopt;
    std::optional<std::string> member;
    zip_stat_t stat;
    if (zip_stat(archive, name, 0, &stat) == 0) {
        if (zip_file_t* file = zip_fopen(archive, name, 0)) {
            std::string bytes(stat.size, '\0');
            if (zip_fread(file, bytes.data(), stat.size) == static_cast<zip_int64_t>(stat.size))
                member = std::move(bytes);
            zip_fclose(file);
        }
    }
    zip_close(archive);
    return member;
}

// Removes the test's folder however the test ends.
// The page's part, as a user does it: pick the PDF (the chooser's answer set on the page's file
// input), click the card's DOCX button, wait for "Enregistrer", click it, wait for the outcome.
// Any step that does not come in time rejects with what was awaited.
std::string user_script(const std::string& pdf_base64, const std::string& pdf_name) {
    return R"js((async () => {
        const wait_for = async (what, find) => {
            const end = Date.now() + 45000;
            for (;;) {
                const found = find();
                if (found) return found;
                const failure = document.querySelector("#notices .notice-error");
                if (failure) throw new Error(failure.textContent + " (waiting for " + what + ")");
                if (Date.now() > end) throw new Error("waited in vain for " + what);
                await new Promise((resolve) => setTimeout(resolve, 25));
            }
        };
        const bytes = Uint8Array.from(atob()js" +
           Json(pdf_base64).dump() + R"js(), (c) => c.charCodeAt(0));
        const picked = new DataTransfer();
        picked.items.add(new File([bytes], )js" +
           Json(pdf_name).dump() + R"js(, {type: "application/pdf"}));
        const input = document.getElementById("file-input");
        input.files = picked.files;
        input.dispatchEvent(new Event("change", {bubbles: true}));

        const card = await wait_for("the document's card", () => document.querySelector("#cards .card"));
        await wait_for("the page count", () => /page/.test(card.querySelector(".card-facts").textContent));
        card.querySelector('button[data-format="docx"]').click();
        const job = () => card.querySelector('.job[data-format="docx"]');
        const save = await wait_for("the Enregistrer button", () =>
            job()?.dataset.state === "done" &&
            [...job().querySelectorAll("button")].find((b) => b.textContent === "Enregistrer"));
        save.click();
        await wait_for("the saved state", () => /enregistré/.test(job().textContent));
        return {
            facts: card.querySelector(".card-facts").textContent,
            job: job().textContent,
            notices: [...document.querySelectorAll("#notices .notice")].map((n) => n.className + ": " + n.textContent),
        };
    })())js";
}

TEST(EndToEnd, CorpusPdfIsConvertedToDocxAndSavedThroughTheRealDialog) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    const std::string pdf = read_file(fs::path(TAMSEL_CORPUS) / "pypdf-trivial-lo-writer.pdf");
    ASSERT_FALSE(pdf.empty());
    const test::TempFolder temporary("tamsel-e2e-test");
    const fs::path& folder = temporary.path();
    const fs::path typed = folder / "résultat de bout en bout.docx";

    work_out_startup_values();
    Api api;
    int argc = 1;
    char name[] = "tamsel_e2e_tests";
    char* argv[] = {name, nullptr};
    toolkit::Application application(argc, argv);
    application.create_window(main_window_settings(), api_operations(api));

    // The user, on the UI thread: answers the one Save dialog with a typed path.
    int dialogs = 0;
    QString suggested;
    QStringList filters;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(widget);
            if (!dialog || !dialog->isVisible() || dialog->property("answered").toBool()) continue;
            dialog->setProperty("answered", true);
            ++dialogs;
            filters = dialog->nameFilters();
            auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
            if (!edit) {
                ADD_FAILURE() << "the Save dialog has no name field";
                QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
                continue;
            }
            suggested = edit->text();
            edit->setText(QString::fromStdString(typed.string()));
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        }
    });
    user.start(20);

    std::string answer;
    application.run_script_when_loaded(
        user_script(encode_base64(pdf), "pypdf-trivial-lo-writer.pdf"),
        [&](const std::string& json) {
            answer = json;
            std::thread([] { window::close_window(); }).detach();
        });
    // Whatever goes wrong, the test ends: open dialogs are cancelled and the window closed.
    QTimer::singleShot(60000, [&] {
        ADD_FAILURE() << "the page had not finished after a minute";
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(widget)) dialog->reject();
        std::thread([] { window::close_window(); }).detach();
    });

    EXPECT_EQ(application.run(), 0);
    user.stop();

    const Json result = Json::parse(answer.empty() ? "{}" : answer);
    ASSERT_TRUE(result.contains("value")) << answer;
    const Json& value = result["value"];
    // Read through get_metadata on the bridge.
    EXPECT_NE(value["facts"].get<std::string>().find("· 1 page"), std::string::npos) << answer;
    EXPECT_NE(value["job"].get<std::string>().find("enregistré"), std::string::npos) << answer;
    for (const auto& notice : value["notices"])
        EXPECT_EQ(notice.get<std::string>().find("notice-error"), std::string::npos) << notice;

    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(suggested, "pypdf-trivial-lo-writer.docx");
    EXPECT_EQ(filters.value(0), "Fichiers DOCX (*.docx)");

    // The saved file opens as a DOCX: a ZIP with its content types and a readable main part
    // that holds the PDF's text.
    ASSERT_TRUE(fs::is_regular_file(typed));
    EXPECT_TRUE(zip_member(typed, "[Content_Types].xml").has_value());
    const auto document_xml = zip_member(typed, "word/document.xml");
    ASSERT_TRUE(document_xml.has_value());
    pugi::xml_document document;
    ASSERT_TRUE(document.load_buffer(document_xml->data(), document_xml->size()));
    std::string text;
    for (const pugi::xpath_node run : document.select_nodes("//w:t"))
        text += run.node().text().get();
    for (const char* words :
         {"Lorem ipsum dolor sit amet", "consetetur sadipscing elitr", "takimata sanctus est"})
        EXPECT_NE(text.find(words), std::string::npos) << words << " missing from: " << text;

    test::keep_file_for_schema_check(typed);
    // Only the typed file was written.
    EXPECT_EQ(temporary.names(), std::vector<std::string>{typed.filename().string()});
}

}  // namespace
}  // namespace tamsel
