#pragma once

#include <string>
#include <string_view>

namespace cli {

// The text as a terminal shows it harmlessly: control characters (ESC, CR, the C1 range
// …) become visible escapes such as "\x1B", and bytes that are not UTF-8 become "\xFF";
// line breaks and tabs stay.
std::string printable(std::string_view text);

// Whether the bytes are well-formed UTF-8.
bool isUtf8(std::string_view text);

// The infobase as the user named it, for messages: an address's password and its
// parameters (which may carry one) left out.
std::string infobaseLabel(std::string_view infobase);

// Writes one message line to standard error, through printable(): every message of the
// program goes out here, so bytes from an infobase or a command line never reach the
// terminal raw.
void report(std::string_view text);

}  // namespace cli
