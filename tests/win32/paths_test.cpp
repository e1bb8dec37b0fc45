// Paths with accents, spaces and an apostrophe ("C:\Users\Élodie\Documents\rapport d'été.pdf")
// reach Windows whole wherever the program hands one to the system: temporary files, saving and
// opening a saved file, pandoc. Run under Wine.

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "converter/convert.h"
#include "documents/conversion.h"
#include "documents/odt_reference.h"
#include "documents/pandoc.h"
#include "documents/temp_file.h"
#include "output/save.h"
#include "toolkit/window.h"

// The engine and MuPDF are not built for Windows here; pandoc's run is what these tests look at.
namespace tamsel::converter {
void convert(const std::string&, const std::string&, const ConvertOptions&) {}
}  // namespace tamsel::converter
namespace tamsel::documents {
std::string readable_pdf(const std::string& pdf, const std::string&, const std::string&) {
    return pdf;
}
// Nor are libzip and pugixml, which read a DOCX's look: pandoc runs with its own.
std::optional<DocxLook> read_docx_look(std::string_view) {
    return std::nullopt;
}
std::string reference_odt(std::string_view, const DocxLook&) {
    throw std::runtime_error("no reference here");
}
std::string finish_odt(std::string_view odt, const DocxLook&) {
    return std::string(odt);
}
}  // namespace tamsel::documents

namespace tamsel {
namespace {

namespace fs = std::filesystem;
using documents::path_from_utf8;
using documents::utf8_of;

fs::path beside_this_program(const wchar_t* name) {
    wchar_t self[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    return fs::path(std::wstring(self, length)).parent_path() / name;
}

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool appears_within(const fs::path& path, std::chrono::seconds wait) {
    for (auto end = std::chrono::steady_clock::now() + wait; std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(std::chrono::milliseconds(50)))
        if (fs::exists(path)) return true;
    return false;
}

// A user's documents folder whose name the ANSI code page may not hold.
class AccentedPaths : public ::testing::Test {
  protected:
    void SetUp() override {
        home = fs::temp_directory_path() / path_from_utf8("Users") /
               path_from_utf8("Élodie-" + std::to_string(GetCurrentProcessId()));
        documents = home / "Documents";
        fs::create_directories(documents);
        report = documents / path_from_utf8("rapport d'été.pdf");
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(home, ignored);
    }
    std::vector<std::string> names_in_documents() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(documents))
            names.push_back(utf8_of(entry.path().filename()));
        return names;
    }

    fs::path home, documents, report;
};

TEST_F(AccentedPaths, TemporaryFileIsWrittenAndPutInPlace) {
    {
        documents::TempFile file(documents, ".rapport d'été.pdf.", ".tmp",
                                 documents::TempFile::Access::usual);
        EXPECT_EQ(file.path().parent_path(), documents);
        file.write("%PDF-1.7 été");
        file.replace(report);
    }
    EXPECT_EQ(read(report), "%PDF-1.7 été");
    EXPECT_EQ(names_in_documents(), std::vector<std::string>{"rapport d'été.pdf"});

    {
        documents::TempFile dropped(documents, "tamsel-", ".pdf",
                                    documents::TempFile::Access::usual);
    }
    EXPECT_EQ(names_in_documents(), std::vector<std::string>{"rapport d'été.pdf"});
}

// The application the system associates with PDF files, a stand-in that notes what it opens.
class SavedFileOpens : public AccentedPaths {
  protected:
    void SetUp() override {
        AccentedPaths::SetUp();
        opener = home / path_from_utf8("lecteur PDF.exe");
        fs::copy_file(beside_this_program(L"tamsel_arguments_marker.exe"), opener);
        const std::wstring command = L"\"" + opener.wstring() + L"\" \"%1\"";
        ASSERT_TRUE(set_class_value(L".pdf", L"TamselTest.PDF"));
        ASSERT_TRUE(set_class_value(L"TamselTest.PDF\\shell\\open\\command", command));
    }
    void TearDown() override {
        RegDeleteTreeW(HKEY_CLASSES_ROOT, L"TamselTest.PDF");
        RegDeleteTreeW(HKEY_CLASSES_ROOT, L".pdf");
        AccentedPaths::TearDown();
    }
    static bool set_class_value(const wchar_t* key, const std::wstring& value) {
        return RegSetKeyValueW(HKEY_CLASSES_ROOT, key, nullptr, REG_SZ, value.c_str(),
                               DWORD((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }

    fs::path opener;
};

TEST_F(SavedFileOpens, OverwrittenThenOpenedWithItsWholeName) {
    std::ofstream(report, std::ios::binary) << "ancien";
    // "%PDF-1.7 nouveau" in base64.
    ASSERT_TRUE(output::overwrite_file(utf8_of(report), "JVBERi0xLjcgbm91dmVhdQ=="));
    EXPECT_EQ(read(report), "%PDF-1.7 nouveau");
    EXPECT_EQ(names_in_documents(), std::vector<std::string>{"rapport d'été.pdf"});

    fs::path opened = opener;
    opened += ".opened";
    ASSERT_TRUE(appears_within(opened, std::chrono::seconds(20)));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // written whole
    EXPECT_EQ(read(opened), utf8_of(report) + "\n");
}

TEST_F(AccentedPaths, PandocGetsBothPathsWhole) {
    // A stand-in pandoc on the search path writes its arguments where it was told to write.
    const fs::path tools = home / path_from_utf8("outils d'été");
    fs::create_directories(tools);
    fs::copy_file(beside_this_program(L"tamsel_arguments_marker.exe"), tools / "pandoc.exe");
    const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    std::wstring saved(size, L'\0');
    saved.resize(GetEnvironmentVariableW(L"PATH", saved.data(), size));
    SetEnvironmentVariableW(L"PATH", (tools.wstring() + L";" + saved).c_str());

    const fs::path docx = documents / path_from_utf8("rapport d'été.docx");
    const fs::path odt = documents / path_from_utf8("rapport d'été.odt");
    std::ofstream(docx) << "docx";
    documents::docx_to_odt(utf8_of(docx), utf8_of(odt));
    SetEnvironmentVariableW(L"PATH", saved.c_str());

    EXPECT_EQ(read(odt),
              "--from=docx\n--to=odt\n--output=" + utf8_of(odt) + "\n" + utf8_of(docx) + "\n");
}

}  // namespace
}  // namespace tamsel
