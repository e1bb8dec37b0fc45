#include "converter/extract/ocr.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <algorithm>
#ifdef __linux__
#include <sched.h>
#endif
#include <cmath>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "converter/extract/ocr_module.h"
#include "converter/extract/ocr_render.h"
#include "converter/limits.h"

namespace tamsel::converter {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr const char* kModuleFile = "tamsel-ocr.dll";
#else
constexpr const char* kModuleFile = "tamsel-ocr.so";
#endif

// Tesseract reads best at about 300 dpi for body text; a huge page is read at less, so that a
// recogniser's picture stays under kMaxPixels (a poster at 300 dpi would take gigabytes).
constexpr float kRecognitionDpi = 300;
constexpr double kMaxPixels = 60e6;
// A gap between two words of a line wider than this many font sizes is a gutter between columns
// or the tab before a value: wider than any space between words.
constexpr double kGutter = 1.5;
// A page is a scan when pictures cover this share of it; text that is mostly unmapped glyphs
// (U+FFFD) over such a page is no text layer worth keeping.
constexpr double kScanCoverage = 0.3;
constexpr double kMaxUnmappedShare = 0.5;
// A typewritten page: every letter as wide, so that a word's width grows by one pitch a letter.
// So many of its words of two letters or more lie within half a pitch of that line, and it has
// at least so many. Set in a typewriter font, whose letters advance this share of its size, its
// lines keep the length they have on the scan.
constexpr double kTypewrittenShare = 0.9;
constexpr size_t kLeastTypewrittenWords = 30;
constexpr double kTypewriterAdvance = 0.6;

struct OcrDocumentCloser {
    void operator()(tamsel_ocr_document* d) const { tamsel_ocr_close(d); }
};
using OwnedOcrDocument = std::unique_ptr<tamsel_ocr_document, OcrDocumentCloser>;

fs::path executable_folder() {
#ifdef _WIN32
    wchar_t buffer[MAX_PATH * 4];
    DWORD length = GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(std::size(buffer)));
    return fs::path(std::wstring(buffer, length)).parent_path();
#else
    std::error_code error;
    return fs::read_symlink("/proc/self/exe", error).parent_path();
#endif
}

// The module at `file`, or nullptr and why not, in French. Its library stays loaded for the
// life of the process: later conversions use it again, and unloading Tesseract while its
// threads' data lives is unsafe.
const tamsel_ocr_functions* load_module_file(const fs::path& file, std::string& failure) {
    const std::string name = file.filename().string();
    std::error_code error;
    if (!fs::exists(file, error)) {
        failure = "le module " + name + " est introuvable";
        return nullptr;
    }
#ifdef _WIN32
    HMODULE library = LoadLibraryExW(
        file.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (!library) {
        failure = "le module " + name + " ne se charge pas (erreur " +
                  std::to_string(GetLastError()) + ")";
        return nullptr;
    }
    auto entry = reinterpret_cast<tamsel_ocr_module_entry>(
        reinterpret_cast<void*>(GetProcAddress(library, TAMSEL_OCR_MODULE_ENTRY)));
#else
    void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = dlerror();
        failure = "le module " + name + " ne se charge pas (" + (why ? why : "dlopen") + ")";
        return nullptr;
    }
    auto entry = reinterpret_cast<tamsel_ocr_module_entry>(dlsym(library, TAMSEL_OCR_MODULE_ENTRY));
#endif
    const tamsel_ocr_functions* functions = entry ? entry(TAMSEL_OCR_MODULE_VERSION) : nullptr;
    if (!functions || functions->version != TAMSEL_OCR_MODULE_VERSION || !functions->languages ||
        !functions->open_reader || !functions->close_reader || !functions->read) {
        failure = "le fichier " + name + " n'est pas un module de reconnaissance de cette version";
        return nullptr;
    }
    return functions;
}

