#include "cli/XlsxWriter.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "automation/Names.h"
#include "cli/Formats.h"
#include "cli/Messages.h"
#include "cli/Platform.h"
#include "cli/ZipCheck.h"
#include "cli/ZipWriter.h"

namespace cli {

using automation::Variant;

namespace {

std::size_t utf8Length(std::string_view s) {
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// A spreadsheet's characters are UTF-16 units: one beyond the basic plane counts two.
std::size_t utf16Length(std::string_view s) {
    return utf8Length(s) + static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) {
               return static_cast<unsigned char>(c) >= 0xF0;
           }));
}

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

void appendEscape(std::string& out, unsigned code) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "_x%04X_", code);
    out += buf;
}

}  // namespace

bool XlsxWriter::cellText(std::string_view text, std::string& out) {
    out.clear();
    bool wide = false;
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) {
            wide = true;
            break;
        }
    if (wide && !isUtf8(text))
        return false;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 && b != '\t' && b != '\n') {
            appendEscape(out, b);  // CR too: a reader would make a line feed of it
        } else if (b == '_' && i + 6 < text.size() && text[i + 1] == 'x' && isHex(text[i + 2]) &&
                   isHex(text[i + 3]) && isHex(text[i + 4]) && isHex(text[i + 5]) &&
                   text[i + 6] == '_') {
            out += "_x005F_";
        } else if (b == 0xEF && i + 2 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) == 0xBF &&
                   (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
            appendEscape(out, 0xFFFE + (static_cast<unsigned char>(text[i + 2]) & 1));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return true;
}

std::string XlsxWriter::sheetName(const std::string& wanted) {
    std::string out;
    std::size_t units = 0;  // UTF-16 units, as a spreadsheet counts
    for (std::size_t i = 0; i < wanted.size();) {
        const auto c = static_cast<unsigned char>(wanted[i]);
        std::size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
        if (len == 0 || i + len > wanted.size() || !isUtf8(std::string_view(wanted).substr(i, len)))
            len = 0;
        std::string ch = len ? wanted.substr(i, len) : std::string("_");
        const std::size_t w = len == 4 ? 2 : 1;
        if (units + w > 31)
            break;
        const bool control = len == 1 && (c < 0x20 || c == 0x7F);
        const bool forbidden =
            len == 1 && std::string_view("[]:*?/\\").find(char(c)) != std::string_view::npos;
        const bool c1 = len == 2 && c == 0xC2 && static_cast<unsigned char>(wanted[i + 1]) < 0xA0;
        const bool nonCharacter = len == 3 && (ch == "\xEF\xBF\xBE" || ch == "\xEF\xBF\xBF");
        if (control || forbidden || c1 || nonCharacter)
            ch = "_";
        out += ch;
        units += w;
        i += len ? len : 1;
    }
    // A leading or trailing apostrophe is refused too.
    if (!out.empty() && out.front() == '\'')
        out.front() = '_';
    if (!out.empty() && out.back() == '\'')
        out.back() = '_';
    // Excel keeps "History" for its change tracking.
    if (automation::namesEqual(out, "History"))
        out += '_';
    return out.empty() ? "Sheet1" : out;
}

namespace {

// A spreadsheet's limits: rows, columns, characters of a cell.
constexpr std::uint32_t kMaxRows = 1048576;
constexpr std::size_t kMaxColumns = 16384;
constexpr std::size_t kMaxCellText = 32767;
// The sheet's XML goes to the archive in pieces about this large, whole rows each.
constexpr std::size_t kPiece = 1 << 18;
// Deflate at zlib's fastest level: the sheet is most of the work, and a workbook a fifth
// larger than at the default level is still a tenth of its XML.
constexpr int kLevel = 1;

// The styles of the cells: 0 plain, then these (the order of cellXfs in styles.xml).
enum Style { kPlain = 0, kBold = 1, kDate = 2, kDateTime = 3, kTime = 4 };

constexpr std::string_view kContentTypes =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
    R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)"
    R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
    R"(<Override PartName="/docProps/app.xml" ContentType="application/vnd.openxmlformats-officedocument.extended-properties+xml"/>)"
    R"(</Types>)";

