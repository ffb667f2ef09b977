#include "cli/XlsxWriter.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "automation/Names.h"
#include "cli/Formats.h"
#include "cli/Messages.h"
#include "cli/Platform.h"
#include "cli/ZipCheck.h"

#ifdef TARNEL_HAVE_XLSXWRITER
#include <xlsxwriter.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif
#endif

namespace cli {

using automation::Variant;

namespace {

[[maybe_unused]] std::size_t utf8Length(const std::string& s) {
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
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

#ifdef TARNEL_HAVE_XLSXWRITER

bool xlsxAvailable() {
    return true;
}

namespace {

// The library writes its warnings and errors to standard error in English; while it works,
// they go nowhere, and its failures come back as our own messages. With the GNU C library
// the stream itself is swapped (cheap enough around every cell); elsewhere the descriptor,
// around the calls that may speak.
class QuietLibrary {
public:
#if defined(__GLIBC__)
    QuietLibrary() : saved_(stderr) {
        if (FILE* s = sink())
            stderr = s;
    }
    ~QuietLibrary() {
        stderr = saved_;
    }

private:
    static FILE* sink() {
        static FILE* const f = std::fopen("/dev/null", "w");
        return f;
    }
    FILE* saved_;
#else
    QuietLibrary() {
        std::fflush(stderr);
        saved_ = ::_dup(2);
        const int nul = ::_open("NUL", _O_WRONLY);
        if (saved_ >= 0 && nul >= 0)
            ::_dup2(nul, 2);
        if (nul >= 0)
            ::_close(nul);
    }
    ~QuietLibrary() {
        std::fflush(stderr);
        if (saved_ >= 0) {
            ::_dup2(saved_, 2);
            ::_close(saved_);
        }
    }

private:
    int saved_ = -1;
#endif
};

#if defined(__GLIBC__)
using QuietCell = QuietLibrary;
#else
// A cell's write says nothing but an allocation failure there: no descriptor swap per cell.
struct QuietCell {
    QuietCell() {}
    ~QuietCell() {}
};
#endif

// The library's failure in the program's words; `error` is errno as the call left it.
std::string libraryError(lxw_error e, int error) {
    errno = error;
    const std::string system = error ? ": " + platform::lastError() : std::string();
    switch (e) {
        case LXW_ERROR_MEMORY_MALLOC_FAILED:
            return "недостаточно памяти";
        case LXW_ERROR_CREATING_XLSX_FILE:
            return "не удалось создать файл книги" + system;
        case LXW_ERROR_CREATING_TMPFILE:
            return "не удалось создать временный файл книги" + system;
        case LXW_ERROR_READING_TMPFILE:
            return "не удалось прочитать временный файл книги" + system;
        case LXW_ERROR_ZIP_FILE_OPERATION:
        case LXW_ERROR_ZIP_PARAMETER_ERROR:
        case LXW_ERROR_ZIP_BAD_ZIP_FILE:
        case LXW_ERROR_ZIP_INTERNAL_ERROR:
        case LXW_ERROR_ZIP_FILE_ADD:
        case LXW_ERROR_ZIP_CLOSE:
            return "не удалось записать архив книги" + system;
        case LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED:
            return "строка длиннее 32 767 знаков, которые вмещает ячейка";
        case LXW_ERROR_SHEETNAME_LENGTH_EXCEEDED:
        case LXW_ERROR_INVALID_SHEETNAME_CHARACTER:
        case LXW_ERROR_SHEETNAME_START_END_APOSTROPHE:
        case LXW_ERROR_SHEETNAME_ALREADY_USED:
            return "недопустимое имя листа";
        case LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE:
            return "ячейка за пределами листа";
        default:
            return "ошибка библиотеки xlsx № " + std::to_string(int(e)) + system;
    }
}

}  // namespace

struct XlsxWriter::Impl {
    std::string path;
    lxw_workbook* book = nullptr;
    lxw_worksheet* sheet = nullptr;
    lxw_format* date = nullptr;
    lxw_format* dateTime = nullptr;
    lxw_format* time = nullptr;
    lxw_format* bold = nullptr;
    std::vector<std::string> names;
    bool header = false;
    bool started = false;
    lxw_row_t row = 0;
    std::uint64_t rowsWritten = 0;  // rows with a cell: the ones the sheet's XML holds
    bool rowHasCell = false;
    std::string text;  // a cell's escaped text

    void check(lxw_error e, const std::string& what) const {
        if (e != LXW_NO_ERROR)
            throw XlsxError(what + ": " + libraryError(e, errno));
    }
    // The message is made only on failure: this runs for every cell.
    void check(lxw_error e, lxw_col_t col) const {
        if (e != LXW_NO_ERROR)
            check(e, "поле \"" + names[col] + "\"");
    }

    void writeString(lxw_col_t col, std::string_view value, lxw_format* format) {
        if (!cellText(value, text))
            throw XlsxError("поле \"" + names[col] +
                            "\": текст не в UTF-8, такой строки в книге не записать");
        lxw_error e;
        {
            const QuietCell quiet;
            e = worksheet_write_string(sheet, row, col, text.c_str(), format);
        }
        check(e, col);
        rowHasCell = true;
    }
    void writeNumber(lxw_col_t col, double value, lxw_format* format) {
        lxw_error e;
        {
            const QuietCell quiet;
            e = worksheet_write_number(sheet, row, col, value, format);
        }
        check(e, col);
        rowHasCell = true;
    }

    // The rows wait in the library's temporary file, whose write errors it does not check:
    // a full disk there would lose rows silently.
    void checkTemporary() const {
        for (FILE* f : {sheet->optimize_tmpfile, sheet->file}) {
            if (!f)
                continue;
            errno = 0;
            if (std::fflush(f) != 0 || std::ferror(f))
                throw XlsxError("не удалось записать временный файл книги" +
                                std::string(errno ? ": " + platform::lastError() : ""));
        }
    }

    void endRow() {
        if (rowHasCell)
            ++rowsWritten;
        rowHasCell = false;
        ++row;
        if ((row & 4095) == 0)
            checkTemporary();
    }

    // Widths from the names and the first record, then the header row.
    void start(const std::vector<catalog::ExportField>* first) {
        started = true;
        for (std::size_t i = 0; i < names.size(); ++i) {
            std::size_t width = utf8Length(names[i]);
            if (first && i < first->size()) {
                const Variant& v = (*first)[i].value;
                std::size_t w = utf8Length((*first)[i].text);
                if (v.kind() == Variant::Kind::Date)
                    w = v.getDate().hasTime() ? 19 : 10;
                width = std::max(width, w);
            }
            const double w = double(std::clamp<std::size_t>(width + 2, 8, 60));
            lxw_error e;
            {
                const QuietLibrary quiet;
                e = worksheet_set_column(sheet, lxw_col_t(i), lxw_col_t(i), w, nullptr);
            }
            check(e, "ширина столбца");
        }
        if (!header)
            return;
        for (std::size_t i = 0; i < names.size(); ++i)
            writeString(lxw_col_t(i), names[i], bold);
        endRow();
    }

    void cell(lxw_col_t col, const catalog::ExportField& f) {
        if (!f.present)
            return;
        const Variant& v = f.value;
        switch (v.kind()) {
            case Variant::Kind::Empty:
            case Variant::Kind::Null:
                return;
            case Variant::Kind::Boolean: {
                lxw_error e;
                {
                    const QuietCell quiet;
                    e = worksheet_write_boolean(sheet, row, col, v.getBool(), nullptr);
                }
                check(e, col);
                rowHasCell = true;
                return;
            }
            case Variant::Kind::Integer:
                writeNumber(col, double(v.getInt()), nullptr);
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
                    writeString(col, number, nullptr);
                else
                    writeNumber(col, value, nullptr);
                return;
            }
            case Variant::Kind::Date: {
                const automation::DateTime& d = v.getDate();
                if (d.isEmptyDate())
                    return;
                if (d.year == 1 && d.month == 1 && d.day == 1) {
                    // 1C's time of day without a date: a fraction of a day, shown as a time.
                    writeNumber(col, (d.hour * 3600 + d.minute * 60 + d.second) / 86400.0, time);
                    return;
                }
                if (d.year < 1900) {
                    writeString(col, isoText(d), nullptr);
                    return;
                }
                lxw_datetime t{d.year, d.month, d.day, d.hour, d.minute, double(d.second)};
                lxw_error e;
                {
                    const QuietCell quiet;
                    e = worksheet_write_datetime(sheet, row, col, &t,
                                                 d.hasTime() ? dateTime : date);
                }
                check(e, col);
                rowHasCell = true;
                return;
            }
            case Variant::Kind::String:
                if (!v.getString().empty())
                    writeString(col, v.getString(), nullptr);
                return;
            case Variant::Kind::Object:
                if (!f.text.empty())
                    writeString(col, f.text, nullptr);
                return;
        }
    }

    lxw_format* format(const char* numberFormat, bool isBold) {
        lxw_format* f = workbook_add_format(book);
        if (!f)
            throw XlsxError("не удалось начать книгу " + path + ": недостаточно памяти");
        if (numberFormat)
            format_set_num_format(f, numberFormat);
        if (isBold)
            format_set_bold(f);
        return f;
    }
};

XlsxWriter::XlsxWriter(const std::string& path, const std::string& sheet,
                       std::vector<std::string> names, bool header)
    : impl_(std::make_unique<Impl>()) {
    impl_->path = path;
    impl_->names = std::move(names);
    impl_->header = header;
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.use_zip64 = LXW_TRUE;
    // The sheet's rows wait in a temporary file until the book is closed: beside the output
    // rather than in /tmp, which may be memory; its failures are checked (checkTemporary).
    const std::size_t slash = path.find_last_of("/\\");
    std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    if (folder.empty())
        folder = "/";
    options.tmpdir = folder.data();
    const std::string name = sheetName(sheet);
    const QuietLibrary quiet;
    errno = 0;
    impl_->book = workbook_new_opt(path.c_str(), &options);
    if (!impl_->book)
        throw XlsxError("не удалось начать книгу " + path + ": недостаточно памяти");
    errno = 0;
    impl_->sheet = workbook_add_worksheet(impl_->book, name.c_str());
    if (!impl_->sheet)
        throw XlsxError("не удалось добавить лист \"" + name + "\"" +
                        (errno ? ": " + platform::lastError() : std::string()));
    impl_->date = impl_->format("dd.mm.yyyy", false);
    impl_->dateTime = impl_->format("dd.mm.yyyy hh:mm:ss", false);
    impl_->time = impl_->format("hh:mm:ss", false);
    impl_->bold = impl_->format(nullptr, true);
}

XlsxWriter::~XlsxWriter() {
    if (impl_->book) {
        // An unfinished book is dropped as it is: building and compressing what was
        // written would only delay the removal of its file (the caller's temporary one).
        // The library does not close the rows' temporary file there: it would hold its
        // disk space until the program ends.
        if (impl_->sheet && impl_->sheet->optimize_tmpfile) {
            std::fclose(impl_->sheet->optimize_tmpfile);
            impl_->sheet->optimize_tmpfile = nullptr;
            impl_->sheet->file = nullptr;
        }
        const QuietLibrary quiet;
        lxw_workbook_free(impl_->book);
    }
}

void XlsxWriter::writeRecord(const std::vector<catalog::ExportField>& fields) {
    if (!impl_->started)
        impl_->start(&fields);
    if (impl_->row >= LXW_ROW_MAX)
        throw XlsxError("лист вмещает не более " + std::to_string(LXW_ROW_MAX) + " строк");
    for (std::size_t i = 0; i < fields.size(); ++i)
        impl_->cell(lxw_col_t(i), fields[i]);
    impl_->endRow();
}

void XlsxWriter::close() {
    if (!impl_->started)
        impl_->start(nullptr);
    try {
        impl_->checkTemporary();
    } catch (const XlsxError& e) {
        throw XlsxError(std::string("книга не записана: ") + e.what());
    }
    lxw_workbook* book = impl_->book;
    impl_->book = nullptr;
    lxw_error e;
    int error;
    {
        const QuietLibrary quiet;
        errno = 0;
        e = workbook_close(book);
        error = errno;
    }
    if (e != LXW_NO_ERROR)
        throw XlsxError("книга не записана: " + libraryError(e, error));
    const std::string problem =
        checkZipArchive(impl_->path, "xl/worksheets/sheet1.xml", impl_->rowsWritten);
    if (!problem.empty())
        throw XlsxError("книга не записана: записанный файл повреждён (" + problem +
                        "); возможно, на диске не хватило места");
}

#else

bool xlsxAvailable() {
    return false;
}

struct XlsxWriter::Impl {};

XlsxWriter::XlsxWriter(const std::string&, const std::string&, std::vector<std::string>, bool) {
    throw XlsxError("эта сборка tarnel-cli не умеет писать xlsx (не было libxlsxwriter)");
}
XlsxWriter::~XlsxWriter() = default;
void XlsxWriter::writeRecord(const std::vector<catalog::ExportField>&) {}
void XlsxWriter::close() {}

#endif

}  // namespace cli
