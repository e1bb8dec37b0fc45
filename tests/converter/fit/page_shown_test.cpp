// The page the word processor shows: each PDF made here is converted, the DOCX rendered by
// LibreOffice (one start for all of them), and MuPDF reads both PDFs, so that the tests hold the
// shown page against the page it came from: the page count, the words of each page, where each
// line stands, and the colour behind a highlighted word.

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <pugixml.hpp>
#include <sstream>
#include <string_view>

#include "converter/convert.h"
#include "converter/fit/metrics.h"
#include "page_render.h"
#include "shown_pages.h"
#include "support/docx_package.h"
#include "support/files.h"
#include "support/listing.h"
#include "support/loose_and_tight_lines.h"
#include "support/pdf_fixture.h"

namespace tamsel::test {
namespace {

namespace fs = std::filesystem;

// ---- The PDFs --------------------------------------------------------------------------------

// A rectangle filled in RGB (0..1), in PDF user space.
std::string fill(double x, double y, double w, double h, const char* rgb) {
    return std::string(rgb) + " rg " + std::to_string(x) + " " + std::to_string(y) + " " +
           std::to_string(w) + " " + std::to_string(h) + " re f 0 g\n";
}

std::string stroke(double x0, double y0, double x1, double y1, double width = 0.75) {
    return "0 G " + std::to_string(width) + " w " + std::to_string(x0) + " " + std::to_string(y0) +
           " m " + std::to_string(x1) + " " + std::to_string(y1) + " l S\n";
}

// Lines from baseline `y` down, `leading` apart.
std::string lines_at(double x, double y, const std::vector<std::string>& lines, double size,
                     double leading, int font = 1) {
    std::string content;
    for (size_t i = 0; i < lines.size(); i++)
        content += text_at(x, y - leading * static_cast<double>(i), lines[i], font, size);
    return content;
}

// A paragraph of `count` lines of made-up prose in Helvetica of `size`, each filled to
// `measure` points but the last; `seed` picks the words.
std::vector<std::string> prose(int count, double size, double measure, unsigned seed) {
    static const char* const words[] = {
        "bridge", "river",  "stone", "arch",   "town",     "council",  "morning", "plan",
        "mason",  "repair", "water", "winter", "market",   "road",     "narrow",  "old",
        "new",    "green",  "cart",  "survey", "engineer", "crossing", "timber",  "iron",
        "flood",  "bank",   "mill",  "tower",  "gate",     "wall",     "the",     "of",
        "and",    "a",      "to",    "in",     "was",      "by",       "with",    "for"};
    auto width = [&](const std::string& text) {
        double w = 0;
        for (char c : text) w += converter::advance_em("Arial", false, false, c) * size;
        return w;
    };
    std::vector<std::string> lines;
    std::string line;
    while (static_cast<int>(lines.size()) < count) {
        seed = seed * 1103515245u + 12345u;
        const std::string word = words[(seed >> 16) % (sizeof words / sizeof *words)];
        const bool last = static_cast<int>(lines.size()) + 1 == count;
        const std::string longer = line.empty() ? word : line + " " + word;
        const double room = last ? 0.6 * measure : measure;
        // A line that only just fits or only just does not could break either way in the word
        // processor's own arithmetic: such a word is left for another.
        if (std::abs(width(longer) - room) < 3) continue;
        if (!line.empty() && width(longer) > room) {
            lines.push_back(last ? line + "." : line);
            line = word;
            continue;
        }
        line = longer;
    }
    lines[0][0] = static_cast<char>(std::toupper(static_cast<unsigned char>(lines[0][0])));
    return lines;
}

// Paragraphs of several sizes, pitches and gaps: where each baseline falls is the word
// processor's line model (the baseline at a fixed share of an exact line) and the spacing
// before each paragraph.
std::string spacing_pdf() {
    std::string c = text_at(72, 740, "Bridges of the Old Town", 2, 18);
    c += lines_at(72, 706, prose(4, 11, 440, 1), 11, 14);
    c += lines_at(72, 610, prose(3, 9, 440, 2), 9, 10.5);
    c += text_at(72, 520, "A lone line far below.", 1, 12);
    c += text_at(72, 380, "Question 1: what is the span of the middle arch?", 1, 10);
    c += text_at(72, 300, "Question 2: how old are the stones of the piers?", 1, 10);
    c += text_at(72, 120, "Question 3: who paid for the repairs of 1874?", 1, 10);
    return build_pdf({PdfPage(c)});
}

// Three full pages of paragraphs: each shown page must hold what its PDF page holds.
std::string pages_pdf() {
    std::vector<PdfPage> pages;
    for (unsigned page = 0; page < 3; page++) {
        std::string c;
        for (unsigned block = 0; block < 6; block++)
            c += lines_at(72, 740 - 114 * block, prose(6, 11, 450, 10 * page + block), 11, 14);
        pages.emplace_back(c);
    }
    return build_pdf(pages);
}
// A word marked with a highlighter: the yellow band behind it.
std::string highlight_pdf() {
    std::string c = fill(128.6, 696.5, 48.9, 13, "1 1 0");
    c += text_at(72, 700, "Only one highlighted word in this sentence.", 1, 11);
    c += text_at(72, 660, "A plain line under it, without any mark.", 1, 11);
    return build_pdf({PdfPage(c)});
}

// Lists whose markers a symbol font draws (private-use codes) or that WinAnsi lacks (ticks):
// each item keeps its line and shows its marker.
std::string bullets_pdf() {
    std::string c = text_at(72, 740, "Things to bring:", 1, 11);
    const char* items[] = {"a warm coat for the evening", "a map of the old town",
                           "a torch and spare batteries"};
    for (int i = 0; i < 3; i++) {
        c += text_at(90, 720 - 16 * i, "\x80", 6, 11);
        c += text_at(104, 720 - 16 * i, items[i], 1, 11);
    }
    c += text_at(72, 640, "Checked before leaving:", 1, 11);
    const char* checks[] = {"doors locked", "windows closed", "heating off"};
    for (int i = 0; i < 3; i++) {
        c += text_at(90, 620 - 16 * i, "\x80", 5, 11);
        c += text_at(104, 620 - 16 * i, checks[i], 1, 11);
    }
    c += text_at(72, 560, "The end of the lists.", 1, 11);
    return build_pdf({PdfPage(c)});
}

// A table ruled on every side, then text after it.
std::string table_pdf() {
    std::string c = text_at(72, 740, "Spans of the bridges", 2, 14);
    const double xs[] = {72, 222, 372, 522}, ys[] = {720, 698, 676, 654, 632};
    for (double y : ys) c += stroke(72, y, 522, y);
    for (double x : xs) c += stroke(x, 720, x, 632);
    const char* cells[4][3] = {{"Bridge", "Span", "Built"},
                               {"North", "42 m", "1712"},
                               {"Market", "38 m", "1698"},
                               {"Mill", "25 m", "1840"}};
    for (int r = 0; r < 4; r++)
        for (int col = 0; col < 3; col++)
            c += text_at(xs[col] + 6, ys[r] - 15, cells[r][col], r == 0 ? 2 : 1, 11);
    c += text_at(72, 600, "Text after the table keeps its place.", 1, 11);
    return build_pdf({PdfPage(c)});
}

// A slide that is one ruled table from its top edge to its bottom edge, its rows summing to the
// page's height.
std::string full_page_table_pdf() {
    const double xs[] = {0, 160, 320, 480}, ys[] = {270, 180, 120, 60, 0};
    std::string c;
    for (double y : ys) c += stroke(0, y, 480, y);
    for (double x : xs) c += stroke(x, 270, x, 0);
    const char* cells[4][3] = {{"Bridge", "Span", "Built"},
                               {"North", "42 m", "1712"},
                               {"Market", "38 m", "1698"},
                               {"Mill", "25 m", "1840"}};
    for (int r = 0; r < 4; r++)
        for (int col = 0; col < 3; col++)
            c += text_at(xs[col] + 6, ys[r + 1] + 20, cells[r][col], r == 0 ? 2 : 1, 14);
    return build_pdf({PdfPage(c, 480, 270)});
}

// A ruled table that runs on over a page break, its heading row repeated at the top of the
// second page.
std::string continued_table_pdf() {
    std::vector<PdfPage> pages;
    int row = 0;
    for (int page = 0; page < 2; page++) {
        std::string c;
        // The second page's rows start where the first page's title does.
        double top = page == 0 ? 700 : 753;
        if (page == 0) c += text_at(72, 740, "Inspections of the bridges", 2, 14);
        const int rows = page == 0 ? 28 : 10;
        std::vector<double> ys;
        for (int r = 0; r <= rows + 1; r++) ys.push_back(top - 20 * r);
        for (double y : ys) c += stroke(72, y, 522, y);
        for (double x : {72.0, 272.0, 522.0}) c += stroke(x, ys.front(), x, ys.back());
        c += text_at(78, ys[0] - 14, "Date", 2, 10) + text_at(278, ys[0] - 14, "Finding", 2, 10);
        for (int r = 1; r <= rows; r++, row++) {
            c += text_at(78, ys[r] - 14, "Inspection " + std::to_string(row + 1), 1, 10);
            c += text_at(278, ys[r] - 14,
                         "Cracks checked, " + std::to_string(row % 5 + 1) + " noted", 1, 10);
        }
        if (page == 1) c += text_at(72, ys.back() - 30, "End of the inspections.", 1, 11);
        pages.emplace_back(c);
    }
    return build_pdf(pages);
}

// Two columns under a title across the page.
std::string columns_pdf() {
    std::string c = text_at(160, 740, "Two Columns Under One Title", 2, 16);
    for (int i = 0; i < 10; i++) {
        c +=
            text_at(72, 700 - 14 * i, "Left words, line " + std::to_string(i + 1) + " here", 1, 11);
        c += text_at(320, 700 - 14 * i, "Right words, line " + std::to_string(i + 1) + " there", 1,
                     11);
    }
    return build_pdf({PdfPage(c)});
}

// Words underlined and struck through by rules drawn under and across them; a separator rule
// between two paragraphs, drawn where it is.
std::string rules_pdf() {
    std::string c = text_at(72, 700, "An underlined word and a struck word here.", 1, 11);
    // "underlined" runs from x 92.8 to 146.0 and "struck" from 171.2 to 203.0 (Helvetica 11).
    c += stroke(92.8, 698, 146, 698, 0.8) + stroke(171.2, 703.5, 203, 703.5, 0.8);
    c += text_at(72, 660, "The paragraph above the separator.", 1, 11);
    c += stroke(72, 640, 540, 640, 1.5);
    c += text_at(72, 620, "The paragraph below the separator.", 1, 11);
    return build_pdf({PdfPage(c)});
}

// The width of `text` in Helvetica (Arial's widths) at `size`.
double helvetica_width(const std::string& text, double size) {
    double w = 0;
    for (char c : text) w += converter::advance_em("Arial", false, false, c) * size;
    return w;
}

// `lines` of 10-point Helvetica from the top of the page down, each but the last justified to
// `measure` (spaces stretched, as PDF makers set it), and a paragraph after them.
std::string justified_lines_pdf(const std::vector<std::string>& lines, double measure,
                                const std::string& after) {
    std::string c;
    for (size_t i = 0; i < lines.size(); i++) {
        const double spaces =
            static_cast<double>(std::count(lines[i].begin(), lines[i].end(), ' '));
        const double tw = i + 1 < lines.size() && spaces > 0
                              ? (measure - helvetica_width(lines[i], 10)) / spaces
                              : 0;
        c += "BT /F1 10 Tf " + std::to_string(tw) + " Tw 72 " + std::to_string(700 - 13 * i) +
             " Td (" + lines[i] + ") Tj ET\n";
    }
    c += text_at(72, 600, after, 1, 10);
    return build_pdf({PdfPage(c)});
}

// Text justified to a measure: each shown line keeps its words.
std::string justified_pdf() {
    const double measure = 440, size = 10;
    return justified_lines_pdf(prose(6, size, measure, 7), measure,
                               "After the justified paragraph.");
}

// A justified paragraph whose words are split at two line ends: "mas-onry" before a line
// that is full, which cannot take "mas" as well, and "tim-ber" before the short last line.
std::string split_words_pdf() {
    const double measure = 300, size = 10;
    auto width = [&](const std::string& text) { return helvetica_width(text, size); };
    // A line of prose filled to `room` within `slack` points (the first seed from `seed` on
    // that fills it so).
    auto filled = [&](double room, double slack, unsigned seed) {
        for (;; seed++) {
            const std::string line = prose(2, size, room, seed)[0];
            if (room - width(line) < slack) return line;
        }
    };
    const std::vector<std::string> lines = {
        filled(measure, 4, 3),
        filled(measure - width(" mas-"), 4, 40) + " mas-",
        "onry " + filled(measure - width("onry "), 4, 80),
        filled(measure - width(" tim-"), 4, 120) + " tim-",
        "ber.",
    };
    return justified_lines_pdf(lines, measure, "After the paragraph.");
}

// Totals set flush right under a paragraph, each amount after a tab, in a Type 1 font readers
// lack whose letters are narrower than the stand-in's: the amounts end at the paragraph's right
// edge.
std::string tabbed_totals_pdf() {
    constexpr double size = 10, narrower = 0.92;
    auto width = [&](const std::string& text) {
        double w = 0;
        for (char c : text)
            w += converter::advance_em("Times New Roman", false, false, c) * narrower * size;
        return w;
    };
    const std::vector<std::string> body = prose(4, size, 468, 5);
    double right = 0;
    for (const std::string& line : body) {
        double w = 0;
        for (char c : line) w += converter::advance_em("Arial", false, false, c) * size;
        right = std::max(right, 72 + w);
    }
    std::string content = lines_at(72, 700, body, size, 13);
    const std::vector<std::pair<std::string, std::string>> totals = {
        {"Total before tax:", "1258,00 EUR"},
        {"Tax:", "251,60 EUR"},
        {"Total due:", "1509,60 EUR"}};
    for (size_t i = 0; i < totals.size(); i++) {
        const std::string y = std::to_string(630 - 13 * static_cast<double>(i));
        content += "BT /F4 10 Tf 400 " + y + " Td (" + totals[i].first + ") Tj ET\n";
        content += "BT /F4 10 Tf " + std::to_string(right - width(totals[i].second)) + " " + y +
                   " Td (" + totals[i].second + ") Tj ET\n";
    }
    std::string widths;
    for (int c = 32; c <= 126; c++)
        widths += std::to_string(static_cast<int>(
                      converter::advance_em("Times New Roman", false, false, static_cast<char>(c)) *
                          narrower * 1000 +
                      0.5)) +
                  " ";
    return pdf_from_objects(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << "
         "/F1 6 0 R /F4 4 0 R >> >> /Contents 5 0 R >>",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Palatino-Roman /FirstChar 32 /LastChar 126 "
         "/Widths [" +
             widths + "] /Encoding /WinAnsiEncoding >>",
         stream_object(content),
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"});
}

// A running head and a page number at the foot of every page.
std::string furniture_pdf() {
    std::vector<PdfPage> pages;
    for (unsigned page = 0; page < 3; page++) {
        std::string c = text_at(72, 760, "Report on the bridges of the old town", 3, 9);
        c += lines_at(72, 720, prose(8, 11, 440, 30 + page), 11, 14);
        c += lines_at(72, 580, prose(5, 11, 440, 40 + page), 11, 14);
        c += text_at(300, 40, std::to_string(page + 1), 1, 9);
        pages.emplace_back(c);
    }
    return build_pdf(pages);
}

// A running head and page numbers, and on the second page names set in the margin beside the
// last lines, the lowest of them level with the page number and below it: the page's content
// reaches lower than its footer's top. On the fourth, names in the margin start above the
// running head: its content starts higher than the header's bottom.
std::string margin_names_pdf() {
    std::vector<PdfPage> pages;
    for (unsigned page = 0; page < 5; page++) {
        std::string c = text_at(72, 760, "Report on the bridges of the old town", 3, 9);
        c += lines_at(72, 720, prose(44, 11, 440, 100 + page), 11, 14);
        if (page == 1)
            c += lines_at(
                14, 124,
                {"arch", "mason", "timber", "flood", "mill", "gate", "wall", "tower", "bank"}, 9,
                11);
        if (page == 3) c += lines_at(14, 768, {"arch", "mason", "timber"}, 9, 11);
        c += text_at(300, 40, std::to_string(page + 1), 1, 9);
        pages.emplace_back(c);
    }
    return build_pdf(pages);
}

// Pages whose note, under a short rule, stands above a rule over the page number: the page's
// text runs down to just above the note.
std::string notes_pdf() {
    std::vector<PdfPage> pages;
    for (unsigned page = 0; page < 2; page++) {
        const std::string mark = std::to_string(page + 1);
        std::string c = text_at(72, 760, "Report on the bridges of the old town", 3, 9);
        c += text_at(72, 730, prose(1, 14, 300, 50 + page).front(), 2, 14);
        c += "BT /F1 11 Tf 72 706 Td (" + prose(1, 11, 200, 70 + page).front() + ") Tj /F1 7 Tf " +
             "4 Ts (" + mark + ") Tj 0 Ts /F1 11 Tf ( " + prose(1, 11, 200, 80 + page).front() +
             ") Tj ET\n";
        c += lines_at(72, 692, prose(42, 11, 440, 60 + page), 11, 14);
        c += stroke(72, 96, 144, 96, 0.5);
        std::vector<std::string> note = prose(2, 8, 440, 90 + page);
        note.front() = mark + " " + note.front();
        c += lines_at(72, 88, note, 8, 9.6);
        c += stroke(228, 50, 384, 50, 0.5) + stroke(384, 50, 540, 50, 0.5);
        c += text_at(300, 38, mark, 1, 9);
        pages.emplace_back(c);
    }
    return build_pdf(pages);
}

// Front matter numbered i, ii under a title page without a number, then pages numbered from
// 1; the contents page lists its entries with dot leaders up to their page numbers.
struct ContentsEntry {
    double indent;
    const char* title;
    const char* page;
};
const ContentsEntry contents_entries[] = {
    {0, "1 Why bridges matter", "1"},  {18, "1.1 Crossing the river", "1"},
    {18, "1.2 The town council", "2"}, {0, "2 Stone arches", "2"},
    {18, "2.1 The keystone", "2"},     {0, "3 Iron and timber", "2"},
};
constexpr double contents_right = 540;  // where the page numbers end

std::string contents_pdf() {
    auto width = [](const std::string& text) {
        double w = 0;
        for (char c : text) w += converter::advance_em("Arial", false, false, c) * 11;
        return w;
    };
    std::vector<PdfPage> pages;
    pages.emplace_back(text_at(72, 700, "A Guide to the Bridges", 2, 20) +
                       lines_at(72, 640, prose(4, 11, 440, 50), 11, 14));
    std::string c = text_at(72, 720, "Contents", 2, 16);
    double y = 690;
    for (const ContentsEntry& e : contents_entries) {
        const double x = 72 + e.indent;
        std::string line = e.title;
        const double number_x = contents_right - width(e.page);
        while (x + width(line + " .") < number_x - 8) line += " .";
        c += text_at(x, y, line, 1, 11) + text_at(number_x, y, e.page, 1, 11);
        y -= 14;
    }
    c += text_at(303, 40, "i", 1, 9);
    pages.emplace_back(c);
    pages.emplace_back(lines_at(72, 720, prose(10, 11, 440, 51), 11, 14) +
                       text_at(301, 40, "ii", 1, 9));
    for (int page = 1; page <= 2; page++)
        pages.emplace_back(lines_at(72, 720, prose(12, 11, 440, 51 + page), 11, 14) +
                           text_at(300, 40, std::to_string(page), 1, 9));
    return build_pdf(pages);
}

// A table whose heading row is shaded.
std::string shaded_table_pdf() {
    std::string c = fill(72, 676, 300, 22, "0.2 0.4 0.8");
    for (double y : {698.0, 676.0, 654.0, 632.0}) c += stroke(72, y, 372, y);
    for (double x : {72.0, 222.0, 372.0}) c += stroke(x, 698, x, 632);
    c += text_at(78, 683, "River", 2, 11) + text_at(228, 683, "Bridges", 2, 11);
    c += text_at(78, 661, "North", 1, 11) + text_at(228, 661, "4", 1, 11);
    c += text_at(78, 639, "South", 1, 11) + text_at(228, 639, "7", 1, 11);
    c += text_at(72, 600, "Text under the shaded table.", 1, 11);
    return build_pdf({PdfPage(c)});
}

// A picture between two paragraphs: the text below it stays below it.
std::string picture_pdf() {
    std::string c = text_at(72, 720, "The paragraph above the picture.", 1, 11);
    c += "q 216 0 0 144 72 560 cm /Im1 Do Q\n";
    c += text_at(72, 530, "The paragraph below the picture.", 1, 11);
    return build_pdf({PdfPage(c)}, true);
}

// A note on a grey box across the column, a blue panel on its own, a picture drawn upside down
// and one laid over the end of a paragraph's lines.
std::string boxes_pdf() {
    std::string c = fill(70, 650, 470, 50, "0.8 0.8 0.8") + fill(72, 420, 200, 120, "0.2 0.4 0.8");
    c += lines_at(72, 680,
                  {"Note: this paragraph lies on a grey box across the whole column,",
                   "and every one of its lines stands on the box."},
                  11, 13);
    // Red top-left pixel of the image: at the bottom left once turned upside down.
    c += "q 100 0 0 -100 320 540 cm /Im1 Do Q\n";
    c += lines_at(72, 380, prose(6, 11, 468, 40), 11, 14);
    c += "q 60 0 0 60 430 300 cm /Im1 Do Q\n";
    return build_pdf({PdfPage(c)}, true);
}

// Lines set centred, to the right and with a first-line indent keep their edges.
std::string alignment_pdf() {
    auto width = [](const std::string& text, double size) {
        double w = 0;
        for (char c : text) w += converter::advance_em("Arial", false, false, c) * size;
        return w;
    };
    std::string c;
    const std::string title = "A Centred Title", date = "Lyon, 3 March 1874";
    c += text_at(306 - width(title, 16) / 2, 740, title, 2, 16);
    c += text_at(540 - width(date, 11), 710, date, 1, 11);
    // A paragraph whose first line is indented, and shorter by as much.
    const std::vector<std::string> body = prose(4, 11, 468, 21);
    c += text_at(108, 680, prose(2, 11, 432, 23)[0], 1, 11);
    c += lines_at(72, 666, {body[1], body[2], body[3]}, 11, 14);
    const std::vector<std::string> verse = {"The river runs under the arches",
                                            "and the stones remember", "every winter flood"};
    for (size_t i = 0; i < verse.size(); i++)
        c += text_at(306 - width(verse[i], 11) / 2, 560 - 14 * static_cast<double>(i), verse[i], 3,
                     11);
    c += lines_at(72, 480, prose(3, 11, 468, 22), 11, 14);
    return build_pdf({PdfPage(c)});
}

// Arabic as XeTeX draws it in a bold Type 1 font readers lack: each row left to right, its
// letters 0.33 em wide (a compact naskh), words 0.45 em apart, flush right. The word processor
// shows it in a stand-in of its own, wider, whose letters it joins. (The codes are those whose
// glyphs in the sans font MuPDF stands in for it are alike, 0.556 em wide, drawn narrowed.)
std::string arabic_pdf() {
    const std::u32string words[] = {U"\u0633\u0645\u0639\u062A\u0647\u0627",
                                    U"\u062F\u0628\u0631\u0646\u064A",
                                    U"\u064A\u0627\u0648\u0632\u064A\u0631\u064A",
                                    U"\u0639\u0634\u0631\u064A\u0646",
                                    U"\u0645\u0631\u0629",
                                    U"\u0648\u0632\u064A\u0631",
                                    U"\u0642\u0635\u0631",
                                    U"\u0646\u0639\u0645\u0627\u0646",
                                    U"\u064A\u062D\u0627\u062F\u062B",
                                    U"\u062A\u062F\u0628\u064A\u0631"};
    constexpr std::string_view codes_in_order = "0123456789abdeghnopqu";
    constexpr double size = 14, narrowed = 0.6, advance = 0.556 * narrowed, gap = 0.45;
    constexpr double right = 523, left = 72;
    std::map<char32_t, char> codes;  // each letter its code, in that order
    std::string content = "BT /A1 14 Tf " + std::to_string(100 * narrowed) + " Tz\n";
    unsigned seed = 7;
    for (int row = 0; row < 12; row++) {
        // Words in reading order until the row is nearly full (every third row short).
        std::vector<std::u32string> line;
        double width = 0;  // ems
        for (;;) {
            seed = seed * 1103515245u + 12345u;
            const std::u32string& w = words[(seed >> 16) % (sizeof words / sizeof *words)];
            const double more = static_cast<double>(w.size()) * advance + (line.empty() ? 0 : gap);
            if ((width + more) * size > (row % 3 == 2 ? 0.6 : 0.97) * (right - left)) break;
            line.push_back(w), width += more;
        }
        std::string shown;  // the row from its left: the last word first, its letters reversed
        for (auto w = line.rbegin(); w != line.rend(); ++w) {
            if (w != line.rbegin()) shown += std::to_string(-gap / narrowed * 1000) + " ";
            shown += "(";
            for (auto c = w->rbegin(); c != w->rend(); ++c)
                shown += codes.emplace(*c, codes_in_order.at(codes.size())).first->second;
            shown += ") ";
        }
        content += "1 0 0 1 " + std::to_string(right - width * size) + " " +
                   std::to_string(700 - 20 * row) + " Tm [" + shown + "] TJ\n";
    }
    content += "ET\n";
    std::string cmap =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Arabic def "
        "/CMapType 2 def 1 begincodespacerange <00> <FF> endcodespacerange " +
        std::to_string(codes.size()) + " beginbfchar ";
    for (const auto& [c, code] : codes) {
        char pair[24];
        std::snprintf(pair, sizeof pair, "<%02X> <%04X> ", static_cast<unsigned>(code),
                      static_cast<unsigned>(c));
        cmap += pair;
    }
    cmap += "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
    std::string widths;
    for (int c = '0'; c <= 'u'; c++) widths += "556 ";
    return pdf_from_objects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /A1 5 0 R "
        ">> >> /Contents 4 0 R >>",
        stream_object(content),
        "<< /Type /Font /Subtype /Type1 /BaseFont /ae_AlMohanadBold /FirstChar 48 /LastChar 117 "
        "/Widths [" +
            widths + "] /ToUnicode 6 0 R /FontDescriptor 7 0 R >>",
        stream_object(cmap),
        "<< /Type /FontDescriptor /FontName /ae_AlMohanadBold /Flags 32 /FontBBox [0 -200 1000 "
        "800] "
        "/ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 >>",
    });
}

// A page cropped to its text (a standalone figure): its first line's top at the page's top, its
// last line's descenders at its bottom, so that its five lines at their PDF pitch need more than
// the page's height in exact lines.
std::string cropped_pdf() {
    const std::vector<std::string> lines = {
        "The bridge of the old town was built of stone",
        "and iron by the masons of the river bank,", "who took the timber for its arches from the",
        "mill by the gate in the winter of the flood", "and the spring after it."};
    return build_pdf({PdfPage(lines_at(2, 66, lines, 10, 15.9), 240, 75)});
}

// A paragraph of Japanese in a CJK font a little narrower than an em (970 units, not embedded),
// a Latin word in Helvetica before every eight of its characters, touching them: the word
// processor spaces each Latin word off the CJK text, and its full lines need condensing in the
// CJK stand-in, over many short runs.
std::string cjk_runs_pdf() {
    const std::u32string kanji = U"日本語文書漢字仮名交写真説明表題目次索引";
    std::string cmap =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Fixture def "
        "/CMapType 2 def 1 begincodespacerange <0000> <FFFF> endcodespacerange " +
        std::to_string(kanji.size()) + " beginbfchar\n";
    auto hex4 = [](unsigned v) {
        char s[8];
        std::snprintf(s, sizeof s, "%04X", v);
        return std::string(s);
    };
    for (size_t i = 0; i < kanji.size(); i++)
        cmap += "<" + hex4(static_cast<unsigned>(0x100 + i)) + "> <" +
                hex4(static_cast<unsigned>(kanji[i])) + ">\n";
    cmap += "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
    // Rows of `groups` groups from baseline y: a Latin word, then eight kanji.
    unsigned next = 0;
    auto row = [&](double y, int groups) {
        std::string c = "BT 1 0 0 1 72 " + std::to_string(y) + " Tm\n";
        for (int g = 0; g < groups; g++) {
            c += "/F1 10 Tf (abc) Tj /C1 10 Tf <";
            for (int k = 0; k < 8; k++) c += hex4(0x100 + next++ % kanji.size());
            c += "> Tj\n";
        }
        return c + "ET\n";
    };
    const std::string content = row(760, 4) + row(745, 4) + row(730, 2);
    return pdf_from_objects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 5 0 R "
        "/C1 6 0 R >> >> /Contents 4 0 R >>",
        stream_object(content),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        "<< /Type /Font /Subtype /Type0 /BaseFont /MS-Mincho /Encoding /Identity-H "
        "/DescendantFonts [7 0 R] /ToUnicode 8 0 R >>",
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /MS-Mincho /CIDSystemInfo << /Registry "
        "(Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 9 0 R /DW 970 >>",
        stream_object(cmap),
        "<< /Type /FontDescriptor /FontName /MS-Mincho /Flags 6 /FontBBox [0 -120 1000 880] "
        "/ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 700 /StemV 80 >>",
    });
}