constexpr std::string_view kRootRelations =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties" Target="docProps/app.xml"/>)"
    R"(</Relationships>)";

constexpr std::string_view kWorkbookRelations =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
    R"(</Relationships>)";

// Calibri 11 as the default font (column widths are counted in its digits), a bold one for
// the header; dates as 1C shows them.
constexpr std::string_view kStyles =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
    R"(<numFmts count="3"><numFmt numFmtId="164" formatCode="dd.mm.yyyy"/>)"
    R"(<numFmt numFmtId="165" formatCode="dd.mm.yyyy hh:mm:ss"/>)"
    R"(<numFmt numFmtId="166" formatCode="hh:mm:ss"/></numFmts>)"
    R"(<fonts count="2"><font><sz val="11"/><name val="Calibri"/><family val="2"/></font>)"
    R"(<font><b/><sz val="11"/><name val="Calibri"/><family val="2"/></font></fonts>)"
    R"(<fills count="2"><fill><patternFill patternType="none"/></fill>)"
    R"(<fill><patternFill patternType="gray125"/></fill></fills>)"
    R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
    R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
    R"(<cellXfs count="5"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>)"
    R"(<xf numFmtId="0" fontId="1" fillId="0" borderId="0" xfId="0" applyFont="1"/>)"
    R"(<xf numFmtId="164" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>)"
    R"(<xf numFmtId="165" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>)"
    R"(<xf numFmtId="166" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>)"
    R"(</cellXfs><cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>)"
    R"(<dxfs count="0"/><tableStyles count="0"/></styleSheet>)";

// The characters XML keeps for itself, as entities.
void appendXml(std::string& out, std::string_view text) {
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '&' && c != '<' && c != '>')
            continue;
        out.append(text, run, i - run);
        out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : "&gt;";
        run = i + 1;
    }
    out.append(text, run, text.size() - run);
}

std::string xmlText(std::string_view text) {
    std::string out;
    appendXml(out, text);
    return out;
}

// A cell's text as cellText() makes it, XML-escaped, in one pass; false for bytes that are
// not UTF-8 (and `out` then holds a part of it).
bool appendCellXml(std::string& out, std::string_view text) {
    std::size_t run = 0;
    bool wide = false;
    auto take = [&](std::size_t i, std::string_view replacement, std::size_t length) {
        out.append(text, run, i - run);
        out += replacement;
        run = i + length;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b >= 0x80) {
            wide = true;
            if (b == 0xEF && i + 2 < text.size() &&
                static_cast<unsigned char>(text[i + 1]) == 0xBF &&
                (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
                take(i, text[i + 2] & 1 ? "_xFFFF_" : "_xFFFE_", 3);
                i += 2;
            }
        } else if (b < 0x20) {
            if (b != '\t' && b != '\n') {
                char escape[8];
                std::snprintf(escape, sizeof escape, "_x%04X_", b);
                take(i, escape, 1);
            }
        } else if (b == '&') {
            take(i, "&amp;", 1);
        } else if (b == '<') {
            take(i, "&lt;", 1);
        } else if (b == '>') {
            take(i, "&gt;", 1);
        } else if (b == '_' && i + 6 < text.size() && text[i + 1] == 'x' && isHex(text[i + 2]) &&
                   isHex(text[i + 3]) && isHex(text[i + 4]) && isHex(text[i + 5]) &&
                   text[i + 6] == '_') {
            take(i, "_x005F_", 1);
        }
    }
    out.append(text, run, text.size() - run);
    return !wide || isUtf8(text);
}

// The 1900 date system's serial day: 1 is 1900-01-01, and 60 the 29 February 1900 that a
// spreadsheet counts though it never was, so every day from March 1900 on is one later.
std::int64_t serialDay(int year, int month, int day) {
    // Days from 1970-01-01 in the proleptic Gregorian calendar.
    const int y = year - (month <= 2);
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = int(y - era * 400);
    const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const std::int64_t days = era * 146097 + doe - 719468;
    const std::int64_t fromEpoch = days + 25568;  // 1900-01-01 is 1
    return year == 1900 && month <= 2 ? fromEpoch : fromEpoch + 1;
}

