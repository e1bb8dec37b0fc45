#include "converter/docx/docx.h"

#include <zip.h>

#include <ctime>
#include <memory>
#include <stdexcept>

#include "converter/docx/body.h"
#include "converter/docx/ooxml.h"
#include "converter/docx/parts.h"

namespace tamsel::converter {

namespace {

struct ZipDiscard {
    void operator()(zip_t* z) const { zip_discard(z); }
};

}  // namespace

std::string document_xml(const Document& document) {
    return docx::body_xml(document);
}

void write_docx(const Document& document, const std::string& path) {
    // Buffers must live until zip_close, which reads them.
    std::vector<std::pair<std::string, std::string>> parts;
    parts.emplace_back("[Content_Types].xml", docx::content_types_xml(document));
    parts.emplace_back("_rels/.rels", docx::package_rels_xml());
    parts.emplace_back("word/document.xml", docx::body_xml(document));
    parts.emplace_back("word/_rels/document.xml.rels", docx::document_rels_xml(document));
    parts.emplace_back("word/styles.xml", docx::styles_xml(document));
    if (!document.lists.empty())
        parts.emplace_back("word/numbering.xml", docx::numbering_xml(document.lists));
    if (!document.header.empty())
        parts.emplace_back("word/header1.xml",
                           docx::header_footer_xml(document, "w:hdr", document.header));
    if (!document.footer.empty())
        parts.emplace_back("word/footer1.xml",
                           docx::header_footer_xml(document, "w:ftr", document.footer));
    if (!document.header.empty() && document.title_page)
        parts.emplace_back("word/header2.xml", docx::header_footer_xml(document, "w:hdr", {}));
    if (!document.footer.empty() && document.title_page)
        parts.emplace_back("word/footer2.xml", docx::header_footer_xml(document, "w:ftr", {}));
    parts.emplace_back("word/settings.xml", docx::settings_xml());
    parts.emplace_back("docProps/core.xml", docx::core_xml());
    parts.emplace_back("docProps/app.xml", docx::app_xml());
    size_t first_media = parts.size();
    for (size_t i = 0; i < document.images.size(); i++)
        parts.emplace_back("word/media/" + docx::image_name(document.images[i], i), std::string());

    const std::string failure = "Impossible d'écrire le fichier DOCX « " + path + " »";
    int error = 0;
    // libzip writes to a temporary file and renames it on close: no half-written package.
    std::unique_ptr<zip_t, ZipDiscard> zip(
        zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error));
    if (!zip) throw std::runtime_error(failure);
    // Every entry carries the same date (1 January 1980, the format's first, in local time): the
    // same PDF gives the same bytes.
    std::tm epoch{};
    epoch.tm_year = 80, epoch.tm_mday = 1, epoch.tm_isdst = -1;
    const std::time_t entry_time = std::mktime(&epoch);
    for (size_t i = 0; i < parts.size(); i++) {
        const std::string& data =
            i >= first_media ? document.images[i - first_media].bytes : parts[i].second;
        zip_source_t* source = zip_source_buffer(zip.get(), data.data(), data.size(), 0);
        if (!source) throw std::runtime_error(failure);
        zip_int64_t index = zip_file_add(zip.get(), parts[i].first.c_str(), source,
                                         ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            throw std::runtime_error(failure);
        }
        // Images are compressed already; deflating them again costs time for nothing.
        bool media = i >= first_media;
        zip_set_file_compression(zip.get(), static_cast<zip_uint64_t>(index),
                                 media ? ZIP_CM_STORE : ZIP_CM_DEFLATE, media ? 0 : 6);
        zip_file_set_mtime(zip.get(), static_cast<zip_uint64_t>(index), entry_time, 0);
    }
    if (zip_close(zip.get()) != 0) throw std::runtime_error(failure);
    zip.release();
}

}  // namespace tamsel::converter