// Lines as TeX sets them in DejaVu Serif (embedded), which readers have: no space glyphs, the
// words 0.25 em apart where the font's own space is 0.318 em; the longest line sets the measure.
// Empty when the font is not installed.
std::string dejavu_pdf() {
    const char* path = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library)) return {};
    if (FT_New_Face(library, path, 0, &face)) {
        FT_Done_FreeType(library);
        return {};
    }
    std::string widths;
    for (int c = 32; c <= 126; c++) {
        FT_Load_Char(face, FT_ULong(c), FT_LOAD_NO_SCALE);
        widths += std::to_string(face->glyph->advance.x * 1000 / face->units_per_EM) + " ";
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    const std::string program = read_file(path);
    std::string content = "BT /D1 10 Tf\n";
    const std::vector<std::string> lines = prose(6, 10, 400, 11);
    for (size_t i = 0; i < lines.size(); i++) {
        std::string words = "(";
        for (char c : lines[i]) words += c == ' ' ? std::string(") -250 (") : std::string(1, c);
        content += "1 0 0 1 72 " + std::to_string(700 - 13 * i) + " Tm [" + words + ")] TJ\n";
    }
    content += "ET\n";
    return pdf_from_objects(
        {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /D1 5 0 R "
            ">> >> /Contents 4 0 R >>",
            stream_object(content),
            "<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSerif /FirstChar 32 /LastChar 126 "
            "/Widths [" +
                widths + "] /Encoding /WinAnsiEncoding /FontDescriptor 6 0 R >>",
            "<< /Type /FontDescriptor /FontName /DejaVuSerif /Flags 34 /FontBBox [-770 -347 2105 "
            "1109] /ItalicAngle 0 /Ascent 928 /Descent -236 /CapHeight 729 /StemV 80 /FontFile2 7 "
            "0 "
            "R >>",
            stream_object(program, "/Length1 " + std::to_string(program.size())),
        },
        {}, binary_pdf_header);
}

