// Stands in for pandoc and for the application that opens a saved file, in the Windows tests:
// it writes the arguments it was given, one per line in UTF-8, to the file named by its
// --output= argument (as pandoc would write its output there), or else to a file named after
// itself with ".opened" appended.

#include <windows.h>
// windows.h first
#include <shellapi.h>

#include <string>

namespace {

std::string utf8(const std::wstring& text) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr,
                                   nullptr);
    std::string result(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), result.data(), size, nullptr,
                        nullptr);
    return result;
}

}  // namespace

int main() {
    int count = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!args) return 1;
    wchar_t self[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring target = std::wstring(self, length) + L".opened";
    std::string lines;
    for (int i = 1; i < count; ++i) {
        std::wstring arg = args[i];
        if (arg.rfind(L"--output=", 0) == 0) target = arg.substr(9);
        lines += utf8(arg) + "\n";
    }
    HANDLE file = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    WriteFile(file, lines.data(), DWORD(lines.size()), &written, nullptr);
    CloseHandle(file);
    return 0;
}
