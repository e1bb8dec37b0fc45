/*
 * Converts a DOCX to an ODT by running pandoc as a child process and working on the styles before
 * and after it. docx_to_odt reads the look of the DOCX, puts it into pandoc's default reference
 * ODT, passes that on as a temporary file, then finishes the ODT that pandoc wrote. Both versions
 * of run_pandoc, for Windows and for POSIX, drain the child's standard error through a pipe while
 * watching the cancel flag, and turn a bad exit status into an exception. The default reference is
 * shared by all threads and kept behind a mutex.
 */
#include "pandoc.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "odt_reference.h"
#include "temp_file.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace fs = std::filesystem;

namespace tamsel::documents {
namespace {

constexpr char cannot_start[] = "Impossible de lancer pandoc";
constexpr char pandoc_missing[] = "Le programme pandoc est introuvable";
constexpr char pandoc_failed[] = "La conversion en ODT par pandoc a échoué";

// pandoc's own complaint, kept short enough to show to the user.
std::string pandoc_failure(std::string complaint) {
    while (!complaint.empty() && (complaint.back() == '\n' || complaint.back() == '\r'))
        complaint.pop_back();
    if (complaint.size() > 2000) {
        // If the two bytes of an é sit at 1999 and 2000, complaint[2000] is a continuation byte,
        // so cut moves to 1999 and the letter goes as a whole.
        size_t cut = 2000;  // never inside a UTF-8 sequence
        while (cut > 0 && (static_cast<unsigned char>(complaint[cut]) & 0xC0) == 0x80) --cut;
        complaint.resize(cut);
    }
    return complaint.empty() ? pandoc_failed : std::string(pandoc_failed) + " : " + complaint;
}

#ifdef _WIN32
[[noreturn]] void fail_win32(const std::string& what, DWORD code = GetLastError()) {
    throw std::runtime_error(what + " : " + std::system_category().message(int(code)));
}

// One argument quoted as the C runtime's command-line parser reads it back.
std::wstring quoted(const std::wstring& arg) {
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        // Backslashes are held back until the next character shows what they mean: before a quote
        // they are doubled and one more escapes it, so one backslash and a quote become three and
        // a quote; before anything else they stay as they are.
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    // Backslashes at the end come before the closing quote, so they are doubled or they would
    // escape it.
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}
#else
[[noreturn]] void fail(const std::string& what, int code) {
    throw std::runtime_error(what + " : " + std::generic_category().message(code));
}
#endif

std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return std::nullopt;
    return bytes;
}

bool write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing first flushes what is buffered, so a full disk shows in good().
    out.close();
    return out.good();
}

// pandoc's own reference ODT, asked for once per process (a failed attempt is tried again).
std::string default_reference() {
    static std::mutex mutex;
    static std::string reference;
    // The lock is held through the pandoc run, so threads that arrive meanwhile wait and then
    // share its result.
    std::lock_guard lock(mutex);
    if (reference.empty()) {
        TempFile file(".odt");
        file.close();
        run_pandoc({"--print-default-data-file", "reference.odt"}, file.path());
        reference = read_file(file.path()).value_or("");
    }
    return reference;
}

}  // namespace