// Short lines set tight, each a paragraph of its own (a printed text file, an address): their
// exact line is their pitch, not the single-line pitch that would push each next one down.
std::string tight_lines_pdf() {
    const std::vector<std::string> lines = {
        "Beautiful is better than ugly.",
        "Explicit is better than implicit.",
        "Simple is better than complex.",
        "Complex is better than complicated.",
        "Flat is better than nested.",
        "Sparse is better than dense.",
        "Readability counts.",
        "Errors should never pass silently.",
        "Unless explicitly silenced.",
        "Now is better than never.",
    };
    std::string c;
    for (int round = 0; round < 4; round++)
        for (size_t i = 0; i < lines.size(); i++)
            c += text_at(72, 720 - 8.5 * static_cast<double>(round * lines.size() + i), lines[i], 1,
                         8);
    return build_pdf({PdfPage(c)});
}

// ---- Converting and rendering them all at once --------------------------------------------------

struct Shown {
    PdfText source, shown;
    std::string source_pdf, shown_pdf;  // bytes
    std::string body;                   // word/document.xml of the DOCX
};

const std::map<std::string, std::string (*)()> cases = {
    {"spacing", spacing_pdf},
    {"pages", pages_pdf},
    {"highlight", highlight_pdf},
    {"bullets", bullets_pdf},
    {"table", table_pdf},
    {"continued-table", continued_table_pdf},
    {"columns", columns_pdf},
    {"rules", rules_pdf},
    {"justified", justified_pdf},
    {"split-words", split_words_pdf},
    {"tabbed-totals", tabbed_totals_pdf},
    {"furniture", furniture_pdf},
    {"margin-names", margin_names_pdf},
    {"contents", contents_pdf},
    {"shaded-table", shaded_table_pdf},
    {"picture", picture_pdf},
    {"alignment", alignment_pdf},
    {"boxes", boxes_pdf},
    {"arabic", arabic_pdf},
    {"dejavu", dejavu_pdf},
    {"listing", listing_pdf},
    {"tight-lines", tight_lines_pdf},
    {"notes", notes_pdf},
    {"cjk-runs", cjk_runs_pdf},
    {"cropped", cropped_pdf},
    {"full-page-table", full_page_table_pdf},
    {"line-groups", [] { return loose_and_tight_lines_pdf("Palatino-Roman"); }},
};

