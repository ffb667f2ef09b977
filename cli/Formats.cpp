/*
 * Turns exported field values into output text, either bare through appendRawText or as JSON
 * objects through JsonLinesWriter, with helpers for names, file names and references around them.
 * Both paths branch on the Variant's kind and share isoText for dates. The writer builds its keys
 * once in the constructor; writeRecord then fetches any bytes from the server before it assembles
 * the line in record_ and passes it to Output. guardFormula edits a field in place, so it has to
 * run before that field's text is written.
 */
#include "cli/Formats.h"

#include <algorithm>
#include <cstdio>

#include "automation/AutomationError.h"
#include "automation/Names.h"
#include "automation/Text.h"

namespace cli {

using automation::Variant;

namespace {

// Code points of the folded name, for the edit distance.
std::u32string codePoints(std::string_view utf8) {
    // Folding first makes a difference in letter case cost nothing in the distance.
    const std::string folded = automation::foldName(utf8);
    std::u32string out;
    for (std::size_t i = 0; i < folded.size();) {
        const auto c = static_cast<unsigned char>(folded[i]);
        // The lead byte gives the length and the mask strips its length bits: for "ж" (D0 B6) len
        // is 2, D0 & 1F is 10, and adding the six bits of B6 gives U+0436.
        const std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t cp = len == 1 ? c : c & (0x3F >> (len - 1));
        // The bound on i + k ends a sequence cut off at the end of the string instead of reading
        // past it.
        for (std::size_t k = 1; k < len && i + k < folded.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(folded[i + k]) & 0x3F);
        out.push_back(cp);
        i += len;
    }
    return out;
}

// Counts insertions, deletions and substitutions, keeping one row of the table: after pass i,
// row[j] is the distance between the first i characters of a and the first j of b. For "ab" and
// "b" the row goes {0,1}, {1,1}, {2,1}, so the distance is 1.
std::size_t editDistance(const std::u32string& a, const std::u32string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // Saved before the overwrite: the previous row's value here is the diagonal of the
            // next column.
            const std::size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = up;
        }
    }
    return row[b.size()];
}

// An empty date adds nothing, so in the raw text it looks like a missing value; isMissingValue
// tells the two apart.
void appendDate(std::string& out, const automation::DateTime& d) {
    if (!d.isEmptyDate())
        out += isoText(d);
}

}  // namespace

std::string isoText(const automation::DateTime& d) {
    std::string s = d.toIso();
    // Without a time of day only the first 10 characters stay, the length of "2024-03-31".
    if (!d.hasTime())
        s.resize(10);
    return s;
}

bool isMissingValue(const catalog::ExportField& field) {
    const auto kind = field.value.kind();
    return !field.present || kind == Variant::Kind::Empty || kind == Variant::Kind::Null;
}

// Appends without clearing `out`, so a caller can build a whole line field by field.
void appendRawText(std::string& out, const catalog::ExportField& field) {
    const Variant& v = field.value;
    switch (v.kind()) {
        case Variant::Kind::Empty:
        case Variant::Kind::Null:
            return;
        case Variant::Kind::Boolean:
            out += v.getBool() ? "true" : "false";
            return;
        case Variant::Kind::Integer:
            out += std::to_string(v.getInt());
            return;
        case Variant::Kind::Number:
            out += v.getNumber().toString('.');
            return;
        case Variant::Kind::Date:
            appendDate(out, v.getDate());
            return;
        case Variant::Kind::String:
            out += v.getString();
            return;
        case Variant::Kind::Object:
            // An object is written by the presentation already held in the field; the server is
            // not asked here.
            out += field.text;
            return;
    }
}

std::vector<std::string> closestNames(std::string_view name, const std::vector<std::string>& names,
                                      std::size_t count) {
    const std::u32string wanted = codePoints(name);
    std::vector<std::pair<std::size_t, std::size_t>> scored;  // distance, index
    for (std::size_t i = 0; i < names.size(); ++i)
        scored.push_back({editDistance(wanted, codePoints(names[i])), i});
    // A stable sort keeps names of equal distance in the order of `names`, so the suggestions do
    // not vary between runs.
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    for (std::size_t i = 0; i < scored.size() && i < count; ++i)
        out.push_back(names[scored[i].second]);
    return out;
}

