// The Qt 6 WebEngine implementation of the toolkit.

#include <QApplication>
#include <QColor>
#include <QDesktopServices>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFuture>
#include <QIdentityProxyModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QTranslator>
#include <QUrl>
#include <QWebChannel>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWindow>
#include <QtConcurrent/QtConcurrent>
#include <algorithm>
#include <chrono>
#include <exception>
#include <stdexcept>

#include "application.h"
#include "document_queue.h"

// Resources of a static library must be registered by name, outside any namespace.
static void init_toolkit_resources() {
    Q_INIT_RESOURCE(toolkit);
}

namespace tamsel::toolkit {
namespace {

QString qstr(const std::string& text) {
    return QString::fromStdString(text);
}

// Runs `work` on the UI thread and waits for it; exceptions come back to the caller.
template <typename Work>
auto on_ui_thread(Work&& work) -> decltype(work()) {
    using Result = decltype(work());
    if (QThread::currentThread() == qApp->thread()) return work();
    std::exception_ptr failure;
    if constexpr (std::is_void_v<Result>) {
        QMetaObject::invokeMethod(
            qApp,
            [&] {
                try {
                    work();
                } catch (...) {
                    failure = std::current_exception();
                }
            },
            Qt::BlockingQueuedConnection);
        if (failure) std::rethrow_exception(failure);
    } else {
        Result result{};
        QMetaObject::invokeMethod(
            qApp,
            [&] {
                try {
                    result = work();
                } catch (...) {
                    failure = std::current_exception();
                }
            },
            Qt::BlockingQueuedConnection);
        if (failure) std::rethrow_exception(failure);
        return result;
    }
}

// The names of the operations, in order, and the script that builds window.tamsel.api.
QString bridge_script(const std::vector<Operation>& operations) {
    QFile channel_js(":/qtwebchannel/qwebchannel.js");
    channel_js.open(QIODevice::ReadOnly);
    QJsonArray names;
    for (const auto& op : operations) names.append(qstr(op.name));
    QFile shim(":/tamsel/bridge.js");
    shim.open(QIODevice::ReadOnly);
    return QString::fromUtf8(channel_js.readAll()) + "\n" +
           QString::fromUtf8(shim.readAll())
               .replace("__TAMSEL_OPERATIONS__",
                        QString::fromUtf8(QJsonDocument(names).toJson(QJsonDocument::Compact)));
}

// Whether `url` shows the document at `page`: the same file, whatever query or place in it.
bool same_document(const QUrl& url, const QUrl& page) {
    constexpr auto strip = QUrl::RemoveFragment | QUrl::RemoveQuery;
    return url.adjusted(strip) == page.adjusted(strip);
}

// Web addresses go to the user's browser, later, outside the web engine's own call.
void open_in_browser(const QUrl& url) {
    if (url.scheme() != "https" && url.scheme() != "http") return;
    QTimer::singleShot(0, qApp, [url] { QDesktopServices::openUrl(url); });
}

// Sizes, types and dates in Qt's file dialogs in French whatever the system's language: Qt's
// file model formats them in the system's, and names types in English.
class FrenchFileDetails : public QIdentityProxyModel {
  public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        enum { SizeColumn = 1, TypeColumn = 2, TimeColumn = 3 };
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files || index.column() < SizeColumn)
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        const QLocale french(QLocale::French, QLocale::France);
        const QFileInfo info = files->fileInfo(source);
        switch (index.column()) {
            case SizeColumn:
                return info.isDir() ? QString() : french.formattedDataSize(info.size());
            case TypeColumn:
                if (info.isDir()) return QString("Dossier");
                return info.suffix().isEmpty() ? QString("Fichier")
                                               : "Fichier " + info.suffix().toUpper();
            case TimeColumn:
                return french.toString(info.lastModified(), QLocale::ShortFormat);
        }
        return QIdentityProxyModel::data(index, role);
    }
};

