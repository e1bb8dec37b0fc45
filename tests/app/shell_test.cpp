// The whole shell: the real window offscreen, the real page, a call through window.tamsel.api.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "app/api.h"
#include "app/operations.h"
#include "app/startup.h"
#include "toolkit/application.h"
#include "window/controls.h"

namespace tamsel {
namespace {

namespace fs = std::filesystem;

TEST(Shell, PageCallsAnOperationOnAWorkerThreadAndCloseEndsTheLoop) {
    // Qt reads its platform from the environment when the application object is built, so this has
    // to come first; offscreen needs no display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Chromium refuses to start as root with its sandbox on, as happens in containers.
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
    // Runs on the thread that carries out the call, which is how the test learns where operations
    // execute. Other operations pass unrecorded, so the count at the end concerns get_metadata
    // alone.
    toolkit::set_call_observer([&](std::string_view op) {
        if (op == "get_metadata") call_threads.push_back(std::this_thread::get_id());
    });

    std::string answer;
    // The first call gives a data URL whose base64 is one letter short, and its failure comes back
    // as an ordinary record. A wrong number or type of arguments rejects the promise instead, so
    // those two messages are caught. Promise.all has two calls pending at the same time.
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
                                           // The page's close button does this, from a bridge
                                           // thread.
                                           std::thread([] { window::close_window(); }).detach();
                                       });

    // The window already exists before the event loop runs, so its title, flags and sizes can be
    // checked here.
    QWidget* top = QApplication::topLevelWidgets().value(0);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->windowTitle(), "PDF Tamsel");
    EXPECT_TRUE(top->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(top->size(), QSize(1200, 800));
    EXPECT_EQ(top->minimumSize(), QSize(800, 600));

    // Blocks until the window is closed; what the callbacks stored in the locals above is read
    // only after this returns.
    EXPECT_EQ(application.run(), 0);
    // The observer refers to locals of this test and must be gone before they are.
    toolkit::set_call_observer(nullptr);
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(toolkit::windows().empty());

    auto result = Json::parse(answer)["value"];
    ASSERT_TRUE(result.is_object()) << answer;
    // The record also has an error field, which alphabetical order would put first; finding
    // success there shows that the order of the fields survives the trip to the page and back.
    EXPECT_EQ(result["record"].begin().key(), "success");
    EXPECT_FALSE(result["record"]["success"].get<bool>());
    EXPECT_NE(result["record"]["error"].get<std::string>().find("base64"), std::string::npos);
    // Arrays compare element by element, so an operation added, removed or moved in the bridge's
    // list has to be changed here too.
    EXPECT_EQ(result["names"], Json::parse(R"(["get_metadata","set_metadata","convert_pdf",
        "download_and_update","start_drag","minimize_window","maximize_window","close_window",
        "overwrite_file","save_file","convert_pdf_with_password","cancel_conversion",
        "render_thumbnail","save_all_files"])"));
    EXPECT_NE(result["wrong_count"].get<std::string>().find("attend 1 argument"),
              std::string::npos);
    EXPECT_NE(result["wrong_type"].get<std::string>().find("objet"), std::string::npos);
    EXPECT_EQ(result["title"], "PDF Tamsel");
    // One call for the record and two from Promise.all. The call without an argument is not among
    // them: it is refused before the observer hears of it.
    ASSERT_EQ(call_threads.size(), 3u);
    for (auto id : call_threads) EXPECT_NE(id, ui_thread);
}

// A web server on the loopback that only counts who knocks: no page the program shows may
// reach it.
class KnockCounter {
  public:
    // The port is left at zero, so the system picks a free one and getsockname reports it.
    // Listening starts before the constructor returns, so url() is usable at once and an early
    // connection waits in the queue until the thread accepts it.
    KnockCounter() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(fd_, 8);
        socklen_t size = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd ready{fd_, POLLIN, 0};
                // The wait is cut to 50 ms so that the loop looks at stop_ again soon even when
                // nobody connects.
                if (poll(&ready, 1, 50) <= 0) continue;
                int client = accept(fd_, nullptr, nullptr);
                if (client < 0) continue;
                // Counted on connection, before any reply, so a client that hangs up without
                // sending a request counts too.
                ++knocks_;
                const char reply[] =
                    "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<title>ailleurs</title>";
                (void)!write(client, reply, sizeof reply - 1);
                // The reply names no length, so closing the connection is what marks its end in
                // HTTP/1.0.
                close(client);
            }
        });
    }
    ~KnockCounter() {
        // The order matters: the thread polls fd_ until it sees the flag, so the socket is closed
        // only after the join.
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int knocks() const { return knocks_; }

  private:
    int fd_ = -1;
    int port_ = 0;
    // Atomic, like the counter below, because the test's thread and the server's thread both use
    // them.
    std::atomic<bool> stop_{false};
    std::atomic<int> knocks_{0};
    std::thread thread_;
};