// Where the module is: beside the executable (the build tree, Windows), else in the module
// folder of an installed program or tool.
fs::path module_file() {
    const fs::path folder = executable_folder();
    std::vector<fs::path> candidates{folder / kModuleFile};
#ifdef TAMSEL_OCR_MODULE_FROM_PROGRAM
    candidates.push_back(folder / TAMSEL_OCR_MODULE_FROM_PROGRAM / kModuleFile);
#endif
#ifdef TAMSEL_OCR_MODULE_FROM_TOOLS
    candidates.push_back(folder / TAMSEL_OCR_MODULE_FROM_TOOLS / kModuleFile);
#endif
    for (const fs::path& file : candidates) {
        std::error_code error;
        if (fs::exists(file, error)) return file.lexically_normal();
    }
    return candidates.front();
}

std::string unavailable(const std::string& why) {
    return "La reconnaissance du texte, dont ce PDF a besoin, n'est pas disponible : " + why;
}

// Loaded the first time a page needs it, once for the process.
const tamsel_ocr_functions& recognition_module() {
    static const tamsel_ocr_functions* functions = nullptr;
    static std::string failure;
    static std::once_flag loaded;
    std::call_once(loaded, [] { functions = load_module_file(module_file(), failure); });
    if (!functions) throw std::runtime_error(unavailable(failure));
    return *functions;
}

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

// One recogniser: the PDF open in a MuPDF context of its own, and a reader of the module.
class Recogniser {
  public:
    Recogniser(const tamsel_ocr_functions& module, const std::string& pdf_path,
               const std::string& languages, size_t memory_limit)
        : module_(module), doc_(tamsel_ocr_open(pdf_path.c_str(), memory_limit)) {
        if (!doc_) throw std::runtime_error("le PDF n'a pas pu être rouvert pour en lire le texte");
        reader_ = module_.open_reader(languages.c_str());
        if (!reader_)
            throw std::runtime_error(
                "les données de langue de la reconnaissance du texte manquent (paquets "
                "tesseract-ocr-fra et tesseract-ocr-eng)");
    }
    ~Recogniser() { module_.close_reader(reader_); }
    Recogniser(const Recogniser&) = delete;
    Recogniser& operator=(const Recogniser&) = delete;

    std::optional<PageModel> read(int index);

  private:
    const tamsel_ocr_functions& module_;
    OwnedOcrDocument doc_;
    tamsel_ocr_reader* reader_ = nullptr;
};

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

// The pitch of a typewritten page's letters, from the widths of its words: the slope of their
// width over their letter count, which the letters' side bearings do not bias.
std::optional<double> typewriter_pitch(const std::vector<std::pair<size_t, double>>& words) {
    if (words.size() < kLeastTypewrittenWords) return std::nullopt;
    double mean_n = 0, mean_w = 0;
    for (const auto& [n, w] : words) mean_n += static_cast<double>(n), mean_w += w;
    mean_n /= static_cast<double>(words.size()), mean_w /= static_cast<double>(words.size());
    double covariance = 0, variance = 0;
    for (const auto& [n, w] : words) {
        covariance += (static_cast<double>(n) - mean_n) * (w - mean_w);
        variance += (static_cast<double>(n) - mean_n) * (static_cast<double>(n) - mean_n);
    }
    if (variance <= 0) return std::nullopt;
    const double pitch = covariance / variance, offset = mean_w - pitch * mean_n;
    if (pitch <= 0) return std::nullopt;
    const auto on_line = std::count_if(words.begin(), words.end(), [&](const auto& word) {
        return std::fabs(word.second - (pitch * static_cast<double>(word.first) + offset)) <
               0.5 * pitch;
    });
    if (static_cast<double>(on_line) < kTypewrittenShare * static_cast<double>(words.size()))
        return std::nullopt;
    return pitch;
}

// What the module reports, gathered into a page model: each line's words as one span, a line
// cut where a gap is wider than a gutter.
struct PageGatherer {
    PageModel page;
    std::vector<WordRead> words;
    double baseline = 0;
    std::vector<std::pair<size_t, double>> word_widths;  // letters and width of each word