namespace {

// Whether Windows opens `stem` (the name before its first dot, trailing spaces dropped) as
// a device.
bool isDeviceName(std::string_view stem) {
    while (!stem.empty() && stem.back() == ' ')
        stem.remove_suffix(1);
    std::string upper;
    // Only ASCII letters are raised, whatever the locale; the bytes of other UTF-8 characters pass
    // unchanged.
    for (const char c : stem)
        upper += c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"})
        if (upper == device)
            return true;
    if (upper.size() < 4 || (upper.compare(0, 3, "COM") != 0 && upper.compare(0, 3, "LPT") != 0))
        return false;
    // A superscript digit takes two bytes in UTF-8, so it is compared as a string: COM1 and COM¹
    // match, COM10 does not.
    const std::string_view digit = std::string_view(upper).substr(3);
    return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\u00B9" ||
           digit == "\u00B2" || digit == "\u00B3";
}

}  // namespace

// Works byte by byte and leaves bytes from 0x80 up alone, so Cyrillic names survive. The result is
// not a unique key: "a/b" and "a:b" both give "a_b".
std::string safeFileName(std::string_view name) {
    std::string out;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        const bool bad = u < 0x20 || u == 0x7F ||
                         std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos;
        out += bad ? '_' : c;
    }
    if (out.empty() || out == "." || out == "..")
        return std::string(1, '_');
    // Without a dot this is the end of the name, so one insert serves both cases: "CON" becomes
    // "CON_" and "nul.tar.gz" becomes "nul_.tar.gz".
    const std::size_t dot = std::min(out.find('.'), out.size());
    if (isDeviceName(std::string_view(out).substr(0, dot)))
        out.insert(dot, 1, '_');
    return out;
}

void guardFormula(catalog::ExportField& field) {
    // The emptiness test must precede front() below. The kind decides, not the text: a number -5
    // stays as it is, a string "-5" becomes "'-5". Only field.text changes, never field.value.
    if (!field.present || field.text.empty() || field.value.kind() == Variant::Kind::Number ||
        field.value.kind() == Variant::Kind::Integer)
        return;
    if (std::string_view("=+-@\t\r").find(field.text.front()) != std::string_view::npos)
        field.text.insert(0, 1, '\'');
}

std::string referenceGuid(const Variant& value) {
    if (!value.isObject())
        return {};
    try {
        // Asked first, so that the empty reference ends as "" and its identifier is not requested.
        if (value.call("Пустая").toBool())
            return {};
        return value.call("УникальныйИдентификатор").toText();
    } catch (const automation::AutomationError&) {
        // An object that lacks these methods also ends here: callers read "" as "no GUID", not as
        // an error.
        return {};
    }
}

void JsonLinesWriter::appendString(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        // Compared as unsigned: where char is signed, UTF-8 bytes above 0x7F would be negative and
        // be escaped as controls.
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (u < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", u);
                    out += buf;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

// Keys are escaped once here, not for each record. writeRecord pairs them with fields by position
// and does not check the count, so a record must not have more fields than `names`. `out` and
// `bytesFrom` are not owned and must outlive the writer.
JsonLinesWriter::JsonLinesWriter(Output& out, const std::vector<std::string>& names,
                                 const Variant* bytesFrom)
    : out_(out), bytesFrom_(bytesFrom) {
    for (const std::string& n : names) {
        std::string key;
        appendString(key, n);
        key += ':';
        keys_.push_back(std::move(key));
    }
}

namespace {

bool isBytesText(const std::string& text) {
    // An exact match, case included. A reference may carry the same text, so callers also check
    // that there is no GUID.
    return text == "ХранилищеЗначения" || text == "ДвоичныеДанные";
}

// Whether the text needs no JSON escape: base64's own characters only.
bool isPlainBase64(std::string_view text) {
    for (const char c : text)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '+' || c == '/' || c == '='))
            return false;
    return true;
}

}  // namespace

