// The fixture of documents, registers and constants (Builder.h: buildRecordsInfobase).

#include <cstdio>
#include <string>
#include <vector>

#include "Builder.h"
#include "BuilderParts.h"

namespace onecd_test {

using namespace parts;

namespace {

// Metadata numbers (metaGuid) and the DBNames numbers of their tables and fields.
enum : int {
    // Numbers from this enum become GUIDs through metaGuid, while table and column names use the
    // separate numbers in `names`. Catalogue 10 is therefore table _Reference1. Where a comment
    // says +1 is the reference type, that next number is taken and must not go to another object.
    kCatalog = 10,  // +1 its reference type; table _Reference1
    kIncome = 20,   // "Приход": +1 reference type; table _Document2
    kIncomeComment = 22,
    // Attribute 22 is paired with Fld 30 in `names`, so its column is _FLD30. A new attribute
    // needs a number here, an entry in `names` and a column in its table.
    kIncomeSum = 23,
    kIncomeSection = 24,
    kIncomeItem = 25,
    kIncomeQuantity = 26,
    kOutgo = 40,  // "Расход": table _Document3
    kOutgoBuyer = 42,
    kPrices = 50,  // _InfoRg5
    kPricesItem = 51,
    kPricesPrice = 53,
    kReserves = 55,  // _InfoRg7
    kReservesItem = 56,
    kReservesQuantity = 58,
    kStock = 60,  // _AccumRg8, _AccumRgT9
    kStockItem = 61,
    kStockQuantity = 63,
    kStockBatch = 65,
    kSales = 70,  // _AccumRg10
    kSalesItem = 71,
    kSalesSum = 73,
    kOrganization = 80,  // _Const12 / _FLD81
    kMainItem = 82,      // _Const13 / _FLD83
};

// Zero GUID as text, for metadata and DBNames. Table columns need raw bytes instead, which is why
// buildRecordsInfobase keeps its own 16-byte `zero`.
const char* kZero = "00000000-0000-0000-0000-000000000000";

// The name is passed twice, so an attribute's synonym equals its name. `pattern` is pasted in
// unchanged and must already be a balanced braced text, such as {"S",20,1} or the result of ref().
std::string attribute(int guid, const std::string& name, const std::string& pattern) {
    return "{{0,{0,{0," + nameBlock(metaGuid(guid), name, name) + ",{\"Pattern\"," + pattern +
           "}}}}}";
}

// The count is taken from `items`, so it cannot drift from what follows. An empty vector gives
// {guid,0}, which keeps the list in its place among its neighbours.
std::string list(const std::string& guid, const std::vector<std::string>& items) {
    std::string out = "{" + guid + "," + std::to_string(items.size());
    for (const auto& i : items)
        out += "," + i;
    return out + "}";
}

// Expects the number of the reference type, not of the object itself: for the catalogue that is
// kCatalog + 1 = 11, the GUID its own text declares in p[3].
std::string ref(int guid) {
    return "{\"#\"," + metaGuid(guid) + "}";
}

// Names the registers a document writes to, with the count first: the outgoing document's three
// registers give {0,3,...}. The choice made here decides the recorder columns of the register
// tables further down.
std::string registerRecords(const std::vector<int>& registers) {
    std::string out = "{0," + std::to_string(registers.size());
    for (int r : registers)
        out += ",{\"#\",157fa490-4ce9-11d4-9415-008048da11f9,{1," + metaGuid(r) + "}}";
    return out + "}";
}

// Slots of `p` are positional, and those not set go to props as empty strings. `numeric` and
// `length` must agree with the _NUMBER column of the document's table: string of 9 for _Document2,
// number of 5 for _Document3.
std::string document(int guid, const std::string& name, const std::string& synonym, bool numeric,
                     int length, const std::vector<std::string>& attrs,
                     const std::vector<std::string>& sections, const std::vector<int>& registers) {
    std::vector<std::string> p(25);
    p[0] = "40";
    // Takes the number after the document's own, so 20 uses 21 and 40 uses 41. That is why their
    // attributes start at 22 and 42.
    p[3] = metaGuid(guid + 1);
    p[9] = "{0," + nameBlock(metaGuid(guid), name, synonym) + "}";
    p[10] = kZero;
    p[11] = numeric ? "0" : "1";
    p[12] = std::to_string(length);
    p[22] = "{0,0}";
    p[24] = registerRecords(registers);
    // The 2 is the number of lists that follow, attributes and then sections. Both are written
    // even when empty, as the sections of the outgoing document are.
    return objectText(props(p) + ",2," + list("45e46cbc-3e24-4165-8b7b-cc98a6f80211", attrs) + "," +
                      list("21c53e09-8950-4b5e-a6a0-1054f1bbc274", sections));
}

// A section wraps its own attribute list, so its columns are described here and not among the
// document's attributes. Its GUID has two entries in `names`: VT 32 for the table and LineNo 33
// for the line number column.
std::string section(int guid, const std::string& name, const std::vector<std::string>& attrs) {
    return "{{1,{11," + std::string(kZero) + "," + kZero + "," + kZero + "," + kZero + ",{0," +
           nameBlock(metaGuid(guid), name, name) + "}}},1," +
           list("888744e1-b616-11d4-9436-004095e12fc7", attrs) + "}";
}

// A subordinate register is one written by documents. Its table then needs the recorder, line
// number and active columns, which _InfoRg7 has and _InfoRg5 lacks.
std::string infoRegister(int guid, const std::string& name, int periodicity, bool subordinate,
                         const std::vector<std::string>& dims,
                         const std::vector<std::string>& resources) {
    std::vector<std::string> p(34);
    p[0] = "33";
    p[15] = "{0," + nameBlock(metaGuid(guid), name, name) + "}";
    p[18] = std::to_string(periodicity);
    p[19] = subordinate ? "1" : "0";
    // Resources are written before dimensions, the reverse of the parameter order. The third list
    // is empty but still present, to match the 3 in front.
    return objectText(props(p) + ",3," + list("13134202-f60b-11d5-a3c7-0050bae0a776", resources) +
                      "," + list("13134203-f60b-11d5-a3c7-0050bae0a776", dims) + "," +
                      list("a2207540-1400-11d6-a3c7-0050bae0a776", {}));
}

// `balance` is stored inverted: "0" for a balance register and "1" for a turnover one. Only the
// balance register here has a _RECORDKIND column and a totals table.
std::string accumRegister(int guid, const std::string& name, bool balance,
                          const std::vector<std::string>& dims,
                          const std::vector<std::string>& resources,
                          const std::vector<std::string>& attrs) {
    std::vector<std::string> p(26);
    p[0] = "28";
    p[13] = "{0," + nameBlock(metaGuid(guid), name, name) + "}";
    p[14] = kZero;
    p[15] = balance ? "0" : "1";
    // The text order is resources, attributes, dimensions, while the parameters run dimensions,
    // resources, attributes. Each list is told apart by its GUID, so swapping two arguments would
    // turn, say, a dimension into a resource.
    return objectText(props(p) + ",3," + list("b64d9a41-1642-11d6-a3c7-0050bae0a776", resources) +
                      "," + list("b64d9a42-1642-11d6-a3c7-0050bae0a776", attrs) + "," +
                      list("b64d9a43-1642-11d6-a3c7-0050bae0a776", dims));
}

std::string constant(int guid, const std::string& name, const std::string& pattern) {
    return objectText("{11,{25,{2," + nameBlock(metaGuid(guid), name, name) + ",{\"Pattern\"," +
                      pattern + "}}}}");
}

// Field list and record length come from the same `cols`, so they agree with each other. The rows
// are the caller's job: each must join its values in column order, with the width and scale
// declared for that column.
FileBuilder::TableSpec tableOf(const std::string& name, const std::vector<Col>& cols) {
    FileBuilder::TableSpec t;
    t.name = name;
    t.fields = fieldsOf(cols);
    t.recordLength = lengthOf(cols);
    return t;
}

// The reference of element n in stored byte form, as the 16-byte reference columns need it.
// elementGuid gives the text form.
std::string item(int n) {
    return guidBytes(elementGuid(n));
}
std::string boolean(bool b) {
    return std::string(1, b ? '\1' : '\0');
}
// Four bytes with the table number in the last, so 2 becomes 00 00 00 02. Only the low byte is
// kept, which limits this helper to table numbers up to 255.
std::string tref(std::uint32_t table) {
    std::string s(4, '\0');
    s[3] = static_cast<char>(table);
    return s;
}

// The date `minutes` after 2025-01-01 00:00.
std::string minutesFrom2025(std::size_t minutes) {
    // Whole days are carried month by month from 1 January. With 44640 minutes there are 31 days,
    // which uses up January and gives 1 February; 43200 minutes are 30 days, which stay in January
    // as the 31st.
    int y = 2025, mo = 1, d = 1;
    std::size_t days = minutes / 1440;
    auto monthDays = [](int year, int month) {
        static const int n[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        return n[month - 1] + (month == 2 && leap ? 1 : 0);
    };
    while (days >= static_cast<std::size_t>(monthDays(y, mo) - d + 1)) {
        days -= static_cast<std::size_t>(monthDays(y, mo) - d + 1);
        d = 1;
        // The wrap to January must come before the loop condition calls monthDays again, since
        // month 13 would read past the end of its table.
        if (++mo == 13) {
            mo = 1;
            ++y;
        }
    }
    d += static_cast<int>(days);
    // What is left after whole days is split into hours and minutes: 1500 minutes leave 60, so the
    // result is 2 January, 01:00.
    const int m = static_cast<int>(minutes % 1440);
    return date(y, mo, d, m / 60, m % 60);
}

// The index fills the last GUID group as 12 decimal digits, which are also valid hex digits. Each
// index thus gets its own reference, and the c1 prefix keeps them apart from the b1 and b2
// documents below.
std::string bulkRef(std::size_t i) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "c1000000-0000-4000-8000-%012zu", i);
    return guidBytes(buf);
}

}  // namespace

