#include "cli/XlsxWriter.h"

#include <algorithm>
#include <charconv>

#include "cli/Formats.h"

#ifdef TARNEL_HAVE_XLSXWRITER
#include <fcntl.h>
#include <xlsxwriter.h>

#include <cstdio>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif
#endif

namespace cli {

using automation::Variant;

namespace {

[[maybe_unused]] std::size_t utf8Length(const std::string& s) {
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

#ifdef TARNEL_HAVE_XLSXWRITER
// libxlsxwriter prints English lines of its own on standard error before it returns an
// error, which the program then reports in its own words: standard error is the null
// device while a call that may fail on the file runs.
class LibraryQuiet {
public:
    LibraryQuiet() {
        std::fflush(stderr);
#ifdef _WIN32
        const int null = ::_open("NUL", _O_WRONLY);
        saved_ = null < 0 ? -1 : ::_dup(2);
        if (saved_ >= 0)
            ::_dup2(null, 2);
        if (null >= 0)
            ::_close(null);
#else
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        saved_ = null < 0 ? -1 : ::dup(2);
        if (saved_ >= 0)
            ::dup2(null, 2);
        if (null >= 0)
            ::close(null);
#endif
    }
    ~LibraryQuiet() {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
#ifdef _WIN32
        ::_dup2(saved_, 2);
        ::_close(saved_);
#else
        ::dup2(saved_, 2);
        ::close(saved_);
#endif
    }
    LibraryQuiet(const LibraryQuiet&) = delete;
    LibraryQuiet& operator=(const LibraryQuiet&) = delete;

private:
    int saved_ = -1;
};
#endif

}  // namespace

std::string XlsxWriter::sheetName(const std::string& wanted) {
    std::string out;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < wanted.size() && chars < 31;) {
        std::size_t len = 1;
        const auto c = static_cast<unsigned char>(wanted[i]);
        if (c >= 0xC0)
            len = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        const std::string ch = wanted.substr(i, len);
        out += ch.size() == 1 && std::string_view("[]:*?/\\").find(ch[0]) != std::string_view::npos
                   ? std::string("_")
                   : ch;
        ++chars;
        i += len;
    }
    // A leading or trailing apostrophe is refused too.
    if (!out.empty() && out.front() == '\'')
        out.front() = '_';
    if (!out.empty() && out.back() == '\'')
        out.back() = '_';
    return out.empty() ? "Sheet1" : out;
}

#ifdef TARNEL_HAVE_XLSXWRITER

bool xlsxAvailable() {
    return true;
}

struct XlsxWriter::Impl {
    lxw_workbook* book = nullptr;
    lxw_worksheet* sheet = nullptr;
    lxw_format* date = nullptr;
    lxw_format* dateTime = nullptr;
    lxw_format* bold = nullptr;
    std::vector<std::string> names;
    bool header = false;
    bool started = false;
    lxw_row_t row = 0;

    void check(lxw_error e, const std::string& what) const {
        if (e != LXW_NO_ERROR)
            throw XlsxError(what + ": " + errorText(e));
    }
    // The library's own texts are English: the program's words for those it can meet.
    static std::string errorText(lxw_error e) {
        switch (e) {
            case LXW_ERROR_MEMORY_MALLOC_FAILED:
                return "недостаточно памяти";
            case LXW_ERROR_CREATING_XLSX_FILE:
                return "не удалось создать файл книги";
            case LXW_ERROR_CREATING_TMPFILE:
            case LXW_ERROR_READING_TMPFILE:
                return "не удалось записать или прочитать временный файл";
            case LXW_ERROR_ZIP_FILE_OPERATION:
            case LXW_ERROR_ZIP_FILE_ADD:
            case LXW_ERROR_ZIP_CLOSE:
                return "не удалось записать файл книги (места на диске мало?)";
            case LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED:
                return "строка длиннее 32 767 символов, которые вмещает ячейка";
            case LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE:
                return "строка или столбец за пределами листа";
            default:
                return "ошибка libxlsxwriter " + std::to_string(int(e));
        }
    }
    // The message is made only on failure: this runs for every cell.
    void check(lxw_error e, lxw_col_t col) const {
        if (e != LXW_NO_ERROR)
            check(e, "поле \"" + names[col] + "\"");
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
            check(worksheet_set_column(sheet, lxw_col_t(i), lxw_col_t(i), w, nullptr),
                  "ширина столбца");
        }
        if (!header)
            return;
        for (std::size_t i = 0; i < names.size(); ++i)
            check(worksheet_write_string(sheet, row, lxw_col_t(i), names[i].c_str(), bold),
                  "поле \"" + names[i] + "\"");
        ++row;
    }