void speak_french(QFileDialog& dialog) {
    dialog.setProxyModel(new FrenchFileDetails(&dialog));
}

// Cut, copy and paste in the page's text fields, in French.
void show_editing_menu(QWebEngineView* view, const QPoint& at) {
    const QWebEngineContextMenuRequest* request = view->lastContextMenuRequest();
    if (!request || !request->isContentEditable()) return;
    QMenu menu(view);
    const std::pair<const char*, QWebEnginePage::WebAction> items[] = {
        {"Annuler", QWebEnginePage::Undo},      {"Rétablir", QWebEnginePage::Redo},
        {nullptr, QWebEnginePage::NoWebAction}, {"Couper", QWebEnginePage::Cut},
        {"Copier", QWebEnginePage::Copy},       {"Coller", QWebEnginePage::Paste},
        {nullptr, QWebEnginePage::NoWebAction}, {"Tout sélectionner", QWebEnginePage::SelectAll}};
    for (const auto& [label, action] : items) {
        if (!label) {
            menu.addSeparator();
            continue;
        }
        QAction* item = menu.addAction(label);
        item->setEnabled(view->page()->action(action)->isEnabled());
        QObject::connect(item, &QAction::triggered, view,
                         [view, action = action] { view->page()->triggerAction(action); });
    }
    menu.exec(view->mapToGlobal(at));
}

QString documents_folder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

}  // namespace

// The program's own page and nothing else. The bridge it carries can write files, so no other
// document may ever be shown in the view: every other navigation and every new window is
// refused, web links the user follows open in the user's browser, and the page itself is loaded
// once (no reload: it holds the user's documents). It also tells its script the local paths of
// the files the user picked or dropped, which the web platform hides from it: they arrive as a
// "tamsel-files" event, [{name, path, size}].
class WebPage : public QWebEnginePage {
  public:
    WebPage(const QUrl& own_url, QObject* parent) : QWebEnginePage(parent), own_url_(own_url) {
        connect(this, &QWebEnginePage::newWindowRequested, this,
                [](QWebEngineNewWindowRequest& request) {
                    if (request.isUserInitiated()) open_in_browser(request.requestedUrl());
                });
    }

    // Whether the main frame shows the program's page.
    bool shows_own_page() const { return same_document(url(), own_url_); }

    void announce_files(const QStringList& paths) {
        QJsonArray files;
        for (const auto& path : paths) {
            QFileInfo info(path);
            if (!info.isFile()) continue;
            // A result of this file is saved beside it by default.
            remember_user_file(info.absoluteFilePath().toStdString());
            files.append(QJsonObject{{"name", info.fileName()},
                                     {"path", info.absoluteFilePath()},
                                     {"size", static_cast<double>(info.size())}});
        }
        if (files.isEmpty()) return;
        runJavaScript(
            QString("window.dispatchEvent(new CustomEvent('tamsel-files', {detail: %1}));")
                .arg(QString::fromUtf8(QJsonDocument(files).toJson(QJsonDocument::Compact))));
    }

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool main_frame) override {
        if (main_frame && !loaded_ && same_document(url, own_url_)) {
            loaded_ = true;
            return true;
        }
        // A place within the page already shown.
        if (main_frame && loaded_ && url.hasFragment() && type != NavigationTypeReload &&
            url.adjusted(QUrl::RemoveFragment) == this->url().adjusted(QUrl::RemoveFragment))
            return true;
        if (main_frame && type == NavigationTypeLinkClicked) open_in_browser(url);
        return false;
    }

    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

    // Our own dialog, so that its filters read in French ("Documents PDF") rather than the
    // web engine's generic label.
    QStringList chooseFiles(FileSelectionMode mode, const QStringList& old_files,
                            const QStringList& accepted_mime_types) override {
        QStringList filters;
        bool wants_pdf = false;
        for (const auto& type : accepted_mime_types)
            wants_pdf = wants_pdf || type.contains("pdf", Qt::CaseInsensitive);
        if (wants_pdf) filters.append("Documents PDF (*.pdf *.PDF)");
        filters.append("Tous les fichiers (*)");
        // Where the user last picked from, else the documents folder (not the working one).
        if (picked_from_.isEmpty() || !QFileInfo(picked_from_).isDir())
            picked_from_ = documents_folder();
        QFileDialog dialog(
            QWebEngineView::forPage(this),
            mode == FileSelectOpenMultiple ? "Choisir des fichiers" : "Choisir un fichier",
            picked_from_);
        speak_french(dialog);
        dialog.setFileMode(mode == FileSelectOpenMultiple ? QFileDialog::ExistingFiles
                                                          : QFileDialog::ExistingFile);
        dialog.setNameFilters(filters);
        if (!old_files.isEmpty()) dialog.selectFile(old_files.first());
        QStringList chosen;
        if (dialog.exec() == QDialog::Accepted) chosen = dialog.selectedFiles();
        if (!chosen.isEmpty()) picked_from_ = QFileInfo(chosen.first()).absolutePath();
        announce_files(chosen);
        return chosen;
    }

  private:
    const QUrl own_url_;
    bool loaded_ = false;
    QString picked_from_;
};