// Builds the same small trade database on three levels that must agree: metadata texts in CONFIG,
// the number map in PARAMS, and the data tables named from those numbers. A change to one object
// usually has to be made on all three. `spec` sets the format, the constants layout, the number of
// bulk documents and one odd movement.
std::string buildRecordsInfobase(const RecordsSpec& spec) {
    const std::string main = metaGuid(1);
    std::vector<std::pair<std::string, std::string>> config;
    // The root entry only names the main GUID. The entry stored under that GUID then lists the
    // objects, so both must use the same `main`.
    config.emplace_back("root", rawDeflate("\xEF\xBB\xBF{2," + main + ",}"));
    // The 6 counts the lists that follow, one of them empty. Every GUID listed here has its own
    // CONFIG entry added below; a new object needs both.
    const std::string mainText =
        "\xEF\xBB\xBF{2,{" + main + "},2,{9cd510cd-abfc-11d4-9434-004095e12fc7,{0,{0,{0," +
        nameBlock(main, "Учет", "Учет") + "}}}},{9fcd25a0-4822-11d4-9414-008048da11f9,{6,{1," +
        "{{0,0," + kZero + "}," + kZero + "},6," +
        list("cf4abea6-37b2-11d4-940f-008048da11f9", {metaGuid(kCatalog)}) + "," +
        list("f6a80749-5ad7-400b-8519-39dc5dff2542", {}) + "," +
        list("061d872a-5787-460e-95ac-ed74ea3a3e84", {metaGuid(kIncome), metaGuid(kOutgo)}) + "," +
        list("0195e80c-b157-11d4-9435-004095e12fc7",
             {metaGuid(kOrganization), metaGuid(kMainItem)}) +
        "," +
        list("13134201-f60b-11d5-a3c7-0050bae0a776", {metaGuid(kPrices), metaGuid(kReserves)}) +
        "," + list("b64d9a40-1642-11d6-a3c7-0050bae0a776", {metaGuid(kStock), metaGuid(kSales)}) +
        "}}},{{0,\"\",\"\"}}}";
    config.emplace_back(main, rawDeflate(mainText));
    {
        std::vector<std::string> p(40);
        p[0] = "57";
        p[3] = metaGuid(kCatalog + 1);
        p[9] = "{0," + nameBlock(metaGuid(kCatalog), "Товары", "Товары") + "}";
        p[12] = "{0,0}";
        // The 9 and 25 here equal the widths of _CODE and _DESCRIPTION in _Reference1, so change
        // them together.
        p[17] = "9";
        p[18] = "1";
        p[19] = "25";
        config.emplace_back(metaGuid(kCatalog), rawDeflate(objectText(props(p))));
    }
    // One type text shared by every field that holds an item: the section, the register dimensions
    // and the second constant.
    const std::string itemType = ref(kCatalog + 1);
    // Lengths in the patterns repeat in the tables: {"S",20,1} is _FLD30 with width 20, and
    // {"N",10,3,1} is _FLD35 with 10 digits, 3 of them after the point.
    config.emplace_back(
        metaGuid(kIncome),
        rawDeflate(document(kIncome, "Приход", "Приходная накладная", false, 9,
                            {attribute(kIncomeComment, "Комментарий", "{\"S\",20,1}"),
                             attribute(kIncomeSum, "Сумма", "{\"N\",10,2,1}")},
                            {section(kIncomeSection, "Товары",
                                     {attribute(kIncomeItem, "Товар", itemType),
                                      attribute(kIncomeQuantity, "Количество", "{\"N\",10,3,1}")})},
                            {kStock})));
    // This document writes to all three recorder-bound registers, and the incoming one to stock
    // alone. Stock therefore has two kinds of recorder and the other two registers have one.
    config.emplace_back(metaGuid(kOutgo),
                        rawDeflate(document(kOutgo, "Расход", "Расходная накладная", true, 5,
                                            {attribute(kOutgoBuyer, "Покупатель", "{\"S\",20,1}")},
                                            {}, {kStock, kSales, kReserves})));
    config.emplace_back(metaGuid(kPrices),
                        rawDeflate(infoRegister(
                            kPrices, "Цены", 4, false, {attribute(kPricesItem, "Товар", itemType)},
                            {attribute(kPricesPrice, "Цена", "{\"N\",10,2,1}")})));
    config.emplace_back(
        metaGuid(kReserves),
        rawDeflate(infoRegister(kReserves, "Резервы", 6, true,
                                {attribute(kReservesItem, "Товар", itemType)},
                                {attribute(kReservesQuantity, "Количество", "{\"N\",10,3,1}")})));
    config.emplace_back(metaGuid(kStock),
                        rawDeflate(accumRegister(
                            kStock, "Остатки", true, {attribute(kStockItem, "Товар", itemType)},
                            {attribute(kStockQuantity, "Количество", "{\"N\",10,3,0}")},
                            {attribute(kStockBatch, "Партия", "{\"S\",10,1}")})));
    // No attributes are given, so _AccumRg10 has just its dimension and resource after the common
    // columns.
    config.emplace_back(metaGuid(kSales),
                        rawDeflate(accumRegister(
                            kSales, "Продажи", false, {attribute(kSalesItem, "Товар", itemType)},
                            {attribute(kSalesSum, "Сумма", "{\"N\",10,2,0}")}, {})));
    config.emplace_back(metaGuid(kOrganization),
                        rawDeflate(constant(kOrganization, "Организация", "{\"S\",50,1}")));
    config.emplace_back(metaGuid(kMainItem),
                        rawDeflate(constant(kMainItem, "ОсновнойТовар", itemType)));

    FileBuilder b(spec.fmt);
    fileTable(b, "CONFIG", config);

    struct Name {
        int guid;  // metaGuid, or -1 for the zero GUID
        const char* token;
        int number;
    };
    // One GUID may own several entries: stock has AccumRg 8 for movements and AccumRgT 9 for
    // totals. Field numbers become _FLD columns, with RREF added when the value is a reference, as
    // in 34 and _FLD34RREF.
    std::vector<Name> names{
        {kCatalog, "Reference", 1},  {kIncome, "Document", 2},
        {kIncomeComment, "Fld", 30}, {kIncomeSum, "Fld", 31},
        {kIncomeSection, "VT", 32},  {kIncomeSection, "LineNo", 33},
        {kIncomeItem, "Fld", 34},    {kIncomeQuantity, "Fld", 35},
        {kOutgo, "Document", 3},     {kOutgoBuyer, "Fld", 43},
        {kPrices, "InfoRg", 5},      {kPricesItem, "Fld", 52},
        {kPricesPrice, "Fld", 54},   {kReserves, "InfoRg", 7},
        {kReservesItem, "Fld", 57},  {kReservesQuantity, "Fld", 59},
        {kStock, "AccumRg", 8},      {kStock, "AccumRgT", 9},
        {kStockItem, "Fld", 62},     {kStockQuantity, "Fld", 64},
        {kStockBatch, "Fld", 66},    {kSales, "AccumRg", 10},
        {kSalesItem, "Fld", 72},     {kSalesSum, "Fld", 74},
        {kOrganization, "Fld", 81},  {kMainItem, "Fld", 83},
    };
    // Must follow the same flag as the constants tables at the end. Shared storage adds one entry
    // with the zero GUID; otherwise each constant gets its own Const entry. Fields 81 and 83 are
    // the same in both layouts.
    if (spec.sharedConstants) {
        names.push_back({-1, "Consts", 14});
    } else {
        names.push_back({kOrganization, "Const", 12});
        names.push_back({kMainItem, "Const", 13});
    }
    // Entries are joined by commas, with none before the first. The count written ahead of them
    // comes from `names`: 27 with shared constants, 28 without.
    std::string dbnames;
    for (const auto& n : names)
        dbnames += std::string(dbnames.empty() ? "" : ",") + "{" +
                   (n.guid < 0 ? std::string(kZero) : metaGuid(n.guid)) + ",\"" + n.token + "\"," +
                   std::to_string(n.number) + "}";
    fileTable(b, "PARAMS",
              {{"DBNames", rawDeflate("\xEF\xBB\xBF{90,{" + std::to_string(names.size()) + "," +
                                      dbnames + "}}")}});

    const std::string zero(16, '\0');
    {
        auto t = tableOf("_Reference1", {{"_IDRREF", "B", 16},
                                         {"_MARKED", "L"},
                                         {"_PREDEFINEDID", "B", 16},
                                         {"_CODE", "NVC", 9},
                                         {"_DESCRIPTION", "NVC", 25}});
        const char* items[] = {"Стол", "Стул", "Шкаф"};
        // Elements 11, 12 and 13 get the codes 1, 2 and 3. Later tables refer to these rows by the
        // same element numbers.
        for (int i = 0; i < 3; ++i)
            t.records.push_back(item(11 + i) + boolean(false) + zero +
                                nvc(std::to_string(i + 1), 9) + nvc(items[i], 25));
        b.table(t);
    }
    // Named after the goods: `table` is the piece of furniture, not a database table. It is
    // element 11, the first catalogue row.
    const std::string table = item(11), chair = item(12), wardrobe = item(13);
    // The two documents of one second: stored, the draft's reference comes first; as text,
    // the other's.
    const std::string draft = guidBytes("b2000000-0000-4000-8000-000000000001"),
                      third = guidBytes("b1000000-0000-4000-8000-000000000002");
    {
        auto t = tableOf("_Document2", {{"_IDRREF", "B", 16},
                                        {"_MARKED", "L"},
                                        {"_DATE_TIME", "DT"},
                                        {"_NUMBER", "NVC", 9},
                                        {"_POSTED", "L"},
                                        {"_FLD30", "NVC", 20},
                                        {"_FLD31", "N", 10, 2}});
        // Rows go in out of date order, 5 March, 1 March, 5 March, so a result sorted by date
        // cannot come from stored order alone.
        t.records.push_back(third + boolean(false) + date(2024, 3, 5, 9) + nvc("000000003", 9) +
                            boolean(true) + nvc("", 20) + bcd("30", 10, 2));
        t.records.push_back(item(21) + boolean(false) + date(2024, 3, 1, 12) + nvc("000000001", 9) +
                            boolean(true) + nvc("первый", 20) + bcd("100.5", 10, 2));
        // The draft is marked for deletion and not posted, and has neither section lines nor
        // movements.
        t.records.push_back(draft + boolean(true) + date(2024, 3, 5, 9) + nvc("000000002", 9) +
                            boolean(false) + nvc("черновик", 20) + bcd("0", 10, 2));
        // Numbers start at 100, so index 0 gives 000000100 and stays clear of the three fixed
        // documents. Dates run one minute apart from 2025, later than all fixed rows. Each bulk
        // document also gets one section line and one stock movement in the loops below.
        for (std::size_t i = 0; i < spec.bulk; ++i) {
            char number[16];
            std::snprintf(number, sizeof number, "%09zu", i + 100);
            t.records.push_back(bulkRef(i) + boolean(false) + minutesFrom2025(i) + nvc(number, 9) +
                                boolean(true) + nvc("", 20) + bcd("1", 10, 2));
        }
        b.table(t);
    }
    {
        auto t = tableOf("_Document2_VT32", {{"_DOCUMENT2_IDRREF", "B", 16},
                                             {"_KEYFIELD", "B", 4},
                                             {"_LINENO33", "N", 5},
                                             {"_FLD34RREF", "B", 16},
                                             {"_FLD35", "N", 10, 3}});
        const std::string key(4, '\0');
        t.records.push_back(third + key + bcd("1", 5, 0) + wardrobe + bcd("1", 10, 3));
        t.records.push_back(item(21) + key + bcd("2", 5, 0) + chair + bcd("2.5", 10, 3));
        t.records.push_back(item(21) + key + bcd("1", 5, 0) + table + bcd("5", 10, 3));
        // Even indexes take the table and odd ones the chair, quantity 1. The movement loop
        // repeats this choice, so each bulk document's line and movement agree.
        for (std::size_t i = 0; i < spec.bulk; ++i)
            t.records.push_back(bulkRef(i) + key + bcd("1", 5, 0) + (i % 2 ? chair : table) +
                                bcd("1", 10, 3));
        b.table(t);
    }
    {
        auto t = tableOf("_Document3", {{"_IDRREF", "B", 16},
                                        {"_MARKED", "L"},
                                        {"_DATE_TIME", "DT"},
                                        {"_NUMBER", "N", 5},
                                        {"_POSTED", "L"},
                                        {"_FLD43", "NVC", 20}});
        // Document 32 of 6 March is stored before document 31 of 3 March. The number is packed
        // decimal here, not text, to match the numeric number in the metadata.
        t.records.push_back(item(32) + boolean(false) + date(2024, 3, 6) + bcd("2", 5, 0) +
                            boolean(true) + nvc("Петров", 20));
        t.records.push_back(item(31) + boolean(false) + date(2024, 3, 3, 15) + bcd("1", 5, 0) +
                            boolean(true) + nvc("Иванов", 20));
        b.table(t);
    }
    {
        auto t = tableOf("_InfoRg5",
                         {{"_PERIOD", "DT"}, {"_FLD52RREF", "B", 16}, {"_FLD54", "N", 10, 2}});
        // The table has two prices, 10 from 1 March and 12 from 2 March, with the later one stored
        // first. The chair has just 5, so the latest prices are 12 and 5.
        t.records.push_back(date(2024, 3, 2) + table + bcd("12", 10, 2));
        t.records.push_back(date(2024, 3, 1) + chair + bcd("5", 10, 2));
        t.records.push_back(date(2024, 3, 1) + table + bcd("10", 10, 2));
        b.table(t);
    }
    {
        // Only the outgoing document writes to this register, so the recorder is a bare reference
        // with no _RECORDERTREF column.
        auto t = tableOf("_InfoRg7", {{"_PERIOD", "DT"},
                                      {"_RECORDERRREF", "B", 16},
                                      {"_LINENO", "N", 9},
                                      {"_ACTIVE", "L"},
                                      {"_FLD57RREF", "B", 16},
                                      {"_FLD59", "N", 10, 3}});
        t.records.push_back(date(2024, 3, 3, 15) + item(31) + bcd("1", 9, 0) + boolean(true) +
                            table + bcd("2", 10, 3));
        b.table(t);
    }
    {
        // Two kinds of document write here, so each recorder needs its table number,
        // _RECORDERTREF, in front of the reference.
        auto t = tableOf("_AccumRg8", {{"_PERIOD", "DT"},
                                       {"_RECORDERTREF", "B", 4},
                                       {"_RECORDERRREF", "B", 16},
                                       {"_LINENO", "N", 9},
                                       {"_ACTIVE", "L"},
                                       {"_RECORDKIND", "N", 1},
                                       {"_FLD62RREF", "B", 16},
                                       {"_FLD64", "N", 10, 3},
                                       {"_FLD66", "NVC", 10}});
        // Appends one row to `t`, putting the table number before the reference although the
        // parameters come the other way round. Kind 0 is used for incoming documents and kind 1
        // for outgoing ones.
        auto move = [&](int y, int mo, int d, int h, const std::string& doc, std::uint32_t docTable,
                        int line, bool active, int kind, const std::string& what, const char* qty,
                        const char* batch) {
            t.records.push_back(date(y, mo, d, h) + tref(docTable) + doc +
                                bcd(std::to_string(line), 9, 0) + boolean(active) +
                                bcd(std::to_string(kind), 1, 0) + what + bcd(qty, 10, 3) +
                                nvc(batch, 10));
        };
        move(2024, 3, 3, 15, item(31), 3, 1, true, 1, table, "2", "");
        move(2024, 3, 1, 12, item(21), 2, 2, true, 0, chair, "2.5", "П-2");
        // The inactive row: were it counted, the chair's balance would be 1.5 and not the 2.5
        // stored in the totals.
        move(2024, 3, 6, 0, item(32), 3, 1, false, 1, chair, "1", "");
        move(2024, 3, 5, 9, third, 2, 1, true, 0, wardrobe, "1", "П-3");
        move(2024, 3, 1, 12, item(21), 2, 1, true, 0, table, "5", "П-1");
        if (spec.badMovement)
            move(2024, 3, 1, 12, item(21), 2, 3, true, 2, table, "1", "");
        // Written without `move`, which takes date parts, while minutesFrom2025 returns a finished
        // value. The column order must still be the same as in `move`.
        for (std::size_t i = 0; i < spec.bulk; ++i)
            t.records.push_back(minutesFrom2025(i) + tref(2) + bulkRef(i) + bcd("1", 9, 0) +
                                boolean(true) + bcd("0", 1, 0) + (i % 2 ? chair : table) +
                                bcd("1", 10, 3) + nvc("", 10));
        b.table(t);
    }
    {
        auto t = tableOf("_AccumRgT9", {{"_PERIOD", "DT"},
                                        {"_FLD62RREF", "B", 16},
                                        {"_FLD64", "N", 16, 3},
                                        {"_SPLITTER", "N", 10}});
        // Rows under this far-off period hold the current balance. They follow from the five fixed
        // movements: table 5 - 2 = 3, chair 2.5, wardrobe 1.
        const std::string current = date(3999, 11, 1);
        t.records.push_back(current + table + bcd("1", 16, 3) + bcd("0", 10, 0));
        t.records.push_back(current + chair + bcd("2.5", 16, 3) + bcd("0", 10, 0));
        // The table's balance is split over two rows, 1 under splitter 0 and 2 under splitter 1. A
        // reader has to add them to get 3.
        t.records.push_back(current + table + bcd("2", 16, 3) + bcd("1", 10, 0));
        t.records.push_back(current + wardrobe + bcd("1", 16, 3) + bcd("0", 10, 0));
        // Element 99 is not in the catalogue, and its balance is zero.
        t.records.push_back(current + item(99) + bcd("0", 16, 3) + bcd("0", 10, 0));
        // An older period for the same item. Adding it to the current rows would give 6 in place
        // of 3.
        t.records.push_back(date(2024, 3, 1) + table + bcd("3", 16, 3) + bcd("0", 10, 0));
        b.table(t);
    }
    {
        auto t = tableOf("_AccumRg10", {{"_PERIOD", "DT"},
                                        {"_RECORDERRREF", "B", 16},
                                        {"_LINENO", "N", 9},
                                        {"_ACTIVE", "L"},
                                        {"_FLD72RREF", "B", 16},
                                        {"_FLD74", "N", 10, 2}});
        // Documents 32 and 31 again, later one first, with periods equal to their dates. There is
        // no record kind, since a turnover register has no receipts and expenses.
        t.records.push_back(date(2024, 3, 6) + item(32) + bcd("1", 9, 0) + boolean(true) + chair +
                            bcd("150", 10, 2));
        t.records.push_back(date(2024, 3, 3, 15) + item(31) + bcd("1", 9, 0) + boolean(true) +
                            table + bcd("200", 10, 2));
        b.table(t);
    }
    // One row holds both constants in shared storage; otherwise each has a one-row table of its
    // own. The values are the same either way, so a test can expect equal results from both
    // layouts.
    if (spec.sharedConstants) {
        auto t = tableOf("_Consts",
                         {{"_FLD81", "NVC", 50}, {"_FLD83RREF", "B", 16}, {"_RECORDKEY", "B", 1}});
        t.records.push_back(nvc("ООО Ромашка", 50) + chair + std::string(1, '\0'));
        b.table(t);
    } else {
        auto t = tableOf("_Const12", {{"_FLD81", "NVC", 50}, {"_RECORDKEY", "B", 1}});
        t.records.push_back(nvc("ООО Ромашка", 50) + std::string(1, '\0'));
        b.table(t);
        auto u = tableOf("_Const13", {{"_FLD83RREF", "B", 16}, {"_RECORDKEY", "B", 1}});
        u.records.push_back(chair + std::string(1, '\0'));
        b.table(u);
    }
    return b.bytes();
}

}  // namespace onecd_test