    void flush() {
        if (!words.empty()) page.lines.push_back(line_of(words, baseline));
        words.clear();
    }

    static void on_line(void* user, double baseline) {
        auto* self = static_cast<PageGatherer*>(user);
        self->flush();
        self->baseline = baseline;
    }
    static void on_word(void* user, const char* utf8, const double box[4], double size) {
        auto* self = static_cast<PageGatherer*>(user);
        WordRead word{decode_utf8(utf8), Rect{box[0], box[1], box[2], box[3]}, size};
        if (word.text.empty()) return;
        if (word.text.size() >= 2)
            self->word_widths.emplace_back(word.text.size(), word.box.width());
        // Tesseract may read across a gutter as one line; the columns' pieces are lines apart.
        if (!self->words.empty() && word.box.x0 - self->words.back().box.x1 > kGutter * word.size)
            self->flush();
        self->words.push_back(std::move(word));
    }
    static void on_picture(void* user, const double box[4], const unsigned char* png,
                           size_t png_size, int width, int height) {
        auto* self = static_cast<PageGatherer*>(user);
        PageImage image;
        image.box = Rect{box[0], box[1], box[2], box[3]};
        image.bytes.assign(reinterpret_cast<const char*>(png), png_size);
        image.pixel_width = width;
        image.pixel_height = height;
        self->page.images.push_back(std::move(image));
    }
};

std::optional<PageModel> Recogniser::read(int index) {
    float width = 0, height = 0;
    if (!tamsel_ocr_page_size(doc_.get(), index, &width, &height)) return std::nullopt;
    const double area = double(width) * height / (72.0 * 72.0);
    const float dpi =
        static_cast<float>(std::min<double>(kRecognitionDpi, std::sqrt(kMaxPixels / area)));
    int pixel_width = 0, pixel_height = 0, stride = 0;
    std::unique_ptr<unsigned char, void (*)(void*)> rgb(
        tamsel_ocr_render_rgb(doc_.get(), index, dpi, &pixel_width, &pixel_height, &stride),
        tamsel_ocr_free);
    if (!rgb) return std::nullopt;

    PageGatherer gathered;
    const tamsel_ocr_sink sink{&gathered, PageGatherer::on_line, PageGatherer::on_word,
                               PageGatherer::on_picture};
    const int outcome = module_.read(reader_, rgb.get(), pixel_width, pixel_height, stride, dpi,
                                     &gathered.page.width, &gathered.page.height, &sink);
    if (outcome < 0)
        throw std::runtime_error("la mémoire a manqué pour lire la page " +
                                 std::to_string(index + 1));
    if (outcome == 0) return std::nullopt;
    gathered.flush();
    if (const std::optional<double> pitch = typewriter_pitch(gathered.word_widths)) {
        const double size = std::round(*pitch / kTypewriterAdvance * 2) / 2;
        for (Line& line : gathered.page.lines)
            for (Span& span : line.spans) {
                span.font = "Courier";
                span.monospaced = true;
                span.size = size;
            }
    }
    return std::move(gathered.page);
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
    const tamsel_ocr_functions& module = recognition_module();
    std::vector<char> buffer(256);
    const size_t length = module.languages(buffer.data(), buffer.size());
    if (length >= buffer.size()) {
        buffer.resize(length + 1);
        module.languages(buffer.data(), buffer.size());
    }
    return std::string(buffer.data(), length);
}

std::vector<std::optional<PageModel>> recognise_pages(const std::string& pdf_path,
                                                      const std::vector<int>& indices,
                                                      const RecognitionOptions& options) {
    std::vector<std::optional<PageModel>> found(indices.size());
    if (indices.empty()) return found;
    const tamsel_ocr_functions& module = recognition_module();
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
        try {
            Recogniser recogniser(module, pdf_path, languages, memory);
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
