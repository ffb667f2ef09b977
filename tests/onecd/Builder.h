#pragma once

// A test-only writer of 1Cv8.1CD files, so that tests and fuzz regressions can craft
// exact (and hostile) inputs without copying real infobases.

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace onecd_test {

enum class Fmt { V82, V83 };

// Little-endian and packed encodings of record fields.
std::string u16le(std::uint16_t v);
std::string u32le(std::uint32_t v);
std::string u64le(std::uint64_t v);
std::string utf16le(const std::string& utf8);
// NVC(length): u16 count, then `length` UTF-16 units padded with spaces.
std::string nvc(const std::string& utf8, int length);
// N(length, precision) from text such as "-12.5".
std::string bcd(const std::string& number, int length, int precision);
std::string date(int y, int mo, int d, int h = 0, int mi = 0, int s = 0);
// Stored bytes of a reference given in its text form.
std::string guidBytes(const std::string& text);
std::string rawDeflate(const std::string& data);
std::string base64(const std::string& bytes);

// The blob object content for these values; `starts` gets each value's first block.
std::string blobContent(const std::vector<std::string>& blobs, std::vector<std::uint32_t>& starts);

class FileBuilder {
public:
    explicit FileBuilder(Fmt fmt, std::uint32_t pageSize = 0);
    Fmt fmt() const { return fmt_; }
    std::uint32_t pageSize() const { return P_; }

    // Writes an object; returns its header page.
    std::uint32_t object(const std::string& content);
    // Adds a table whose description lists `fields` (the inside of {"Fields", ...}),
    // with these records (each without its leading free byte) and blob values.
    struct TableSpec {
        std::string name;
        std::string fields;  // e.g. {"NAME","NVC",0,10,0,"CS"},{"N","N",1,5,2,"CS"}
        std::vector<std::string> records;
        std::uint32_t recordLength = 0;  // the length the reader will compute
        std::string blob;                // blob object content, empty for none
        std::string recordlock = "0";
        std::vector<std::size_t> deleted;  // records stored as free (stale data kept)
    };
    struct Placed {
        std::uint32_t data = 0, blob = 0;  // header pages of the objects, 0 for none
    };
    Placed table(const TableSpec& t);
    // A table description given whole (for hostile descriptions).
    void rawDescription(const std::string& text);

    // Assembles the file: header, free-pages object, root object.
    std::string bytes();
    // Overwrites bytes of a page before assembly (for hostile inputs).
    void patch(std::uint32_t page, std::size_t offset, const std::string& bytes);

private:
    std::uint32_t newPage();
    void writeObject(std::uint32_t header, const std::string& content);

    Fmt fmt_;
    std::uint32_t P_;
    std::vector<std::string> pages_;
    std::vector<std::uint32_t> descriptionPages_;  // 8.2.14
    std::vector<std::string> descriptions_;        // 8.3.8 (UTF-8)
};

// A small configuration in CONFIG/PARAMS form, with one catalog and its table.
struct InfobaseSpec {
    Fmt fmt = Fmt::V83;
    std::uint32_t pageSize = 0;  // 8.3.8 only; 0 = 8192
    bool emptyConfig = false;
    bool unappliedChanges = false;   // CONFIGSAVE holds a root: changes not yet applied
    bool brokenDeflate = false;      // the main file is not deflate and not text
    bool brokenBrace = false;        // the catalog file does not parse
    bool dbNamesWrongTable = false;  // DBNames names a table the file lacks
    bool hierarchical = true;
    bool withUser = false;  // a user "Иван" with an empty password
    std::string passwordHash = "2jmj7l5rSw0yVb/vlWAYkK/YBwk=";  // the user's, as stored
    bool numericCode = false;                                   // N(9) codes instead of String(9)
    // The main presentation is the code: in infobase.json only, as where a 1CD file keeps
    // that setting is not known (docs/onecd-reader.md).
    bool asCode = false;
    int codeSeries = 0;  // the catalog's P[16]: 0 in most real bases, 1 and 2 in some
    // Two owners (the catalog itself, twice: the several-owner columns) and a composite
    // attribute "Значение" (Boolean, Number(10,2), Date, String(10), the catalog) whose
    // value cycles by element index: Undefined, true, 12.5, 2020-02-03, "abc", element 0;
    // each element but the first is owned by element 0.
    bool extras = false;
    // Not empty: a value storage attribute "Данные" (a blob column), these stored bytes by
    // element index (elements past its end: none); `brokenStorage` gives element 0's a
    // length past the blob object, so that reading it fails (no infobase.json form).
    std::vector<std::string> storage;
    bool brokenStorage = false;
    bool splitParts = false;     // the catalog file in two CONFIG records (PARTNO 1, then 0)
    bool dynamicUpdate = false;  // a listed and an unlisted _dynupdate_ variant of it
    struct Element {
        std::string ref, parent, code, description;
        bool group = false, marked = false;
        std::string attribute;  // String(20)
    };
    std::vector<Element> elements;
};
std::string buildInfobase(const InfobaseSpec& spec);
// The benchmarks' large catalog: n elements, the first 1000 of them groups holding the rest,
// descriptions in an order unlike the codes'.
InfobaseSpec largeCatalogSpec(std::size_t n);
// The texts of its main configuration file and catalog file, for the fuzzers' seeds.
std::string mainFileText();
std::string catalogFileText(bool hierarchical, bool extras = false);
// The same infobase written as <dir>/infobase.json (docs/infobase-format.md), creating dir:
// the same configuration, catalog, attributes, elements and users, so that every answer
// about it matches the file's, but one: a group's "Артикул" is NULL in the file (Null when
// typed), and here the type's empty value, as the format cannot say that an attribute is
// for items only. Written element by element, so a million cost no document in memory.
// A spec of a damaged file has no such form (std::logic_error); the file's own layout
// (fmt, pageSize, splitParts) does not show. Returns the file's size in bytes.
std::uint64_t writeJsonInfobase(const std::string& dir, const InfobaseSpec& spec);

// A configuration with one object of each class beside catalogs that has a table (chart
// of characteristic types "ВидыСвойств", chart of accounts "Хозрасчетный", chart of
// calculation types "Начисления", exchange plan "Филиалы", business process
// "Согласование", task "Поручения"), one element in each, an external data source "Склад"
// with its table "Остатки", two defined types ("Сумма" = Number(10,2); "Субъект" = the
// catalog or the chart), and one catalog "Свойства" with two elements and an attribute
// typed with each of them ("ВидСвойства", "Счет", "ВидРасчета", "Узел", "Процесс",
// "Задача", "Продукт", "Оклад", "Субъект", "Значение" (the chart's characteristic: Boolean
// or String(10)), "Прочее" (a type of no modelled class), "ЛюбойСчет" (any chart of
// accounts)). Element 1 holds each class's element; element 2 the empty values.
struct ClassesSpec {
    Fmt fmt = Fmt::V83;
    // Who owns "Свойства": nobody, the chart of characteristic types, or the chart and the
    // catalog itself (element 1 owned by the chart's element, element 2 by element 1).
    enum class Owners { None, Chart, ChartAndCatalog } owners = Owners::Chart;
    // A third element "Третий" (code 3) whose references name rows that are gone: element
    // 500 + the class's object number in each class's attribute, and catalog element 510
    // in "Субъект" (type number 1).
    bool missingTargets = false;
};
std::string buildClassesInfobase(const ClassesSpec& spec);

// A configuration of documents, registers and constants over one catalog "Товары" (codes
// 1, 2, 3: "Стол", "Стул", "Шкаф"), their rows stored out of every order they are read in:
// - document "Приход" (string number of 9, attributes "Комментарий" String(20) and "Сумма"
//   Number(10,2), tabular section "Товары": "Товар", "Количество" Number(10,3)): 000000001
//   of 2024-03-01 12:00 (two rows), 000000002 and 000000003 both of 2024-03-05 09:00 (the
//   second unposted and marked for deletion, no rows; the third one row; their references
//   order the two one way as stored and the other way as text);
// - document "Расход" (numeric number of 5, attribute "Покупатель"): 1 of 2024-03-03 15:00,
//   2 of 2024-03-06;
// - information register "Цены" (by day, independent: "Товар"; "Цена"), three records;
//   "Резервы" (by the recorder's position, subordinate to "Расход": "Товар"; "Количество");
// - accumulation register "Остатки" (balance, recorded by both documents: "Товар";
//   "Количество"; attribute "Партия"), five movements, one inactive, with its totals table
//   at 3999-11-01 (one balance split over two splitter rows, and one zero row);
//   "Продажи" (turnovers, recorded by "Расход": "Товар"; "Сумма"), two movements;
// - constants "Организация" String(50) and "ОсновнойТовар" (the catalog), each in a table
//   of its own, or both in one row of _Consts (as 8.2 keeps them).
// `bulk` more "Приход" documents for the benchmarks, one a minute from 2025-01-01, each
// with one row and one movement of "Остатки" (no totals for them).
struct RecordsSpec {
    Fmt fmt = Fmt::V83;
    bool sharedConstants = false;
    std::size_t bulk = 0;
    bool badMovement = false;  // one more movement of "Остатки", of a kind 1C never writes (2)
};
std::string buildRecordsInfobase(const RecordsSpec& spec);

// A name part that differs between test processes running at once.
inline std::string uniqueSuffix() {
    static const std::string s =
        std::to_string(std::random_device{}()) + std::to_string(std::random_device{}());
    return s;
}

// Writes bytes to <dir>/1Cv8.1CD, creating dir.
void writeInfobase(const std::string& dir, const std::string& bytes);

}  // namespace onecd_test
