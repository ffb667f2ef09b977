#pragma once

#include <string>
#include <vector>

#include "cli/Options.h"
#include "cli/Output.h"

namespace cli {

// The rows of a listing (catalogs, users, structure): tab-separated text, under a line of
// the column names where asked, or JSON Lines with typed values, one object per row.
class ListingWriter {
public:
    enum class Type { Text, Integer, Boolean };
    struct Column {
        std::string header;  // the text form's column name
        std::string key;     // the JSON key
        Type type = Type::Text;
    };

    // Throws UsageError for a format a listing does not write.
    ListingWriter(Output& out, Format format, bool header, std::vector<Column> columns);

    // One row, a value per column: an integer's decimal digits, a boolean "1" or "0".
    void row(const std::vector<std::string>& values);

private:
    Output& out_;
    bool json_;
    std::vector<Column> columns_;
    std::string line_;
};

}  // namespace cli
