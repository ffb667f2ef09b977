/*
 * Implements exact decimals as a sign, a string of digits and a count of how many of them follow
 * the point. Every constructor path that takes digits runs normalise, and the other methods rely
 * on its result: zero is the empty string, and the first digit of anything else is not '0'. Text
 * and 64-bit integers come in through parse and fromInt; toString, the rounding conversions and
 * compare read the normalised form without changing it.
 */
#include "automation/Decimal.h"

#include <algorithm>
#include <limits>

namespace automation {

Decimal::Decimal(bool negative, std::string digits, int scale)
    : negative_(negative), digits_(std::move(digits)), scale_(scale) {
    normalise();
}

// "0.050" arrives as digits "0050" with scale 3 and leaves as "5" with scale 2. The scale may
// therefore exceed the number of digits, which toString and toInt64 allow for. Zeros at the end of
// an integer stay, since they carry value.
void Decimal::normalise() {
    // Trailing zeros of the fraction carry no value.
    while (scale_ > 0 && !digits_.empty() && digits_.back() == '0') {
        digits_.pop_back();
        --scale_;
    }
    // Leading zeros neither; but keep enough digits to cover the fraction.
    std::size_t lead = 0;
    while (lead < digits_.size() && digits_[lead] == '0')
        ++lead;
    digits_.erase(0, lead);
    // Only zeros were given: clearing the sign and scale makes "-0.00" the same value as the
    // default zero.
    if (digits_.empty()) {
        negative_ = false;
        scale_ = 0;
    }
}

Decimal Decimal::fromInt(std::int64_t value) {
    bool negative = value < 0;
    // Negating in unsigned arithmetic also works for the least 64-bit value, whose magnitude
    // 9223372036854775808 has no signed counterpart.
    std::uint64_t magnitude =
        negative ? std::uint64_t(0) - static_cast<std::uint64_t>(value) : std::uint64_t(value);
    return Decimal(negative, std::to_string(magnitude), 0);
}

// Either '.' or ',' is the decimal point, and a second one is an error, so "1,000" reads as 1.
// Digits may be absent on one side of the point, as in ".5" or "5.", but not on both.
std::optional<Decimal> Decimal::parse(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    std::string digits;
    int scale = 0;
    bool seenPoint = false;
    bool seenDigit = false;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c >= '0' && c <= '9') {
            digits.push_back(c);
            seenDigit = true;
            if (seenPoint)
                ++scale;
        } else if ((c == '.' || c == ',') && !seenPoint) {
            seenPoint = true;
        } else {
            return std::nullopt;
        }
    }
    if (!seenDigit)
        return std::nullopt;
    Decimal d(negative, std::move(digits), scale);
    // Counted after normalising, so leading zeros and zeros ending the fraction do not use up the
    // limit.
    if (d.digits_.size() > static_cast<std::size_t>(kMaxDigits))
        return std::nullopt;
    return d;
}

std::string Decimal::toString(char point) const {
    if (digits_.empty())
        return "0";
    std::string out;
    if (negative_)
        out.push_back('-');
    auto n = static_cast<int>(digits_.size());
    // No integer digits are stored: "5" with scale 2 gives "0.", one filling zero and then "5",
    // which is "0.05".
    if (scale_ >= n) {
        out.push_back('0');
        out.push_back(point);
        out.append(static_cast<std::size_t>(scale_ - n), '0');
        out.append(digits_);
    } else {
        out.append(digits_, 0, static_cast<std::size_t>(n - scale_));
        if (scale_ > 0) {
            out.push_back(point);
            out.append(digits_, static_cast<std::size_t>(n - scale_), std::string::npos);
        }
    }
    return out;
}

std::optional<std::int64_t> Decimal::toInt64() const {
    if (digits_.empty())
        return 0;
    auto n = static_cast<int>(digits_.size());
    // The number of integer digits; zero or negative when the value is below 1 in magnitude.
    int intLen = n - scale_;
    if (intLen > 19)
        return std::nullopt;
    // 19 digits fit an unsigned 64-bit magnitude; the limit check below catches the rest.
    std::uint64_t magnitude = 0;
    for (int k = 0; k < intLen; ++k) {
        auto digit = std::uint64_t(digits_[std::size_t(k)] - '0');
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    if (scale_ > 0) {
        // Round half to even on the first dropped digit and whatever follows it.
        int first = intLen >= 0 ? digits_[std::size_t(intLen)] - '0' : 0;
        bool restNonZero = false;
        for (int k = std::max(intLen + 1, 0); k < n; ++k)
            if (digits_[std::size_t(k)] != '0')
                restNonZero = true;
        if (intLen < 0) {  // |x| < 0.1
            first = 0;
            restNonZero = true;
        }
        // The rounding works on the magnitude, so both signs behave alike: 2.5 keeps the even 2,
        // 3.5 goes up to 4, 2.51 goes up to 3 because a non-zero digit follows the 5, and -3.5
        // gives -4.
        if (first > 5 || (first == 5 && (restNonZero || (magnitude & 1)))) {
            if (magnitude == std::numeric_limits<std::uint64_t>::max())
                return std::nullopt;
            ++magnitude;
        }
    }
    // The negative side reaches one further than the positive. Checking after rounding also
    // catches a value that only rounding pushed over the limit.
    const std::uint64_t limit = negative_
                                    ? std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1
                                    : std::uint64_t(std::numeric_limits<std::int64_t>::max());
    if (magnitude > limit)
        return std::nullopt;
    if (negative_)
        return static_cast<std::int64_t>(std::uint64_t(0) - magnitude);
    return static_cast<std::int64_t>(magnitude);
}

// The range is checked on the rounded value: 2147483647.5 rounds to 2147483648 and gives nullopt.
std::optional<std::int32_t> Decimal::toInt32() const {
    auto v = toInt64();
    if (!v || *v < std::numeric_limits<std::int32_t>::min() ||
        *v > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(*v);
}

int compare(const Decimal& a, const Decimal& b) {
    if (a.negative_ != b.negative_)
        return a.negative_ ? -1 : 1;
    int sign = a.negative_ ? -1 : 1;
    int ai = int(a.digits_.size()) - a.scale_;
    int bi = int(b.digits_.size()) - b.scale_;
    // Zero is never negative, so here the other number is positive.
    if (a.isZero() || b.isZero())
        return a.isZero() ? (b.isZero() ? 0 : -1) : 1;
    // The first digit is never '0', so more integer digits mean a larger magnitude; for two
    // negative numbers the sign turns the result round.
    if (ai != bi)
        return ai < bi ? -sign : sign;
    // Same integer length: compare digit strings aligned at the point.
    std::size_t len = std::max(a.digits_.size(), b.digits_.size());
    // Equal positions now have equal place value, and a missing digit counts as '0': 12.5 against
    // 12.34 compares "125" with "1234" and is decided by 5 against 3.
    for (std::size_t k = 0; k < len; ++k) {
        char x = k < a.digits_.size() ? a.digits_[k] : '0';
        char y = k < b.digits_.size() ? b.digits_[k] : '0';
        if (x != y)
            return x < y ? -sign : sign;
    }
    return 0;
}

}  // namespace automation
