#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks), used for
// the phone message envelope, the stored PIN and the discovery datagrams.

// Four characters for every started group of three bytes.
std::string Base64Encode(const unsigned char* data, std::size_t length);

// Decodes `text`, skipping every character outside the alphabet (line breaks,
// spaces, noise); "=" counts as a character of value 0. Fails (false, *out
// empty) when the number of counted characters is not a multiple of four.
bool Base64Decode(std::string_view text, std::vector<unsigned char>* out);
