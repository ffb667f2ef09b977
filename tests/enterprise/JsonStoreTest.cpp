#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <span>
#include <sstream>

#include "TempInfobase.h"
#include "automation/AutomationError.h"
#include "enterprise/store/json/JsonStore.h"
#include "enterprise/store/json/JsonText.h"

namespace {

std::string openError(const std::string& json) {
    TempInfobase base(json);
    try {
        (void)connect("File=\"" + base.path() + "\"");
    } catch (const automation::AutomationError& e) {
        return e.text();
    }
    return {};
}

}  // namespace

// Every broken file is refused whole, with the file and the place named.
TEST(JsonStore, RefusesBrokenFilesNamingThePlace) {
    struct Case {
        std::string json;
        std::vector<std::string> mentions;
    };
    const Case cases[] = {
        {"{\n  \"catalogs\": [\n    {\"name\": \"A\",,}\n",
         {"infobase.json", "строка 3, колонка 18"}},
        {R"J({"catalogs": [{"name": "A", "elements": [{"ref": "a", "code": "1", "description": "x", "attrib)J",
         {"infobase.json", "строка 1"}},
        {R"J({"catalogs": [{"name": "A", "attributes": [{"name": "X", "type": "Строчка(5)"}]}]})J",
         {"справочник A", "реквизит X", "Строчка(5)"}},
        {R"J({"catalogs": [{"name": "A", "attributes": [{"name": "X", "type": "СправочникСсылка.Б"}]}]})J",
         {"неизвестный объект", "Б"}},
        {R"J({"catalogs": [{"name": "A", "attributes": [{"name": "X", "type": "СправочникСсылка"}],
             "elements": [{"ref": "e", "attributes": {"X": {"type": "СправочникСсылка.Нет", "value": "x"}}}]}]})J",
         {"элемент e", "реквизит X", "неизвестный объект", "Нет"}},
        {R"J({"catalogs": [{"name": "A", "owners": ["ПланСчетов.Нет"]}]})J",
         {"справочник A", "неизвестный владелец", "ПланСчетов.Нет"}},
        {R"J({"catalogs": [{"name": "A", "attributes": [{"name": "X", "type": "ОпределяемыйТип.Нет"}]}]})J",
         {"реквизит X", "ОпределяемыйТип.Нет"}},
        {R"J({"chartsOfAccounts": [{"name": "П", "items": [{"ref": "a"}]}],
             "catalogs": [{"name": "A", "attributes": [{"name": "X", "type": "ПланСчетовСсылка.П"}],
                           "elements": [{"ref": "e", "attributes": {"X": "zz"}}]}]})J",
         {"элемент e", "zz", "ПланСчетов.П"}},
        {R"J({"catalogs": [{"name": "A", "hierarchical": true, "elements": [
            {"ref": "a", "description": "x", "parent": "zz"}]}]})J",
         {"справочник A", "элемент a", "zz"}},
        {R"J({"catalogs": [{"name": "A", "hierarchical": true, "elements": [
            {"ref": "a", "isGroup": true, "parent": "b"},
            {"ref": "b", "isGroup": true, "parent": "a"}]}]})J",
         {"цикл"}},
        {R"J({"catalogs": [{"name": "A"}, {"name": "а"}, {"name": "a"}]})J",
         {"повторяется", "\"a\""}},
        // No 1C identifier holds a control character: such a name would break every listing.
        {R"J({"catalogs": [{"name": "A\tB"}]})J", {"справочник", "управляющий символ"}},
        {R"J({"documents": [{"name": "Д\nок"}]})J", {"документ", "управляющий символ"}},
        {R"J({"catalogs": [{"name": "A", "elements": [{"ref": "a"}, {"ref": "a"}]}]})J",
         {"повторяется", "a"}},
        {R"J({"catalogs": [{"name": "A", "attributes": [{"name": "N", "type": "Число(5)"}],
            "elements": [{"ref": "a", "attributes": {"N": "abc"}}]}]})J",
         {"элемент a", "реквизит N", "ожидается число"}},
        {R"J({"users": [{"name": "Иванов", "password": "123"}]})J", {"passwordHash"}},
        {"[1, 2]", {"объект"}},
        {R"J({"catalogs": [{"name": "A", "elements": [5]}]})J", {"справочник A", "объектами"}},
        {R"J({"catalogs": [{"name": "A", "elements": [{"description": "x"}]}]})J",
         {"справочник A", "нет ссылки"}},
        // A key written twice, at the top and deep down: the second one's opening quote.
        {R"J({"catalogs": [], "catalogs": [{"name": "A"}]})J",
         {"строка 1, колонка 18", "ключ \"catalogs\" повторяется"}},
        {"{\"catalogs\": [{\"name\": \"A\", \"elements\": [\n  {\"ref\": \"a\", \"code\": \"1\", "
         "\"code\": \"2\"}]}]}",
         {"строка 2, колонка 29", "ключ \"code\" повторяется"}},
        {R"J({"catalogs": [{"name": "A", "elements": [{"ref": "a",
            "tabularSections": {"Т": [{"x": 1, "x": 2}]}}]}]})J",
         {"строка 2, колонка 49", "ключ \"x\" повторяется"}},
        // Attribute names match in any case: two spellings of one are the key repeated.
        {R"J({"catalogs": [{"name": "A", "attributes": [{"name": "Цена", "type": "Число(5)"}],
            "elements": [{"ref": "a", "attributes": {"ЦЕНА": 1, "цена": 2}}]}]})J",
         {"элемент a", "ключ \"цена\" повторяется", "реквизит Цена"}},
        {R"J({"catalogs": [{"name": "A", "tabularSections": [{"name": "Т",
            "attributes": [{"name": "Qty", "type": "Число(5)"}]}],
            "elements": [{"ref": "a", "tabularSections": {"Т": [{"qty": 1, "QTY": 2}]}}]}]})J",
         {"табличная часть Т", "ключ \"QTY\" повторяется"}},
        // Places as the parser counts them: columns in bytes, the byte it stopped at, the
        // end of the file a byte of its own, lines counted through skipped whitespace.
        {R"J({"catalogs": [{"name": "Б",,}]})J",
         {"строка 1, колонка 29", "неверный JSON: неожиданный символ ','"}},
        {R"J({"catalogs": [1, 2 3]})J", {"строка 1, колонка 20", "неожиданный символ '3'"}},
        {"\n\n   \t\r\n  {\"catalogs\": [}", {"строка 4, колонка 17", "символ '}'"}},
        {"   ", {"строка 1, колонка 4", "неожиданный конец файла"}},
        {std::string(70000, ' ') + "\n  {\"catalogs\": [}", {"строка 2, колонка 17", "'}'"}},
        {"{\"catalogs\": []," + std::string(70000, ' ') + "\"catalogs\": []}",
         {"строка 1, колонка 70017", "ключ \"catalogs\" повторяется"}},
        {"{\n    \"catalogs\": [\n        {\"name\":   \"A\",    \"name\": \"B\"}]}",
         {"строка 3, колонка 28", "ключ \"name\" повторяется"}},
        {"{\"catalogs\": \"a\nb\"}", {"строка 2, колонка 0", "перевод строки"}},
        {"{\"catalogs\": [{\"name\": \"A\", \"attributes\": [{\"name\": \"N\", \"type\": "
         "\"Число(5)\"}],\n \"elements\": [{\"ref\": \"a\", \"attributes\": {\"N\": 1e400}}]}]}",
         {"строка 2, колонка 48", "число вне допустимого диапазона"}},
        {"1e400", {"строка 1, колонка 1", "число вне допустимого диапазона"}},
        // Unknown keys, each kind of object with its place.
        {R"J({"catalog": []})J", {"корневой объект", "неизвестное поле \"catalog\""}},
        {R"J({"catalogs": [{"name": "A", "hierarchichal": true}]})J",
         {"справочник A: неизвестное поле \"hierarchichal\""}},
        {R"J({"catalogs": [{"name": "A", "attributes": [{"name": "X", "typ": "Строка"}]}]})J",
         {"справочник A, реквизит X: неизвестное поле \"typ\""}},
        {R"J({"catalogs": [{"name": "A", "elements": [{"ref": "a", "descripton": "x"}]}]})J",
         {"справочник A, элемент a: неизвестное поле \"descripton\""}},
        {R"J({"catalogs": [{"name": "A", "hierarchical": true,
            "elements": [{"ref": "a", "isgroup": true}]}]})J",
         {"элемент a: неизвестное поле \"isgroup\" (возможно, \"isGroup\")"}},
        {R"J({"users": [{"name": "Иванов", "passwordhash": ""}]})J",
         {"пользователь Иванов", "\"passwordhash\""}},
        // Names of the standard attributes, in either language and any case.
        {R"J({"catalogs": [{"name": "A", "attributes": [{"name": "код", "type": "Строка"}]}]})J",
         {"справочник A, реквизит код", "стандартного реквизита \"Код\""}},
        {R"J({"catalogs": [{"name": "A", "attributes": [{"name": "Parent", "type": "Строка"}]}]})J",
         {"реквизит Parent", "стандартного реквизита \"Parent\""}},
        {R"J({"catalogs": [{"name": "A", "tabularSections": [{"name": "Владелец"}]}]})J",
         {"табличная часть Владелец", "стандартного реквизита"}},
        {R"J({"catalogs": [{"name": "A", "tabularSections": [{"name": "Т",
            "attributes": [{"name": "НомерСтроки", "type": "Строка"}]}]}]})J",
         {"табличная часть Т, реквизит НомерСтроки", "стандартного реквизита"}},
        // Values the declaration cannot hold.
        {R"J({"catalogs": [{"name": "A", "attributes": [{"name": "N", "type": "Число(3,0)"}],
            "elements": [{"ref": "a", "attributes": {"N": 12345}}]}]})J",
         {"элемент a, реквизит N: число 12345 не помещается в Число(3,0)"}},
        {R"J({"catalogs": [{"name": "A", "attributes": [{"name": "N", "type": "Число(5,2)"}],
            "elements": [{"ref": "a", "attributes": {"N": "1.234"}}]}]})J",
         {"реквизит N: число 1.234 не помещается в Число(5,2)"}},
        {R"J({"catalogs": [{"name": "A",
            "attributes": [{"name": "N", "type": "Число(5,2,Неотрицательное)"}],
            "elements": [{"ref": "a", "attributes": {"N": -1}}]}]})J",
         {"число -1 не помещается в Число(5,2,Неотрицательное)"}},
        {R"J({"catalogs": [{"name": "A", "tabularSections": [{"name": "Т",
            "attributes": [{"name": "S", "type": "Строка(2)"}]}],
            "elements": [{"ref": "a", "tabularSections": {"Т": [{"S": "абв"}]}}]}]})J",
         {"табличная часть Т, реквизит S: длина строки 3 больше допустимой 2"}},
        {R"J({"catalogs": [{"name": "A", "descriptionLength": 3,
            "elements": [{"ref": "a", "description": "Абвг"}]}]})J",
         {"элемент a, наименование: длина строки 4 больше допустимой 3"}},
        {R"J({"catalogs": [{"name": "A", "codeLength": 2,
            "elements": [{"ref": "a", "code": "001"}]}]})J",
         {"элемент a, код: длина строки 3 больше допустимой 2"}},
        {R"J({"catalogs": [{"name": "A", "codeType": "number", "codeLength": 2,
            "elements": [{"ref": "a", "code": 100}]}]})J",
         {"элемент a, код: число 100 не помещается в Число(2,0)"}},
    };
    for (const auto& c : cases) {
        const std::string text = openError(c.json);
        EXPECT_FALSE(text.empty()) << c.json;
        for (const auto& m : c.mentions)
            EXPECT_NE(text.find(m), std::string::npos) << text;
        // The parser's own English text stays out.
        for (const char* english : {"exception", "error", "unexpected", "number"})
            EXPECT_EQ(text.find(english), std::string::npos) << text;
    }
}

