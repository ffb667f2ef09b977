/*
 * Builds each record in a member buffer and hands it to the output in one write, so a field that
 * fails to encode throws before any of its record goes out. Text passes through appendEncoded and,
 * for CSV, then appendCsvField, with scratch_ holding the encoded field in between. Both write
 * methods reuse these buffers and clear them first.
 */
#include "cli/RecordWriter.h"

#include "automation/Text.h"

namespace cli {

RecordWriter::RecordWriter(Output& out, bool csv, std::string separator, Encoding encoding)
    : out_(out), csv_(csv), separatorUtf8_(std::move(separator)), encoding_(encoding) {
    // The parameter has been moved from by now, so the copy comes from the member.
    separator_ = separatorUtf8_;
    if (encoding_ == Encoding::Windows1251) {
        auto encoded = automation::utf8ToCp1251(separatorUtf8_);
        if (!encoded)
            throw UsageError("разделитель нельзя записать в windows-1251");
        separator_ = std::move(*encoded);
    }
}

void RecordWriter::appendCsvField(std::string& out, std::string_view field,
                                  std::string_view separator) {
    // An empty separator would be found in every field, hence the test before the search.
    const bool quote = field.find_first_of("\"\r\n") != std::string_view::npos ||
                       (!separator.empty() && field.find(separator) != std::string_view::npos);
    if (!quote) {
        out += field;
        return;
    }
    // Inner quotes are doubled: a"b becomes "a""b".
    out += '"';
    for (char c : field) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

// UTF-8 text is appended unchecked; only the Windows-1251 path throws, leaving `out` unchanged.
void RecordWriter::appendEncoded(std::string& out, std::string_view text, std::size_t field) {
    if (encoding_ == Encoding::Utf8) {
        out += text;
        return;
    }
    std::size_t bad = 0;
    auto encoded = automation::utf8ToCp1251(text, &bad);
    if (!encoded) {
        std::size_t pos = bad;
        throw EncodeError{field, automation::decodeUtf8(text, pos)};
    }
    out += *encoded;
}

// Ignores csv_: names take the CSV form in either mode.
void RecordWriter::writeHeader(const std::vector<std::string>& names) {
    record_.clear();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i)
            record_ += separator_;
        scratch_.clear();
        appendEncoded(scratch_, names[i], i);
        appendCsvField(record_, scratch_, separator_);
    }
    record_ += "\r\n";
    out_.write(record_);
}

void RecordWriter::writeRecord(const std::vector<catalog::ExportField>& fields) {
    record_.clear();
    if (csv_) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i)
                record_ += separator_;
            // The separator is already in, so the column survives: a, absent, c with ";" gives
            // a;;c.
            if (!fields[i].present)
                continue;
            // Quoting is decided on the encoded bytes: the separator is compared as written.
            scratch_.clear();
            appendEncoded(scratch_, fields[i].text, i);
            appendCsvField(record_, scratch_, separator_);
        }
        record_ += "\r\n";
    } else {
        // Here an absent field takes its separator with it: a, absent, c gives a;c; instead.
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (!fields[i].present)
                continue;
            appendEncoded(record_, fields[i].text, i);
            record_ += separator_;
        }
        record_ += '\n';
    }
    out_.write(record_);
}

}  // namespace cli
