#pragma once

#include <oaidl.h>

#include <windows.h>
#include <optional>

#include "automation/Variant.h"

namespace automation::com {

// VARIANT to Variant, following VT_BYREF to the value:
//  - VT_EMPTY, VT_NULL, VT_BOOL, VT_BSTR (a null BSTR is ""), VT_DATE as they are; the OLE
//    minimum date 01.01.0100 00:00:00 is 1C's empty date 01.01.0001;
//  - VT_I1 … VT_UI8, VT_INT, VT_UINT as Integer where the value fits 32 bits, else Number;
//  - VT_CY and VT_DECIMAL exactly; VT_R4 and VT_R8 through their shortest decimal text that
//    reads back to the same binary value;
//  - VT_DISPATCH, and VT_UNKNOWN that answers for IDispatch, as an Object holding its own
//    reference; a null interface is Empty.
// Anything else raises DISP_E_TYPEMISMATCH; a number or date with no place in Variant
// (infinite, out of range) raises DISP_E_OVERFLOW.
Variant fromVariant(const VARIANT& v);

// Variant to VARIANT into `out`, which must hold nothing that needs clearing. Integers go
// as VT_I4; numbers as VT_DECIMAL where DECIMAL (28 places, 96 bits) holds them exactly,
// else as the nearest VT_R8, which is exact again for a number that came as a double;
// dates as VT_DATE (the empty date as the OLE minimum; other dates before the year 100
// raise DISP_E_OVERFLOW); text as VT_BSTR; objects made by this COM client as their own
// IDispatch. Other objects raise DISP_E_TYPEMISMATCH.
void toVariant(const Variant& value, VARIANT& out);

// The parts of the above, for their own tests.
Decimal decimalFromDec(const DECIMAL& d);
// Empty where DECIMAL cannot hold the number exactly.
std::optional<DECIMAL> decFromDecimal(const Decimal& d);
DateTime dateFromOle(double oleDate);
double oleFromDate(const DateTime& d);

}  // namespace automation::com