// Values right at their declared limits, and whitespace inside strings, come through as
// written: lengths count characters, not bytes, and only whitespace between tokens is
// dropped on reading.
TEST(JsonStore, KeepsWhatTheDeclarationsAllow) {
    // The padding on both sides is longer than a 64 KiB block, so skipped whitespace has to carry
    // over from one block to the next. The values sit on their limits: "абв" has 3 characters for
    // codeLength 3, the second description decodes to x, a backslash, a quote, two spaces and a
    // quote, which makes 6 for descriptionLength 6, and -99.99 uses the four digits of Число(4,2).
    // N is given once as a string and once as a number, and both forms must be accepted.
    TempInfobase base(std::string(100000, ' ') + "\n\t" +
                      R"J({"catalogs": [{"name": "A", "codeLength": 3, "descriptionLength": 6,
      "attributes": [{"name": "N", "type": "Число(4,2)"}, {"name": "S", "type": "Строка(3)"},
                     {"name": "P", "type": "Число(3,0,Неотрицательное)"}],
      "elements": [{"ref": "a", "code": "абв", "description": " \"\\ ",
                    "attributes": {"N": "-99.99", "S": "a\t ", "P": 999}},
                   {"ref": "b", "code": "", "description": "x\\\"  \"",
                    "attributes": {"S": "\\\\ ", "N": 0.5}}]}]}
      )J" + std::string(100000, '\n'));
    auto app = connect("File=\"" + base.path() + "\"");
    auto s = app.get("Справочники").get("A").call("Выбрать");
    // The selection starts before its first element, so Следующий has to be called before any
    // property is read. The checks also need element "a" to come out before "b", as in the file.
    ASSERT_TRUE(s.call("Следующий").toBool());
    EXPECT_EQ(s.get("Наименование").toText(), " \"\\ ");
    EXPECT_EQ(s.get("Код").toText(), "абв");
    // The text form has a decimal comma, although the file has a point.
    EXPECT_EQ(s.get("N").toText(), "-99,99");
    EXPECT_EQ(s.get("S").toText(), "a\t ");
    EXPECT_EQ(s.get("P").toText(), "999");
    ASSERT_TRUE(s.call("Следующий").toBool());
    EXPECT_EQ(s.get("Наименование").toText(), "x\\\"  \"");
    EXPECT_EQ(s.get("S").toText(), "\\\\ ");
}