// A whole number in digits (a reader takes "1e+05" for a fraction, "100000" for an integer);
// any other as the shortest text that reads back as the same double.
void appendNumber(std::string& out, double value) {
    char buf[32];
    const auto r = std::trunc(value) == value && std::fabs(value) < 1e16
                       ? std::to_chars(buf, buf + sizeof buf, static_cast<long long>(value))
                       : std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

void appendUnsigned(std::string& out, std::uint64_t value) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

// "A", "B", … "Z", "AA", … as the column's letters.
std::string columnLetters(std::size_t column) {
    std::string s;
    for (std::size_t n = column + 1; n > 0; n = (n - 1) / 26)
        s.insert(s.begin(), char('A' + (n - 1) % 26));
    return s;
}

}  // namespace

struct XlsxWriter::Impl {
    std::string path;
    std::string sheet;
    int fd = -1;
    std::unique_ptr<ZipWriter> zip;
    std::vector<std::string> names;
    std::vector<std::string> columns;  // each column's letters
    bool header = false;
    bool started = false;
    std::uint32_t row = 0;          // rows begun, empty ones too
    std::uint64_t rowsWritten = 0;  // rows with a cell: the ones the sheet's XML holds
    std::string xml;                // the sheet's XML not yet in the archive
    bool rowHasCell = false;
    std::string text;      // a long cell's escaped text
    bool created = false;  // the file was not there before: an unfinished one goes again

    ~Impl() {
        zip.reset();  // its thread may still be writing: the file is closed after it
        if (fd < 0)
            return;
        platform::closeQuietly(fd);
        if (created)
            platform::removeQuietly(path);
    }

    [[noreturn]] static void writeFailed(const ZipWriteError& e) {
        throw XlsxError(
            std::string("книга не записана: не удалось записать временный файл книги: ") +
            e.what());
    }

    // The cell's opening up to its value: <c r="B7" s="2" t="…">.
    void open(std::size_t col, Style style, const char* type) {
        if (!rowHasCell) {
            xml += "<row r=\"";
            appendUnsigned(xml, row + 1);
            xml += "\">";
            rowHasCell = true;
        }
        xml += "<c r=\"";
        xml += columns[col];
        appendUnsigned(xml, row + 1);
        xml += '"';
        if (style != kPlain) {
            xml += " s=\"";
            xml += char('0' + style);
            xml += '"';
        }
        if (type) {
            xml += " t=\"";
            xml += type;
            xml += '"';
        }
        xml += '>';
    }

    void writeString(std::size_t col, std::string_view value, Style style) {
        if (value.empty()) {
            // Nothing to show: a styled cell stays, a plain one is no cell.
            if (style != kPlain) {
                open(col, style, nullptr);
                xml.back() = '/';
                xml += '>';
            }
            return;
        }
        const std::size_t rollback = xml.size();
        const bool hadCell = rowHasCell;
        open(col, style, "inlineStr");
        // Leading or trailing white space is the text's own: XML would not keep it.
        const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
        xml += space(value.front()) || space(value.back()) ? "<is><t xml:space=\"preserve\">"
                                                           : "<is><t>";
        bool ok;
        bool tooLong = false;
        // The limit is on the escaped text's characters: each escape takes seven of one.
        if (value.size() * 7 > kMaxCellText) {
            ok = cellText(value, text);
            tooLong = ok && utf16Length(text) > kMaxCellText;
            if (ok && !tooLong)
                appendXml(xml, text);
        } else {
            ok = appendCellXml(xml, value);
        }
        if (!ok || tooLong) {
            xml.resize(rollback);
            rowHasCell = hadCell;
            throw XlsxError("поле \"" + names[col] +
                            (ok ? "\": строка длиннее 32 767 знаков, которые вмещает ячейка"
                                : "\": текст не в UTF-8, такой строки в книге не записать"));
        }
        xml += "</t></is></c>";
    }

