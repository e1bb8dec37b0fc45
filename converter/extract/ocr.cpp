#include "converter/extract/ocr.h"

#include <leptonica/allheaders.h>
#ifdef TAMSEL_TESSERACT_OPENMP
#include <omp.h>
#endif
#include <tesseract/baseapi.h>
#include <tesseract/publictypes.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#ifdef __linux__
#include <sched.h>
#endif
#include <cmath>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "converter/extract/ocr_render.h"
#include "converter/limits.h"

namespace tamsel::converter {
namespace {

// Tesseract reads best at about 300 dpi for body text; a huge page is read at less, so that a
// recogniser's picture stays under kMaxPixels (a poster at 300 dpi would take gigabytes).
constexpr float kRecognitionDpi = 300;
constexpr double kMaxPixels = 60e6;
// Pictures cut from the scan are kept at half the reading resolution: enough on screen and in
// print, a quarter of the bytes.
constexpr float kPictureScale = 0.5f;
// Picture blocks smaller than this (pixels at the reading resolution) are specks, not pictures.
constexpr int kMinPicturePixels = 24;
// A gap between two words of a line wider than this many font sizes is a gutter between columns
// or the tab before a value: wider than any space between words.
constexpr double kGutter = 1.5;
// Words Tesseract is less sure of than this are noise or specks more often than words.
constexpr float kMinWordConfidence = 10;
// A page whose picture has less ink than this share of its pixels is blank: nothing to read.
constexpr double kMinInk = 0.002;
// Orientation is trusted from this confidence on (Tesseract's scale; 2 is its own advice).
constexpr float kMinOrientationConfidence = 2.0f;
// A page is a scan when pictures cover this share of it; text that is mostly unmapped glyphs
// (U+FFFD) over such a page is no text layer worth keeping.
constexpr double kScanCoverage = 0.3;
constexpr double kMaxUnmappedShare = 0.5;

struct PixDeleter {
    void operator()(Pix* p) const { pixDestroy(&p); }
};
using OwnedPix = std::unique_ptr<Pix, PixDeleter>;

struct OcrDocumentCloser {
    void operator()(tamsel_ocr_document* d) const { tamsel_ocr_close(d); }
};
using OwnedOcrDocument = std::unique_ptr<tamsel_ocr_document, OcrDocumentCloser>;

struct TextDeleter {
    void operator()(char* text) const { delete[] text; }
};
using OwnedText = std::unique_ptr<char[], TextDeleter>;

std::u32string decode_utf8(const char* s) {
    std::u32string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p;) {
        char32_t c = *p;
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        c &= extra ? (0x3F >> extra) : 0x7F;
        p++;
        for (int i = 0; i < extra && (*p & 0xC0) == 0x80; i++, p++) c = (c << 6) | (*p & 0x3F);
        out.push_back(c);
    }
    return out;
}

// The page as a 32-bit picture Leptonica can turn and straighten.
OwnedPix render_page(tamsel_ocr_document* doc, int index, float dpi) {
    int width = 0, height = 0, stride = 0;
    std::unique_ptr<unsigned char, void (*)(void*)> rgb(
        tamsel_ocr_render_rgb(doc, index, dpi, &width, &height, &stride), tamsel_ocr_free);
    if (!rgb) return nullptr;
    OwnedPix pix(pixCreate(width, height, 32));
    if (!pix) return nullptr;
    l_uint32* data = pixGetData(pix.get());
    const int wpl = pixGetWpl(pix.get());
    for (int y = 0; y < height; y++) {
        const unsigned char* row = rgb.get() + static_cast<size_t>(y) * static_cast<size_t>(stride);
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

// One recogniser: Tesseract for the text and for the orientation, with the PDF open in a MuPDF
// context of its own.
class Recogniser {
  public:
    Recogniser(const std::string& pdf_path, const std::string& languages, size_t memory_limit)
        : doc_(tamsel_ocr_open(pdf_path.c_str(), memory_limit)) {
        if (!doc_) throw std::runtime_error("le PDF n'a pas pu être rouvert pour en lire le texte");
        if (text_.Init(nullptr, languages.c_str(), tesseract::OEM_LSTM_ONLY) != 0)
            throw std::runtime_error(
                "les données de langue de la reconnaissance du texte manquent (paquets "
                "tesseract-ocr-fra et tesseract-ocr-eng)");
        text_.SetPageSegMode(tesseract::PSM_AUTO);
        orientation_ready_ = orientation_.Init(nullptr, "osd", tesseract::OEM_DEFAULT) == 0;
        if (orientation_ready_) orientation_.SetPageSegMode(tesseract::PSM_OSD_ONLY);
    }
    ~Recogniser() {
        text_.End();
        orientation_.End();
    }
    Recogniser(const Recogniser&) = delete;
    Recogniser& operator=(const Recogniser&) = delete;

    std::optional<PageModel> read(int index);

  private:
    int upright_quarter_turns(Pix* gray, float dpi);
    void add_lines(PageModel& page, float dpi);
    void add_pictures(PageModel& page, Pix* colour, float dpi);

    OwnedOcrDocument doc_;
    tesseract::TessBaseAPI text_, orientation_;
    bool orientation_ready_ = false;
};

// Quarter turns clockwise that bring the page upright (0 when unsure).
int Recogniser::upright_quarter_turns(Pix* gray, float dpi) {
    if (!orientation_ready_) return 0;
    // Orientation needs only the shapes of the letters: half the resolution tells it as well,
    // in a quarter of the time.
    OwnedPix half(pixScale(gray, 0.5f, 0.5f));
    if (!half) return 0;
    orientation_.SetImage(half.get());
    orientation_.SetSourceResolution(static_cast<int>(dpi / 2));
    int degrees = 0;
    float confidence = 0, script_confidence = 0;
    const char* script = nullptr;
    if (!orientation_.DetectOrientationScript(&degrees, &confidence, &script, &script_confidence))
        return 0;
    if (confidence < kMinOrientationConfidence) return 0;
    // Tesseract says how far the picture is turned clockwise; turning it back is the rest.
    return ((360 - degrees) / 90) % 4;
}

std::optional<PageModel> Recogniser::read(int index) {
    float width = 0, height = 0;
    if (!tamsel_ocr_page_size(doc_.get(), index, &width, &height)) return std::nullopt;
    const double area = double(width) * height / (72.0 * 72.0);
    const float dpi =
        static_cast<float>(std::min<double>(kRecognitionDpi, std::sqrt(kMaxPixels / area)));
    OwnedPix colour = render_page(doc_.get(), index, dpi);
    if (!colour) return std::nullopt;
    OwnedPix gray(pixConvertRGBToLuminance(colour.get()));
    if (!gray || ink_share(gray.get()) < kMinInk) return std::nullopt;

    if (int turns = upright_quarter_turns(gray.get(), dpi)) {
        colour.reset(pixRotateOrth(colour.get(), turns));
        gray.reset(pixConvertRGBToLuminance(colour.get()));
    }
    // Straightened before reading: a skewed line reads worse and lays out as a staircase.
    if (OwnedPix straight{pixDeskew(colour.get(), 0)}) {
        colour = std::move(straight);
        gray.reset(pixConvertRGBToLuminance(colour.get()));
    }
    if (!gray) return std::nullopt;

    PageModel page;
    page.width = pixGetWidth(gray.get()) * 72.0 / dpi;
    page.height = pixGetHeight(gray.get()) * 72.0 / dpi;
    text_.SetImage(gray.get());
    text_.SetSourceResolution(static_cast<int>(dpi));
    // The layout first, for the pictures; recognition then reads the same blocks without
    // analysing the page again.
    add_pictures(page, colour.get(), dpi);
    if (text_.Recognize(nullptr) != 0) return std::nullopt;
    add_lines(page, dpi);
    text_.Clear();
    return page;
}

struct WordRead {
    std::u32string text;
    Rect box;
    double size = 0;
};

// The words of one line as one span, each character placed evenly across its word's box.
Line line_of(const std::vector<WordRead>& words, double baseline) {
    Span span;
    span.font = "Arial";
    std::vector<double> sizes;
    for (const WordRead& w : words) {
        if (!span.text.empty()) {
            span.text.push_back(U' ');
            span.char_x.push_back(span.box.x1);
        }
        const double step = w.box.width() / static_cast<double>(std::max<size_t>(1, w.text.size()));
        for (size_t i = 0; i < w.text.size(); i++) span.char_x.push_back(w.box.x0 + step * i);
        span.text += w.text;
        span.box.include(w.box);
        sizes.push_back(w.size);
    }
    std::nth_element(sizes.begin(), sizes.begin() + sizes.size() / 2, sizes.end());
    span.size = sizes[sizes.size() / 2];
    span.baseline = baseline;
    Line line;
    line.box = span.box;
    line.baseline = baseline;
    line.spans.push_back(std::move(span));
    return line;
}

void Recogniser::add_lines(PageModel& page, float dpi) {
    std::unique_ptr<tesseract::ResultIterator> it(text_.GetIterator());
    if (!it || it->Empty(tesseract::RIL_WORD)) return;
    const double scale = 72.0 / dpi;
    std::vector<WordRead> words;
    double baseline = 0;
    auto flush = [&] {
        if (!words.empty()) page.lines.push_back(line_of(words, baseline));
        words.clear();
    };
    do {
        if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
            flush();
            int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
            it->Baseline(tesseract::RIL_TEXTLINE, &x1, &y1, &x2, &y2);
            baseline = (y1 + y2) / 2.0 * scale;
        }
        OwnedText text(it->GetUTF8Text(tesseract::RIL_WORD));
        if (!text || it->Confidence(tesseract::RIL_WORD) < kMinWordConfidence) continue;
        int l = 0, t = 0, r = 0, b = 0;
        it->BoundingBox(tesseract::RIL_WORD, &l, &t, &r, &b);
        float row_height = 0, descenders = 0, ascenders = 0;  // pixels; descenders below 0
        it->RowAttributes(&row_height, &descenders, &ascenders);
        WordRead word{decode_utf8(text.get()), Rect{l * scale, t * scale, r * scale, b * scale},
                      // The row's height (x-height and ascenders) is about the font's size.
                      std::round(row_height * scale * 2) / 2};
        if (word.size <= 0) word.size = std::round(word.box.height() * 2) / 2;
        if (word.text.empty()) continue;
        // Tesseract may read across a gutter as one line; the columns' pieces are lines apart.
        if (!words.empty() && word.box.x0 - words.back().box.x1 > kGutter * word.size) flush();
        words.push_back(std::move(word));
    } while (it->Next(tesseract::RIL_WORD));
    flush();
}

void Recogniser::add_pictures(PageModel& page, Pix* colour, float dpi) {
    std::unique_ptr<tesseract::PageIterator> it(text_.AnalyseLayout());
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
        PageImage image;
        image.box = Rect{l * scale, t * scale, r * scale, b * scale};
        image.bytes.assign(reinterpret_cast<const char*>(data), size);
        image.pixel_width = pixGetWidth(smaller.get());
        image.pixel_height = pixGetHeight(smaller.get());
        lept_free(data);
        page.images.push_back(std::move(image));
    } while (it->Next(tesseract::RIL_BLOCK));
}

// The cores this process may run on (its affinity, as a container or taskset sets it): a
// recogniser more than there are cores costs its start-up and gains nothing.
int usable_cores() {
#ifdef __linux__
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

}  // namespace

bool needs_recognition(const PageModel& page, OcrMode mode) {
    if (mode != OcrMode::automatic) return mode == OcrMode::always;
    size_t characters = 0, unmapped = 0;
    for (const Line& line : page.lines)
        for (const Span& span : line.spans)
            for (char32_t c : span.text) {
                if (c == U' ') continue;
                characters++;
                unmapped += c == 0xFFFD;
            }
    if (characters == 0) return true;  // a blank page costs one small rendering to tell
    double covered = 0;
    for (const PageImage& image : page.images) {
        Rect r = image.box;
        r.x0 = std::max(r.x0, 0.0), r.y0 = std::max(r.y0, 0.0);
        r.x1 = std::min(r.x1, page.width), r.y1 = std::min(r.y1, page.height);
        if (!r.empty()) covered += r.width() * r.height();
    }
    return covered >= kScanCoverage * page.width * page.height &&
           static_cast<double>(unmapped) > kMaxUnmappedShare * static_cast<double>(characters);
}

std::string recognition_languages() {
    tesseract::TessBaseAPI probe;
    std::vector<std::string> installed;
    if (probe.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) == 0)
        probe.GetAvailableLanguagesAsVector(&installed);
    probe.End();
    std::string languages;
    auto add = [&](const std::string& name) {
        if (std::find(installed.begin(), installed.end(), name) == installed.end()) return;
        if (languages.find(name) != std::string::npos) return;
        languages += (languages.empty() ? "" : "+") + name;
    };
    add("fra");
    add("eng");
    for (const std::string& name : installed)
        if (name != "osd" && name != "equ") add(name);
    return languages;
}

