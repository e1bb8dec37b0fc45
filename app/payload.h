#pragma once
// Document payloads and encoded documents: how document bytes cross the bridge as text.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tamsel {

// Thrown when base64 text cannot be decoded; what() is the decoder's own message.
class Base64Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Standard base64 (RFC 4648 section 4) with padding. Characters outside the alphabet (line
// breaks, blanks, anything else) are skipped first; a length or padding that does not fit
// throws Base64Error.
std::string decode_base64(std::string_view text);

// Base64 in the standard alphabet, padded, on one line, without any header.
std::string encode_base64(std::string_view bytes);

// The longest payload accepted, in characters: 512 MiB of base64, a PDF of 384 MiB. A call holds
// the document several times over (payload, bytes, result, result in base64), so this keeps one
// call within a few GiB; bigger PDFs are not what the page hands over.
inline constexpr size_t kMaxPayloadChars = size_t{512} << 20;

// A document payload: base64, optionally after a header ending in a comma (a data URL). When
// the text holds a comma, only the piece between the first comma and the next one (or the
// end) is decoded. Longer than kMaxPayloadChars: throws std::length_error before decoding.
std::string decode_payload(std::string_view file_data);

// The same for a payload that the caller no longer needs: its text is released once decoded,
// so that a call holds the text and the bytes together only while decoding.
std::string decode_and_release_payload(std::string& file_data);

}  // namespace tamsel
