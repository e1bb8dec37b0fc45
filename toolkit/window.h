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
    std::string initial_directory;  // empty: the user's documents folder
    std::vector<FileFilter> filters;
    // Added to a name the user types without an extension ("docx"); "" for nothing.
    std::string default_suffix;
};

struct FolderDialogOptions {
    std::string title;
    std::string initial_directory;  // empty: the user's documents folder
};

// A question with its answers as buttons, in order.
struct Question {
    std::string title;
    std::string text;
    std::vector<std::string> choices;
    int default_choice = 0;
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
    // Shows the native folder chooser and waits: the chosen folder, or "" when cancelled.
    virtual std::string folder_dialog(const FolderDialogOptions&) { return {}; }
    // Asks in a native message box and waits: the index of the choice made, -1 when the box
    // was closed without one.
    virtual int ask(const Question&) { return -1; }
    // Dispatches the event `name` on the page's window object, `detail_json` (JSON text) as
    // its detail. Returns at once: the page gets it later, on the UI thread.
    virtual void dispatch_event(const std::string& name, const std::string& detail_json) {
        (void)name;
        (void)detail_json;
    }
};

// The open windows, in the order they were opened; the first is the main window.
std::vector<std::shared_ptr<Window>> windows();
void add_window(std::shared_ptr<Window> window);
void remove_window(const Window* window);

// The main window; throws when no window is open.
std::shared_ptr<Window> main_window();

// Files the user gave the page (picked or dropped), remembered for where a result of theirs is
// saved: the folder of the last such file whose name without its extension is `stem`, or "".
void remember_user_file(const std::string& path);
std::string folder_of_user_file(const std::string& stem);

}  // namespace tamsel::toolkit