std::vector<std::optional<PageModel>> recognise_pages(const std::string& pdf_path,
                                                      const std::vector<int>& indices,
                                                      const RecognitionOptions& options) {
    std::vector<std::optional<PageModel>> found(indices.size());
    if (indices.empty()) return found;
    setMsgSeverity(L_SEVERITY_NONE);  // Leptonica's messages would land on the user's terminal
    const std::string languages = recognition_languages();
    if (languages.empty())
        throw std::runtime_error(
            "Ce PDF est une image sans texte et la reconnaissance du texte n'est pas installée "
            "(paquets tesseract-ocr-fra et tesseract-ocr-eng)");
    int threads = options.threads > 0 ? options.threads : usable_cores();
    threads = std::clamp(threads, 1, static_cast<int>(indices.size()));
    const size_t memory = options.memory_limit ? options.memory_limit : TAMSEL_MUPDF_MEMORY_LIMIT;

    std::atomic<size_t> next{0};
    std::mutex report;
    int done = 0;
    std::string failure;
    auto work = [&] {
    // Our threads read pages side by side; Tesseract's own threads on top would only fight
    // them for the cores (and spin while they wait). The setting is each thread's own.
#ifdef TAMSEL_TESSERACT_OPENMP
        omp_set_max_active_levels(0);
#endif
        try {
            Recogniser recogniser(pdf_path, languages, memory);
            for (size_t k; (k = next++) < indices.size();) {
                if (options.cancel && options.cancel->load()) return;
                found[k] = recogniser.read(indices[k]);
                std::lock_guard<std::mutex> lock(report);
                if (options.progress) options.progress(++done, static_cast<int>(indices.size()));
            }
        } catch (const std::exception& e) {
            std::lock_guard<std::mutex> lock(report);
            if (failure.empty()) failure = e.what();
            next = indices.size();
        }
    };
    std::vector<std::thread> workers;
    for (int i = 1; i < threads; i++) workers.emplace_back(work);
    work();
    for (std::thread& t : workers) t.join();
    if (!failure.empty())
        throw std::runtime_error("Reconnaissance du texte impossible : " + failure);
    if (options.cancel && options.cancel->load()) throw std::runtime_error("Conversion annulée");
    return found;
}

}  // namespace tamsel::converter