    void writeNumber(std::size_t col, double value, Style style) {
        open(col, style, nullptr);
        xml += "<v>";
        appendNumber(xml, value);
        xml += "</v></c>";
    }

    void endRow() {
        if (rowHasCell) {
            xml += "</row>";
            ++rowsWritten;
        }
        rowHasCell = false;
        ++row;
        if (xml.size() >= kPiece)
            handOver();
    }

    void handOver() {
        try {
            zip->write(xml);
        } catch (const ZipWriteError& e) {
            writeFailed(e);
        }
        xml.clear();
    }

    // Widths from the names and the first record, then the header row.
    void start(const std::vector<catalog::ExportField>* first) {
        started = true;
        if (names.size() > kMaxColumns)
            throw XlsxError("ширина столбца: ячейка за пределами листа");
        xml += R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
               "\n"
               R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
               R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
               R"(<sheetViews><sheetView tabSelected="1" workbookViewId="0"/></sheetViews>)"
               R"(<sheetFormatPr defaultRowHeight="15"/>)";
        if (!names.empty())
            xml += "<cols>";
        for (std::size_t i = 0; i < names.size(); ++i) {
            columns.push_back(columnLetters(i));
            std::size_t width = utf8Length(names[i]);
            if (first && i < first->size()) {
                const Variant& v = (*first)[i].value;
                std::size_t w = utf8Length((*first)[i].text);
                if (v.kind() == Variant::Kind::Date)
                    w = v.getDate().hasTime() ? 19 : 10;
                width = std::max(width, w);
            }
            // In characters of the default font's digits, with the cell's padding, as a
            // spreadsheet stores a width typed in: 5 pixels of 7 per digit, in 1/256.
            const std::size_t chars = std::clamp<std::size_t>(width + 2, 8, 60);
            xml += "<col min=\"";
            appendUnsigned(xml, i + 1);
            xml += "\" max=\"";
            appendUnsigned(xml, i + 1);
            xml += "\" width=\"";
            appendNumber(xml, double(chars) + 182.0 / 256);
            xml += "\" customWidth=\"1\"/>";
        }
        if (!names.empty())
            xml += "</cols>";
        xml += "<sheetData>";
        if (!header)
            return;
        for (std::size_t i = 0; i < names.size(); ++i)
            writeString(i, names[i], kBold);
        endRow();
    }

    void cell(std::size_t col, const catalog::ExportField& f) {
        if (!f.present)
            return;
        const Variant& v = f.value;
        switch (v.kind()) {
            case Variant::Kind::Empty:
            case Variant::Kind::Null:
                return;
            case Variant::Kind::Boolean:
                open(col, kPlain, "b");
                xml += v.getBool() ? "<v>1</v></c>" : "<v>0</v></c>";
                return;
            case Variant::Kind::Integer:
                writeNumber(col, double(v.getInt()), kPlain);
                return;
            case Variant::Kind::Number: {
                const automation::Decimal& d = v.getNumber();
                const std::string number = d.toString('.');
                double value = 0;
                // Past 15 digits a double would round the value: it stays exact as text.
                // from_chars: the locale's decimal comma must not apply.
                if (d.digits().size() > 15 ||
                    std::from_chars(number.data(), number.data() + number.size(), value).ec !=
                        std::errc())
                    writeString(col, number, kPlain);
                else
                    writeNumber(col, value, kPlain);
                return;
            }
            case Variant::Kind::Date: {
                const automation::DateTime& d = v.getDate();
                if (d.isEmptyDate())
                    return;
                const int seconds = d.hour * 3600 + d.minute * 60 + d.second;
                if (d.year == 1 && d.month == 1 && d.day == 1) {
                    // 1C's time of day without a date: a fraction of a day, shown as a time.
                    writeNumber(col, seconds / 86400.0, kTime);
                    return;
                }
                if (d.year < 1900) {
                    writeString(col, isoText(d), kPlain);
                    return;
                }
                const double serial = double(serialDay(d.year, d.month, d.day));
                if (d.hasTime())
                    writeNumber(col, serial + seconds / 86400.0, kDateTime);
                else
                    writeNumber(col, serial, kDate);
                return;
            }
            case Variant::Kind::String:
                if (!v.getString().empty())
                    writeString(col, v.getString(), kPlain);
                return;
            case Variant::Kind::Object:
                if (!f.text.empty())
                    writeString(col, f.text, kPlain);
                return;
        }
    }

