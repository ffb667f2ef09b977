#pragma once

// Decoders of the value encodings only a 1Cv8.1CD file has. They work on byte spans that
// the caller has already checked for length, and report bad content as nullopt so that
// the caller can name the file and the offset.

#include <cstdint>
#include <optional>

#include "automation/DateTime.h"
#include "automation/Decimal.h"
#include "enterprise/store/v8/Bytes.h"

namespace enterprise::onecd {

// The file store is built on the layer of 1C's storage: its names are this one's too.
using namespace v8;

// Packed BCD number of `length` digits with `precision` fractional digits: a sign nibble
// (1 = positive, 0 = negative), then the digits. Reads (length + 2) / 2 bytes.
std::optional<automation::Decimal> decodeBcd(const std::uint8_t* p, int length, int precision);
// Seven packed BCD bytes YYYYMMDDhhmmss; seven zero bytes are the empty date.
std::optional<automation::DateTime> decodeDate(const std::uint8_t* p);

}  // namespace enterprise::onecd
