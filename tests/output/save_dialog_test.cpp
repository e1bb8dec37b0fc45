// save_file through the real Qt Save dialog, offscreen, answered the way a user would: a path
// typed into the name field and accepted, a dialog cancelled, a bare name typed. Qt WebEngine
// starts once per process, so the answers share one application and one window. The system
// speaks English here: the dialog must not.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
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

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

struct DialogSeen {
    QStringList filters;
    QString suggested;
    QString folder;
    QStringList texts;  // what the dialog shows of the documents folder's entries
};

// The texts the dialog's detail view shows for the entries of the folder it opened in (name,
// size, type, date) once its file model has read them, then its column names and buttons.
QStringList shown_entries(QFileDialog* dialog) {
    auto* view = dialog->findChild<QTreeView*>("treeView");
    if (!view || !view->model()) return {};
    QStringList texts;
    const QModelIndex root = view->rootIndex();
    for (int row = 0; row < view->model()->rowCount(root); ++row)
        for (int column = 0; column < 4; ++column)
            texts.append(view->model()->index(row, column, root).data().toString());
    for (int column = 0; column < 4; ++column)
        texts.append(view->model()->headerData(column, Qt::Horizontal).toString());
    for (auto* button : dialog->findChildren<QPushButton*>()) texts.append(button->text());
    return texts;
}

TEST(SaveDialog, TypedPathIsWrittenAndCancelWritesNothing) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    const test::TempFolder temporary("tamsel-save-dialog-test");
    const fs::path& folder = temporary.path();
    std::ofstream(folder / "page.html") << "<!doctype html><title>PDF Tamsel</title>";
    const fs::path typed = folder / "choisi par l'utilisateur.docx";
    // A home of our own, whose documents folder holds a folder and a file to show.
    const fs::path documents = folder / "maison" / "Documents";
    fs::create_directories(documents / "un dossier");
    std::ofstream(documents / "ancien.docx") << std::string(3000, 'x');
    setenv("HOME", (folder / "maison").c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    setenv("LC_ALL", "en_US.UTF-8", 1);
    setenv("LANG", "en_US.UTF-8", 1);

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
        // A bare name: saved in the folder the dialog opened in, with the result's extension.
        [&](QFileDialog* dialog) {
            dialog->findChild<QLineEdit*>("fileNameEdit")->setText("sans extension");
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        },
    };
    std::vector<DialogSeen> seen;
    int waited = 0;
    QFileDialog* answering = nullptr;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(widget);
            if (!dialog || !dialog->isVisible() || dialog == answering || answers.empty()) continue;
            // The first waits until the dialog shows the documents folder's two entries.
            const QStringList texts = shown_entries(dialog);
            if (seen.empty() && texts.size() < 12 && ++waited < 250) continue;
            answering = dialog;
            auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
            seen.push_back({dialog->nameFilters(), edit ? edit->text() : QString(),
                            dialog->directory().absolutePath(), texts});
            auto answer = std::move(answers.front());
            answers.pop_front();
            answer(dialog);
            QObject::connect(dialog, &QDialog::finished, [&] { answering = nullptr; });
        }
    });
    user.start(20);

    // The page, on a bridge thread: two saves, then it closes the window.
    const std::string bytes = std::string("PK\x03\x04 contenu\0\xfe", 14);
    bool saved = false, cancelled_saved = true, bare_saved = false;
    std::thread page([&] {
        saved = save_file("Rapport.final.docx", encode_base64(bytes));
        cancelled_saved = save_file("notes", encode_base64(bytes));
        bare_saved = save_file("compte rendu.odt", encode_base64(bytes));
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
    EXPECT_TRUE(bare_saved);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].filters, QStringList({"Fichiers DOCX (*.docx)", "Tous les fichiers (*.*)"}));
    EXPECT_EQ(seen[0].suggested, "Rapport.final.docx");
    EXPECT_EQ(seen[1].filters,
              QStringList({"Fichiers NOTES (*.notes)", "Tous les fichiers (*.*)"}));
    EXPECT_EQ(seen[1].suggested, "notes");
    // The first opens in the documents folder, the next where the first saved.
    EXPECT_EQ(seen[0].folder.toStdString(), documents.string());
    EXPECT_EQ(seen[1].folder.toStdString(), folder.string());
    EXPECT_EQ(seen[2].folder.toStdString(), folder.string());
    EXPECT_EQ(seen[2].suggested, "compte rendu.odt");
    // French whatever the system speaks: the type of a folder, a size, the column names.
    const QString texts = seen[0].texts.join(" | ");
    for (const char* french :
         {"Dossier", "2,93 Kio", "Fichier DOCX", "Nom", "Taille", "Enregistrer", "Annuler"})
        EXPECT_TRUE(texts.contains(french)) << french << " missing from " << texts.toStdString();
    for (const char* english : {"Folder", "KiB", "File", "Name", "Size", "Save", "Cancel"})
        EXPECT_FALSE(texts.contains(english)) << english << " in " << texts.toStdString();
    EXPECT_EQ(read_file(folder / "sans extension.odt"), bytes);
    // The typed files and the page; nothing else was written.
    EXPECT_EQ(temporary.names(),
              (std::vector<std::string>{"choisi par l'utilisateur.docx", "maison", "page.html",
                                        "sans extension.odt"}));
}

}  // namespace
}  // namespace tamsel::output
