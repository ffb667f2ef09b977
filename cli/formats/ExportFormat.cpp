/*
 * Holds one constant row per format and finds it by enum value, used directly as an index, or by
 * name; results point into the table, so they need no freeing.
 */
#include "cli/formats/ExportFormat.h"

#include <array>

namespace cli {

namespace {

// In the order of Format.
constexpr std::array<ExportFormat, 4> kFormats{{
    {Format::Text, "text", ".txt", true, true, false, false, true, makeTextSink},
    {Format::Csv, "csv", ".csv", true, true, true, false, false, makeTextSink},
    {Format::Jsonl, "jsonl", ".jsonl", false, true, false, false, false, makeJsonLinesSink},
    {Format::Xlsx, "xlsx", ".xlsx", false, false, true, true, false, makeXlsxSink},
}};

// A row out of place fails the build; otherwise exportFormat would return another format's sink
// and options.
constexpr bool inOrder() {
    for (std::size_t i = 0; i < kFormats.size(); ++i)
        if (static_cast<std::size_t>(kFormats[i].format) != i)
            return false;
    return true;
}
static_assert(inOrder(), "kFormats is indexed by Format");

}  // namespace

const ExportFormat& exportFormat(Format format) {
    return kFormats[static_cast<std::size_t>(format)];
}

// The match is exact and case-sensitive: "CSV" gives null.
const ExportFormat* exportFormatNamed(std::string_view name) {
    for (const ExportFormat& f : kFormats)
        if (name == f.name)
            return &f;
    return nullptr;
}

std::string exportFormatNames() {
    std::string names;
    for (std::size_t i = 0; i < kFormats.size(); ++i) {
        // With four rows, i = 1 and 2 add a comma, i = 3 the final "или".
        if (i > 0)
            names += i + 1 == kFormats.size() ? " или " : ", ";
        names += kFormats[i].name;
    }
    return names;
}

}  // namespace cli
