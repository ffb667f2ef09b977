#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "catalog/ExportLine.h"
#include "cli/Options.h"
#include "cli/Output.h"

namespace cli {

// A character of a field that the output encoding cannot represent.
struct EncodeError {
    std::size_t field;  // index into the element's fields
    char32_t codePoint;
};

// Writes export records: the window's plain lines (every readable field followed by the
// separator, an unreadable guarded field dropped) or RFC 4180 records (the separator
// between fields, quoting where needed, CR LF, an unreadable field left empty), in UTF-8
// or Windows-1251.
class RecordWriter {
public:
    // Throws UsageError when the separator itself cannot be encoded.
    RecordWriter(Output& out, bool csv, std::string separator, Encoding encoding);

    void writeBom() { out_.write("\xEF\xBB\xBF"); }
    // One CSV record of names (throws EncodeError with the index of the name).
    void writeHeader(const std::vector<std::string>& names);
    // Throws EncodeError; nothing of the record is written then.
    void writeRecord(const std::vector<catalog::ExportField>& fields);

    // The CSV form of one field (quoted when it holds the separator, a quote or a line
    // break), appended to `out`.
    static void appendCsvField(std::string& out, std::string_view field,
                               std::string_view separator);

private:
    void appendEncoded(std::string& out, std::string_view text, std::size_t field);

    Output& out_;
    bool csv_;
    std::string separator_;  // as written, in the output encoding
    std::string separatorUtf8_;
    Encoding encoding_;
    std::string record_;
    std::string scratch_;
};

}  // namespace cli
