/*
 * Checks that text encoded to base64 decodes to the same bytes, and that decode_payload takes the
 * data URL form as well as bare base64. The round trips feed encode_base64's result to
 * decode_base64, so a mistake shared by both would go unseen; fixed pairs such as PDF and UERG pin
 * down the alphabet and the padding. The other cases cover stray characters, extra commas and
 * malformed text, which must raise Base64Error.
 */
#include "app/payload.h"

#include <gtest/gtest.h>

#include <random>

namespace tamsel {
namespace {

TEST(Base64, RoundTripsEveryByteValueAndLength) {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
    // The lengths cover the three remainders of a division by 3, hence each padding: 3 and 255
    // need none, 2 and 5 take one equals sign, 1, 4 and 256 take two.
    for (size_t length : {0, 1, 2, 3, 4, 5, 255, 256}) {
        std::string part = bytes.substr(0, length);
        std::string encoded = encode_base64(part);
        EXPECT_EQ(encoded.size() % 4, 0u);
        EXPECT_EQ(encoded.find_first_of("\r\n "), std::string::npos);
        EXPECT_EQ(decode_base64(encoded), part) << length;
    }
    EXPECT_EQ(encode_base64("PDF"), "UERG");
    EXPECT_EQ(encode_base64("PD"), "UEQ=");
    EXPECT_EQ(encode_base64("P"), "UA==");
}

TEST(Payload, HeaderAndBareBase64GiveTheSameBytes) {
    const std::string bare = encode_base64("%PDF-1.7 content");
    EXPECT_EQ(decode_payload("data:application/pdf;base64," + bare), "%PDF-1.7 content");
    EXPECT_EQ(decode_payload(bare), "%PDF-1.7 content");
}

TEST(Payload, SkipsLineBreaksBlanksAndOtherCharacters) {
    EXPECT_EQ(decode_payload("UERG\r\nLTEu\n Nw =="), "PDF-1.7");
    EXPECT_EQ(decode_payload("U E R G\t!*"), "PDF");
}

TEST(Payload, KeepsOnlyTheTextBetweenTheFirstAndSecondComma) {
    EXPECT_EQ(decode_payload("data:application/pdf;base64,UERG,UUUU"), "PDF");
    EXPECT_EQ(decode_payload("a,UERG,b,c"), "PDF");
    EXPECT_EQ(decode_payload("header,"), "");
}

TEST(Payload, BadLengthOrPaddingIsTheDecodersFailure) {
    struct Case {
        const char* text;
        const char* message_part;
    };
    // UER and UERGU hold 3 and 5 letters. The others have whole groups of 4 but misplaced padding:
    // a letter after the sign, too few letters before it, or a further group behind it.
    for (Case c :
         {Case{"UER", "multiple de 4"}, Case{"UERGU", "multiple de 4"}, Case{"UE=G", "remplissage"},
          Case{"U===", "remplissage"}, Case{"UE==UERG", "remplissage"}}) {
        try {
            decode_payload(c.text);
            ADD_FAILURE() << c.text << " decoded";
        } catch (const Base64Error& error) {
            EXPECT_NE(std::string(error.what()).find(c.message_part), std::string::npos)
                << c.text << ": " << error.what();
        }
    }
}

// Whole runs of four letters decode at once, anything else one letter at a time: blanks and
// stray characters anywhere, the padding too, must not change the bytes.
TEST(Base64, SkippedCharactersAnywhereGiveTheSameBytes) {
    // The fixed seed repeats the same rounds on each run, so a failure can be reproduced.
    std::mt19937 random(11);
    const std::string junk = " \r\n\t!*-_.";
    for (int round = 0; round < 300; ++round) {
        std::string bytes(random() % 40, '\0');
        for (auto& byte : bytes) byte = static_cast<char>(random());
        std::string text = encode_base64(bytes);
        for (int inserted = random() % 6; inserted > 0; --inserted)
            text.insert(random() % (text.size() + 1), 1, junk[random() % junk.size()]);
        EXPECT_EQ(decode_base64(text), bytes) << text;
    }
}

}  // namespace
}  // namespace tamsel