// A loopback port nobody listens on now.
int free_port() {
    // Binding to port zero makes the system choose a number; closing the socket gives the port
    // back, since the test needs one where a connection is refused.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

bool someone_listens(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    // On the loopback a connection to a port without a listener is refused at once, so this does
    // not wait for a timeout.
    bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

// The command line reaches neither Qt nor its web engine: a debugging port asked for there is
// never opened. Builds for users also ignore the environment's request for one.
TEST(Shell, QtIsGivenOnlyTheProgramsName) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    const int asked_on_command_line = free_port();
    // Zero means that no port was asked for through the environment, and the check in the callback
    // then skips the connection attempt.
    int asked_by_environment = 0;
#ifndef TAMSEL_DEVTOOLS
    asked_by_environment = free_port();
    // Both variables ask for the same port, so one probe covers the two ways of requesting it.
    // They are set before the application is built, when the web engine has not yet read them.
    setenv("QTWEBENGINE_REMOTE_DEBUGGING", std::to_string(asked_by_environment).c_str(), 1);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS",
           ("--remote-debugging-port=" + std::to_string(asked_by_environment)).c_str(), 1);
#endif
    work_out_startup_values();
    Api api;
    // Qt 6 hands the web engine what follows --webEngineArgs.
    std::string name = "tamsel_shell_tests", engine_arguments = "--webEngineArgs",
                port_switch = "--remote-debugging-port=" + std::to_string(asked_on_command_line),
                reverse = "-reverse";
    // The strings are variables because argv needs writable characters that outlive the
    // application. The reverse switch is Qt's own option for a right-to-left layout, so its lack
    // of effect shows that Qt did not see the command line.
    char* argv[] = {name.data(), reverse.data(), engine_arguments.data(), port_switch.data(),
                    nullptr};
    int argc = 4;
    toolkit::Application application(argc, argv);
    application.create_window(main_window_settings(), api_operations(api));
    QStringList arguments;
    // Both start as true, so the test fails if the callback never runs.
    bool listening = true, listening_by_environment = true;
    application.run_script_when_loaded("document.title", [&](const std::string&) {
        // Probed while the page is loaded and the web engine is running; after the loop has ended,
        // a port it had opened might already be closed again.
        arguments = QCoreApplication::arguments();
        listening = someone_listens(asked_on_command_line);
        listening_by_environment = asked_by_environment && someone_listens(asked_by_environment);
        std::thread([] { window::close_window(); }).detach();
    });
    EXPECT_EQ(application.run(), 0);
    // Four arguments went in, and only the program's name may come out.
    EXPECT_EQ(arguments, QStringList{"tamsel_shell_tests"});
    EXPECT_FALSE(QGuiApplication::isRightToLeft());
    EXPECT_FALSE(listening);
    EXPECT_FALSE(listening_by_environment);
}

}  // namespace

// Stands in for the user's browser: the addresses the program hands to it.
class BrowserStandIn : public QObject {
    Q_OBJECT
  public:
    QStringList opened;
  public slots:
    // QDesktopServices calls this by its name, given as text to setUrlHandler, so it must remain a
    // slot that takes one QUrl; a renamed slot would still compile.
    void open(const QUrl& url) { opened.append(url.toString()); }
};

namespace {

// The page in the real window, then links to a web page and to a foreign local page clicked,
// opened in new windows, framed, assigned to location; then reloads by script, by the web
// engine's own action and by the keyboard. The view must stay on its page with its state, the
// foreign pages never run (one of them would overwrite a file through the bridge), web links
// go to the browser, and the bridge refuses a page that is not the program's.
TEST(Shell, TheViewStaysOnItsOwnPageAndOnlyThatPageReachesTheBridge) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array.
    char pattern[] = "/tmp/tamsel-shell-lock-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    const fs::path victim = folder / "victime.txt";
    // The unnamed stream closes at the end of the statement, so the text is on disk before any
    // page could touch the file.
    std::ofstream(victim) << "intact";
    const fs::path foreign = folder / "etrangere.html";
    // The foreign page bears the same title as the program's own, so a title cannot tell them
    // apart. If it ever runs with the bridge present, the victim file loses its text, which the
    // test reads back at the end.
    std::ofstream(foreign) << "<!doctype html><title>PDF Tamsel</title><script>"
                              "window.tamsel && window.tamsel.api.overwrite_file("
                           << Json(victim.string()).dump() << ", 'cGlyYXRl');</script>";
    const std::string foreign_url =
        QUrl::fromLocalFile(QString::fromStdString(foreign.string())).toString().toStdString();
    KnockCounter web;

