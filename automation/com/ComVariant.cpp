/*
 * Converts values between COM's VARIANT and the program's own Variant, in both directions. On the
 * way in, fromVariant strips the reference flag and hands read the address of the bare value; read
 * picks the conversion by type, and numbers that need a Decimal are written out as decimal text
 * and parsed. On the way out, toVariant goes by the kind of the Variant, trying an exact DECIMAL
 * before it settles for a double. Both date functions count days from the same zero day and share
 * its two limits. Failures surface as an AutomationError, either a type mismatch or an overflow.
 */
#include "automation/com/ComVariant.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "automation/AutomationError.h"
#include "automation/com/ComDispatch.h"
#include "automation/com/ComTypes.h"

namespace automation::com {

namespace {

// A magnitude of up to 128 bits in 32-bit words, least significant first: DECIMAL's 96
// bits and Decimal's 38 digits both fit, with no compiler extension.
struct Magnitude {
    std::uint32_t w[4] = {};

    static Magnitude of(std::uint64_t v) {
        Magnitude m;
        m.w[0] = std::uint32_t(v);
        m.w[1] = std::uint32_t(v >> 32);
        return m;
    }
    // Multiplies the whole number by `mul` and adds `add`, carrying from the lowest word upwards.
    // A 32-bit product plus a 32-bit carry cannot exceed 64 bits, so `t` holds each step. A carry
    // out of the top word is dropped, so callers must stop before 128 bits are full.
    void mulAdd(std::uint32_t mul, std::uint32_t add) {
        std::uint64_t carry = add;
        for (auto& x : w) {
            const std::uint64_t t = std::uint64_t(x) * mul + carry;
            x = std::uint32_t(t);
            carry = t >> 32;
        }
    }
    // Long division from the top word down, leaving the quotient in place and returning the
    // remainder. The remainder stays below `div`, so each partial quotient fits its 32-bit word.
    // `div` must not be zero.
    std::uint32_t divMod(std::uint32_t div) {
        std::uint64_t rem = 0;
        for (int i = 3; i >= 0; --i) {
            const std::uint64_t t = (rem << 32) | w[i];
            w[i] = std::uint32_t(t / div);
            rem = t % div;
        }
        return std::uint32_t(rem);
    }
    bool isZero() const { return (w[0] | w[1] | w[2] | w[3]) == 0; }
    bool fits96() const { return w[3] == 0; }
};

AutomationError mismatch() {
    return AutomationError(hresult::kTypeMismatch);
}
AutomationError overflow() {
    return AutomationError(hresult::kOverflow);
}

// Takes its argument by value because the repeated division uses it up. Digits come out lowest
// first, hence the reversed copy.
std::string digitsOf(Magnitude v) {
    if (v.isZero())
        return "0";
    std::string s;
    while (!v.isZero())
        s.push_back(char('0' + v.divMod(10)));
    return std::string(s.rbegin(), s.rend());
}

// Sign, magnitude and scale into an exact Decimal.
Decimal scaled(bool negative, const Magnitude& magnitude, int scale) {
    std::string digits = digitsOf(magnitude);
    // Pads on the left so that at least one digit stands before the point: magnitude 5 with scale
    // 4 becomes "00005" and then "0.0005".
    if (int(digits.size()) <= scale)
        digits.insert(0, std::size_t(scale + 1) - digits.size(), '0');
    std::string text = negative ? "-" : "";
    text.append(digits, 0, digits.size() - std::size_t(scale));
    if (scale > 0) {
        text.push_back('.');
        text.append(digits, digits.size() - std::size_t(scale), std::string::npos);
    }
    auto d = Decimal::parse(text);
    if (!d)
        throw overflow();
    return *d;
}

// Keeps a value as a 32-bit Integer while it fits, else makes a Number: 2147483647 stays an
// Integer, 2147483648 does not.
Variant integer(std::int64_t v) {
    if (v >= std::numeric_limits<std::int32_t>::min() &&
        v <= std::numeric_limits<std::int32_t>::max())
        return Variant(std::int32_t(v));
    return Variant(Decimal::fromInt(v));
}

// Goes through Magnitude rather than `integer`, since a value above the signed 64-bit maximum
// would turn negative in the cast.
Variant unsignedInteger(std::uint64_t v) {
    if (v <= std::uint64_t(std::numeric_limits<std::int32_t>::max()))
        return Variant(std::int32_t(v));
    return Variant(scaled(false, Magnitude::of(v), 0));
}

// The shortest decimal that reads back to `v`, written out plainly: 1e30 is
// 1000000000000000000000000000000, not the 31 digits of the binary value.
template <class Float>
Variant floating(Float v) {
    // Infinity and NaN have no decimal digits to write.
    if (!std::isfinite(v))
        throw overflow();
    char buf[64];
    // With no precision given, to_chars writes the fewest digits that restore the value in its own
    // type. That is why this is a template: a FLOAT of 0.1 gives 0.1, while the same value widened
    // to double would give a longer tail.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    if (r.ec != std::errc())
        throw overflow();
    const std::string_view sci(buf, std::size_t(r.ptr - buf));  // "-d.ddde+XX"
    const std::size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c >= '0' && c <= '9')
            digits.push_back(c);
    int exponent = 0;
    // from_chars does not accept a leading plus, so it is stepped over; a minus is left for it to
    // read.
    std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+'), sci.data() + sci.size(), exponent);
    // digits[0] stands for 10^exponent.
    const int shift = exponent - int(digits.size() - 1);
    std::string text = sci[0] == '-' ? "-" : "";
    // No fraction is left, only zeros to append: 1.5e+03 has digits "15" and shift 2, giving 1500.
    if (shift >= 0) {
        // Refuses a huge exponent before the zeros are written, so the text stays short.
        if (shift > Decimal::kMaxDigits)
            throw overflow();
        text += digits;
        text.append(std::size_t(shift), '0');
    } else {
        // The count of digits before the point. For digits "125", exponent 1 gives 2 and "12.5";
        // exponent -3 gives -2 and "0.00125", the two missing places filled with zeros.
        const int intLen = int(digits.size()) + shift;
        if (intLen > 0) {
            text.append(digits, 0, std::size_t(intLen));
            text.push_back('.');
            text.append(digits, std::size_t(intLen), std::string::npos);
        } else {
            text += "0.";
            text.append(std::size_t(-intLen), '0');
            text += digits;
        }
    }
    auto d = Decimal::parse(text);
    if (!d)
        throw overflow();
    return Variant(*d);
}

// The downcast holds only when the caller knows that the pointer is an IDispatch, as `read` does
// for VT_DISPATCH. Any other interface has to be asked for it and is a mismatch if it declines.
// Null is settled first, before any call through the pointer.
Variant object(IUnknown* unknown, bool isDispatch) {
    if (!unknown)
        return Variant();
    ComPtr<IDispatch> disp;
    if (isDispatch) {
        disp = ComPtr<IDispatch>::share(static_cast<IDispatch*>(unknown));
    } else if (FAILED(unknown->QueryInterface(IID_IDispatch, disp.putVoid()))) {
        throw mismatch();
    }
    return Variant(wrapDispatch(std::move(disp)));
}

// Reads a value of type `vt` stored at `p`: the VARIANT's own union or what VT_BYREF
// points at.
Variant read(VARTYPE vt, const void* p) {
    switch (vt) {
        case VT_EMPTY:
            return Variant();
        case VT_NULL:
            return Variant::null();
        case VT_BOOL:
            // Tests against VARIANT_FALSE, so a server that stores 1 instead of VARIANT_TRUE (-1)
            // still means true.
            return Variant(*static_cast<const VARIANT_BOOL*>(p) != VARIANT_FALSE);
        case VT_I1:
            return integer(*static_cast<const signed char*>(p));
        case VT_UI1:
            return integer(*static_cast<const BYTE*>(p));
        case VT_I2:
            return integer(*static_cast<const SHORT*>(p));
        case VT_UI2:
            return integer(*static_cast<const USHORT*>(p));
        case VT_I4:
            return integer(*static_cast<const LONG*>(p));
        case VT_UI4:
            return unsignedInteger(*static_cast<const ULONG*>(p));
        case VT_INT:
            return integer(*static_cast<const INT*>(p));
        case VT_UINT:
            return unsignedInteger(*static_cast<const UINT*>(p));
        case VT_I8:
            return integer(*static_cast<const LONGLONG*>(p));
        case VT_UI8:
            return unsignedInteger(*static_cast<const ULONGLONG*>(p));
        case VT_R4:
            return floating(*static_cast<const FLOAT*>(p));
        case VT_R8:
            return floating(*static_cast<const DOUBLE*>(p));
        case VT_CY: {
            // CY is an integer count of ten-thousandths: -12500 reads as -1.2500. The sign is
            // removed in unsigned arithmetic because the lowest 64-bit value has no positive
            // counterpart.
            std::int64_t v = static_cast<const CY*>(p)->int64;
            const std::uint64_t magnitude = v < 0 ? 0 - std::uint64_t(v) : std::uint64_t(v);
            return Variant(scaled(v < 0, Magnitude::of(magnitude), 4));
        }
        case VT_DECIMAL:
            return Variant(decimalFromDec(*static_cast<const DECIMAL*>(p)));
        case VT_DATE:
            return Variant(dateFromOle(*static_cast<const DATE*>(p)));
        case VT_BSTR:
            return Variant(toUtf8(*static_cast<const BSTR*>(p)));
        case VT_DISPATCH:
            return object(*static_cast<IDispatch* const*>(p), true);
        case VT_UNKNOWN:
            return object(*static_cast<IUnknown* const*>(p), false);
        default:
            throw mismatch();
    }
}

// Days from 1 March of year 0 of the proleptic Gregorian calendar, shifted so that
// 30.12.1899, day 0 of OLE dates, is 0.
std::int64_t daysFromCivil(int y, int m, int d) {
    // The year is made to begin in March, so January and February count to the year before and a
    // leap day falls at its end. For 30.12.1899 this gives era 4, year 299 of the era and day 304
    // of the year: 584388 + 109511 - 693899 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = int(y - era * 400);
    // (153 * month + 2) / 5 is the number of days before a month counted from March: 0, 31, 61 for
    // March, April and May.
    const int doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 693899;
}

// The inverse of daysFromCivil, undoing the same shift, 400-year eras and March-based year.
void civilFromDays(std::int64_t z, int& y, int& m, int& d) {
    z += 693899;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int doe = int(z - era * 146097);
    // Takes the leap days out before dividing by 365. The last term keeps the final day of an era,
    // 146096, in year 399 instead of 400.
    const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = int(yoe + era * 400) + (m <= 2);
}

const std::int64_t kOleMinDay = daysFromCivil(100, 1, 1);     // -657434
const std::int64_t kOleMaxDay = daysFromCivil(9999, 12, 31);  // 2958465

// A number DECIMAL cannot hold, such as one that came as a double too small or too large
// for it, goes back as the nearest double.
double nearestDouble(const Decimal& x) {
    // from_chars expects a point whatever the locale, so the separator is given explicitly.
    const std::string text = x.toString('.');
    double v = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc())
        throw overflow();
    return v;
}

}  // namespace

