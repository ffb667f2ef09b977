#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace enterprise {

std::array<std::uint8_t, 20> sha1(std::string_view data);
std::string base64Encode(std::string_view bytes);
// Decodes standard base64 (padding optional); nullopt-like empty result with ok=false on
// bad input.
bool base64Decode(std::string_view text, std::string& out);
// What 1C keeps of a password: base64 of the SHA-1 of its bytes.
std::string passwordHash(std::string_view password);

}  // namespace enterprise