class PageShown : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!libreoffice_installed()) return;
        folder_ = new TempFolder("tamsel-shown");
        std::vector<fs::path> docx;
        for (const auto& [name, make] : cases) {
            const std::string bytes = make();
            if (bytes.empty()) continue;  // a font it needs is not installed
            const fs::path pdf = folder_->write(name + ".pdf", bytes);
            docx.push_back(*folder_ / (name + ".docx"));
            converter::convert(pdf.string(), docx.back().string());
            keep_file_for_schema_check(docx.back());
        }
        render_with_libreoffice(docx, *folder_ / "shown", *folder_ / "profile");
        // TAMSEL_SHOWN_KEEP names a folder for the PDFs, to look at them.
        if (const char* keep = std::getenv("TAMSEL_SHOWN_KEEP"))
            fs::copy(folder_->path(), keep,
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override {
        if (!folder_) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    }

    static Shown shown(const std::string& name) {
        Shown s;
        s.source_pdf = read_file(*folder_ / (name + ".pdf"));
        s.shown_pdf = read_file(*folder_ / "shown" / (name + ".pdf"));
        s.source = read_pdf_text(*folder_ / (name + ".pdf"));
        s.shown = read_pdf_text(*folder_ / "shown" / (name + ".pdf"));
        s.body = read_package((*folder_ / (name + ".docx")).string())["word/document.xml"];
        return s;
    }

    static TempFolder* folder_;
};