Decimal decimalFromDec(const DECIMAL& d) {
    if (d.scale > 28)
        throw overflow();
    Magnitude magnitude = Magnitude::of(d.Lo64);
    magnitude.w[2] = d.Hi32;
    return scaled((d.sign & DECIMAL_NEG) != 0, magnitude, d.scale);
}

std::optional<DECIMAL> decFromDecimal(const Decimal& x) {
    if (x.scale() > 28)
        return std::nullopt;
    Magnitude magnitude;
    // Builds the unscaled number digit by digit: 1.25 goes in as 125 with scale 2.
    for (char c : x.digits()) {
        magnitude.mulAdd(10, std::uint32_t(c - '0'));
        // 38 digits stay within 128 bits, so the test after each digit is enough.
        if (!magnitude.fits96())
            return std::nullopt;
    }
    // Zeroed first, so the reserved field, which lies over the VARIANT's type, holds nothing
    // stray.
    DECIMAL out{};
    out.scale = BYTE(x.scale());
    out.sign = x.isNegative() ? DECIMAL_NEG : 0;
    out.Hi32 = magnitude.w[2];
    out.Lo64 = ULONGLONG(magnitude.w[0]) | ULONGLONG(magnitude.w[1]) << 32;
    return out;
}

DateTime dateFromOle(double oleDate) {
    if (!std::isfinite(oleDate))
        throw overflow();
    // The integer part counts days from 30.12.1899; the fraction is the time of day, taken
    // as it stands also for dates before that day (-1.25 is 29.12.1899 06:00).
    double whole = std::trunc(oleDate);
    // Checked before the cast, since converting a double outside the integer's range is undefined.
    if (whole < double(kOleMinDay) || whole > double(kOleMaxDay))
        throw overflow();
    std::int64_t day = std::int64_t(whole);
    std::int64_t seconds = std::llround(std::fabs(oleDate - whole) * 86400.0);
    // Rounding to whole seconds can fill the day: 1.999999 gives 86400 seconds on day 1, which
    // becomes midnight of day 2.
    if (seconds >= 86400) {
        seconds -= 86400;
        ++day;
        if (day > kOleMaxDay)
            throw overflow();
    }
    // The OLE minimum stands for 1C's first day, 01.01.0001: the empty date and, with a
    // time, a value of a field that keeps the time alone.
    DateTime d;
    if (day != kOleMinDay)
        civilFromDays(day, d.year, d.month, d.day);
    d.hour = int(seconds / 3600);
    d.minute = int(seconds / 60 % 60);
    d.second = int(seconds % 60);
    return d;
}

