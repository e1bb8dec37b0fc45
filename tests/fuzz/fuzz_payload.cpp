// Document payload decoding: any text either decodes or fails with Base64Error, and what it
// decodes to survives a round trip through the encoder.

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "app/payload.h"
#include "fuzz_check.h"

using namespace tamsel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string bytes;
    try {
        bytes = decode_payload(text);
    } catch (const Base64Error&) {
        return 0;
    }
    fuzz::check(bytes.size() <= size / 4 * 3, "at most three bytes per four characters");
    const std::string encoded = encode_base64(bytes);
    fuzz::check(encoded.size() == (bytes.size() + 2) / 3 * 4 &&
                    encoded.find_first_of("\r\n, ") == std::string::npos &&
                    encoded.find('=') >= encoded.size() - std::min<size_t>(encoded.size(), 2),
                "one padded line without header", encoded);
    fuzz::check(decode_base64(encoded) == bytes, "encoding then decoding gives the bytes back");
    fuzz::check(decode_payload("data:application/pdf;base64," + encoded) == bytes,
                "a data-URL header changes nothing");
    return 0;
}
