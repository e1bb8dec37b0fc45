#pragma once
// The command line as UTF-8 on every system. On Windows main's argv is in the ANSI code page,
// which cannot hold every file name ("rapport d'été.pdf" for a user whose code page lacks "é"),
// so the arguments are read again in wide characters, and the console is told to show UTF-8.

#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// windows.h first
#include <shellapi.h>
#endif

namespace tamsel::tools {

inline std::vector<std::string> utf8_arguments(int argc, char** argv) {
#ifdef _WIN32
    int count = 0;
    if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        std::vector<std::string> arguments;
        for (int i = 0; i < count; ++i) {
            int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
            std::string text(size > 0 ? size_t(size) : 1, '\0');
            WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text.data(), size, nullptr, nullptr);
            text.pop_back();  // the terminating null
            arguments.push_back(std::move(text));
        }
        LocalFree(wide);
        SetConsoleOutputCP(CP_UTF8);
        return arguments;
    }
#endif
    return {argv, argv + argc};
}

}  // namespace tamsel::tools
