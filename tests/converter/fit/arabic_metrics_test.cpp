// Arabic letters measured in the forms the word processor joins them in.

#include "converter/fit/arabic_metrics.h"

#include <gtest/gtest.h>

#include <string>

#include "converter/fit/arabic_widths.h"

namespace tamsel::converter {
namespace {

namespace aw = arabic_widths;

// The order is part of the lookup: each value is the last index into aw::forms, so medial reads
// entry 2.
enum Form { isolated, initial, medial, final };

// Takes the expected width from the generated table itself, so the cases test which form is
// chosen, not the widths. The index is unsigned and unchecked: a character below aw::first would
// wrap round and read outside the table.
double form_of(char32_t c, Form form, bool bold = false) {
    return aw::forms[bold][c - aw::first][form];
}

constexpr char32_t beh = 0x0628, teh = 0x062A, alef = 0x0627, dal = 0x062F, lam = 0x0644,
                   fatha = 0x064E, hamza = 0x0621;

TEST(ArabicMetrics, EachLetterTakesTheFormItsNeighboursJoinItIn) {
    struct Case {
        const char* what;
        std::u32string text;  // in reading order
        size_t at;
        double expected;
    };
    // Positions count marks too: in beh, fatha, teh the fatha is at 1, yet beh at 0 still joins
    // teh. Lam carries the ligature's whole width and alef 0, so a sum over the characters counts
    // the glyph once; the last index of lam_alef is 1 when a letter joins it from before.
    const Case cases[] = {
        {"alone", {beh}, 0, form_of(beh, isolated)},
        {"a word's first letter joins the next", {beh, teh}, 0, form_of(beh, initial)},
        {"its last joins the one before", {beh, teh}, 1, form_of(teh, final)},
        {"between two letters", {beh, teh, beh}, 1, form_of(teh, medial)},
        {"after a letter that joins nothing after it", {dal, beh}, 1, form_of(beh, isolated)},
        {"alef joins only the letter before it", {beh, alef, beh}, 1, form_of(alef, final)},
        {"hamza joins nothing", {beh, hamza, beh}, 0, form_of(beh, isolated)},
        {"a vowel mark has no width", {beh, fatha, teh}, 1, 0},
        {"nor parts the letters around it", {beh, fatha, teh}, 0, form_of(beh, initial)},
        {"lam and alef are one glyph", {lam, alef}, 0, aw::lam_alef[0][3][0]},
        {"whose alef adds nothing", {lam, alef}, 1, 0},
        {"joined to the letter before", {beh, lam, alef}, 1, aw::lam_alef[0][3][1]},
        {"a space parts words", {beh, U' ', beh}, 0, form_of(beh, isolated)},
    };
    for (const Case& k : cases)
        EXPECT_DOUBLE_EQ(arabic_advance_em(false, k.text, k.at), k.expected) << k.what;
    // Shaping matters: a joined word is far narrower than its letters alone.
    EXPECT_LT(form_of(beh, initial), 0.5 * form_of(beh, isolated));
    const std::u32string alone = {beh};
    // Fails if the bold flag is ignored, as both advances would then be equal.
    EXPECT_GT(arabic_advance_em(true, alone, 0), arabic_advance_em(false, alone, 0));
}

}  // namespace
}  // namespace tamsel::converter