// The paths bridge calls take: document work on its bounded, budgeted queue; everything else
// on a pool that grows as calls wait (a Save dialog, a drag, a download each hold a thread).
struct Lanes {
    QThreadPool* window = nullptr;
    DocumentQueue* documents = nullptr;
};

// The object the page reaches through the web channel. Each call runs on a worker thread; a
// call from any page but the program's own is refused.
class BridgeObject : public QObject {
    Q_OBJECT
  public:
    BridgeObject(std::vector<Operation> operations, Lanes lanes, WebPage* page, QObject* parent)
        : QObject(parent),
          operations_(std::make_shared<const std::vector<Operation>>(std::move(operations))),
          lanes_(lanes),
          page_(page) {}

    Q_INVOKABLE QFuture<QString> invoke(const QString& name, const QString& args_json) {
        if (!page_ || !page_->shows_own_page())
            return QtFuture::makeReadyFuture(
                qstr(envelope_text({{"ok", false}, {"error", "Appel refusé : page inconnue"}})));
        // The arguments are converted on the worker: a document payload may be large.
        auto work = [operations = operations_, name = name.toStdString(), args_json] {
            return toolkit::invoke(*operations, name, args_json.toStdString());
        };
        const Operation* op = find(name.toStdString());
        if (!op || op->lane != Lane::Document)
            return QtConcurrent::run(lanes_.window, [work] { return qstr(envelope_text(work())); });

        auto promise = std::make_shared<QPromise<QString>>();
        promise->start();
        QFuture<QString> answer = promise->future();
        // A job's name is short and ends the call: read from its last characters only.
        const std::string job_id =
            op->named_job ? last_text_argument(args_json.right(4096).toStdString()) : "";
        // What a document call holds at its peak: the payload, its bytes, the result and its
        // base64, each a copy or two.
        const size_t cost = size_t(args_json.size()) * 6;
        lanes_.documents->submit(job_id, cost, work, [promise](Json envelope) {
            promise->addResult(qstr(envelope_text(envelope)));
            promise->finish();
        });
        return answer;
    }

  private:
    const Operation* find(const std::string& name) const {
        for (const auto& op : *operations_)
            if (op.name == name) return &op;
        return nullptr;
    }

    // Shared with the calls still running when the page goes.
    std::shared_ptr<const std::vector<Operation>> operations_;
    Lanes lanes_;
    QPointer<WebPage> page_;
};