    void cell(lxw_col_t col, const catalog::ExportField& f) {
        if (!f.present)
            return;
        const Variant& v = f.value;
        const lxw_col_t where = col;
        switch (v.kind()) {
            case Variant::Kind::Empty:
            case Variant::Kind::Null:
                return;
            case Variant::Kind::Boolean:
                check(worksheet_write_boolean(sheet, row, col, v.getBool(), nullptr), where);
                return;
            case Variant::Kind::Integer:
                check(worksheet_write_number(sheet, row, col, v.getInt(), nullptr), where);
                return;
            case Variant::Kind::Number: {
                const automation::Decimal& d = v.getNumber();
                const std::string text = d.toString('.');
                double number = 0;
                // Past 15 digits a double would round the value: it stays exact as text.
                // from_chars: the locale's decimal comma must not apply.
                if (d.digits().size() > 15 ||
                    std::from_chars(text.data(), text.data() + text.size(), number).ec !=
                        std::errc())
                    check(worksheet_write_string(sheet, row, col, text.c_str(), nullptr), where);
                else
                    check(worksheet_write_number(sheet, row, col, number, nullptr), where);
                return;
            }
            case Variant::Kind::Date: {
                const automation::DateTime& d = v.getDate();
                if (d.isEmptyDate())
                    return;
                if (d.year < 1900) {
                    check(worksheet_write_string(sheet, row, col, isoText(d).c_str(), nullptr),
                          where);
                    return;
                }
                lxw_datetime t{d.year, d.month, d.day, d.hour, d.minute, double(d.second)};
                check(worksheet_write_datetime(sheet, row, col, &t, d.hasTime() ? dateTime : date),
                      where);
                return;
            }
            case Variant::Kind::String:
                if (!v.getString().empty())
                    check(worksheet_write_string(sheet, row, col, v.getString().c_str(), nullptr),
                          where);
                return;
            case Variant::Kind::Object:
                if (!f.text.empty())
                    check(worksheet_write_string(sheet, row, col, f.text.c_str(), nullptr), where);
                return;
        }
    }
};

XlsxWriter::XlsxWriter(const std::string& path, const std::string& sheet,
                       std::vector<std::string> names, bool header)
    : impl_(std::make_unique<Impl>()) {
    impl_->names = std::move(names);
    impl_->header = header;
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.use_zip64 = LXW_TRUE;
    // The sheet's rows wait in a temporary file until the book is closed: beside the output
    // rather than in /tmp, which may be memory.
    const std::size_t slash = path.find_last_of("/\\");
    std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    if (folder.empty())
        folder = "/";
    options.tmpdir = folder.data();
    {
        const LibraryQuiet quiet;
        impl_->book = workbook_new_opt(path.c_str(), &options);
    }
    if (!impl_->book)
        throw XlsxError("не удалось начать книгу " + path);
    impl_->sheet = workbook_add_worksheet(impl_->book, sheetName(sheet).c_str());
    if (!impl_->sheet)
        throw XlsxError("не удалось добавить лист \"" + sheetName(sheet) + "\"");
    impl_->date = workbook_add_format(impl_->book);
    format_set_num_format(impl_->date, "dd.mm.yyyy");
    impl_->dateTime = workbook_add_format(impl_->book);
    format_set_num_format(impl_->dateTime, "dd.mm.yyyy hh:mm:ss");
    impl_->bold = workbook_add_format(impl_->book);
    format_set_bold(impl_->bold);
}

XlsxWriter::~XlsxWriter() {
    if (impl_->book) {
        // An unfinished book: its file is the caller's temporary one, removed by the caller.
        const LibraryQuiet quiet;
        workbook_close(impl_->book);
    }
}

void XlsxWriter::writeRecord(const std::vector<catalog::ExportField>& fields) {
    if (!impl_->started)
        impl_->start(&fields);
    if (impl_->row >= LXW_ROW_MAX)
        throw XlsxError("лист вмещает не более " + std::to_string(LXW_ROW_MAX) + " строк");
    for (std::size_t i = 0; i < fields.size(); ++i)
        impl_->cell(lxw_col_t(i), fields[i]);
    ++impl_->row;
}

void XlsxWriter::close() {
    if (!impl_->started)
        impl_->start(nullptr);
    lxw_workbook* book = impl_->book;
    impl_->book = nullptr;
    lxw_error e;
    {
        const LibraryQuiet quiet;
        e = workbook_close(book);
    }
    impl_->check(e, "книга не записана");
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
