/*
 * Walks the zip's entries by index and copies each, decompressed, into a map keyed by entry name;
 * a file that cannot be opened throws.
 */
#pragma once
// Reading a DOCX package back in tests: every part by name.

#include <zip.h>

#include <map>
#include <stdexcept>
#include <string>

namespace tamsel::test {

inline std::map<std::string, std::string> read_package(const std::string& path) {
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!zip) throw std::runtime_error("not a zip: " + path);
    std::map<std::string, std::string> parts;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); i++) {
        zip_stat_t st;
        zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &st);
        // st.size is the uncompressed size, so one read can fill the buffer.
        std::string data(st.size, '\0');
        zip_file_t* f = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
        zip_fread(f, data.data(), st.size);
        zip_fclose(f);
        // With duplicate names the later entry wins.
        parts[st.name] = data;
    }
    zip_close(zip);
    return parts;
}

}  // namespace tamsel::test
