#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace automation {

// An exact decimal number as 1C keeps it: up to 38 significant digits. Values are kept
// normalised (no leading zeros in the digits, no trailing zeros after the point, zero is
// never negative) so that equal numbers compare equal member by member.
class Decimal {
public:
    static constexpr int kMaxDigits = 38;

    Decimal() = default;  // zero
    static Decimal fromInt(std::int64_t value);
    // Parses "-123.45", "0,5", "1e3" is not accepted. Returns nullopt on bad text or more
    // than kMaxDigits significant digits.
    static std::optional<Decimal> parse(std::string_view text);

    bool isZero() const { return digits_.empty(); }
    bool isNegative() const { return negative_; }
    bool isInteger() const { return scale_ == 0; }
    // All significant digits, most significant first; empty for zero.
    const std::string& digits() const { return digits_; }
    // Number of digits after the decimal point.
    int scale() const { return scale_; }

    // Plain form: optional '-', integer digits, and `point` followed by the fraction when
    // there is one. No grouping, no trailing zeros.
    std::string toString(char point = '.') const;
    // Rounded to the nearest integer, halves to even (the OLE variant rule); nullopt when the
    // result does not fit.
    std::optional<std::int32_t> toInt32() const;
    std::optional<std::int64_t> toInt64() const;

    friend bool operator==(const Decimal&, const Decimal&) = default;
    friend int compare(const Decimal& a, const Decimal& b);

private:
    Decimal(bool negative, std::string digits, int scale);
    void normalise();

    bool negative_ = false;
    std::string digits_;
    int scale_ = 0;
};

}  // namespace automation
