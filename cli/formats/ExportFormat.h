#pragma once
// The export's formats: one record sink each, and one row per format saying what it is
// called, which options it takes and how it is made. Adding a format is a folder file with
// its sink and a row in ExportFormat.cpp; nothing else decides by the format.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/ExportLine.h"
#include "cli/Options.h"
#include "cli/Output.h"

namespace cli {

// Where one export's records go, after the output is opened and before it is put in place.
class RecordSink {
public:
    virtual ~RecordSink() = default;
    // One record, the fields in the order of the names. Throws EncodeError or XlsxError;
    // nothing of the record is written then.
    virtual void writeRecord(const std::vector<catalog::ExportField>& fields) = 0;
    // Completes what is written (a workbook closes its file) before the output commits.
    // Throws XlsxError.
    virtual void finish() {}
};

// What a sink is made from.
struct SinkContext {
    Output& out;
    const Options& options;
    const std::string& sheet;  // the object's synonym or name, for a workbook's sheet
    const std::vector<std::string>& names;
    const automation::Variant* app = nullptr;  // the server, for what a sink asks of it
};

struct ExportFormat {
    Format format;
    const char* name;       // as --format takes it
    const char* extension;  // of a file of --all
    // Takes the options about text: --separator, --tab, --encoding, --bom, --values, --null,
    // --guard-formulas.
    bool textOptions;
    bool values;      // takes --values (with or without the other text options)
    bool header;      // takes --header
    bool needsFile;   // writes a regular file only: --output (or --all) is required
    bool plainLines;  // the window's own lines, which the export may write straight out
    // Throws EncodeError (a name of the header) and XlsxError.
    std::unique_ptr<RecordSink> (*make)(const SinkContext& context);
};

// The row of a format; every Format has one.
const ExportFormat& exportFormat(Format format);
// The format --format names, or null.
const ExportFormat* exportFormatNamed(std::string_view name);
// The names --format takes, for a message: "text, csv, jsonl или xlsx".
std::string exportFormatNames();

// The sinks, one file each.
std::unique_ptr<RecordSink> makeTextSink(const SinkContext& context);  // text and csv
std::unique_ptr<RecordSink> makeJsonLinesSink(const SinkContext& context);
std::unique_ptr<RecordSink> makeXlsxSink(const SinkContext& context);

}  // namespace cli