namespace {

// Serves one text, and another once rewound: a file rewritten between the two readings.
class RewrittenBuf : public std::stringbuf {
public:
    // The base buffer starts with the first text; the second waits in second_ until something
    // seeks.
    RewrittenBuf(std::string first, std::string second)
        : std::stringbuf(std::move(first)), second_(std::move(second)) {}

protected:
    // Replaces the text before seeking, because str() resets the read position and would undo a
    // seek made earlier. Any seek triggers the swap, and istream::tellg also arrives here, so a
    // reader that asks for its position during the first pass would get the second text too early.
    pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                     std::ios_base::openmode which) override {
        str(second_);
        return std::stringbuf::seekoff(off, dir, which);
    }
    // Needed beside seekoff because seekg(pos) comes here while seekg(off, dir) goes there. With
    // both overridden, the test does not depend on which form the reader uses to rewind.
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
        str(second_);
        return std::stringbuf::seekpos(pos, which);
    }

private:
    // str() copies from this, so it stays intact and a further seek serves the same text again.
    std::string second_;
};

// Each rewrite, met by the second reading of `original`, is refused as a file changed while read.
void expectEachRefusedAsChanged(const std::string& original,
                                std::span<const std::string> rewritten) {
    for (const auto& second : rewritten) {
        RewrittenBuf buf(original, second);
        std::istream in(&buf);
        try {
            enterprise::readJsonStore(in, "infobase.json");
            ADD_FAILURE() << second;
        } catch (const automation::AutomationError& e) {
            EXPECT_NE(e.text().find("файл изменился во время чтения"), std::string::npos)
                << e.text();
        }
    }
}

