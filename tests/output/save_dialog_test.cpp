// save_file through the real Qt Save dialog, offscreen, answered the way a user would: a path
// typed into the name field and accepted, then a dialog cancelled. Qt WebEngine starts once per
// process, so both answers share one application and one window.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "app/payload.h"
#include "output/save.h"
#include "support/files.h"
#include "toolkit/application.h"

namespace tamsel::output {
namespace {

namespace fs = std::filesystem;

struct DialogSeen {
    QStringList filters;
    QString suggested;
};

TEST(SaveDialog, TypedPathIsWrittenAndCancelWritesNothing) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    const test::TempFolder temporary("tamsel-save-dialog-test");
    const fs::path& folder = temporary.path();
    std::ofstream(folder / "page.html") << "<!doctype html><title>PDF Tamsel</title>";
    const fs::path typed = folder / "choisi par l'utilisateur.docx";

    int argc = 1;
    char name[] = "tamsel_save_dialog_tests";
    char* argv[] = {name, nullptr};
    toolkit::Application application(argc, argv);
    auto window = application.create_window({.title = "PDF Tamsel",
                                             .html_path = (folder / "page.html").string(),
                                             .width = 400,
                                             .height = 300,
                                             .background = "#FFFFFF"},
                                            {});

    // The user, on the UI thread: answers each dialog as it appears, in turn.
    std::deque<std::function<void(QFileDialog*)>> answers = {
        [&](QFileDialog* dialog) {
            auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(edit, nullptr);
            edit->setText(QString::fromStdString(typed.string()));
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        },
        [](QFileDialog* dialog) {
            QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
        },
    };
    std::vector<DialogSeen> seen;
    QFileDialog* answering = nullptr;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(widget);
            if (!dialog || !dialog->isVisible() || dialog == answering || answers.empty()) continue;
            answering = dialog;
            auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
            seen.push_back({dialog->nameFilters(), edit ? edit->text() : QString()});
            auto answer = std::move(answers.front());
            answers.pop_front();
            answer(dialog);
            QObject::connect(dialog, &QDialog::finished, [&] { answering = nullptr; });
        }
    });
    user.start(20);

    // The page, on a bridge thread: two saves, then it closes the window.
    const std::string bytes = std::string("PK\x03\x04 contenu\0\xfe", 14);
    bool saved = false, cancelled_saved = true;
    std::thread page([&] {
        saved = save_file("Rapport.final.docx", encode_base64(bytes));
        cancelled_saved = save_file("notes", encode_base64(bytes));
        window->destroy();
    });
    // A dialog that never closes would hold the page's thread for good: cancel it in the end.
    QTimer::singleShot(60000, [&] {
        ADD_FAILURE() << "a dialog was still open after a minute";
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(widget)) dialog->reject();
    });
    application.run();
    page.join();

    EXPECT_TRUE(saved);
    std::ifstream in(typed, std::ios::binary);
    std::stringstream written;
    written << in.rdbuf();
    EXPECT_EQ(written.str(), bytes);
    EXPECT_FALSE(cancelled_saved);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].filters, QStringList({"Fichiers DOCX (*.docx)", "Tous les fichiers (*.*)"}));
    EXPECT_EQ(seen[0].suggested, "Rapport.final.docx");
    EXPECT_EQ(seen[1].filters,
              QStringList({"Fichiers NOTES (*.notes)", "Tous les fichiers (*.*)"}));
    EXPECT_EQ(seen[1].suggested, "notes");
    // The typed file and the page; nothing else was written.
    EXPECT_EQ(temporary.names(),
              (std::vector<std::string>{"choisi par l'utilisateur.docx", "page.html"}));
}

}  // namespace
}  // namespace tamsel::output
