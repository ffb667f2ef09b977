#include "cli/Messages.h"

#include <cstdio>

namespace cli {

namespace {

// The length of the well-formed UTF-8 character at s[pos], 0 when it is not one
// (overlong forms, surrogates and values past U+10FFFF included).
std::size_t utf8Length(std::string_view s, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b = byte(pos);
    std::size_t n;
    char32_t cp;
    if (b < 0x80)
        return 1;
    // C0 and C1 could only begin overlong forms, and F5 upwards only values past U+10FFFF, so they
    // fall through to 0 like stray continuation bytes.
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        cp = b & 0x07;
    } else {
        return 0;
    }
    if (pos + n > s.size())
        return 0;
    for (std::size_t i = 1; i < n; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (byte(pos + i) & 0x3F);
    }
    // Needs the decoded value: E0 80 80 gives 0, overlong for three bytes, and ED A0 80 gives the
    // surrogate U+D800.
    if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

void appendEscape(std::string& out, const char* format, unsigned value) {
    char buf[12];
    std::snprintf(buf, sizeof buf, format, value);
    out += buf;
}

}  // namespace

bool isUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = utf8Length(text, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const std::size_t n = utf8Length(text, i);
        if (n == 0 || (n == 1 && ((b < 0x20 && b != '\n' && b != '\t') || b == 0x7F))) {
            // A byte outside UTF-8, or an ASCII control.
            appendEscape(out, "\\x%02X", b);
            ++i;
        } else if (n == 2 && b == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            // U+0080..U+009F: the C1 controls, CSI and OSC among them.
            appendEscape(out, "\\u%04X", static_cast<unsigned char>(text[i + 1]));
            i += 2;
        } else {
            out.append(text, i, n);
            i += n;
        }
    }
    return out;
}

std::string infobaseLabel(std::string_view infobase) {
    const std::size_t scheme = infobase.find("://");
    if (scheme == std::string_view::npos)
        return std::string(infobase);
    std::string_view rest = infobase.substr(scheme + 3);
    // The last '@': a password typed with a '/' or an '@' of its own stays out too.
    const std::size_t at = rest.rfind('@');
    std::string label(infobase.substr(0, scheme + 3));
    // A '?' or '#' before it may be a password's own, or the '@' a parameter's: which part
    // is which cannot be told without parsing, so nothing after the scheme is shown.
    if (at != std::string_view::npos && rest.find_first_of("?#") < at)
        return label + "…";
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (at != std::string_view::npos) {
        const std::string_view user = rest.substr(0, at);
        label += user.substr(0, user.find(':'));
        rest = rest.substr(at);
    }
    label += rest;
    return label;
}

void report(std::string_view text) {
    std::string line = printable(text);
    if (line.empty() || line.back() != '\n')
        line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace cli