// The text with two 8-byte words, 32 bytes apart inside the string `within`, replaced so
// that the reading's digest stays the same while the first word holds a control character:
// a rewrite made to pass for the bytes the first reading checked.
std::string sameDigestRewrite(const std::string& text, const std::string& within) {
    auto mix = [](std::uint64_t h, std::uint64_t w) {
        h = (h ^ w) * 0x9E3779B97F4A7C15ull;
        return h ^ (h >> 29);
    };
    auto word = [](const std::string& s, std::size_t at) {
        std::uint64_t w;
        std::memcpy(&w, s.data() + at, 8);
        return w;
    };
    const std::size_t from = text.find(within);
    std::size_t at = (from + 31) / 32 * 32;
    EXPECT_LE(at + 40, from + within.size());
    EXPECT_LE(at + 40, text.size() / 32 * 32);  // both in whole 32-byte rows
    // The first lane of the block's digest, up to the first word.
    std::uint64_t lane = text.size();
    for (std::size_t k = 0; k < at; k += 32)
        lane = mix(lane, word(text, k));
    std::string out = text;
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        std::string first = "\x01" + std::string(7, letter);
        std::uint64_t w1 = word(first, 0);
        const std::uint64_t w2 = mix(lane, word(text, at)) ^ mix(lane, w1) ^ word(text, at + 32);
        std::string second(8, ' ');
        std::memcpy(second.data(), &w2, 8);
        if (second.find_first_of("\"\\") != std::string::npos)
            continue;
        out.replace(at, 8, first);
        out.replace(at + 32, 8, second);
        break;
    }
    struct Nothing : enterprise::JsonEvents {
        void beginObject() override {}
        void endObject() override {}
        void beginArray() override {}
        void endArray() override {}
        void key(std::string_view) override {}
        void scalar(enterprise::JsonDocument::Type, std::string_view, std::uint64_t) override {}
    } nothing;
    auto digest = [&](const std::string& s) {
        std::istringstream in(s);
        enterprise::JsonParser parser(in, "infobase.json");
        try {
            parser.parse(nothing);
        } catch (const enterprise::JsonSyntaxFault&) {
            // the digest covers the whole block, read before the fault
        }
        return parser.digest();
    };
    EXPECT_NE(out, text);
    EXPECT_EQ(digest(out), digest(text)) << "the digest changed: craft the rewrite anew";
    return out;
}

}  // namespace

