// Authenticode check of the downloaded installer, then its start through the shell.

// clang-format off
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>
// clang-format on

#include <cstdio>
#include <stdexcept>
#include <string>

#include "signature.h"

namespace tamsel::update {
namespace {

// Verify appends the cause in parentheses, so the text ends without punctuation.
const std::string signature_failure =
    "Le programme d'installation n'a pas passé la vérification de signature";

// The first call measures and the second converts. Passing the length explicitly keeps the
// terminator out of both, so "é" gives exactly 2 bytes. The API rejects a length of zero, hence
// the early return.
std::string to_utf8(const std::wstring& text) {
    if (text.empty()) return {};
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                   0, nullptr, nullptr);
    std::string result(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size,
                        nullptr, nullptr);
    return result;
}

std::wstring from_utf8(const std::string& text) {
    if (text.empty()) return {};
    int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(),
                        size);
    return result;
}

std::string hex(unsigned long code) {
    char text[16];
    // Eight padded digits after "0x" make 10 characters, which with the terminator fit the 16 of
    // the buffer.
    std::snprintf(text, sizeof text, "0x%08lX", code);
    return text;
}

// The system's own text for an error code, in the user's language.
std::string system_message(DWORD code) {
    // Stays null when no message is found; LocalFree accepts null, so one release serves both
    // outcomes.
    wchar_t* buffer = nullptr;
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length ? std::wstring(buffer, length) : std::wstring();
    LocalFree(buffer);
    // System messages usually end in a line break, which would split the sentence the callers
    // build around this text.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    return text.empty() ? "erreur " + hex(code) : to_utf8(text);
}

// WinVerifyTrust's state, released whatever happens after the verification.
class TrustCheck {
  public:
    // `handle` is the file opened for reading: the check reads that file, not the path.
    TrustCheck(const std::wstring& file, HANDLE handle) {
        file_info_.cbStruct = sizeof(file_info_);
        // Only the pointer is kept, so the string must outlive this object: verify declares its
        // path before the check for that reason. data_ likewise points at file_info_, which is why
        // copying is deleted.
        file_info_.pcwszFilePath = file.c_str();
        file_info_.hFile = handle;
        data_.cbStruct = sizeof(data_);
        data_.dwUIChoice = WTD_UI_NONE;
        data_.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
        data_.dwUnionChoice = WTD_CHOICE_FILE;
        data_.pFile = &file_info_;
        data_.dwStateAction = WTD_STATEACTION_VERIFY;
        data_.dwProvFlags = WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;
        // The status is stored, not thrown: a throwing constructor would skip the destructor, and
        // the state opened by WTD_STATEACTION_VERIFY would never be closed.
        status_ = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action_, &data_);
    }
    TrustCheck(const TrustCheck&) = delete;
    TrustCheck& operator=(const TrustCheck&) = delete;
    ~TrustCheck() {
        // Closing needs the same data_ as the verification, because hWVTStateData in it identifies
        // the state to release.
        data_.dwStateAction = WTD_STATEACTION_CLOSE;
        WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action_, &data_);
    }

    LONG status() const { return status_; }

    // The display name of the leaf certificate of the first signer, empty if there is none.
    std::wstring signer_name() const {
        // These pointers belong to the verification state: they are valid until the destructor
        // closes it and must not be freed here.
        CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(data_.hWVTStateData);
        CRYPT_PROVIDER_SGNR* signer =
            provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
        CRYPT_PROVIDER_CERT* certificate =
            signer ? WTHelperGetProvCertFromChain(signer, 0) : nullptr;
        if (!certificate || !certificate->pCert) return {};
        DWORD size = CertGetNameStringW(certificate->pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0,
                                        nullptr, nullptr, 0);
        // The size counts the terminator, so 1 means no name was found. A 6-letter name gives 7
        // and is cut back to 6 below; a leftover null would make the comparison in verify fail.
        if (size <= 1) return {};
        std::wstring name(size, L'\0');
        CertGetNameStringW(certificate->pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr,
                           name.data(), size);
        name.resize(size - 1);
        return name;
    }

  private:
    GUID action_ = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    WINTRUST_FILE_INFO file_info_{};
    WINTRUST_DATA data_{};
    LONG status_ = 0;
};

}  // namespace

HeldInstaller::HeldInstaller(const std::filesystem::path& file) : file_(file) {
    // Others may read it (the system does, to start it) but not change, rename or remove it.
    handle_ = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    // Throwing here means the destructor never runs, so CloseHandle only ever receives an opened
    // handle.
    if (handle_ == INVALID_HANDLE_VALUE)
        throw std::runtime_error("Impossible d'ouvrir le programme d'installation : " +
                                 system_message(GetLastError()));
}

HeldInstaller::~HeldInstaller() {
    CloseHandle(handle_);
}

void HeldInstaller::verify(const std::string& publisher) const {
    const std::wstring path = file_.wstring();
    TrustCheck check(path, handle_);
    if (check.status() != ERROR_SUCCESS)
        throw std::runtime_error(signature_failure + " (" +
                                 system_message(static_cast<DWORD>(check.status())) + ", " +
                                 hex(static_cast<unsigned long>(check.status())) + ")");
    std::wstring signer = check.signer_name();
    // The comparison is exact, case and spaces included. A valid signature from another publisher
    // is refused, as is a certificate without a name when a publisher is given.
    if (signer != from_utf8(publisher))
        throw std::runtime_error(signature_failure + " (signé par « " + to_utf8(signer) +
                                 " » au lieu de « " + publisher + " »)");
}

void HeldInstaller::start() const {
    // The shell opens the path, not handle_; the sharing mode of handle_ is what keeps that path
    // on the file that was checked.
    start_installer(file_);
}

void verify_signature(const std::filesystem::path& file, const std::string& publisher) {
    // The temporary is destroyed at the end of this statement, so the file is no longer held once
    // the check returns.
    HeldInstaller(file).verify(publisher);
}

void start_installer(const std::filesystem::path& file) {
    // The shell may hand the file to COM objects; it asks for an apartment on this thread.
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    HINSTANCE result =
        ShellExecuteW(nullptr, L"open", file.wstring().c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // Read before CoUninitialize, which may overwrite the thread's last error.
    DWORD error = GetLastError();
    // S_FALSE, for an apartment already set up, also counts as success and must be balanced. If
    // the thread already has another threading model the call fails, and there is nothing to undo.
    if (SUCCEEDED(com)) CoUninitialize();
    // ShellExecuteW reports success as a value above 32; the HINSTANCE is not a real module
    // handle.
    if (reinterpret_cast<INT_PTR>(result) <= 32)
        throw std::runtime_error("Impossible de lancer le programme d'installation : " +
                                 system_message(error));
}

void start_verified_installer(const std::filesystem::path& file, const std::string& publisher) {
    // Held until the function returns, so the check and the start share one hold; an exception
    // from verify skips the start and still closes the file.
    HeldInstaller installer(file);
    installer.verify(publisher);
    installer.start();
}

}  // namespace tamsel::update
