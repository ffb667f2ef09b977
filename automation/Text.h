#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace automation {

// Removes every character of code 32 or less from both ends.
std::string_view trimmed(std::string_view text);
// Empty after trimming.
bool isBlank(std::string_view text);

// Ordinal comparison "on code page 1251": characters that 1251 can encode order by their
// 1251 byte; any other character orders after all of them, by code point. Returns <0, 0, >0.
int cp1251Compare(std::string_view a, std::string_view b);
// A byte string whose plain (memcmp) comparison orders as cp1251Compare orders the texts, so
// that a sort compares bytes instead of decoding UTF-8 at every comparison.
std::string cp1251SortKey(std::string_view text);

// The 1251 byte of a code point, if the code page has one.
std::optional<unsigned char> cp1251Byte(char32_t codePoint);
char32_t cp1251CodePoint(unsigned char byte);

// Decodes one UTF-8 character at text[pos], advancing pos; malformed bytes decode as
// U+FFFD one byte at a time.
char32_t decodeUtf8(std::string_view text, std::size_t& pos);
void appendUtf8(std::string& out, char32_t codePoint);

// The value of a hexadecimal digit, -1 for another character.
int hexValue(char c);

// UTF-8 to Windows-1251. On a character the code page lacks, returns nullopt and sets
// *badOffset to its byte offset in `text`.
std::optional<std::string> utf8ToCp1251(std::string_view text, std::size_t* badOffset = nullptr);
std::string cp1251ToUtf8(std::string_view bytes);

}  // namespace automation
