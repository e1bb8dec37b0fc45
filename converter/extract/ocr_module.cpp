// The text-recognition module: a scanned page's pixels turned upright, straightened and read by
// Tesseract. Built as a module of its own (tamsel-ocr), so that only a conversion that meets a
// scan loads Tesseract and Leptonica.

#include "converter/extract/ocr_module.h"

#include <leptonica/allheaders.h>
#ifdef TAMSEL_TESSERACT_OPENMP
#include <omp.h>
#endif
#include <tesseract/baseapi.h>
#include <tesseract/publictypes.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#ifdef _WIN32
#define TAMSEL_OCR_EXPORT __declspec(dllexport)
#else
#define TAMSEL_OCR_EXPORT __attribute__((visibility("default")))
#endif

namespace {

// Pictures cut from the scan are kept at half the reading resolution: enough on screen and in
// print, a quarter of the bytes.
constexpr float kPictureScale = 0.5f;
// Picture blocks smaller than this (pixels at the reading resolution) are specks, not pictures.
constexpr int kMinPicturePixels = 24;
// Words Tesseract is less sure of than this are noise or specks more often than words.
constexpr float kMinWordConfidence = 10;
// A page whose picture has less ink than this share of its pixels is blank: nothing to read.
constexpr double kMinInk = 0.002;
// Orientation is trusted from this confidence on (Tesseract's scale; 2 is its own advice).
constexpr float kMinOrientationConfidence = 2.0f;

struct PixDeleter {
    void operator()(Pix* p) const { pixDestroy(&p); }
};
using OwnedPix = std::unique_ptr<Pix, PixDeleter>;

struct TextDeleter {
    void operator()(char* text) const { delete[] text; }
};
using OwnedText = std::unique_ptr<char[], TextDeleter>;

// The page as a 32-bit picture Leptonica can turn and straighten.
OwnedPix pix_of(const unsigned char* rgb, int width, int height, int stride, float dpi) {
    OwnedPix pix(pixCreate(width, height, 32));
    if (!pix) return nullptr;
    l_uint32* data = pixGetData(pix.get());
    const int wpl = pixGetWpl(pix.get());
    for (int y = 0; y < height; y++) {
        const unsigned char* row = rgb + static_cast<size_t>(y) * static_cast<size_t>(stride);
        l_uint32* line = data + static_cast<size_t>(y) * static_cast<size_t>(wpl);
        for (int x = 0; x < width; x++, row += 3)
            line[x] = (l_uint32{row[0]} << L_RED_SHIFT) | (l_uint32{row[1]} << L_GREEN_SHIFT) |
                      (l_uint32{row[2]} << L_BLUE_SHIFT);
    }
    pixSetResolution(pix.get(), static_cast<int>(dpi), static_cast<int>(dpi));
    return pix;
}

double ink_share(Pix* gray) {
    l_float32 dark = 0;
    // Sampled every fourth pixel each way: plenty to tell a blank page.
    OwnedPix small(pixScaleBySampling(gray, 0.25f, 0.25f));
    if (!small) return 1;
    pixForegroundFraction(OwnedPix(pixConvertTo1(small.get(), 128)).get(), &dark);
    return dark;
}

}  // namespace

// One reader: Tesseract for the text and for the orientation.
struct tamsel_ocr_reader {
    tesseract::TessBaseAPI text, orientation;
    bool orientation_ready = false;

    ~tamsel_ocr_reader() {
        text.End();
        orientation.End();
    }

    int upright_quarter_turns(Pix* gray, float dpi);
    int read(Pix* colour, float dpi, double* page_width, double* page_height,
             const tamsel_ocr_sink& sink);
    void add_lines(float dpi, const tamsel_ocr_sink& sink);
    void add_pictures(Pix* colour, float dpi, const tamsel_ocr_sink& sink);
};