TempFolder* PageShown::folder_ = nullptr;

// ---- What the shown page must keep --------------------------------------------------------------

// The words of a text as a reader takes them: a symbol font's private-use bullet is the bullet
// it draws, and a list marker is a word of its own whether or not a space follows it.
std::vector<std::string> words_of(const std::string& text) {
    std::string spaced;
    for (size_t i = 0; i < text.size();) {
        size_t len = 1;
        const auto b = static_cast<unsigned char>(text[i]);
        if (b >= 0xF0)
            len = 4;
        else if (b >= 0xE0)
            len = 3;
        else if (b >= 0xC0)
            len = 2;
        std::string c = text.substr(i, len);
        if (c == "\uF0B7" || c == "\uF0A7") c = "\u2022";
        if (c == "\u2022" || c == "\u2713" || c == "\u25A1") c = " " + c + " ";
        spaced += c;
        i += len;
    }
    std::vector<std::string> words;
    std::istringstream in(spaced);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

std::string joined(const std::vector<std::string>& words) {
    std::string all;
    for (const std::string& w : words) all += (all.empty() ? "" : " ") + w;
    return all;
}

// Where a line the tests expect stands, to tell where it went instead.
std::string near(const std::vector<TextLine>& lines, double baseline) {
    std::string found;
    for (const TextLine& l : lines)
        if (std::abs(l.baseline - baseline) < 30)
            found += "\n    at " + std::to_string(l.baseline) + ": " + l.text;
    return found;
}

// The source and the shown page have as many pages, and each shown page the words of its PDF
// page in the same order.
void expect_same_words_per_page(const Shown& s) {
    ASSERT_GT(s.source.pages, 0);
    ASSERT_EQ(s.shown.pages, s.source.pages) << "pages shown";
    for (int page = 0; page < s.source.pages; page++)
        EXPECT_EQ(joined(words_of(s.shown.words(page))), joined(words_of(s.source.words(page))))
            << "page " << page + 1;
}

// Every row of the source is a row of the same shown page with the same words, its baseline and
// (unless `edge_too` says otherwise for it) its left and right edges within `tolerance` points
// of the source's.
void expect_lines_in_place(const Shown& s, double tolerance,
                           bool (*edge_too)(const TextLine&) = nullptr) {
    ASSERT_EQ(s.shown.pages, s.source.pages) << "pages shown";
    for (int page = 0; page < s.source.pages; page++) {
        const auto shown = s.shown.rows(page);
        for (const TextLine& line : s.source.rows(page)) {
            const TextLine* match = nullptr;
            for (const TextLine& candidate : shown)
                if (words_of(candidate.text) == words_of(line.text) &&
                    (!match || std::abs(candidate.baseline - line.baseline) <
                                   std::abs(match->baseline - line.baseline)))
                    match = &candidate;
            if (!match) {
                ADD_FAILURE() << "page " << page + 1 << ": \"" << line.text
                              << "\" is no line of the shown page" << near(shown, line.baseline);
                continue;
            }
            EXPECT_NEAR(match->baseline, line.baseline, tolerance)
                << "page " << page + 1 << ": " << line.text;
            if (!edge_too || edge_too(line)) {
                EXPECT_NEAR(match->x0, line.x0, tolerance)
                    << "page " << page + 1 << ": " << line.text;
            }
        }
    }
}

// A box on a page, in points from its top-left corner.
struct Box {
    double x0, y0, x1, y1;
};

// The share of the box's pixels, rendered at 144 dpi, whose colour `matches`.
template <class Matches>
double share(const std::string& pdf, int page, Box box, Matches matches) {
    constexpr float zoom = 2;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    if (render_page(pdf.data(), pdf.size(), page, zoom, &pixels, &width, &height) != 0) return -1;
    int inside = 0, matching = 0;
    for (int y = static_cast<int>(box.y0 * zoom); y < static_cast<int>(box.y1 * zoom); y++)
        for (int x = static_cast<int>(box.x0 * zoom); x < static_cast<int>(box.x1 * zoom); x++) {
            if (x < 0 || y < 0 || x >= width || y >= height) continue;
            const unsigned char* p = pixels + 3 * (static_cast<size_t>(y) * width + x);
            inside++;
            matching += matches(p[0], p[1], p[2]) ? 1 : 0;
        }
    std::free(pixels);
    return inside ? static_cast<double>(matching) / inside : 0;
}

bool yellow(int r, int g, int b) {
    return r > 200 && g > 200 && b < 120;
}
bool dark(int r, int g, int b) {
    return r + g + b < 3 * 110;
}

// Lines from a paragraph's first to a page's last land where the PDF has them: the word
// processor's line model, each paragraph's line pitch and the space before it.
TEST_F(PageShown, EveryLineKeepsItsPlaceAndItsPitch) {
    const Shown s = shown("spacing");
    expect_same_words_per_page(s);
    expect_lines_in_place(s, 1.5);
}

// Full pages stay pages: each shown page ends where its PDF page does.
TEST_F(PageShown, EachShownPageHoldsWhatItsPdfPageHolds) {
    const Shown s = shown("pages");
    expect_same_words_per_page(s);
    expect_lines_in_place(s, 1.5);
}

TEST_F(PageShown, AHighlightedWordKeepsItsMark) {
    const Shown s = shown("highlight");
    expect_lines_in_place(s, 1.5);
    // The band behind the word, and the line under it without one.
    const Box band{131, 84, 175, 94}, plain{72, 124, 280, 134};
    EXPECT_GT(share(s.source_pdf, 0, band, yellow), 0.5) << "the PDF's own mark";
    EXPECT_GT(share(s.shown_pdf, 0, band, yellow), 0.5) << "the mark shown";
    EXPECT_LT(share(s.shown_pdf, 0, plain, yellow), 0.01);
}

// Items keep their lines, each with its marker, whether a symbol font's private code or a tick
// drew it.
TEST_F(PageShown, ListItemsKeepTheirLinesAndTheirMarkers) {
    const Shown s = shown("bullets");
    expect_same_words_per_page(s);
    expect_lines_in_place(s, 1.5);
}

// A ruled table: each cell's text where the PDF has it, the rules drawn.
TEST_F(PageShown, ARuledTableKeepsItsCellsAndItsRules) {
    const Shown s = shown("table");
    expect_same_words_per_page(s);
    expect_lines_in_place(s, 1.5);
    // Along each horizontal rule, between the cells' text: ink, as on the PDF's page.
    for (double y : {72.0, 94.0, 116.0, 138.0, 160.0}) {
        const Box rule{150, y - 1.5, 220, y + 1.5};
        EXPECT_GT(share(s.source_pdf, 0, rule, dark), 0.1) << "the PDF's rule at " << y;
        EXPECT_GT(share(s.shown_pdf, 0, rule, dark), 0.1) << "the rule at " << y;
    }
}

// A table that fills its page to the edges stays on it, with the paragraph the word processor
// puts after it.
TEST_F(PageShown, ATableFillingItsPageStaysOnIt) {
    const Shown s = shown("full-page-table");
    ASSERT_NE(s.body.find("<w:tbl>"), std::string::npos) << "no table";
    expect_same_words_per_page(s);
}

// A table over a page break runs on at the top of the next page, its heading row repeated, and
// the text after it follows on that page.
TEST_F(PageShown, AContinuedTableRunsOnOverThePageBreak) {
    const Shown s = shown("continued-table");
    expect_same_words_per_page(s);
    expect_lines_in_place(s, 1.5);
}

TEST_F(PageShown, ColumnsKeepTheirLines) {
    const Shown s = shown("columns");
    expect_same_words_per_page(s);
    expect_lines_in_place(s, 1.5);
}

// Underline and strike-through on their words, the separator across the page.
TEST_F(PageShown, RulesOfThePageShowAsUnderlineStrikeAndSeparator) {
    const Shown s = shown("rules");
    expect_lines_in_place(s, 1.5);
    struct Mark {
        const char* what;
        Box box;
    };
    const Mark marks[] = {{"underline", {96, 92.5, 142, 95.5}},
                          {"strike-through", {174, 87, 200, 90}},
                          {"separator", {100, 150.5, 500, 153.5}}};
    for (const Mark& m : marks) {
        EXPECT_GT(share(s.source_pdf, 0, m.box, dark), 0.15) << "the PDF's " << m.what;
        EXPECT_GT(share(s.shown_pdf, 0, m.box, dark), 0.15) << m.what;
    }
    const Box under_struck{174, 92.5, 200, 95.5};  // the struck word is not underlined
    EXPECT_LT(share(s.shown_pdf, 0, under_struck, dark), 0.05);
}

TEST_F(PageShown, JustifiedLinesKeepTheirWords) {
    const Shown s = shown("justified");
    expect_same_words_per_page(s);
    expect_lines_in_place(s, 1.5);
}

// An amount after a tab that the stand-in sets longer than the PDF keeps its line: the paragraph
// is widened, since letter spacing would not keep it to its stop.
TEST_F(PageShown, AnAmountAfterATabKeepsItsLineInAStandIn) {
    const Shown s = shown("tabbed-totals");
    expect_same_words_per_page(s);
    expect_lines_in_place(s, 1.5, [](const TextLine&) { return false; });
}

// A word split at a line end goes on whole on the next line where that line has room for it; where
// the next line is full it keeps its break, so that the lines below keep their words.
TEST_F(PageShown, AWordSplitBeforeAFullLineKeepsItsBreak) {
    const Shown s = shown("split-words");
    EXPECT_NE(s.body.find("mas</w:t><w:softHyphen/><w:t xml:space=\"preserve\">onry"),
              std::string::npos);
    EXPECT_NE(s.body.find("timber."), std::string::npos) << "a split before room is joined";
    ASSERT_EQ(s.shown.pages, 1);
    const auto source = s.source.rows(0), shown = s.shown.rows(0);
    ASSERT_EQ(shown.size(), source.size()) << "lines shown";
    for (size_t i = 0; i < source.size(); i++) {
        EXPECT_NEAR(shown[i].baseline, source[i].baseline, 1.5) << source[i].text;
        // The last line takes "timber" whole; the lines above keep their words.
        if (i < 3) {
            EXPECT_EQ(words_of(shown[i].text), words_of(source[i].text));
        }
    }
    EXPECT_EQ(words_of(shown[4].text), words_of("timber."));
}

// The running head and the page numbers show on every page at their height, and the text
// between them stays in place.
TEST_F(PageShown, RunningHeadAndPageNumbersShowOnEveryPage) {
    const Shown s = shown("furniture");
    expect_same_words_per_page(s);
    // The head and the number sit in the header's and footer's own paragraphs, whose heights
    // the word processor rounds; their left edges are not held.
    expect_lines_in_place(s, 2.5, [](const TextLine& l) { return l.size > 10; });
}

// The words of a text without its numbers, which the word processor may set apart differently
// (page numbers, note marks).
std::string letters(const std::string& text) {
    std::string out;
    for (char c : text) out += c >= '0' && c <= '9' ? ' ' : c;
    return joined(words_of(out));
}

// The same in alphabetical order: what a page holds, whatever the order its parts read in.
std::string sorted_letters(const std::string& text) {
    std::string out;
    for (char c : text) out += c >= '0' && c <= '9' ? ' ' : c;
    std::vector<std::string> words = words_of(out);
    std::sort(words.begin(), words.end());
    return joined(words);
}

// Names in the margin running down past the page number stay on their page: the footer moves
// down under them.
TEST_F(PageShown, ContentBelowTheFootersTopStaysOnItsPage) {
    const Shown s = shown("margin-names");
    ASSERT_NE(s.body.find("w:footerReference"), std::string::npos) << "the page numbers' footer";
    ASSERT_NE(s.body.find("w:headerReference"), std::string::npos) << "the running head";
    ASSERT_EQ(s.shown.pages, s.source.pages) << "pages shown";
    for (int page = 0; page < s.source.pages; page++)
        EXPECT_EQ(sorted_letters(s.shown.words(page)), sorted_letters(s.source.words(page)))
            << "page " << page + 1;
}

// Names in the margin starting above the running head keep their place, and so do the page's
// lines: the header moves up over them rather than pushing them down.
TEST_F(PageShown, ContentAboveTheHeadersBottomKeepsItsPlace) {
    const Shown s = shown("margin-names");
    ASSERT_EQ(s.shown.pages, s.source.pages) << "pages shown";
    const int page = 3;
    const auto shown = s.shown.rows(page);
    for (const TextLine& line : s.source.rows(page)) {
        if (line.text.find("Report") != std::string::npos) continue;  // the header itself
        const TextLine* match = nullptr;
        for (const TextLine& candidate : shown)
            if (letters(candidate.text) == letters(line.text)) match = &candidate;
        if (!match) {
            ADD_FAILURE() << "\"" << line.text << "\" is no line of the shown page"
                          << near(shown, line.baseline);
            continue;
        }
        EXPECT_NEAR(match->baseline, line.baseline, 2.5) << line.text;
    }
}

// A page's note stays on its page with the line that refers to it, though a rule below it, over
// the page number, is drawn from the top of the page.
TEST_F(PageShown, NotesStayOnTheirPageAboveARuleAtItsFoot) {
    const Shown s = shown("notes");
    ASSERT_EQ(s.shown.pages, s.source.pages) << "pages shown";
    // The words without the marks and page numbers.
    for (int page = 0; page < s.source.pages; page++)
        EXPECT_EQ(letters(s.shown.words(page)), letters(s.source.words(page)))
            << "page " << page + 1;
}

// Each entry of the contents keeps its line, its page number at the right edge behind a dot
// leader; the pages show the numbers the PDF shows (none on the title page, i and ii, then from
// 1), however many dots the word processor's leader draws.
TEST_F(PageShown, ContentsEntriesKeepTheirLinesAndPagesTheirNumbers) {
    const Shown s = shown("contents");
    ASSERT_EQ(s.shown.pages, s.source.pages) << "pages shown";
    auto without_dots = [](std::string text) {
        for (size_t at = 0; (at = text.find("..", at)) != std::string::npos;)
            text.replace(at, text.find_first_not_of('.', at) - at, " ");
        std::vector<std::string> kept;
        for (const std::string& w : words_of(text))
            if (w.find_first_not_of(".") != std::string::npos) kept.push_back(w);
        return joined(kept);
    };
    for (int page = 0; page < s.source.pages; page++)
        EXPECT_EQ(without_dots(s.shown.words(page)), without_dots(s.source.words(page)))
            << "page " << page + 1;
    const auto rows = s.shown.rows(1);
    for (const ContentsEntry& e : contents_entries) {
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const TextLine& l) {
            return l.text.find(e.title) != std::string::npos;
        });
        ASSERT_NE(row, rows.end()) << e.title << " is no line of the contents";
        const std::string text = without_dots(row->text);
        EXPECT_EQ(text.substr(text.rfind(' ') + 1), e.page) << row->text;
        EXPECT_NEAR(row->x1, contents_right, 3) << row->text;
    }
    EXPECT_EQ(s.body.find(". . ."), std::string::npos) << "literal leaders left";
}