#ifndef _WIN32
// A strip along an edge or a corner of the frameless window that hands a press to the window
// manager's resize, as a system frame would. Windows keeps its own sizing frame (window/).
class ResizeGrip : public QWidget {
  public:
    ResizeGrip(Qt::Edges edges, QWidget* parent) : QWidget(parent), edges_(edges) {
        const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
        const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
        const bool falling =
            edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge);
        setCursor(horizontal && vertical ? (falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor)
                  : horizontal           ? Qt::SizeHorCursor
                                         : Qt::SizeVerCursor);
    }
    Qt::Edges edges() const { return edges_; }

  protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && window()->windowHandle())
            window()->windowHandle()->startSystemResize(edges_);
    }

  private:
    Qt::Edges edges_;
};
#endif

class WebView : public QWebEngineView {
  public:
    std::vector<std::function<void()>> shown_handlers;

    // The system closes the window through the page, which may ask first: see closeEvent.
    void close_for_good() {
        close_allowed_ = true;
        close();
    }
    void page_loaded() { page_answers_ = true; }
    void page_gone() { page_answers_ = false; }

    void add_resize_grips() {
#ifndef _WIN32
        for (Qt::Edges edges :
             {Qt::Edges(Qt::LeftEdge), Qt::Edges(Qt::RightEdge), Qt::Edges(Qt::TopEdge),
              Qt::Edges(Qt::BottomEdge), Qt::TopEdge | Qt::LeftEdge, Qt::TopEdge | Qt::RightEdge,
              Qt::BottomEdge | Qt::LeftEdge, Qt::BottomEdge | Qt::RightEdge})
            grips_.push_back(new ResizeGrip(edges, this));
        place_grips();
#endif
    }

  protected:
    void showEvent(QShowEvent* event) override {
        QWebEngineView::showEvent(event);
        if (shown_) return;
        shown_ = true;
        for (auto& handler : shown_handlers) {
            try {
                handler();
            } catch (...) {
            }
        }
    }

    // Alt+F4, the task bar, the window manager: the page decides (it may hold results not yet
    // saved) and closes through close_window. A page that cannot answer does not hold it.
    void closeEvent(QCloseEvent* event) override {
        if (close_allowed_ || !page_answers_) {
            QWebEngineView::closeEvent(event);
            return;
        }
        event->ignore();
        page()->runJavaScript(
            "window.dispatchEvent(new CustomEvent('tamsel-close-requested', {detail: {}}));");
    }

    // Files dropped from a file manager: the page gets their paths too.
    void dropEvent(QDropEvent* event) override {
        QStringList paths;
        for (const QUrl& url : event->mimeData()->urls())
            if (url.isLocalFile()) paths.append(url.toLocalFile());
        static_cast<WebPage*>(page())->announce_files(paths);
        QWebEngineView::dropEvent(event);
    }

    void resizeEvent(QResizeEvent* event) override {
        QWebEngineView::resizeEvent(event);
        place_grips();
    }

    void changeEvent(QEvent* event) override {
        QWebEngineView::changeEvent(event);
        if (event->type() == QEvent::WindowStateChange) place_grips();
    }

    bool event(QEvent* event) override {
        // The page's render widget comes after the grips: keep them above it.
        if (event->type() == QEvent::ChildAdded)
            QTimer::singleShot(0, this, [this] { place_grips(); });
        return QWebEngineView::event(event);
    }

  private:
    void place_grips() {
#ifndef _WIN32
        constexpr int edge = 5, corner = 12;
        const bool sizable = !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
        const int w = width(), h = height();
        for (ResizeGrip* grip : grips_) {
            const Qt::Edges e = grip->edges();
            QRect area;
            const bool left = e & Qt::LeftEdge, right = e & Qt::RightEdge;
            const bool top = e & Qt::TopEdge, bottom = e & Qt::BottomEdge;
            if ((left || right) && (top || bottom))
                area = QRect(left ? 0 : w - corner, top ? 0 : h - corner, corner, corner);
            else if (left || right)
                area = QRect(left ? 0 : w - edge, corner, edge, h - 2 * corner);
            else
                area = QRect(corner, top ? 0 : h - edge, w - 2 * corner, edge);
            grip->setGeometry(area);
            grip->setVisible(sizable);
            grip->raise();
        }
#endif
    }

