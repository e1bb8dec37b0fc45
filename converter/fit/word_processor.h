#pragma once
// What the word processor does with the document we write, as far as the layout counts on it:
// where it puts a line and its baseline, what it adds around pictures, borders and letters.
// Word and LibreOffice agree on these for the documents we write (exact line heights, the
// families of fit/metrics.h). The tests that check the page the word processor shows use the
// same values, so that a value here that stops being true shows as a failing test.

namespace tamsel::converter::word_processor {

// ---- Lines ------------------------------------------------------------------------------------

// In a line of exact height the baseline lies this share of the height below the line's top.
inline constexpr double baseline_in_exact_line = 0.8;
// The rest of the line is below the baseline.
inline constexpr double below_baseline_in_exact_line = 0.2;
// A line lower than its font size clips its letters: exact lines are at least this (in ems).
inline constexpr double min_exact_line = 1.0;
// The pitch of single-spaced lines of the families we write, in ems: a lone line gets it.
inline constexpr double single_line_pitch = 1.17;
// A single line's top above its baseline, in ems (0.8 of the 1.17 em pitch, rounded up).
inline constexpr double single_line_ascent = 0.94;
// The lowest exact height we give an empty paragraph (a spacer before a table, an empty
// cell's paragraph, which would otherwise set its row's height), in points.
inline constexpr double min_line_height = 1.0;
// A picture set in a line makes the line this much taller than the picture (points): the room
// below the baseline.
inline constexpr double picture_line_extra = 2.0;

// ---- Letters ----------------------------------------------------------------------------------

// Letter spacing, added after each character of a run (spaces and a line's last letter
// included), is written in twentieths of a point; a value between two is rounded.
inline constexpr double twips_per_point = 20;
// Superscript and subscript are shown at about this share of the size written.
inline constexpr double script_size_ratio = 0.65;
// A space between two pieces of a row, in ems (Times New Roman's; Arial's is a little wider).
inline constexpr double space_width = 0.25;
// A line runs a little longer than our metrics measure it (hinting, kerning pairs not applied):
// by this share of its width and these points more.
inline constexpr double width_overrun = 1.01;
inline constexpr double line_overrun = 0.5;
// It applies the font's kerning pairs, which a PDF's own widths may lack: a line in the PDF's own
// font may run this share shorter than the PDF draws it.
inline constexpr double kerning_shrink = 0.005;

// Between an ideograph, kana or hangul and a Latin letter or digit that touch (no space between
// them), it adds this much room (ems of the larger of the two): East Asian autospacing.
inline constexpr double cjk_latin_autospace = 0.25;

// ---- Tables -----------------------------------------------------------------------------------

// Text in a cell is set inside the cell's side borders and this much more (points).
inline constexpr double cell_text_margin = 1.0;

// ---- Pages ------------------------------------------------------------------------------------

// A page's margins when it has nothing to place them by (Word's default of an inch).
inline constexpr double default_margin = 72;

}  // namespace tamsel::converter::word_processor
