// SHA-256 of a text, for the page's Content-Security-Policy: the browser runs the page's own
// style and script only when their digests match the ones the page names.
#pragma once
#include <array>
#include <string>
#include <string_view>

// The 32 bytes of the digest.
std::array<unsigned char, 32> sha256(std::string_view bytes);
// The digest in base64, as a policy names it ("sha256-" followed by this text).
std::string sha256Base64(std::string_view bytes);