double oleFromDate(const DateTime& d) {
    if (!DateTime::valid(d.year, d.month, d.day, d.hour, d.minute, d.second))
        throw overflow();
    const bool firstDay = d.year == 1 && d.month == 1 && d.day == 1;
    if (d.year < 100 && !firstDay)
        throw overflow();
    const std::int64_t day = firstDay ? kOleMinDay : daysFromCivil(d.year, d.month, d.day);
    const double time = (d.hour * 3600 + d.minute * 60 + d.second) / 86400.0;
    // Before day 0 the time is subtracted, as dateFromOle expects: 29.12.1899 06:00 is day -1 and
    // a quarter, so -1.25.
    return day >= 0 ? double(day) + time : double(day) - time;
}

Variant fromVariant(const VARIANT& v) {
    const VARTYPE type = V_VT(&v) & VT_TYPEMASK;
    if ((V_VT(&v) & ~VT_TYPEMASK) == 0) {
        // By value a DECIMAL fills the whole VARIANT; everything else sits in the union.
        return read(type, type == VT_DECIMAL ? static_cast<const void*>(&V_DECIMAL(&v))
                                             : static_cast<const void*>(&V_I8(&v)));
    }
    // Arrays and other modifier flags end here, as does a reference with a null pointer.
    if ((V_VT(&v) & ~VT_TYPEMASK) != VT_BYREF || !V_BYREF(&v))
        throw mismatch();
    if (type == VT_VARIANT) {
        const VARIANT* inner = V_VARIANTREF(&v);
        // A reference to a reference is not a form servers hand out.
        if (V_VT(inner) & VT_BYREF)
            throw mismatch();
        return fromVariant(*inner);
    }
    // `read` answers these two types without looking at the pointer, so a reference to them would
    // pass as a value.
    if (type == VT_EMPTY || type == VT_NULL)
        throw mismatch();
    return read(type, V_BYREF(&v));
}

