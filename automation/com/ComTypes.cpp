/*
 * Converts text between UTF-8 and the UTF-16 of Windows. Both directions call the system function
 * twice, first to measure and then to write, with explicit lengths so that embedded NULs survive.
 */
#include "automation/com/ComTypes.h"

#include <climits>
#include <new>

namespace automation::com {

std::wstring toWide(std::string_view utf8) {
    // A zero length is an error to MultiByteToWideChar, so empty text is answered here.
    if (utf8.empty())
        return {};
    if (utf8.size() > INT_MAX)
        throw std::bad_alloc();
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring out(std::size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
    return out;
}

std::string toUtf8(const wchar_t* text, std::size_t length) {
    if (!text || length == 0)
        return {};
    if (length > INT_MAX)
        throw std::bad_alloc();
    int n = WideCharToMultiByte(CP_UTF8, 0, text, int(length), nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, int(length), out.data(), n, nullptr, nullptr);
    return out;
}

// A BSTR may hold NULs, so its length is the stored one; a null BSTR is the empty string.
std::string toUtf8(BSTR text) {
    return toUtf8(text, text ? SysStringLen(text) : 0);
}

Bstr::Bstr(std::string_view utf8) {
    std::wstring w = toWide(utf8);
    // Empty text gives an allocated BSTR of length 0, so a null result can only mean that memory
    // ran out.
    b_ = SysAllocStringLen(w.data(), UINT(w.size()));
    if (!b_)
        throw std::bad_alloc();
}

}  // namespace automation::com