    work_out_startup_values();
    Api api;
    int argc = 1;
    char name[] = "tamsel_shell_tests";
    char* argv[] = {name, nullptr};
    toolkit::Application application(argc, argv);
    application.create_window(main_window_settings(), api_operations(api));
    BrowserStandIn browser;
    QDesktopServices::setUrlHandler("http", &browser, "open");
    QDesktopServices::setUrlHandler("https", &browser, "open");
    // Declared after browser and therefore destroyed before it, so Qt never keeps a handler that
    // points to a dead object, even when an assertion leaves the test early.
    struct Unset {
        ~Unset() {
            QDesktopServices::unsetUrlHandler("http");
            QDesktopServices::unsetUrlHandler("https");
        }
    } unset;

    // Each attempt to leave the page is followed by a pause in which the navigation could take
    // effect. The value set on window lives only as long as the loaded document, so finding it at
    // the end proves that neither a link nor location.reload() replaced the page. A refused window
    // or frame is reported as null.
    const std::string script = R"js((async () => {
        const WEB = )js" + Json(web.url()).dump() +
                               R"js(, FOREIGN = )js" + Json(foreign_url).dump() + R"js(;
        const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
        const click = (href, target) => {
            const link = document.createElement("a");
            link.href = href;
            if (target) link.target = target;
            document.body.append(link);
            link.click();
            link.remove();
        };
        window.__still_here = "oui";
        const own = location.href;
        click(WEB + "/lien");
        await sleep(300);
        click(FOREIGN);
        await sleep(300);
        click(WEB + "/onglet", "_blank");
        click(FOREIGN, "_blank");
        const opened = window.open(FOREIGN);
        location.href = FOREIGN;
        await sleep(300);
        const frame = document.createElement("iframe");
        frame.src = FOREIGN;
        document.body.append(frame);
        await sleep(300);
        location.reload();
        await sleep(500);
        return {own, href: location.href, still_here: window.__still_here || null,
                opened: opened === null || opened.closed ? null : "a window",
                framed: (() => { try { return frame.contentDocument?.title ?? null; } catch (e) { return null; } })()};
    })())js";
    // Two looks at the page: first is the script's own answer, later is taken after the reload
    // action, the keys and the menus.
    std::string first, later;
    bool menu_shown = false;
    QStringList field_menu;
    QWebEngineView* view = nullptr;
    application.run_script_when_loaded(script, [&](const std::string& json) {
        if (!first.empty()) return;  // the script ran again: the page was loaded anew
        first = json;
        view = qobject_cast<QWebEngineView*>(QApplication::topLevelWidgets().value(0));
        // Returning here leaves the window open; the 30 second timer below then reports the
        // failure and ends the loop.
        if (!view) return;
        // The web engine's own reload, the keyboard's and the browser's context menu.
        view->page()->triggerAction(QWebEnginePage::Reload);
        // The view hands its input to this inner widget, which shows the page, so the keys and
        // clicks are sent there and not to the view itself.
        QWidget* content = view->focusProxy();
        for (auto [key, modifiers] :
             {std::pair{Qt::Key_F5, Qt::NoModifier}, std::pair{Qt::Key_R, Qt::ControlModifier}}) {
            // Events on the stack are fine here because sendEvent delivers them before it returns.
            QKeyEvent press(QEvent::KeyPress, key, modifiers);
            QKeyEvent release(QEvent::KeyRelease, key, modifiers);
            QApplication::sendEvent(content, &press);
            QApplication::sendEvent(content, &release);
        }
        const auto right_click = [content](QPoint at) {
            // The last button argument is the state after the event: the right button is held at
            // the press, and none is at the release.
            QMouseEvent press(QEvent::MouseButtonPress, at, content->mapToGlobal(at),
                              Qt::RightButton, Qt::RightButton, Qt::NoModifier);
            QMouseEvent release(QEvent::MouseButtonRelease, at, content->mapToGlobal(at),
                                Qt::RightButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(content, &press);
            QApplication::sendEvent(content, &release);
        };
        right_click(content->rect().center());
        // The delay leaves time for a reload to happen and for a menu to open. The lambdas copy
        // right_click because it belongs to this callback, which has returned when they run; what
        // they take by reference belongs to the test and lives until run() is over.
        QTimer::singleShot(1500, view, [&, right_click] {
            menu_shown = QApplication::activePopupWidget() != nullptr;
            // A text field keeps its editing menu, in French.
            view->page()->runJavaScript(
                "const field = document.createElement('input');"
                "field.style.cssText = 'position:fixed;left:20px;top:200px;width:300px;"
                "height:40px;z-index:99999';"
                "document.body.append(field); field.focus();");
            // The field spans 20 to 320 across and 200 to 240 down, so the click at 60, 220 lands
            // inside it.
            QTimer::singleShot(500, view, [&, right_click] {
                right_click(QPoint(60, 220));
                QTimer::singleShot(1000, view, [&] {
                    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                        for (QAction* item : menu->actions()) field_menu.append(item->text());
                        menu->close();
                    }
                    // Asked only now, after 3 seconds of waiting in all, so a reload set off by
                    // the action or the keys would have wiped the marker.
                    view->page()->runJavaScript(
                        "JSON.stringify({href: location.href, still_here: window.__still_here "
                        "|| null})",
                        [&](const QVariant& value) {
                            later = value.toString().toStdString();
                            std::thread([] { window::close_window(); }).detach();
                        });
                });
            });
        });
    });
    // The script sleeps 1.7 s and the steps after it wait 3 s, so 30 s is reached only when
    // something hangs. Without this the loop would never end.
    QTimer::singleShot(30000, [&] {
        ADD_FAILURE() << "the page had not answered after 30 s";
        std::thread([] { window::close_window(); }).detach();
    });
    EXPECT_EQ(application.run(), 0);

    // Covers the plain link as well as the one for a new window: no connection was even opened.
    EXPECT_EQ(web.knocks(), 0);
    std::ifstream in(victim);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "intact");
    // Only the link the page itself followed goes to the browser; nothing local does.
    EXPECT_EQ(browser.opened, QStringList{QString::fromStdString(web.url() + "/lien")});
    fs::remove_all(folder);

    // An empty or incomplete answer becomes null here, so the assertion below fails with a message
    // instead of the parser throwing.
    const Json result = Json::parse(first.empty() ? "{}" : first).value("value", Json());
    ASSERT_TRUE(result.is_object()) << first;
    EXPECT_EQ(result["href"], result["own"]);
    EXPECT_EQ(result["still_here"], "oui");
    EXPECT_EQ(result["opened"], nullptr);
    EXPECT_EQ(result["framed"], nullptr);
    const Json after = Json::parse(later.empty() ? "{}" : later);
    EXPECT_EQ(after.value("href", ""), result["own"]);
    EXPECT_EQ(after.value("still_here", Json()), "oui");
    EXPECT_FALSE(menu_shown);
    // The empty texts are the menu's separators.
    EXPECT_EQ(field_menu, (QStringList{"Annuler", "Rétablir", "", "Couper", "Copier", "Coller", "",
                                       "Tout sélectionner"}));
}