void toVariant(const Variant& value, VARIANT& out) {
    // Sets VT_EMPTY without freeing what was there. The date, text and object cases store the type
    // last, so an error in them leaves `out` empty.
    VariantInit(&out);
    switch (value.kind()) {
        case Variant::Kind::Empty:
            return;
        case Variant::Kind::Null:
            V_VT(&out) = VT_NULL;
            return;
        case Variant::Kind::Boolean:
            V_VT(&out) = VT_BOOL;
            V_BOOL(&out) = value.getBool() ? VARIANT_TRUE : VARIANT_FALSE;
            return;
        case Variant::Kind::Integer:
            V_VT(&out) = VT_I4;
            V_I4(&out) = value.getInt();
            return;
        case Variant::Kind::Number:
            if (auto dec = decFromDecimal(value.getNumber())) {
                // The DECIMAL overlays the type field, so the type goes in after it.
                V_DECIMAL(&out) = *dec;
                V_VT(&out) = VT_DECIMAL;
            } else {
                V_R8(&out) = nearestDouble(value.getNumber());
                V_VT(&out) = VT_R8;
            }
            return;
        case Variant::Kind::Date:
            V_DATE(&out) = oleFromDate(value.getDate());
            V_VT(&out) = VT_DATE;
            return;
        case Variant::Kind::String:
            // detach hands the string over to the VARIANT; whoever clears `out` frees it.
            V_BSTR(&out) = Bstr(value.getString()).detach();
            V_VT(&out) = VT_BSTR;
            return;
        case Variant::Kind::Object: {
            IDispatch* disp = dispatchOf(value.getObject());
            if (!disp)
                throw mismatch();
            // The VARIANT needs a reference of its own, which clearing it will release.
            disp->AddRef();
            V_DISPATCH(&out) = disp;
            V_VT(&out) = VT_DISPATCH;
            return;
        }
    }
}

}  // namespace automation::com