#ifdef _WIN32
void run_pandoc(const std::vector<std::string>& arguments, const fs::path& output_file,
                const std::atomic<bool>* cancel) {
    std::wstring command = quoted(L"pandoc");
    for (const auto& arg : arguments) command += L" " + quoted(path_from_utf8(arg).wstring());
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE output = nullptr;
    if (!output_file.empty()) {
        output = CreateFileW(output_file.c_str(), GENERIC_WRITE, 0, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (output == INVALID_HANDLE_VALUE) fail_win32(cannot_start);
    }
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) {
        DWORD code = GetLastError();
        if (output) CloseHandle(output);
        fail_win32(cannot_start, code);
    }
    // Both ends were made inheritable; only the write end is meant for the child.
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output;
    startup.hStdError = write_end;
    PROCESS_INFORMATION process{};
    BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                  nullptr, nullptr, &startup, &process);
    // Saved at once, as the CloseHandle calls can change the last error.
    DWORD start_error = GetLastError();
    // While this process holds a write end, the pipe does not report its end after pandoc exits.
    CloseHandle(write_end);
    if (output) CloseHandle(output);
    if (!started) {
        CloseHandle(read_end);
        if (start_error == ERROR_FILE_NOT_FOUND) throw std::runtime_error(pandoc_missing);
        fail_win32(cannot_start, start_error);
    }
    std::string complaint;
    char buffer[4096];
    bool cancelled = false;
    for (;;) {
        if (cancel && cancel->load()) {
            TerminateProcess(process.hProcess, 1);
            cancelled = true;
            break;
        }
        DWORD waiting = 0, got = 0;
        // ReadFile would block while pandoc is silent and leave cancel unread, so the loop reads
        // only when bytes are waiting.
        if (!PeekNamedPipe(read_end, nullptr, 0, nullptr, &waiting, nullptr)) break;  // ended
        if (waiting == 0) {
            // The wait of up to 100 ms paces the loop. Pandoc may write its last words between the
            // first look and its exit, so a finished process ends the loop only if a second look
            // finds nothing.
            if (WaitForSingleObject(process.hProcess, 100) == WAIT_OBJECT_0 &&
                !(PeekNamedPipe(read_end, nullptr, 0, nullptr, &waiting, nullptr) && waiting))
                break;
            continue;
        }
        if (!ReadFile(read_end, buffer, sizeof(buffer), &got, nullptr) || got == 0) break;
        complaint.append(buffer, got);
    }
    CloseHandle(read_end);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (cancelled) throw std::runtime_error(pandoc_failed);
    if (status != 0) throw std::runtime_error(pandoc_failure(complaint));
}
#else
void run_pandoc(const std::vector<std::string>& arguments, const fs::path& output_file,
                const std::atomic<bool>* cancel) {
    std::vector<std::string> args{"pandoc"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into the strings of args, which must not change until the spawn.
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const std::string output = output_file.empty() ? "/dev/null" : output_file.string();

    int pipe_fds[2];
    // O_CLOEXEC keeps both ends out of the child; the copy that adddup2 makes on descriptor 2
    // lacks the flag and stays open.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) fail(cannot_start, errno);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // There is no O_CREAT, so the output file has to exist already.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
    pid_t pid = 0;
    int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (started != 0) {
        ::close(pipe_fds[0]);
        if (started == ENOENT) throw std::runtime_error(pandoc_missing);
        fail(cannot_start, started);
    }

    std::string complaint;
    char buffer[4096];
    bool cancelled = false;
    for (;;) {
        if (cancel && cancel->load()) {
            ::kill(pid, SIGKILL);
            cancelled = true;
            break;
        }
        pollfd ready{pipe_fds[0], POLLIN, 0};
        // Nothing for 100 ms: back to the cancel check, so a silent pandoc can still be ended.
        if (::poll(&ready, 1, 100) == 0) continue;
        ssize_t got = ::read(pipe_fds[0], buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        complaint.append(buffer, size_t(got));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    // The child is waited for after a kill too, or it would remain as a zombie.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) fail(pandoc_failed, errno);
    if (cancelled) throw std::runtime_error(pandoc_failed);
    // A pandoc ended by a signal has no exit code and counts as failed.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(pandoc_failure(complaint));
}
#endif

void docx_to_odt(const std::string& docx, const std::string& odt, const std::atomic<bool>* cancel) {
    // The look is an improvement on pandoc's own: a DOCX it cannot be read from (or a pandoc
    // without a default reference) still converts, plainly.
    std::optional<DocxLook> look;
    if (auto bytes = read_file(path_from_utf8(docx))) look = read_docx_look(*bytes);
    std::string reference;
    if (look) {
        try {
            reference = reference_odt(default_reference(), *look);
        } catch (const std::exception&) {
            reference.clear();
        }
    }
    // Both paths are absolute, so neither can pass for an option.
    std::vector<std::string> arguments{"--from=docx", "--to=odt"};
    // Declared outside the if so that the temporary file's object lives until pandoc has read it.
    std::optional<TempFile> reference_file;
    if (!reference.empty()) {
        reference_file.emplace(".odt");
        reference_file->write(reference);
        reference_file->close();
        arguments.push_back("--reference-doc=" + reference_file->utf8_path());
    }
    arguments.push_back("--output=" + odt);
    arguments.push_back(docx);
    run_pandoc(arguments, {}, cancel);

    if (!look) return;
    const fs::path odt_path = path_from_utf8(odt);
    std::optional<std::string> written = read_file(odt_path);
    if (!written || written->empty()) return;  // the caller says that nothing came out
    std::string finished = finish_odt(*written, *look);
    // Unchanged bytes are not written again.
    if (finished != *written && !write_file(odt_path, finished))
        throw std::runtime_error("Impossible d'écrire le document ODT");
}

}  // namespace tamsel::documents