TEST_F(PageShown, AShadedRowKeepsItsColour) {
    const Shown s = shown("shaded-table");
    expect_lines_in_place(s, 1.5);
    auto blue = [](int r, int g, int b) { return b > 150 && r < 100 && g < 150; };
    const Box heading{150, 96, 215, 114}, body{150, 140, 215, 158};
    EXPECT_GT(share(s.source_pdf, 0, heading, blue), 0.8);
    EXPECT_GT(share(s.shown_pdf, 0, heading, blue), 0.8) << "the heading row's fill";
    EXPECT_LT(share(s.shown_pdf, 0, body, blue), 0.05);
}

TEST_F(PageShown, APictureKeepsItsPlaceAndTheTextAroundIt) {
    const Shown s = shown("picture");
    // The line that holds the picture takes the word processor's own height.
    expect_lines_in_place(s, 2.5);
    // The picture's red corner (its top-left pixel), where the PDF has it.
    auto red = [](int r, int g, int b) { return r > 200 && g < 80 && b < 80; };
    const Box corner{80, 96, 170, 160};
    EXPECT_GT(share(s.source_pdf, 0, corner, red), 0.8);
    EXPECT_GT(share(s.shown_pdf, 0, corner, red), 0.8) << "the picture in place";
}

TEST_F(PageShown, BoxesShadingAndPicturesShowWhereThePdfHasThem) {
    const Shown s = shown("boxes");
    // The picture over the paragraph's lines lies behind them: none is pushed down.
    expect_lines_in_place(s, 2.5);
    auto blue = [](int r, int g, int b) { return b > 150 && r < 100 && g < 150; };
    auto grey = [](int r, int g, int b) {
        return r > 180 && r < 230 && g > 180 && g < 230 && b > 180 && b < 230;
    };
    auto red = [](int r, int g, int b) { return r > 200 && g < 80 && b < 80; };
    const Box panel{80, 260, 260, 360}, note{380, 106, 530, 128}, corner{325, 305, 365, 345};
    for (const auto* pdf : {&s.source_pdf, &s.shown_pdf}) {
        const char* which = pdf == &s.source_pdf ? "in the PDF" : "shown";
        EXPECT_GT(share(*pdf, 0, panel, blue), 0.9) << "the panel " << which;
        EXPECT_GT(share(*pdf, 0, note, grey), 0.5) << "the note's shading " << which;
        EXPECT_GT(share(*pdf, 0, corner, red), 0.8) << "the upside-down picture " << which;
    }
}