// Quarter turns clockwise that bring the page upright (0 when unsure).
int tamsel_ocr_reader::upright_quarter_turns(Pix* gray, float dpi) {
    if (!orientation_ready) return 0;
    // Orientation needs only the shapes of the letters: half the resolution tells it as well,
    // in a quarter of the time.
    OwnedPix half(pixScale(gray, 0.5f, 0.5f));
    if (!half) return 0;
    orientation.SetImage(half.get());
    orientation.SetSourceResolution(static_cast<int>(dpi / 2));
    int degrees = 0;
    float confidence = 0, script_confidence = 0;
    const char* script = nullptr;
    if (!orientation.DetectOrientationScript(&degrees, &confidence, &script, &script_confidence))
        return 0;
    if (confidence < kMinOrientationConfidence) return 0;
    // Tesseract says how far the picture is turned clockwise; turning it back is the rest.
    return ((360 - degrees) / 90) % 4;
}

int tamsel_ocr_reader::read(Pix* page, float dpi, double* page_width, double* page_height,
                            const tamsel_ocr_sink& sink) {
    OwnedPix colour(pixClone(page));
    OwnedPix gray(pixConvertRGBToLuminance(colour.get()));
    if (!gray || ink_share(gray.get()) < kMinInk) return 0;

    if (int turns = upright_quarter_turns(gray.get(), dpi)) {
        colour.reset(pixRotateOrth(colour.get(), turns));
        gray.reset(pixConvertRGBToLuminance(colour.get()));
    }
    // Straightened before reading: a skewed line reads worse and lays out as a staircase.
    if (OwnedPix straight{pixDeskew(colour.get(), 0)}) {
        colour = std::move(straight);
        gray.reset(pixConvertRGBToLuminance(colour.get()));
    }
    if (!gray) return 0;

    *page_width = pixGetWidth(gray.get()) * 72.0 / dpi;
    *page_height = pixGetHeight(gray.get()) * 72.0 / dpi;
    text.SetImage(gray.get());
    text.SetSourceResolution(static_cast<int>(dpi));
    // The layout first, for the pictures; recognition then reads the same blocks without
    // analysing the page again.
    add_pictures(colour.get(), dpi, sink);
    if (text.Recognize(nullptr) != 0) return 0;
    add_lines(dpi, sink);
    text.Clear();
    return 1;
}

void tamsel_ocr_reader::add_lines(float dpi, const tamsel_ocr_sink& sink) {
    std::unique_ptr<tesseract::ResultIterator> it(text.GetIterator());
    if (!it || it->Empty(tesseract::RIL_WORD)) return;
    const double scale = 72.0 / dpi;
    do {
        if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
            int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
            it->Baseline(tesseract::RIL_TEXTLINE, &x1, &y1, &x2, &y2);
            sink.line(sink.user, (y1 + y2) / 2.0 * scale);
        }
        OwnedText word(it->GetUTF8Text(tesseract::RIL_WORD));
        if (!word || it->Confidence(tesseract::RIL_WORD) < kMinWordConfidence) continue;
        int l = 0, t = 0, r = 0, b = 0;
        it->BoundingBox(tesseract::RIL_WORD, &l, &t, &r, &b);
        float row_height = 0, descenders = 0, ascenders = 0;  // pixels; descenders below 0
        it->RowAttributes(&row_height, &descenders, &ascenders);
        const double box[4] = {l * scale, t * scale, r * scale, b * scale};
        // The row's height (x-height and ascenders) is about the font's size.
        double size = std::round(row_height * scale * 2) / 2;
        if (size <= 0) size = std::round((box[3] - box[1]) * 2) / 2;
        sink.word(sink.user, word.get(), box, size);
    } while (it->Next(tesseract::RIL_WORD));
}

