/*
 * Turns document payloads from base64 text into bytes and back. decode_payload checks the length,
 * cuts off a header and leaves the rest to decode_base64; decode_and_release_payload also frees
 * the text. Both directions rest on kAlphabet: encoding indexes it with six-bit values, decoding
 * uses its inverse, kDecode.
 */
#include "payload.h"

#include <array>
#include <cstdint>

namespace tamsel {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps a byte to its six-bit value, 'A' to 0 and '/' to 63, or to -1 outside the alphabet. '='
// gives -1 too, so the decoder tests for it separately.
constexpr std::array<int8_t, 256> make_decode_table() {
    std::array<int8_t, 256> table{};
    table.fill(-1);
    for (size_t i = 0; i < kAlphabet.size(); ++i) table[static_cast<uint8_t>(kAlphabet[i])] = i;
    return table;
}
constexpr auto kDecode = make_decode_table();

}  // namespace

std::string decode_base64(std::string_view text) {
    // The alphabet and the padding character count; everything else is skipped. One pass: runs
    // of four letters (all of a payload but its end) decode at once.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    // put writes here without a bounds check. A group takes four characters and gives at most
    // three bytes, so 8 characters write at most 6 of the 9 bytes reserved.
    char* to = out.data();
    auto put = [&](uint32_t quad, int valid) {
        *to++ = static_cast<char>(quad >> 16);
        // "TQ==" has two valid letters and gives one byte, "M"; three letters give two bytes.
        if (valid > 2) *to++ = static_cast<char>(quad >> 8);
        if (valid > 3) *to++ = static_cast<char>(quad);
    };
    const auto* at = reinterpret_cast<const uint8_t*>(text.data());
    const auto* end = at + text.size();
    size_t count = 0, padding = 0;
    bool misplaced = false;
    uint32_t quad = 0;
    int in_quad = 0, valid = 0;
    while (at < end) {
        // Only at a group boundary with four bytes left to read. After padding the slow path must
        // run, since it alone notices a letter that follows '='.
        if (in_quad == 0 && padding == 0 && end - at >= 4) {
            int a = kDecode[at[0]], b = kDecode[at[1]], c = kDecode[at[2]], d = kDecode[at[3]];
            // A single -1 sets the sign bit of the whole OR, so one test covers the four.
            if ((a | b | c | d) >= 0) {
                put(uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6 | uint32_t(d), 4);
                at += 4;
                count += 4;
                continue;
            }
        }
        uint8_t c = *at++;
        if (c != '=' && kDecode[c] < 0) continue;
        ++count;
        // Must come before padding is reset below: in "TQ==TWFu" the second "T" is caught only
        // because padding is still 2.
        misplaced = misplaced || (c != '=' && padding > 0);
        padding = c == '=' ? padding + 1 : 0;
        quad <<= 6;
        if (c != '=') {
            quad |= static_cast<uint32_t>(kDecode[c]);
            ++valid;
        }
        if (++in_quad < 4) continue;
        put(quad, valid);
        quad = 0;
        in_quad = valid = 0;
    }
    if (count % 4 != 0)
        throw Base64Error("Données base64 invalides : la longueur (" + std::to_string(count) +
                          " caractères) n'est pas un multiple de 4");
    if (padding > 2 || misplaced)
        throw Base64Error("Données base64 invalides : remplissage « = » mal placé");
    out.resize(static_cast<size_t>(to - out.data()));
    return out;
}

std::string encode_base64(std::string_view bytes) {
    // Rounds up to whole groups: 4 bytes give 8 characters, 0 bytes give none.
    std::string out((bytes.size() + 2) / 3 * 4, '\0');
    char* to = out.data();
    size_t i = 0;
    // Written as i + 2 because size() - 2 would wrap around for inputs shorter than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        uint32_t v = static_cast<uint8_t>(bytes[i]) << 16 |
                     static_cast<uint8_t>(bytes[i + 1]) << 8 | static_cast<uint8_t>(bytes[i + 2]);
        to[0] = kAlphabet[v >> 18 & 63];
        to[1] = kAlphabet[v >> 12 & 63];
        to[2] = kAlphabet[v >> 6 & 63];
        to[3] = kAlphabet[v & 63];
        to += 4;
    }
    if (i < bytes.size()) {
        uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
        to[0] = kAlphabet[v >> 18 & 63];
        to[1] = kAlphabet[v >> 12 & 63];
        to[2] = i + 1 < bytes.size() ? kAlphabet[v >> 6 & 63] : '=';
        to[3] = '=';
    }
    return out;
}
std::string decode_payload(std::string_view file_data) {
    // Counts the header as well. The size in the message is rounded up, so one character too many
    // reads as 513 Mio against 512.
    if (file_data.size() > kMaxPayloadChars)
        throw std::length_error("Document trop volumineux : " +
                                std::to_string((file_data.size() + (1 << 20) - 1) >> 20) +
                                " Mio de données reçues, la limite est de " +
                                std::to_string(kMaxPayloadChars >> 20) + " Mio");
    if (auto first = file_data.find(','); first != std::string_view::npos) {
        file_data.remove_prefix(first + 1);
        // Without a second comma, find answers npos and substr keeps everything to the end.
        file_data = file_data.substr(0, file_data.find(','));
    }
    return decode_base64(file_data);
}

std::string decode_and_release_payload(std::string& file_data) {
    std::string bytes = decode_payload(file_data);
    // The swap gives the buffer to a temporary that frees it at once; clear() could keep the
    // memory. If decoding throws, the text stays with the caller.
    std::string().swap(file_data);
    return bytes;
}

}  // namespace tamsel