    // The parts beside the sheet, all known before its first row.
    void writeParts() {
        // In an attribute between double quotes: a synonym's quotes are escaped too.
        std::string name;
        for (const char c : xmlText(sheet))
            name += c == '"' ? std::string("&quot;") : std::string(1, c);
        zip->add("[Content_Types].xml", kContentTypes);
        zip->add("_rels/.rels", kRootRelations);
        zip->add(
            "docProps/app.xml",
            std::string(
                R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                "\n"
                R"(<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties">)"
                R"(<Application>Tarnel</Application></Properties>)"));
        zip->add("xl/workbook.xml",
                 R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                 "\n"
                 R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
                 R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
                 R"(<bookViews><workbookView/></bookViews><sheets><sheet name=")" +
                     name + R"(" sheetId="1" r:id="rId1"/></sheets></workbook>)");
        zip->add("xl/_rels/workbook.xml.rels", kWorkbookRelations);
        zip->add("xl/styles.xml", kStyles);
        zip->begin("xl/worksheets/sheet1.xml");
    }
};

XlsxWriter::XlsxWriter(const std::string& path, const std::string& sheet,
                       std::vector<std::string> names, bool header)
    : impl_(std::make_unique<Impl>()) {
    impl_->path = path;
    impl_->sheet = sheetName(sheet);
    impl_->names = std::move(names);
    impl_->header = header;
    impl_->xml.reserve(kPiece + (1 << 16));
    errno = 0;
    impl_->fd = platform::openExisting(path, true);
    if (impl_->fd < 0 && errno == ENOENT) {
        impl_->fd = platform::createNew(path);
        impl_->created = impl_->fd >= 0;
    }
    if (impl_->fd < 0)
        throw XlsxError("не удалось создать файл книги " + path + ": " + platform::lastError());
    try {
        impl_->zip = std::make_unique<ZipWriter>(impl_->fd, kLevel);
        impl_->writeParts();
    } catch (const ZipWriteError& e) {
        Impl::writeFailed(e);
    }
}

XlsxWriter::~XlsxWriter() = default;

void XlsxWriter::writeRecord(const std::vector<catalog::ExportField>& fields) {
    if (!impl_->started)
        impl_->start(&fields);
    if (impl_->row >= kMaxRows)
        throw XlsxError("лист вмещает не более " + std::to_string(kMaxRows) + " строк");
    for (std::size_t i = 0; i < fields.size() && i < impl_->names.size(); ++i)
        impl_->cell(i, fields[i]);
    impl_->endRow();
}

void XlsxWriter::close() {
    if (!impl_->started)
        impl_->start(nullptr);
    impl_->xml += R"(</sheetData><pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" )"
                  R"(header="0.3" footer="0.3"/></worksheet>)";
    impl_->handOver();
    try {
        impl_->zip->end();
        impl_->zip->finish();
    } catch (const ZipWriteError& e) {
        Impl::writeFailed(e);
    }
    impl_->zip.reset();
    // The output syncs the file when it puts it in place.
    platform::closeQuietly(impl_->fd);
    impl_->fd = -1;
    const std::string problem =
        checkZipArchive(impl_->path, "xl/worksheets/sheet1.xml", impl_->rowsWritten);
    if (!problem.empty())
        throw XlsxError("книга не записана: записанный файл повреждён (" + problem +
                        "); возможно, на диске не хватило места");
}

}  // namespace cli