TEST(JsonStore, RefusesAFileRewrittenWhileRead) {
    const std::string original =
        R"J({"catalogs": [{"name": "A", "descriptionLength": 100, "elements": [{"ref": "a",
          "description": "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
          {"ref": "b"}]}, {"name": "B", "elements": [{"ref": "c"}]}]})J";
    const std::string rewritten[] = {
        // More catalogs and elements than the first reading met.
        R"J({"catalogs": [{"name": "A", "elements": [{"ref": "a"}, {"ref": "b"}, {"ref": "z"}]},
                          {"name": "B", "elements": [{"ref": "c"}]}, {"name": "C",
                          "elements": [{"ref": "d"}]}], "catalogs": [{"elements": [{}]}]})J",
        // Fewer, the same elements in another place, a change outside the elements.
        R"J({"catalogs": [{"name": "A", "elements": [{"ref": "a"}]}]})J",
        R"J({"catalogs": [{"name": "A", "elements": [{"ref": "b"}, {"ref": "a"}]},
                          {"name": "B", "elements": [{"ref": "c"}]}]})J",
        R"J({"catalogs": [{"name": "X", "elements": [{"ref": "a"}, {"ref": "b"}]},
                          {"name": "B", "elements": [{"ref": "c"}]}]})J",
        // Bytes the first reading would refuse, where the second looks at none.
        "{\"catalogs\": [{\"name\": \"\x01\xFF\", \"elements\": [{\"ref\": \"a\"}, "
        "{\"ref\": \"b\"}]},\n                          {\"name\": \"B\", \"elements\": "
        "[{\"ref\": \"c\"}]}]}",
        // Invalid bytes in a rewrite that keeps the first reading's digest.
        sameDigestRewrite(original, std::string(76, 'x')),
        // Cut short, or no longer JSON.
        original.substr(0, original.size() / 2),
        "",
    };
    expectEachRefusedAsChanged(original, rewritten);
    RewrittenBuf same(original, original);
    std::istream in(&same);
    EXPECT_EQ(enterprise::readJsonStore(in, "infobase.json")->configuration().catalogs.size(), 2u);
}