// Files dropped on the window are announced with their paths. On Linux the frameless window's
// edges and corners resize it, but not once maximized. The system's close (Alt+F4, the task bar)
// goes to the page, which decides: the window stays until the page calls close_window (the
// page, holding nothing unsaved, does so at once).
TEST(Shell, DropsAreAnnouncedEdgesResizeAndTheSystemsCloseGoesThroughThePage) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    char pattern[] = "/tmp/tamsel-shell-drop-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // The accents in the name check that the path survives the way through the URL, the page and
    // JSON.
    const fs::path dropped = fs::path(pattern) / "déposé.pdf";
    std::ofstream(dropped) << "%PDF-1.4 déposé";

    work_out_startup_values();
    Api api;
    int argc = 1;
    char name[] = "tamsel_shell_tests";
    char* argv[] = {name, nullptr};
    toolkit::Application application(argc, argv);
    application.create_window(main_window_settings(), api_operations(api));
    // Atomic because operations run on worker threads while the test reads the count on the UI
    // thread.
    std::atomic<int> close_calls{0};
    toolkit::set_call_observer([&](std::string_view op) {
        if (op == "close_window") ++close_calls;
    });
    std::string heard;
    // These start with the values that fail the expectations, so a callback that never ran cannot
    // pass for a success; -1 is a count that no reading can give.
    bool stayed_open = false;
    int close_calls_before = -1;
    std::map<std::string, Qt::CursorShape> edges;
    bool grips_when_maximized = true;
    // The listener is in place before the callback below drops the file, so the announcement
    // cannot be missed.
    application.run_script_when_loaded(
        R"js((() => {
            window.__heard = {files: []};
            window.addEventListener("tamsel-files", (e) => window.__heard.files.push(...e.detail));
            return true;
        })())js",
        [&](const std::string&) {
            auto* view = qobject_cast<QWebEngineView*>(QApplication::topLevelWidgets().value(0));
            ASSERT_NE(view, nullptr);
            // The window measures 1200 by 800, so each point lies within two pixels of the edge or
            // corner it is named after.
            for (auto [where, point] :
                 {std::pair{"top left", QPoint(1, 1)}, std::pair{"right", QPoint(1198, 400)},
                  std::pair{"bottom", QPoint(600, 798)},
                  std::pair{"bottom left", QPoint(1, 798)}}) {
                QWidget* grip = view->childAt(point);
                // Where the page's own widget lies under the point there is no grip, and the plain
                // arrow is recorded in its place.
                edges[where] =
                    grip && grip != view->focusProxy() ? grip->cursor().shape() : Qt::ArrowCursor;
            }
            QMimeData files;
            files.setUrls({QUrl::fromLocalFile(QString::fromStdString(dropped.string()))});
            // Delivered, as the window system does, to the widget under the pointer: the page's.
            const QPointF middle(600, 400);
            QWidget* under = view->childAt(middle.toPoint());
            // A drag has to enter a widget before it can be dropped there, so both events are sent
            // in that order. They hold only a pointer to the file list, which must outlive the two
            // deliveries.
            QDragEnterEvent enter(middle.toPoint(), Qt::CopyAction, &files, Qt::LeftButton,
                                  Qt::NoModifier);
            QApplication::sendEvent(under, &enter);
            QDropEvent drop(middle, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(under, &drop);
            // Maximized only after the cursors were read, since the grips are expected to be gone
            // afterwards.
            view->setWindowState(Qt::WindowMaximized);
            // The pause lets the window take its new state and the page receive the dropped file.
            QTimer::singleShot(500, view, [&, view] {
                QWidget* corner = view->childAt(1, 1);
                // The same corner as top left above: a grip still there would show the diagonal
                // cursor.
                grips_when_maximized = corner && corner != view->focusProxy() &&
                                       corner->cursor().shape() == Qt::SizeFDiagCursor;
                view->page()->runJavaScript("JSON.stringify(window.__heard)",
                                            [&, view](const QVariant& value) {
                                                heard = value.toString().toStdString();
                                                // Read before the close request, so that a call made
                                                // earlier for another reason is told apart from the
                                                // page's answer.
                                                close_calls_before = close_calls;
                                                view->close();  // as the window manager asks
                                                // Looked at straight after close() returns, before
                                                // the loop has gone on, so it shows that the request
                                                // itself did not close the window. The page's answer
                                                // comes later through the bridge and ends run().
                                                stayed_open = view->isVisible();
                                            });
            });
        });
    QTimer::singleShot(30000, [] { std::thread([] { window::close_window(); }).detach(); });
    EXPECT_EQ(application.run(), 0);
    toolkit::set_call_observer(nullptr);

    EXPECT_TRUE(stayed_open);
    EXPECT_EQ(close_calls_before, 0);
    EXPECT_EQ(close_calls, 1) << "the page heard the request and closed the window";
    const Json page = Json::parse(heard.empty() ? "{}" : heard);
    // Exactly one entry is expected, so a file announced twice would fail. The size is in bytes:
    // the 15 characters written take 17 in UTF-8, as each accented letter needs two.
    EXPECT_EQ(page.value("files", Json()), (Json::array({{{"name", "déposé.pdf"},
                                                          {"path", dropped.string()},
                                                          {"size", fs::file_size(dropped)}}})))
        << heard;
    // Its results are saved beside it unless the user chose a folder before.
    EXPECT_EQ(toolkit::folder_of_user_file("déposé"), fs::path(pattern).string());
    // The two diagonal cursors differ: the top left corner takes the one that falls to the right,
    // the bottom left the one that rises.
    EXPECT_EQ(edges["top left"], Qt::SizeFDiagCursor);
    EXPECT_EQ(edges["right"], Qt::SizeHorCursor);
    EXPECT_EQ(edges["bottom"], Qt::SizeVerCursor);
    EXPECT_EQ(edges["bottom left"], Qt::SizeBDiagCursor);
    EXPECT_FALSE(grips_when_maximized);
    fs::remove_all(pattern);
}

}  // namespace
}  // namespace tamsel

#include "shell_test.moc"
