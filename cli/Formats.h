#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "catalog/ExportLine.h"
#include "cli/Output.h"

namespace cli {

// The text of a field for other programs: numbers with a dot and no grouping, dates
// ISO 8601 (an empty date empty), booleans true/false, empty values empty; strings and
// references (their presentation) as they are.
void appendRawText(std::string& out, const catalog::ExportField& field);

// Whether the field holds no value at all: Null, Неопределено, or a field that could not be
// read (an empty string, date or reference is a value); --null writes its text there.
bool isMissingValue(const catalog::ExportField& field);

// ISO 8601: "YYYY-MM-DD", with "THH:MM:SS" when there is a time of day.
std::string isoText(const automation::DateTime& d);

// Up to `count` of `names` closest to `name` by edit distance (on code points, letter
// case ignored), nearest first.
std::vector<std::string> closestNames(std::string_view name, const std::vector<std::string>& names,
                                      std::size_t count = 3);

// A file name made of a catalog name: characters that a file system refuses or treats
// specially become '_', and a name that is empty, "." or ".." becomes "_". A name that
// Windows takes for a device whatever follows its first dot (CON, PRN, AUX, NUL, COM0–9,
// LPT0–9 and their superscript-digit forms, CONIN$, CONOUT$, CLOCK$, in any case) gets a
// '_' after that part: the same names on every system, so that a folder copied to Windows
// keeps every file.
std::string safeFileName(std::string_view name);

// OWASP's guard against a spreadsheet running a delimited file's cells: a text that starts
// with '=', '+', '-', '@', a tab or a CR gets a leading apostrophe. Numbers stay as they
// are (their text is only digits and signs, never a formula).
void guardFormula(catalog::ExportField& field);

// A reference's GUID; "" for the empty reference, for a value that is no reference, or
// where the server does not say.
std::string referenceGuid(const automation::Variant& value);

// A value the server could not give: a value storage whose stored bytes are broken.
struct ValueError {
    std::size_t field;  // index into the record's fields
    std::string text;   // the server's
};

// JSON Lines: one object per element, the keys the field names in order, typed values:
// numbers as JSON numbers (as exact decimal strings beyond 15 significant digits, where a
// double would round), dates ISO 8601 (an empty date null), booleans, empty values null,
// references {"ref": GUID or null, "presentation": TEXT} (the empty one null; null only
// where the server gives no identifier), a value storage or binary data {"type":
// "ХранилищеЗначения"} or {"type": "ДвоичныеДанные"}, with "base64": their bytes as the
// server's "XMLСтрока" gives them where `bytesFrom` is that server (where it has no such
// function, the type alone), a field that cannot be read null.
class JsonLinesWriter {
public:
    JsonLinesWriter(Output& out, const std::vector<std::string>& names,
                    const automation::Variant* bytesFrom = nullptr);
    // Throws ValueError where the server refuses a value's bytes; nothing is written then.
    void writeRecord(const std::vector<catalog::ExportField>& fields);

    static void appendString(std::string& out, std::string_view text);

private:
    Output& out_;
    std::vector<std::string> keys_;  // each already a JSON string followed by ':'
    std::string record_;
    const automation::Variant* bytesFrom_;
    std::vector<automation::Variant> base64_;  // per field, this record's; empty for none
};

}  // namespace cli