// The objects of documents and the records of registers are read in the second pass as
// elements are: one more, one less or another in their place is a changed file.
TEST(JsonStore, RefusesDocumentsAndRecordsRewrittenWhileRead) {
    auto base = [](const std::string& items, const std::string& records) {
        return R"J({"documents": [{"name": "Д", "items": [)J" + items +
               R"J(]}], "accumulationRegisters": [{"name": "Р", "recorders": ["Д"],
               "resources": [{"name": "К", "type": "Число(5)"}], "records": [)J" +
               records + "]}]}";
    };
    const std::string items = R"J({"ref": "a"}, {"ref": "b"})J";
    const std::string records =
        R"J({"recorder": "a", "recordKind": "receipt"}, {"recorder": "b", "recordKind": "expense"})J";
    const std::string original = base(items, records);
    const std::string rewritten[] = {
        base(items + R"J(, {"ref": "c"})J", records),
        base(R"J({"ref": "a"})J", records),
        base(R"J({"ref": "b"}, {"ref": "a"})J", records),
        base(items, records + R"J(, {"recorder": "a", "recordKind": "receipt"})J"),
        base(items, R"J({"recorder": "a", "recordKind": "receipt"})J"),
    };
    expectEachRefusedAsChanged(original, rewritten);
    RewrittenBuf same(original, original);
    std::istream in(&same);
    auto store = enterprise::readJsonStore(in, "infobase.json");
    auto cursor = store->selectRecords(enterprise::RegisterClass::Accumulation, 0, {});
    int n = 0;
    while (cursor->next())
        ++n;
    EXPECT_EQ(n, 2);
}

TEST(JsonStore, TruncatedDemoIsRefused) {
    // Binary mode keeps the bytes as they are in the file, with no line end translation on
    // Windows.
    std::ifstream in(demoFolder() + "/infobase.json", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Guards against a demo file that could not be opened. Its text would be empty, and an empty
    // text is refused as bad JSON too, so the test would pass without having cut anything.
    ASSERT_GT(text.size(), 1000u);
    // Half of the text leaves the root object unclosed, wherever the cut falls. It may even split
    // a UTF-8 character, which is a JSON fault as well.
    const std::string error = openError(text.substr(0, text.size() / 2));
    EXPECT_NE(error.find("неверный JSON"), std::string::npos) << error;
}

// Elements are read in a pass of their own, so the order of keys in the file is free.
TEST(JsonStore, ElementsMayComeBeforeTheMetadata) {
    // Both orders are reversed here. The element of "Товары" comes before the attribute that gives
    // "s" its meaning as a reference, and the catalog it refers to, "Склады", stands later in the
    // file with its own name after its elements.
    TempInfobase base(
        R"J({"catalogs": [{"elements": [{"ref": "b", "code": "1", "description": "Болт",
      "attributes": {"Склад": "s"}}], "attributes": [{"name": "Склад",
      "type": "СправочникСсылка.Склады"}], "name": "Товары"},
      {"elements": [{"ref": "s", "description": "Главный"}], "name": "Склады"}],
      "configuration": {"synonym": "Порядок"}})J");
    auto app = connect("File=\"" + base.path() + "\"");
    auto s = app.get("Справочники").get("Товары").call("Выбрать");
    ASSERT_TRUE(s.call("Следующий").toBool());
    // Following the reference to the name of the other element proves that "s" was resolved, not
    // just kept as a string.
    EXPECT_EQ(s.get("Склад").get("Наименование").toText(), "Главный");
    EXPECT_EQ(app.get("Метаданные").get("Синоним").toText(), "Порядок");
}