void tamsel_ocr_reader::add_pictures(Pix* colour, float dpi, const tamsel_ocr_sink& sink) {
    std::unique_ptr<tesseract::PageIterator> it(text.AnalyseLayout());
    if (!it) return;
    const double scale = 72.0 / dpi;
    do {
        if (!PTIsImageType(it->BlockType())) continue;
        int l = 0, t = 0, r = 0, b = 0;
        if (!it->BoundingBox(tesseract::RIL_BLOCK, &l, &t, &r, &b)) continue;
        if (r - l < kMinPicturePixels || b - t < kMinPicturePixels) continue;
        Box* area = boxCreate(l, t, r - l, b - t);
        OwnedPix piece(pixClipRectangle(colour, area, nullptr));
        boxDestroy(&area);
        if (!piece) continue;
        OwnedPix smaller(pixScale(piece.get(), kPictureScale, kPictureScale));
        l_uint8* data = nullptr;
        size_t size = 0;
        if (!smaller || pixWriteMemPng(&data, &size, smaller.get(), 0) != 0) continue;
        const double box[4] = {l * scale, t * scale, r * scale, b * scale};
        sink.picture(sink.user, box, data, size, pixGetWidth(smaller.get()),
                     pixGetHeight(smaller.get()));
        lept_free(data);
    } while (it->Next(tesseract::RIL_BLOCK));
}

namespace {

size_t languages(char* buffer, size_t size) {
    // Leptonica's messages would land on the user's terminal.
    setMsgSeverity(L_SEVERITY_NONE);
    std::string found;
    try {
        tesseract::TessBaseAPI probe;
        std::vector<std::string> installed;
        if (probe.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) == 0)
            probe.GetAvailableLanguagesAsVector(&installed);
        probe.End();
        auto add = [&](const std::string& name) {
            if (std::find(installed.begin(), installed.end(), name) == installed.end()) return;
            if (found.find(name) != std::string::npos) return;
            found += (found.empty() ? "" : "+") + name;
        };
        add("fra");
        add("eng");
        for (const std::string& name : installed)
            if (name != "osd" && name != "equ") add(name);
    } catch (...) {
        found.clear();
    }
    if (size > 0) {
        const size_t n = std::min(found.size(), size - 1);
        std::memcpy(buffer, found.data(), n);
        buffer[n] = '\0';
    }
    return found.size();
}

tamsel_ocr_reader* open_reader(const char* languages) {
    // Our threads read pages side by side; Tesseract's own threads on top would only fight
    // them for the cores (and spin while they wait). The setting is each thread's own.
#ifdef TAMSEL_TESSERACT_OPENMP
    omp_set_max_active_levels(0);
#endif
    setMsgSeverity(L_SEVERITY_NONE);
    try {
        auto reader = std::make_unique<tamsel_ocr_reader>();
        if (reader->text.Init(nullptr, languages, tesseract::OEM_LSTM_ONLY) != 0) return nullptr;
        reader->text.SetPageSegMode(tesseract::PSM_AUTO);
        reader->orientation_ready =
            reader->orientation.Init(nullptr, "osd", tesseract::OEM_DEFAULT) == 0;
        if (reader->orientation_ready) reader->orientation.SetPageSegMode(tesseract::PSM_OSD_ONLY);
        return reader.release();
    } catch (...) {
        return nullptr;
    }
}

void close_reader(tamsel_ocr_reader* reader) {
    delete reader;
}

int read(tamsel_ocr_reader* reader, const unsigned char* rgb, int width, int height, int stride,
         float dpi, double* page_width, double* page_height, const tamsel_ocr_sink* sink) {
    try {
        OwnedPix page = pix_of(rgb, width, height, stride, dpi);
        if (!page) return 0;
        return reader->read(page.get(), dpi, page_width, page_height, *sink);
    } catch (...) {
        reader->text.Clear();
        return -1;
    }
}

constexpr tamsel_ocr_functions kFunctions = {TAMSEL_OCR_MODULE_VERSION, languages, open_reader,
                                             close_reader, read};

}  // namespace

extern "C" TAMSEL_OCR_EXPORT const tamsel_ocr_functions* tamsel_ocr_module_functions(int version) {
    return version == TAMSEL_OCR_MODULE_VERSION ? &kFunctions : nullptr;
}