    bool shown_ = false;
    bool close_allowed_ = false;
    bool page_answers_ = false;
#ifndef _WIN32
    std::vector<ResizeGrip*> grips_;
#endif
};

class QtWindow : public Window {
  public:
    explicit QtWindow(WebView* view) : view_(view) {}

    void minimize() override {
        on_ui_thread([&] { checked()->showMinimized(); });
    }
    void maximize() override {
        on_ui_thread([&] { checked()->showMaximized(); });
    }
    void restore() override {
        on_ui_thread([&] { checked()->showNormal(); });
    }
    void destroy() override {
        on_ui_thread([&] { checked()->close_for_good(); });
    }
    bool is_maximized() override {
        return on_ui_thread([&] { return checked()->isMaximized(); });
    }
    void start_system_move() override {
        on_ui_thread([&] {
            QWindow* handle = checked()->windowHandle();
            if (!handle || !handle->startSystemMove())
                throw std::runtime_error("Le déplacement de la fenêtre n'est pas pris en charge");
        });
    }
    std::vector<std::string> save_dialog(const SaveDialogOptions& options) override {
        return on_ui_thread([&] {
            QStringList filters;
            for (const auto& filter : options.filters) filters.append(qstr(filter.label));
            const QString folder = options.initial_directory.empty()
                                       ? documents_folder()
                                       : qstr(options.initial_directory);
            QFileDialog dialog(checked(), QString(), folder);
            speak_french(dialog);
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
            dialog.setNameFilters(filters);
            dialog.setDefaultSuffix(qstr(options.default_suffix));
            dialog.selectFile(qstr(options.suggested_name));
            std::vector<std::string> chosen;
            if (dialog.exec() == QDialog::Accepted)
                for (const auto& path : dialog.selectedFiles())
                    chosen.push_back(path.toStdString());
            return chosen;
        });
    }
    std::string folder_dialog(const FolderDialogOptions& options) override {
        return on_ui_thread([&] {
            const QString folder = options.initial_directory.empty()
                                       ? documents_folder()
                                       : qstr(options.initial_directory);
            QFileDialog dialog(checked(), qstr(options.title), folder);
            speak_french(dialog);
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setOption(QFileDialog::ShowDirsOnly);
            std::string chosen;
            if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
                chosen = dialog.selectedFiles().first().toStdString();
            return chosen;
        });
    }
    int ask(const Question& question) override {
        return on_ui_thread([&] {
            QMessageBox box(QMessageBox::Question, qstr(question.title), qstr(question.text),
                            QMessageBox::NoButton, checked());
            std::vector<QAbstractButton*> buttons;
            for (const auto& choice : question.choices)
                buttons.push_back(box.addButton(qstr(choice), QMessageBox::AcceptRole));
            if (question.default_choice >= 0 && size_t(question.default_choice) < buttons.size())
                box.setDefaultButton(static_cast<QPushButton*>(buttons[question.default_choice]));
            box.exec();
            auto it = std::find(buttons.begin(), buttons.end(), box.clickedButton());
            return it == buttons.end() ? -1 : int(it - buttons.begin());
        });
    }
    void dispatch_event(const std::string& name, const std::string& detail_json) override {
        const QString script =
            QString("window.dispatchEvent(new CustomEvent(%1, {detail: %2}));")
                .arg(QString::fromUtf8(
                         QJsonDocument(QJsonArray{qstr(name)}).toJson(QJsonDocument::Compact))
                         .mid(1)
                         .chopped(1),
                     qstr(detail_json));
        QMetaObject::invokeMethod(
            qApp,
            [view = view_, script] {
                // A page on its way out (the window closing) hears nothing more.
                if (view &&
                    view->page()->lifecycleState() != QWebEnginePage::LifecycleState::Discarded)
                    view->page()->runJavaScript(script);
            },
            Qt::QueuedConnection);
    }

