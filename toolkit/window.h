#pragma once
// The toolkit's windows as the rest of the program sees them, without any Qt type. The Qt
// implementation lives in qt_window.cpp; tests use their own fakes.

#include <memory>
#include <string>
#include <vector>

namespace tamsel::toolkit {

// The title of the main window, also the key by which native code finds its handle.
inline constexpr char WINDOW_TITLE[] = "PDF Tamsel";
inline constexpr wchar_t WINDOW_TITLE_W[] = L"PDF Tamsel";

struct FileFilter {
    std::string label;                  // "Fichiers DOCX (*.docx)"
    std::vector<std::string> patterns;  // {"*.docx"}
};

struct SaveDialogOptions {
    std::string suggested_name;
    std::string initial_directory;  // empty: the dialog's own default
    std::vector<FileFilter> filters;
};

// A top-level window. Every method may be called from any thread: implementations run the
// work on the UI thread and wait for it. Failures are thrown as std::exception.
class Window {
public:
    virtual ~Window() = default;
    virtual void minimize() = 0;
    virtual void maximize() = 0;
    virtual void restore() = 0;
    virtual void destroy() = 0;
    virtual bool is_maximized() = 0;
    // Hands the window to the window manager's interactive move, as a title bar press would.
    virtual void start_system_move() = 0;
    // Shows the native Save dialog and waits for the user's answer: the chosen paths, or
    // nothing when the dialog was cancelled.
    virtual std::vector<std::string> save_dialog(const SaveDialogOptions& options) = 0;
};

// The open windows, in the order they were opened; the first is the main window.
std::vector<std::shared_ptr<Window>> windows();
void add_window(std::shared_ptr<Window> window);
void remove_window(const Window* window);

// The main window; throws when no window is open.
std::shared_ptr<Window> main_window();

}  // namespace tamsel::toolkit
