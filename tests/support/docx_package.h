#pragma once
// DOCX packages in tests: read back part by part, and kept for the schema check.

#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

#include "support/files.h"

namespace tamsel::test {

// Every part of the package by name.
inline std::map<std::string, std::string> read_package(const std::string& path) {
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!zip) throw std::runtime_error("not a zip: " + path);
    std::map<std::string, std::string> parts;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); i++) {
        zip_stat_t st;
        zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &st);
        std::string data(st.size, '\0');
        zip_file_t* f = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
        zip_fread(f, data.data(), st.size);
        zip_fclose(f);
        parts[st.name] = data;
    }
    zip_close(zip);
    return parts;
}

// Under CTest the tests that write packages run with TAMSEL_KEEP_DOCX naming a folder; a copy
// of each package goes there, named after the test, and the schema check validates them all.
inline void keep_for_schema_check(std::string_view package) {
    const char* folder = std::getenv("TAMSEL_KEEP_DOCX");
    if (!folder || !*folder) return;
    static std::atomic<int> count{0};
    std::string name = "package";
    if (const auto* test = ::testing::UnitTest::GetInstance()->current_test_info())
        name = std::string(test->test_suite_name()) + "." + test->name();
    for (char& c : name)
        if (c == '/') c = '_';
    fs::create_directories(folder);
    write_file(fs::path(folder) / (name + "-" + std::to_string(getpid()) + "-" +
                                   std::to_string(count++) + ".docx"),
               package);
}

inline void keep_file_for_schema_check(const fs::path& docx) {
    if (std::getenv("TAMSEL_KEEP_DOCX")) keep_for_schema_check(read_file(docx));
}

}  // namespace tamsel::test