  private:
    WebView* checked() {
        if (!view_) throw std::runtime_error("La fenêtre a été fermée");
        return view_.data();
    }
    QPointer<WebView> view_;
};

struct Application::Impl {
    // Qt sees only the program's name: its command line would reach the web engine (a
    // --remote-debugging-port there drives every operation).
    std::string program;
    int argc = 1;
    char* argv[2] = {nullptr, nullptr};
    std::unique_ptr<QApplication> app;
    QPointer<WebView> last_view;
    std::vector<QPointer<WebView>> views;
    // Both outlive a stop that timed out: their threads may still be using them.
    std::unique_ptr<QThreadPool> window_lane;
    std::unique_ptr<DocumentQueue> document_lane;
    bool stopped = false;
};

bool display_available() {
#ifdef __linux__
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform) return true;
    return (std::getenv("DISPLAY") && *std::getenv("DISPLAY")) ||
           (std::getenv("WAYLAND_DISPLAY") && *std::getenv("WAYLAND_DISPLAY"));
#else
    return true;
#endif
}

#ifndef TAMSEL_DEVTOOLS
namespace {

// The web engine's remote debugging lets any local process drive the page and so every
// operation, unauthenticated: only development builds keep it.
void turn_off_remote_debugging() {
    qunsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
    const QString flags = qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS");
    QStringList kept;
    for (const QString& flag : flags.split(' ', Qt::SkipEmptyParts))
        if (!flag.startsWith("--remote-debugging")) kept.append(flag);
    if (kept.isEmpty())
        qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    else
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", kept.join(' ').toLocal8Bit());
}

}  // namespace
#endif

Application::Application(int& argc, char** argv) : impl_(std::make_unique<Impl>()) {
    init_toolkit_resources();
#ifndef TAMSEL_DEVTOOLS
    turn_off_remote_debugging();
#endif
    impl_->program = argc > 0 && argv[0] ? argv[0] : "pdf-tamsel";
    impl_->argv[0] = impl_->program.data();
    // The user reads French whatever the system's language: Qt's own dialogs, the numbers and
    // dates they show, and the web engine's own texts.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
#ifdef Q_OS_LINUX
    // The page is a form, which the web engine draws on the processor at once: bringing up
    // OpenGL first (under X without a GPU, Mesa's software rasteriser and LLVM, in the program
    // and again in the engine's GPU process) took longer than loading the whole page. A setting
    // of the user's own wins.
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    if (qEnvironmentVariable("QT_QUICK_BACKEND") != "software")
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
#else
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
#endif
    impl_->app = std::make_unique<QApplication>(impl_->argc, impl_->argv);
    auto* translator = new QTranslator(impl_->app.get());
    if (translator->load(QLocale(QLocale::French), "qtbase", "_",
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);

    impl_->window_lane = std::make_unique<QThreadPool>();
    impl_->window_lane->setMaxThreadCount(64);
    impl_->document_lane = std::make_unique<DocumentQueue>(
        DocumentQueue::default_workers(), DocumentQueue::default_memory_budget(),
        [](const Json& detail) {
            auto open = windows();
            if (!open.empty()) open.front()->dispatch_event("tamsel-progress", detail.dump());
        });
}

Application::~Application() {
    // Whatever still runs is waited for here (a program stops its work first: stop_work).
    if (!impl_->stopped) stop_work(std::chrono::hours(1));
    for (auto& view : impl_->views) delete view.data();
}

bool Application::stop_work(std::chrono::milliseconds grace) {
    impl_->stopped = true;
    const auto deadline = std::chrono::steady_clock::now() + grace;
    bool documents_done = !impl_->document_lane || impl_->document_lane->stop(grace);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    bool window_done = !impl_->window_lane ||
                       impl_->window_lane->waitForDone(int(std::max<long long>(left.count(), 0)));
    // Left to the threads that still use them: the process is about to end.
    if (!documents_done) (void)impl_->document_lane.release();
    if (!window_done) (void)impl_->window_lane.release();
    return documents_done && window_done;
}

std::shared_ptr<Window> Application::create_window(const WindowSettings& settings,
                                                   std::vector<Operation> operations) {
    auto* view = new WebView;
    view->setAttribute(Qt::WA_DeleteOnClose);
    // The browser's menu is in English and offers Reload, which would drop every document the
    // page holds: text fields get a French editing menu, the rest of the page none.
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(view, &QWidget::customContextMenuRequested, view,
                     [view](const QPoint& at) { show_editing_menu(view, at); });
    view->setWindowTitle(qstr(settings.title));
    if (settings.frameless) {
        view->setWindowFlag(Qt::FramelessWindowHint);
        view->add_resize_grips();
    }
    view->resize(settings.width, settings.height);
    view->setMinimumSize(settings.min_width, settings.min_height);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, QColor(qstr(settings.background)));
    view->setPalette(palette);

    const QUrl own_url = QUrl::fromLocalFile(qstr(settings.html_path));
    auto* page = new WebPage(own_url, view);
    page->setBackgroundColor(QColor(qstr(settings.background)));
    page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    QObject::connect(page, &QWebEnginePage::loadFinished, view, [view](bool ok) {
        if (ok) view->page_loaded();
    });
    QObject::connect(page, &QWebEnginePage::renderProcessTerminated, view,
                     [view] { view->page_gone(); });
    QWebEngineScript script;
    script.setName("tamsel-bridge");
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setSourceCode(bridge_script(operations));
    auto* channel = new QWebChannel(page);
    const Lanes lanes{impl_->window_lane.get(), impl_->document_lane.get()};
    channel->registerObject("tamselBridge",
                            new BridgeObject(std::move(operations), lanes, page, channel));
    page->setWebChannel(channel);
    page->scripts().insert(script);
    view->setPage(page);
    view->load(own_url);

    auto window = std::make_shared<QtWindow>(view);
    QObject::connect(view, &QObject::destroyed, [raw = window.get()] { remove_window(raw); });
    add_window(window);
    impl_->last_view = view;
    impl_->views.push_back(view);
    return window;
}