// The alignment of the paragraph that holds `text`, as the word processor keeps it when the
// text is edited ("" when no paragraph holds it).
std::string alignment_of(const std::string& body, const std::string& text) {
    pugi::xml_document xml;
    xml.load_string(body.c_str());
    for (pugi::xpath_node p : xml.select_nodes("//w:body/w:p")) {
        std::string all;
        for (pugi::xpath_node t : p.node().select_nodes(".//w:t")) all += t.node().text().get();
        if (all.find(text) != std::string::npos)
            return p.node().select_node("w:pPr/w:jc").node().attribute("w:val").value();
    }
    return "";
}

// A centred title and verse, a date set to the right, a paragraph's indented first line: where
// they show, and how they stay when edited.
TEST_F(PageShown, CentredRightAndIndentedLinesKeepTheirEdges) {
    const Shown s = shown("alignment");
    expect_same_words_per_page(s);
    expect_lines_in_place(s, 1.5);
    EXPECT_EQ(alignment_of(s.body, "A Centred Title"), "center");
    EXPECT_EQ(alignment_of(s.body, "Lyon, 3 March 1874"), "right");
    EXPECT_EQ(alignment_of(s.body, "and the stones remember"), "center");
}

// A line in a font readers have keeps its words though the word processor sets its spaces wider
// than TeX did: measured with the font's own space, the paragraph is widened by what they add.
TEST_F(PageShown, LinesInTheirOwnFontKeepTheirWordsWithTheFontsSpaces) {
    if (!fs::exists(*folder_ / "dejavu.pdf")) GTEST_SKIP() << "DejaVu Serif is not installed";
    const Shown s = shown("dejavu");
    ASSERT_NE(s.body.find("DejaVu Serif"), std::string::npos);
    expect_same_words_per_page(s);
    expect_lines_in_place(s, 1.5);
}

