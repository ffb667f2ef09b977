#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/ExportLine.h"

namespace cli {

// A workbook cannot be written: a cell a sheet cannot hold, or the file.
class XlsxError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One worksheet written row by row into a zip archive deflated as it goes (ZipWriter),
// nothing of it kept in memory: strings (codes included) as text, never formulas; numbers as
// numbers (beyond 15 significant digits as text, which a double would round); dates as
// dates (an empty date an empty cell, a time of day alone, 1C's 0001-01-01 with a time, a
// time cell; another year before 1900, which a spreadsheet cannot hold, as ISO text);
// booleans as booleans; empty values and unreadable fields empty.
// The column widths come from the names and the first record.
//
// Strings are inline (no shared table to hold in memory), the styles are fixed: plain, bold
// for the header, dd.mm.yyyy, dd.mm.yyyy hh:mm:ss, hh:mm:ss. Failures come back as
// XlsxError in Russian. close() reads the finished file back (checkZipArchive) and refuses a
// workbook that lost a write; a writer destroyed without close() leaves its file unfinished
// (and removes it when it made it itself).
class XlsxWriter {
public:
    // Writes to `path` (the caller renames it into place); `sheetName` is made valid.
    XlsxWriter(const std::string& path, const std::string& sheetName,
               std::vector<std::string> names, bool header);
    ~XlsxWriter();
    XlsxWriter(const XlsxWriter&) = delete;
    XlsxWriter& operator=(const XlsxWriter&) = delete;

    // Throws XlsxError naming the field.
    void writeRecord(const std::vector<catalog::ExportField>& fields);
    // Finishes the file; throws XlsxError.
    void close();

    // A valid sheet name: at most 31 UTF-16 units, none of []:*?/\ nor a control
    // character (each such becomes '_', as do bytes that are not UTF-8), no apostrophe at
    // either end, not the reserved "History", not empty ("Sheet1").
    static std::string sheetName(const std::string& wanted);

    // A string as a cell keeps it (ECMA-376 escapes): the control characters but tab and
    // line feed, U+FFFE and U+FFFF, which XML cannot carry, become "_xHHHH_", and a "_"
    // that starts such a form in the text itself becomes "_x005F_"; everything else stays.
    // False (and `out` unspecified) for bytes that are not UTF-8.
    static bool cellText(std::string_view text, std::string& out);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace cli