void Application::on_shown(std::function<void()> handler) {
    if (impl_->last_view) impl_->last_view->shown_handlers.push_back(std::move(handler));
}

int Application::run() {
    for (auto& view : impl_->views)
        if (view) view->show();
    return impl_->app->exec();
}

void Application::run_script_when_loaded(const std::string& script,
                                         std::function<void(const std::string&)> done) {
    QPointer<WebView> view = impl_->last_view;
    if (!view) return;
    // Once, on the first load that succeeds: a refused navigation finishes a load too.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(
        view, &QWebEngineView::loadFinished, view, [view, script, done, connection](bool ok) {
            if (!ok) return;
            QObject::disconnect(*connection);
            QString wrapped =
                QString(
                    "window.__tamsel_probe = undefined; Promise.resolve().then(() => (%1))"
                    ".then(v => window.__tamsel_probe = JSON.stringify({value: v === undefined ? "
                    "null : v}),"
                    " e => window.__tamsel_probe = JSON.stringify({error: String(e && e.message || "
                    "e)}));")
                    .arg(qstr(script));
            view->page()->runJavaScript(wrapped);
            // Asked often, so that the answer is heard within a few milliseconds of its coming
            // (the start-up bench times it).
            auto* poll = new QTimer(view);
            QObject::connect(poll, &QTimer::timeout, view, [view, poll, done] {
                view->page()->runJavaScript("window.__tamsel_probe",
                                            [poll, done](const QVariant& v) {
                                                if (!v.isValid() || v.isNull() || !poll->isActive())
                                                    return;
                                                poll->stop();
                                                done(v.toString().toStdString());
                                            });
            });
            poll->start(5);
        });
}

}  // namespace tamsel::toolkit

#include "qt_toolkit.moc"
