// The Qt 6 WebEngine implementation of the toolkit.

#include <QApplication>
#include <QColor>
#include <QDesktopServices>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QMimeData>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <QUrl>
#include <QWebChannel>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWindow>
#include <QtConcurrent/QtConcurrent>
#include <exception>
#include <stdexcept>

#include "application.h"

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

}  // namespace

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
        QFileDialog dialog(QWebEngineView::forPage(this), mode == FileSelectOpenMultiple
                                                              ? "Choisir des fichiers"
                                                              : "Choisir un fichier");
        dialog.setFileMode(mode == FileSelectOpenMultiple ? QFileDialog::ExistingFiles
                                                          : QFileDialog::ExistingFile);
        dialog.setNameFilters(filters);
        if (!old_files.isEmpty()) dialog.selectFile(old_files.first());
        QStringList chosen;
        if (dialog.exec() == QDialog::Accepted) chosen = dialog.selectedFiles();
        announce_files(chosen);
        return chosen;
    }

  private:
    const QUrl own_url_;
    bool loaded_ = false;
};

// The object the page reaches through the web channel. Each call runs on a worker thread; a
// call from any page but the program's own is refused.
class BridgeObject : public QObject {
    Q_OBJECT
  public:
    BridgeObject(std::vector<Operation> operations, WebPage* page, QObject* parent)
        : QObject(parent), operations_(std::move(operations)), page_(page) {}

    Q_INVOKABLE QFuture<QString> invoke(const QString& name, const QString& args_json) {
        if (!page_ || !page_->shows_own_page())
            return QtFuture::makeReadyFuture(
                qstr(envelope_text({{"ok", false}, {"error", "Appel refusé : page inconnue"}})));
        return QtConcurrent::run([this, name = name.toStdString(), args = args_json.toStdString()] {
            return qstr(envelope_text(toolkit::invoke(operations_, name, args)));
        });
    }

  private:
    const std::vector<Operation> operations_;
    QPointer<WebPage> page_;
};

class WebView : public QWebEngineView {
  public:
    std::vector<std::function<void()>> shown_handlers;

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

    // Drops land on the view's render widget; read their paths on the way through.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Drop) {
            QStringList paths;
            for (const QUrl& url : static_cast<QDropEvent*>(event)->mimeData()->urls())
                if (url.isLocalFile()) paths.append(url.toLocalFile());
            static_cast<WebPage*>(page())->announce_files(paths);
        }
        return QWebEngineView::eventFilter(watched, event);
    }

    bool event(QEvent* event) override {
        // The render widget appears after the first load; watch it for drops.
        if (event->type() == QEvent::ChildPolished && focusProxy() && !watching_) {
            focusProxy()->installEventFilter(this);
            watching_ = true;
        }
        return QWebEngineView::event(event);
    }

  private:
    bool shown_ = false;
    bool watching_ = false;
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
        on_ui_thread([&] { checked()->close(); });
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
            QString start = qstr(options.suggested_name);
            if (!options.initial_directory.empty())
                start = qstr(options.initial_directory) + "/" + start;
            QFileDialog dialog(checked(), QString(), start);
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
            dialog.setNameFilters(filters);
            dialog.selectFile(qstr(options.suggested_name));
            std::vector<std::string> chosen;
            if (dialog.exec() == QDialog::Accepted)
                for (const auto& path : dialog.selectedFiles())
                    chosen.push_back(path.toStdString());
            return chosen;
        });
    }

  private:
    WebView* checked() {
        if (!view_) throw std::runtime_error("La fenêtre a été fermée");
        return view_.data();
    }
    QPointer<WebView> view_;
};

struct Application::Impl {
    std::unique_ptr<QApplication> app;
    QPointer<WebView> last_view;
    std::vector<QPointer<WebView>> views;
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

Application::Application(int& argc, char** argv) : impl_(std::make_unique<Impl>()) {
    init_toolkit_resources();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    impl_->app = std::make_unique<QApplication>(argc, argv);
    // The user reads French: Qt's own dialogs (Save, file chooser) too.
    auto* translator = new QTranslator(impl_->app.get());
    if (translator->load(QLocale(QLocale::French), "qtbase", "_",
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
}

Application::~Application() {
    QThreadPool::globalInstance()->waitForDone();
    for (auto& view : impl_->views) delete view.data();
}

std::shared_ptr<Window> Application::create_window(const WindowSettings& settings,
                                                   std::vector<Operation> operations) {
    auto* view = new WebView;
    view->setAttribute(Qt::WA_DeleteOnClose);
    // The browser's menu is in English and offers Reload, which would drop every document the
    // page holds; the page has its own ways.
    view->setContextMenuPolicy(Qt::NoContextMenu);
    view->setWindowTitle(qstr(settings.title));
    if (settings.frameless) view->setWindowFlag(Qt::FramelessWindowHint);
    view->resize(settings.width, settings.height);
    view->setMinimumSize(settings.min_width, settings.min_height);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, QColor(qstr(settings.background)));
    view->setPalette(palette);

    const QUrl own_url = QUrl::fromLocalFile(qstr(settings.html_path));
    auto* page = new WebPage(own_url, view);
    page->setBackgroundColor(QColor(qstr(settings.background)));
    page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    QWebEngineScript script;
    script.setName("tamsel-bridge");
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setSourceCode(bridge_script(operations));
    auto* channel = new QWebChannel(page);
    channel->registerObject("tamselBridge", new BridgeObject(std::move(operations), page, channel));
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
            poll->start(50);
        });
}

}  // namespace tamsel::toolkit

#include "qt_toolkit.moc"