// A paragraph in a stand-in whose lines need different letter spacings (a tight line between
// loose ones) keeps each line's words: each line group carries the value that holds its lines.
TEST_F(PageShown, LineGroupsOfAStandInKeepTheirWords) {
    const Shown s = shown("line-groups");
    ASSERT_NE(s.body.find("<w:spacing w:val=\"-"), std::string::npos) << "no line condensed";
    expect_same_words_per_page(s);
    expect_lines_in_place(s, 1.5);
}

// Each Arabic row stays one line of the page, though the stand-in's letters are wider than the
// PDF's: its runs are narrowed (once for the paragraph), never spaced, which would break the
// joints of the letters.
TEST_F(PageShown, ArabicRowsInAStandInFontKeepTheirLines) {
    const Shown s = shown("arabic");
    ASSERT_EQ(s.shown.pages, s.source.pages) << "pages shown";
    EXPECT_EQ(s.shown.rows(0).size(), s.source.rows(0).size()) << "rows of the page";
    EXPECT_NE(s.body.find("<w:w w:val="), std::string::npos) << "no run narrowed";
    pugi::xml_document body;
    ASSERT_TRUE(body.load_string(s.body.c_str()));
    EXPECT_TRUE(body.select_nodes("//w:r[w:rPr/w:rtl]/w:rPr/w:spacing").empty());
}

// Each row of a listing in a typewriter font narrower than its stand-in stays one line of the
// page, its code at its tab stop: the code after the tab is condensed as far as it needs.
// Condensed CJK text keeps its lines however many runs it switches between: the word processor
// may leave each run's last letter as it is.
TEST_F(PageShown, CondensedCjkRowsKeepTheirLinesOverManyRuns) {
    const Shown s = shown("cjk-runs");
    ASSERT_NE(s.body.find("<w:spacing w:val=\"-"), std::string::npos) << "no row condensed";
    ASSERT_EQ(s.shown.pages, 1) << "pages shown";
    // Row by row the same text; the spaces that autospacing shows read as spaces.
    auto unspaced = [](std::string text) {
        text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
        return text;
    };
    const auto source = s.source.rows(0), shown = s.shown.rows(0);
    ASSERT_EQ(shown.size(), source.size()) << "rows of the page";
    for (size_t i = 0; i < source.size(); i++)
        EXPECT_EQ(unspaced(shown[i].text), unspaced(source[i].text)) << "row " << i + 1;
}

// The page's lines stay on it, their pitch a little lower than the PDF's but never lower than
// their letters.
TEST_F(PageShown, APageCroppedToItsTextKeepsItsLines) {
    const Shown s = shown("cropped");
    expect_same_words_per_page(s);
    EXPECT_EQ(s.shown.rows(0).size(), s.source.rows(0).size()) << "rows of the page";
    size_t at = 0;
    int exact = 0;
    while ((at = s.body.find("w:line=\"", at)) != std::string::npos) {
        at += 8;
        const int twips = std::atoi(s.body.c_str() + at);
        EXPECT_GE(twips, 200) << "an exact line lower than its 10 pt letters";
        EXPECT_LE(twips, 318) << "a line at more than the PDF's pitch";
        exact++;
    }
    EXPECT_GT(exact, 0) << "no exact line";
}

TEST_F(PageShown, ListingRowsInANarrowTypewriterFontKeepTheirLines) {
    const Shown s = shown("listing");
    ASSERT_NE(s.body.find("<w:tab/>"), std::string::npos) << "no row tabbed";
    ASSERT_NE(s.body.find("<w:spacing w:val=\"-"), std::string::npos) << "no row condensed";
    expect_same_words_per_page(s);
    EXPECT_EQ(s.shown.rows(0).size(), s.source.rows(0).size()) << "rows of the page";
    expect_lines_in_place(s, 1.5);
}

// Lines set tighter than single spacing keep their pitch down the page, each its own paragraph.
TEST_F(PageShown, TightLinesOfTheirOwnKeepTheirPitch) {
    const Shown s = shown("tight-lines");
    expect_same_words_per_page(s);
    expect_lines_in_place(s, 1.5);
}

}  // namespace
}  // namespace tamsel::test