namespace {

// The outcome of reading `text` from memory: the error's text, or "" and the store.
std::string readError(const std::string& text,
                      std::unique_ptr<enterprise::Store>* store = nullptr) {
    // No file and no connect() are involved, which keeps the many readings in the tests below
    // cheap.
    std::istringstream in(text);
    try {
        auto s = enterprise::readJsonStore(in, "infobase.json");
        // The caller's store is replaced on success alone. After an error it still holds whatever
        // it held before, so a caller that reuses one pointer must check the returned text before
        // looking at the store.
        if (store)
            *store = std::move(s);
    } catch (const automation::AutomationError& e) {
        return e.text();
    }
    return {};
}

// One catalog whose one element holds `value` in its string attribute S.
std::string withValue(const std::string& value) {
    // The value goes in raw, so it has to bring its own quotes: "\"x\"" makes a string, while 01
    // or {,} lands in the document as it stands. This is how malformed tokens are placed inside an
    // otherwise valid file.
    return R"J({"catalogs": [{"name": "A", "attributes": [{"name": "S", "type": "Строка"}],
      "elements": [{"ref": "a", "attributes": {"S": )J" +
           value + "}}]}]}";
}

std::string firstS(enterprise::Store& store) {
    // The catalog is chosen by its position, 0 being the one withValue writes. The cursor has no
    // current element until next() has returned true.
    auto cursor = store.select(0, false);
    EXPECT_TRUE(cursor->next());
    // Attributes are found by position in the declaration, S being the first. If the value were
    // held as another type, std::get would throw instead of returning something converted.
    return std::get<std::string>(cursor->current().attributes.at(0));
}

}  // namespace

// Exactly the texts the JSON grammar allows are read, and their strings decoded as nlohmann
// decodes them; the others are refused as JSON faults, not as some other fault further on.
TEST(JsonStore, AcceptsExactlyStrictJson) {
    // The expected outcome is not written beside the values, as nlohmann decides it. The byte
    // strings lie on both sides of the UTF-8 limits: ED 9F BF is U+D7FF, the last code before the
    // surrogates, and ED A0 80 is the first surrogate; C0 80, E0 9F BF and F0 8F BF BF are
    // overlong forms; F4 90 80 80 is one past U+10FFFF. Among the numbers, 1e400 overflows a
    // double and is refused, while 1e-400 merely underflows and is valid JSON.
    const std::string values[] = {R"("plain")",
                                  R"("\u0416\u00e9\ud83d\ude00\/\b\f\n\r\t\"\\")",
                                  R"("\udc00")",
                                  R"("\ud83d")",
                                  R"("\ud83dx")",
                                  R"("\ud83d\u0041")",
                                  R"("\x")",
                                  R"("\u12G4")",
                                  "\"a\x01b\"",
                                  "\"\x7f\"",
                                  "\"\xC0\x80\"",
                                  "\"\xC2\"",
                                  "\"\xC2\"x",
                                  "\"\xED\xA0\x80\"",
                                  "\"\xED\x9F\xBF\"",
                                  "\"\xE0\x9F\xBF\"",
                                  "\"\xF4\x90\x80\x80\"",
                                  "\"\xF0\x8F\xBF\xBF\"",
                                  "\"\xF0\x9F\x98\x80\"",
                                  "\"\xE2\x82\xAC\"",
                                  "\"\xFF\"",
                                  "\"\x80\"",
                                  R"("a)",
                                  "01",
                                  "-",
                                  "1.",
                                  ".5",
                                  "+1",
                                  "-0",
                                  "1e",
                                  "1e+",
                                  "1E-2",
                                  "1e400",
                                  "-1e400",
                                  "1e-400",
                                  "18446744073709551616",
                                  "tru",
                                  "nul",
                                  "falsee",
                                  "[1,]",
                                  R"({"a":1,})",
                                  "NaN",
                                  "'a'",
                                  R"("a" /*c*/)",
                                  "true false",
                                  R"("a" "b")",
                                  "{,}",
                                  "[,1]",
                                  R"({"a" 1})",
                                  "{1:2}"};
    for (const auto& v : values) {
        const std::string text = withValue(v);
        // Declared inside the loop on purpose: readError leaves the pointer alone on error, so a
        // shared one would still hold the previous value's store and be compared with the wrong
        // text.
        std::unique_ptr<enterprise::Store> store;
        const std::string error = readError(text, &store);
        // Two messages count as JSON faults, because nlohmann also rejects a number too large for
        // a double. A refusal with any other message does not count: a valid number, for example,
        // may still be unfit for the string attribute S.
        const bool fault = error.find("неверный JSON") != std::string::npos ||
                           error.find("число вне допустимого диапазона") != std::string::npos;
        EXPECT_EQ(fault, !nlohmann::json::accept(text)) << v << "\n" << error;
        if (store) {
            const auto expected =
                nlohmann::json::parse(text)["catalogs"][0]["elements"][0]["attributes"]["S"];
            EXPECT_EQ(firstS(*store), expected.get<std::string>()) << v;
        }
    }
    // Around the document: a byte-order mark before it, whitespace only after it.
    const std::string doc = withValue(R"("x")");
    EXPECT_EQ(readError("\xEF\xBB\xBF" + doc), "");
    EXPECT_EQ(readError(doc + " \r\n\t"), "");
    // In turn: a byte-order mark missing its last byte, two marks, a stray word, a second
    // document, a zero byte and no text at all. The zero byte is built with a count because a
    // literal "\0" would be taken as empty. The list holds std::string throughout, since its
    // element type is deduced and must be the same for every item.
    for (const std::string& broken :
         {"\xEF\xBB" + doc, "\xEF\xBB\xBF\xEF\xBB\xBF" + doc, doc + " x", doc + "{}",
          doc + std::string(1, '\0'), std::string()})
        EXPECT_NE(readError(broken).find("неверный JSON"), std::string::npos) << broken;
}

