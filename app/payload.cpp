#include "payload.h"

#include <array>
#include <cstdint>

namespace tamsel {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> make_decode_table() {
    std::array<int8_t, 256> table{};
    table.fill(-1);
    for (size_t i = 0; i < kAlphabet.size(); ++i) table[static_cast<uint8_t>(kAlphabet[i])] = i;
    return table;
}
constexpr auto kDecode = make_decode_table();

}  // namespace

std::string decode_base64(std::string_view text) {
    // Keep the alphabet and the padding character; skip everything else.
    std::string kept;
    kept.reserve(text.size());
    for (char c : text)
        if (c == '=' || kDecode[static_cast<uint8_t>(c)] >= 0) kept.push_back(c);

    if (kept.size() % 4 != 0)
        throw Base64Error("Données base64 invalides : la longueur (" +
                          std::to_string(kept.size()) + " caractères) n'est pas un multiple de 4");
    size_t padding = 0;
    while (padding < kept.size() && kept[kept.size() - 1 - padding] == '=') ++padding;
    if (padding > 2 || kept.find('=') < kept.size() - padding)
        throw Base64Error("Données base64 invalides : remplissage « = » mal placé");

    std::string out;
    out.reserve(kept.size() / 4 * 3);
    for (size_t i = 0; i < kept.size(); i += 4) {
        uint32_t quad = 0;
        int valid = 0;
        for (size_t j = 0; j < 4; ++j) {
            quad <<= 6;
            if (kept[i + j] != '=') {
                quad |= static_cast<uint32_t>(kDecode[static_cast<uint8_t>(kept[i + j])]);
                ++valid;
            }
        }
        out.push_back(static_cast<char>(quad >> 16));
        if (valid > 2) out.push_back(static_cast<char>(quad >> 8));
        if (valid > 3) out.push_back(static_cast<char>(quad));
    }
    return out;
}

std::string encode_base64(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        uint32_t v = static_cast<uint8_t>(bytes[i]) << 16 | static_cast<uint8_t>(bytes[i + 1]) << 8 |
                     static_cast<uint8_t>(bytes[i + 2]);
        out.push_back(kAlphabet[v >> 18 & 63]);
        out.push_back(kAlphabet[v >> 12 & 63]);
        out.push_back(kAlphabet[v >> 6 & 63]);
        out.push_back(kAlphabet[v & 63]);
    }
    if (i < bytes.size()) {
        uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
        out.push_back(kAlphabet[v >> 18 & 63]);
        out.push_back(kAlphabet[v >> 12 & 63]);
        out.push_back(i + 1 < bytes.size() ? kAlphabet[v >> 6 & 63] : '=');
        out.push_back('=');
    }
    return out;
}

std::string decode_payload(std::string_view file_data) {
    if (file_data.size() > kMaxPayloadChars)
        throw std::length_error("Document trop volumineux : " +
                                std::to_string((file_data.size() + (1 << 20) - 1) >> 20) +
                                " Mio de données reçues, la limite est de " +
                                std::to_string(kMaxPayloadChars >> 20) + " Mio");
    if (auto first = file_data.find(','); first != std::string_view::npos) {
        file_data.remove_prefix(first + 1);
        file_data = file_data.substr(0, file_data.find(','));
    }
    return decode_base64(file_data);
}

}  // namespace tamsel
