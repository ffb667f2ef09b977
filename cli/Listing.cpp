/*
 * Writes rows to an Output as tab-separated text or as JSON Lines, the form being fixed in the
 * constructor. The columns supply the heading of the text form and the keys and types of the JSON
 * form, where no heading is written. Each line is built in line_, which is reused between calls,
 * and goes out in one write.
 */
#include "cli/Listing.h"

#include "cli/Formats.h"

namespace cli {

ListingWriter::ListingWriter(Output& out, Format format, bool header, std::vector<Column> columns)
    : out_(out), json_(format == Format::Jsonl), columns_(std::move(columns)) {
    if (format != Format::Text && format != Format::Jsonl)
        throw UsageError("список пишется только как text или jsonl");
    if (!header || json_)
        return;
    line_.clear();
    for (std::size_t i = 0; i < columns_.size(); ++i)
        line_ += (i ? "\t" : "") + columns_[i].header;
    line_ += '\n';
    out_.write(line_);
}

void ListingWriter::row(const std::vector<std::string>& values) {
    line_.clear();
    if (!json_) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i)
                line_ += '\t';
            line_ += values[i];
        }
        line_ += '\n';
        out_.write(line_);
        return;
    }
    line_ += '{';
    // The shorter list decides: three columns with two values give an object of two keys.
    for (std::size_t i = 0; i < columns_.size() && i < values.size(); ++i) {
        if (i)
            line_ += ',';
        JsonLinesWriter::appendString(line_, columns_[i].key);
        line_ += ':';
        switch (columns_[i].type) {
            case Type::Text:
                JsonLinesWriter::appendString(line_, values[i]);
                break;
            case Type::Integer:
                // Written unquoted and unchecked, so the caller must pass digits that JSON accepts
                // as a number.
                line_ += values[i].empty() ? "null" : values[i];
                break;
            case Type::Boolean:
                line_ += values[i] == "1" ? "true" : "false";
                break;
        }
    }
    line_ += "}\n";
    out_.write(line_);
}

}  // namespace cli
