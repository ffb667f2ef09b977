#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalog/ExportLine.h"

namespace cli {

// A workbook cannot be written: the library refused a cell or the file.
class XlsxError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Whether this build can write workbooks (libxlsxwriter was found).
bool xlsxAvailable();

// One worksheet written row by row, nothing of it kept in memory: strings (codes included)
// as text, never formulas; numbers as numbers (beyond 15 significant digits as text, which
// a double would round); dates as dates (an empty date an empty cell, a year before 1900,
// which a spreadsheet cannot hold, as ISO text); booleans as booleans; empty values and
// unreadable fields empty. The column widths come from the names and the first record.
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

    // A valid sheet name: at most 31 characters, none of []:*?/\, not empty.
    static std::string sheetName(const std::string& wanted);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace cli