// The file is read in blocks of 64 KiB: a token cut by the end of a block reads as a whole,
// and a fault cut by it is still found.
TEST(JsonStore, TokensAcrossBlocksReadWhole) {
    const std::string value = R"(Ёлка \"ё\" \u0416\ud83d\ude00 €😀 x)";
    const std::string good =
        R"J({"catalogs": [{"name": "A", "attributes": [{"name": "S", "type": "Строка"},
      {"name": "N", "type": "Число(10,3)"}, {"name": "B", "type": "Булево"}],
      "elements": [{"ref": "a", "attributes": {"S": ")J" +
        value + R"J(", "N": -1234.567, "B": true}}]}]})J";
    // D0 opens a two-byte character, but the "(" after it is no continuation byte. When a block
    // ends between the two, the reader has to remember that it still expects one.
    const std::string bad = "{\"catalogs\": [{\"name\": \"A\", \"synonym\": \"Ёлка\xD0(\"}]}";
    std::unique_ptr<enterprise::Store> store;
    ASSERT_EQ(readError(good, &store), "");
    // Taken from a reading without padding, where the document fits in one block; the loop then
    // shows that moving the block end changes nothing.
    const std::string expected = firstS(*store);
    // With padding of 65536 - k bytes, the first k bytes of the document fall in the first block.
    // The loop runs k from the whole length down to 0, so the block end passes through every
    // position in the text. The document must stay shorter than 65536 bytes, or the unsigned
    // subtraction would wrap around.
    for (std::size_t pad = 65536 - good.size(); pad <= 65536; ++pad) {
        // Alternates spaces and line breaks, so both kinds of skipped whitespace lead up to a
        // block end.
        const std::string ws(pad, pad % 2 ? ' ' : '\n');
        // Stops the test at the first failure, because the store would otherwise still be the one
        // from the previous padding and the checks below would look at old data.
        ASSERT_EQ(readError(ws + good, &store), "") << pad;
        auto cursor = store->select(0, false);
        ASSERT_TRUE(cursor->next());
        const auto& attributes = cursor->current().attributes;
        EXPECT_EQ(std::get<std::string>(attributes.at(0)), expected) << pad;
        // The number is compared through its exact decimal text, so a digit lost or doubled at the
        // cut shows up. Here the form has a point, unlike the comma of toText() above.
        EXPECT_EQ(std::get<automation::Decimal>(attributes.at(1)).toString(), "-1234.567") << pad;
        EXPECT_EQ(std::get<bool>(attributes.at(2)), true) << pad;
        // The broken text is the shorter one, so with small paddings it would end inside the first
        // block and test nothing new. From this sum on, the block end falls at its last byte or
        // earlier.
        if (pad + bad.size() >= 65536) {
            EXPECT_NE(readError(ws + bad).find("неверный JSON"), std::string::npos) << pad;
        }
    }
}