void JsonLinesWriter::writeRecord(const std::vector<catalog::ExportField>& fields) {
    // The bytes first: a value the server refuses stops the record before any of it is out.
    base64_.resize(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // resize keeps old elements, so without this a skipped field would carry the bytes of the
        // previous record.
        base64_[i] = Variant();
        const catalog::ExportField& f = fields[i];
        // A reference presented by such a text has a GUID: no bytes to ask for.
        if (!bytesFrom_ || !f.present || !f.value.isObject() || !isBytesText(f.text) ||
            !referenceGuid(f.value).empty())
            continue;
        try {
            base64_[i] = bytesFrom_->call("XMLСтрока", f.value);
        } catch (const automation::AutomationError& e) {
            if (e.code() == automation::hresult::kUnknownName) {
                bytesFrom_ = nullptr;  // a server without it: the type alone, asked once
                continue;
            }
            // ValueError does not derive from std::exception, so a caller has to catch it by its
            // own type.
            throw ValueError{i, e.text()};
        }
    }
    record_.clear();
    record_ += '{';
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i)
            record_ += ',';
        record_ += keys_[i];
        const catalog::ExportField& f = fields[i];
        const Variant& v = f.value;
        if (!f.present) {
            record_ += "null";
            continue;
        }
        switch (v.kind()) {
            case Variant::Kind::Empty:
            case Variant::Kind::Null:
                record_ += "null";
                break;
            case Variant::Kind::Boolean:
                record_ += v.getBool() ? "true" : "false";
                break;
            case Variant::Kind::Integer:
                record_ += std::to_string(v.getInt());
                break;
            case Variant::Kind::Number: {
                const automation::Decimal& d = v.getNumber();
                // The JSON type can differ from row to row under one key: 15 digits give a number,
                // 16 a string.
                if (d.digits().size() <= 15)
                    record_ += d.toString('.');
                else
                    appendString(record_, d.toString('.'));
                break;
            }
            case Variant::Kind::Date:
                if (v.getDate().isEmptyDate())
                    record_ += "null";
                else
                    appendString(record_, isoText(v.getDate()));
                break;
            case Variant::Kind::String:
                appendString(record_, v.getString());
                break;
            case Variant::Kind::Object: {
                // The order of the tests matters: no GUID and no text is null, no GUID with a
                // bytes name is a typed object, and the rest are references, whose "ref" may still
                // be null.
                const std::string guid = referenceGuid(v);
                if (guid.empty() && f.text.empty()) {
                    record_ += "null";  // the empty reference
                    break;
                }
                if (guid.empty() && isBytesText(f.text)) {
                    // Bytes, no reference: said by their type, and their base64 where asked.
                    record_ += "{\"type\":";
                    appendString(record_, f.text);
                    // Holds a string only if the first pass got one; otherwise the object closes
                    // with its type alone.
                    if (base64_[i].kind() == Variant::Kind::String) {
                        record_ += ",\"base64\":";
                        const std::string& b = base64_[i].getString();
                        if (isPlainBase64(b)) {
                            // Straight out: a large value is not copied into the record.
                            record_ += '"';
                            out_.write(record_);
                            // The start of the line is already out; left in record_, it would be
                            // written again by the next write.
                            record_.clear();
                            out_.write(b);
                            record_ += '"';
                        } else {
                            appendString(record_, b);  // whatever a server sent, as JSON text
                        }
                        // Frees a large value now rather than at the next record.
                        base64_[i] = Variant();
                    }
                    record_ += '}';
                    break;
                }
                record_ += "{\"ref\":";
                if (guid.empty())
                    record_ += "null";
                else
                    appendString(record_, guid);
                record_ += ",\"presentation\":";
                appendString(record_, f.text);
                record_ += '}';
                break;
            }
        }
    }
    record_ += "}\n";
    out_.write(record_);
}

}  // namespace cli
