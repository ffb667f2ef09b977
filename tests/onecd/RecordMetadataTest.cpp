// Documents, registers and constants read from the configuration files of the real bases
// ($TARNEL_TEST_INFOBASES, $TARNEL_TEST_INFOBASES_EXTRA; skipped where unset): what a few
// bases hold, and, over every base, that the metadata names exactly the tables and columns
// 1C created for it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Builder.h"
#include "automation/AutomationError.h"
#include "enterprise/store/onecd/File.h"
#include "enterprise/store/onecd/FileTables.h"

using namespace enterprise;
using namespace enterprise::onecd;
using namespace enterprise::v8;
namespace fs = std::filesystem;

namespace {

// Reads the variables in a fixed order and keeps the values that are set and not empty, so an
// empty variable counts as unset. An empty result is what makes REQUIRE_SAMPLES skip a test; one
// variable alone is enough to run it.
std::vector<std::string> roots() {
    std::vector<std::string> out;
    for (const char* v : {"TARNEL_TEST_INFOBASES", "TARNEL_TEST_INFOBASES_EXTRA"})
        if (const char* p = std::getenv(v); p && *p)
            out.push_back(p);
    return out;
}

// A macro and not a function because GTEST_SKIP returns from the function it expands in: inside a
// helper it would leave the helper and the test would run on. It expands to an unbraced if, so use
// it as a statement of its own at the head of a test body.
#define REQUIRE_SAMPLES() \
    if (roots().empty())  \
    GTEST_SKIP() << "TARNEL_TEST_INFOBASES is not set: the real infobases are not at hand"

// Every readable base: folder name -> path of its 1Cv8.1CD.
std::map<std::string, std::string> bases() {
    // The key is the name of the parent folder alone, so of two bases in folders of one name the
    // one visited last stays. The map also fixes the order in which the tests walk the bases: by
    // name, not by directory order.
    std::map<std::string, std::string> out;
    for (const auto& root : roots())
        for (const auto& e : fs::recursive_directory_iterator(root))
            if (e.path().filename() == "1Cv8.1CD")
                out[e.path().parent_path().filename().string()] = e.path().string();
    return out;
}

// Joins the names with commas and no spaces, so that a whole list, its order included, compares as
// one string: two attributes give "Товар,Количество", an empty list gives "". The expected texts
// in the tests must be written the same way.
std::string names(const std::vector<AttributeMeta>& a) {
    std::string s;
    for (const auto& x : a)
        s += (s.empty() ? "" : ",") + x.name;
    return s;
}

// The same joining as names(), for lists that are plain strings already, such as the recorders of
// a register.
std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v)
        s += (s.empty() ? "" : ",") + x;
    return s;
}

// What one base yields, kept together so that a test can go from an object's guid through names to
// a table in db. The database sits behind a pointer, so moving an Opened does not move it. Table
// descriptions found through db are used by plain pointer, so the Opened has to outlive them.
struct Opened {
    std::unique_ptr<Database> db;
    Metadata meta;
    DbNames names;
};

// nullopt for a base the reader refuses as a whole (an empty configuration, an old format).
std::optional<Opened> open(const std::string& path) {
    // The three steps run in this order because both readers take the opened database. An error of
    // the reader in one of them drops the whole base, and no half-filled Opened gets out. An
    // exception of another type is not caught and fails the test that called.
    Opened o;
    try {
        o.db = std::make_unique<Database>(path);
        o.meta = readMetadata(*o.db);
        o.names = readDbNames(*o.db);
    } catch (const automation::AutomationError&) {
        return std::nullopt;
    }
    return o;
}

// ---- the fixture: what the reader takes from each kind of file ----

TEST(OneCdRecordMetadata, TheFixtureInBothFormsAndBothConstantLayouts) {
    // Four runs: both file formats, each with constants in one shared table and in a table per
    // constant. The expectations are the same in all four, so neither the format nor the constant
    // layout may show in the metadata.
    for (auto fmt : {onecd_test::Fmt::V82, onecd_test::Fmt::V83})
        for (bool shared : {false, true}) {
            SCOPED_TRACE(std::string(fmt == onecd_test::Fmt::V82 ? "8.2" : "8.3") +
                         (shared ? " _Consts" : " _Const"));
            // The image is built and read in memory, so no file is written; "fixture" is the name
            // given to this source in place of a path.
            Database db(std::make_unique<PagedFile>(
                memorySource(onecd_test::buildRecordsInfobase({fmt, shared})), "fixture"));
            Metadata m = readMetadata(db);
            const Configuration& c = m.configuration;
            // The size checks are ASSERTs because the lines after them index into the vector; with
            // an EXPECT a short list would be read past its end.
            ASSERT_EQ(c.documents.size(), 2u);
            const DocumentMeta& in = c.documents[0];
            EXPECT_EQ(in.name, "Приход");
            EXPECT_EQ(in.synonym, "Приходная накладная");
            EXPECT_FALSE(in.numericNumber);
            EXPECT_EQ(in.numberLength, 9);
            EXPECT_EQ(names(in.attributes), "Комментарий,Сумма");
            ASSERT_EQ(in.tabularSections.size(), 1u);
            EXPECT_EQ(in.tabularSections[0].name, "Товары");
            EXPECT_EQ(names(in.tabularSections[0].attributes), "Товар,Количество");
            // The type's target is the name of the catalog, so the reference has been resolved
            // from what is stored to a name by the time the metadata is returned. at(0) throws on
            // an empty type list, which fails the test instead of reading past the end.
            EXPECT_EQ(in.tabularSections[0].attributes[0].type.types.at(0).target, "Товары");
            EXPECT_TRUE(c.documents[1].numericNumber);
            EXPECT_EQ(c.documents[1].numberLength, 5);

            ASSERT_EQ(c.informationRegisters.size(), 2u);
            EXPECT_EQ(c.informationRegisters[0].periodicity, RegisterPeriodicity::Day);
            EXPECT_FALSE(c.informationRegisters[0].subordinateToRecorder);
            // An independent register has no recorders, while the subordinate one below lists the
            // document that writes it. The tests over the real bases hold the same rule.
            EXPECT_TRUE(c.informationRegisters[0].recorders.empty());
            EXPECT_EQ(c.informationRegisters[1].periodicity, RegisterPeriodicity::RecorderPosition);
            EXPECT_TRUE(c.informationRegisters[1].subordinateToRecorder);
            EXPECT_EQ(joined(c.informationRegisters[1].recorders), "Расход");

            ASSERT_EQ(c.accumulationRegisters.size(), 2u);
            const auto& stock = c.accumulationRegisters[0];
            EXPECT_EQ(stock.kind, AccumulationRegisterKind::Balance);
            EXPECT_EQ(names(stock.dimensions), "Товар");
            EXPECT_EQ(names(stock.resources), "Количество");
            EXPECT_EQ(names(stock.attributes), "Партия");
            // The recorders are compared as one string, so their order counts too: Приход before
            // Расход, as the documents stand in the configuration.
            EXPECT_EQ(joined(stock.recorders), "Приход,Расход");
            EXPECT_EQ(c.accumulationRegisters[1].kind, AccumulationRegisterKind::Turnovers);
            EXPECT_EQ(joined(c.accumulationRegisters[1].recorders), "Расход");

            ASSERT_EQ(c.constants.size(), 2u);
            EXPECT_EQ(c.constants[0].name, "Организация");
            EXPECT_EQ(c.constants[0].type.types.at(0).kind, TypeRef::Kind::String);
            EXPECT_EQ(c.constants[0].type.types.at(0).length, 50);
            EXPECT_EQ(c.constants[1].type.types.at(0).kind, TypeRef::Kind::CatalogRef);
            // The guids are kept apart from the configuration, in m.records, and matched by
            // position: index 1 here is the same constant as c.constants[1].
            EXPECT_EQ(m.records.constants[1].guid, "a1000000-0000-4000-8000-000000000082");
        }
}

// A register whose stored periodicity or kind is none 1C has, or an object without a name,
// fails with what names it; the good texts read.
TEST(OneCdRecordMetadata, DamagedObjectFilesNameTheObject) {
    using Files = std::map<std::string, std::string>;
    // Reads metadata from a map of file name to text in place of a database. A name missing from
    // the map is answered with nullopt, which tells the reader that there is no such file. The
    // getter refers to files by reference, which holds because it is used only during this call.
    auto build = [](const Files& files) {
        std::function<std::optional<std::string>(const std::string&)> get =
            [&](const std::string& name) -> std::optional<std::string> {
            auto it = files.find(name);
            if (it == files.end())
                return std::nullopt;
            return it->second;
        };
        return buildMetadata(get, "test");
    };
    // The block that both register texts share: the guid, the name, the name again under "ru", and
    // an empty string. An empty name therefore empties the "ru" text as well.
    auto nb = [](const std::string& guid, const std::string& name) {
        return "{0,{0,{0,0," + guid + "},\"" + name + "\",{1,\"ru\",\"" + name + "\"},\"\"}}";
    };
    // The values in these texts have no labels and are told apart by position, so the zeros hold
    // places: adding or dropping one shifts the name block and the periodicity. The periodicity is
    // passed as text, so that a bad value such as "-1" can be written too.
    auto info = [&](const std::string& name, const std::string& periodicity) {
        return "{1,{33,0,0,0,0,0,0,0,0,0,0,0,0,0,0," + nb("r1", name) + ",0,0," + periodicity +
               ",0},0}";
    };
    // Built like info, with the zeros again holding places; here the kind is the last value of the
    // inner list, after the name block.
    auto accum = [&](const std::string& name, const std::string& kind) {
        return "{1,{28,0,0,0,0,0,0,0,0,0,0,0,0," + nb("r2", name) + ",0," + kind + "},0}";
    };
    // The smallest constant used here: guid c1, the name, no synonym entries, and a type pattern
    // with the single entry "B", which the check of the good set below expects to read as Boolean.
    auto constant = [](const std::string& name) {
        return "{1,{11,{25,{2,{0,{0,0,c1},\"" + name + "\",{0},\"\"},{\"Pattern\",{\"B\"}}}}}}";
    };
    // A complete small configuration: root leads to main, and main lists r1, r2 and c1, each in a
    // group of its own. The keys of the map are the names the lists refer to, so renaming a file
    // means changing both places.
    Files good{{"root", "{2,main,}"},
               {"main",
                "{2,{x},1,{9fcd25a0-4822-11d4-9414-008048da11f9,{6,{1,{},3,"
                "{13134201-f60b-11d5-a3c7-0050bae0a776,1,r1},"
                "{b64d9a40-1642-11d6-a3c7-0050bae0a776,1,r2},"
                "{0195e80c-b157-11d4-9435-004095e12fc7,1,c1}}}}}"},
               {"r1", info("Цены", "3")},
               {"r2", accum("Остатки", "1")},
               {"c1", constant("Флаг")}};
    // The undamaged set is read first, so that a failure below comes from the one damaged file and
    // not from the texts around it. It also pins two stored numbers: periodicity 3 reads as Month
    // and kind 1 as Turnovers.
    Metadata m = build(good);
    ASSERT_EQ(m.configuration.informationRegisters.size(), 1u);
    EXPECT_EQ(m.configuration.informationRegisters[0].periodicity, RegisterPeriodicity::Month);
    ASSERT_EQ(m.configuration.accumulationRegisters.size(), 1u);
    EXPECT_EQ(m.configuration.accumulationRegisters[0].kind, AccumulationRegisterKind::Turnovers);
    ASSERT_EQ(m.configuration.constants.size(), 1u);
    EXPECT_EQ(m.configuration.constants[0].type.types.at(0).kind, TypeRef::Kind::Boolean);

    // Each case replaces one file of the good set and gives a part of the message expected for it.
    // The periodicities 7 and -1 lie on both sides of the accepted values. An object without a
    // name is called by its file name instead, r1, r2 or c1, so the message still points
    // somewhere. The last text breaks off inside its braces and has to fail as unparsable.
    struct Case {
        const char* file;
        std::string text, expected;
    } cases[] = {
        {"r1", info("Цены", "7"), "У регистра сведений Цены неизвестная периодичность 7"},
        {"r1", info("Цены", "-1"), "У регистра сведений Цены неизвестная периодичность -1"},
        {"r1", info("", "0"), "У регистра сведений r1 нет имени"},
        {"r2", accum("Остатки", "2"), "У регистра накопления Остатки неизвестный вид 2"},
        {"r2", accum("", "0"), "У регистра накопления r2 нет имени"},
        {"c1", constant(""), "У константы c1 нет имени"},
        {"c1", "{1,{11,", "не разбирается"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh copy for every case, so that the damage of one does not carry over into the
        // next.
        Files files = good;
        files[c.file] = c.text;
        try {
            build(files);
            // Reached only if the damaged text was read without an error. ADD_FAILURE records that
            // and lets the remaining cases run.
            ADD_FAILURE() << "no error";
        } catch (const automation::AutomationError& e) {
            // Searches for the expected part instead of comparing the whole message, which may say
            // more; on a mismatch the full message is printed.
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        }
    }
}

// ---- what a few bases hold ----

struct RegisterCase {
    // The folder name of the base, as bases() uses it for its keys.
    const char* base;
    const char* name;
    bool information;
    RegisterPeriodicity periodicity;  // information registers
    bool subordinate;                 // information registers
    AccumulationRegisterKind kind;    // accumulation registers
    // This and the three lists below are joined by commas as names() and joined() write them, in
    // the order of the metadata; "" means that the register has none.
    const char* dimensions;
    const char* resources;
    const char* attributes;
    const char* recorders;
};

TEST(OneCdRecordMetadata, RegistersOfTheSamples) {
    REQUIRE_SAMPLES();
    using P = RegisterPeriodicity;
    using K = AccumulationRegisterKind;
    // One table serves both classes of register. For information registers the kind is not
    // compared, and for accumulation registers the periodicity and the subordinate flag are not,
    // so the values standing there in the rows mean nothing.
    const RegisterCase cases[] = {
        {"1config__bar", "Цены", true, P::Day, false, K::Balance, "ТипЦен,Номенклатура",
         "Цена,ЕдиницаИзмерения", "", ""},
        {"1config__bar", "Остатки", false, P::Nonperiodic, false, K::Balance,
         "Фирма,Склад,Номенклатура", "Количество", "", "Счет,ПриходнаяНакладная"},
        {"1config__bar", "Продажи", false, P::Nonperiodic, false, K::Turnovers,
         "Фирма,Склад,Столик", "ЗакупочнаяЦена,РозничнаяЦена,Количество", "", "Счет"},
        {"AndryushkaKolesnikov__AccountinOfRawMaterialsAtCementPlant", "Цены", true, P::Second,
         false, K::Balance, "Поставщик,Сырьё", "Цена", "", ""},
        {"Alexreso__1C-KR_Block_B", "Цены", true, P::RecorderPosition, true, K::Balance,
         "Номенклатура", "Цена", "", "УстановкаЦен"},
        {"Karenfen__1C_PetProject", "КадровыеПеремещения", true, P::Day, true, K::Balance,
         "Сотрудник", "Подразделение,Должность,Оклад,Действие", "",
         "ПриёмНаРаботу,ПереводСотрудника,УвольнениеСотрудника"},
        {"Dwardel__1ccursach", "Рецепт", true, P::Nonperiodic, true, K::Balance, "", "",
         "Пациент,Врач,НазванияЛекарста,Дозировка,СрокПриема", "ВыдачаРецептов"},
        {"K-real1995__GooseEnglish1C", "Ключи", true, P::Nonperiodic, false, K::Balance, "", "",
         "ИмяКлюча,Ключ", ""},
        {"Corvin74__1C_Learning", "Затраты", false, P::Nonperiodic, false, K::Turnovers, "Магазин",
         "Сумма", "", "Покупка"},
        {"Corvin74__1C_Learning", "Продукты", false, P::Nonperiodic, false, K::Balance, "Продукт",
         "Количество,Сумма", "", "Покупка"},
    };
    auto all = bases();
    int checked = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " " + c.name);
        auto it = all.find(c.base);
        if (it == all.end())
            continue;  // the extra set is not at hand
        auto o = open(it->second);
        // A base that is present must open. Only an absent one is passed over, so a reader that
        // starts refusing one of these bases fails here and is not skipped.
        ASSERT_TRUE(o);
        const Configuration& cfg = o->meta.configuration;
        if (c.information) {
            int i = cfg.findInformationRegister(c.name);
            // The search answers with a negative index when there is no such name. It has to be
            // ruled out before the cast to size_t, which would turn -1 into a huge index.
            ASSERT_GE(i, 0);
            const auto& r = cfg.informationRegisters[static_cast<std::size_t>(i)];
            EXPECT_EQ(r.periodicity, c.periodicity);
            EXPECT_EQ(r.subordinateToRecorder, c.subordinate);
            EXPECT_EQ(names(r.dimensions), c.dimensions);
            EXPECT_EQ(names(r.resources), c.resources);
            EXPECT_EQ(names(r.attributes), c.attributes);
            EXPECT_EQ(joined(r.recorders), c.recorders);
        } else {
            int i = cfg.findAccumulationRegister(c.name);
            ASSERT_GE(i, 0);
            const auto& r = cfg.accumulationRegisters[static_cast<std::size_t>(i)];
            EXPECT_EQ(r.kind, c.kind);
            EXPECT_EQ(names(r.dimensions), c.dimensions);
            EXPECT_EQ(names(r.resources), c.resources);
            EXPECT_EQ(names(r.attributes), c.attributes);
            EXPECT_EQ(joined(r.recorders), c.recorders);
        }
        // Counts the registers that were really compared. Rows whose base is absent are passed
        // over, and without the check after the loop the test would pass with nothing compared.
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

TEST(OneCdRecordMetadata, DocumentsAndConstantsOfTheSamples) {
    REQUIRE_SAMPLES();
    // The two bases of this test are taken with at(), which throws for a missing name. Unlike in
    // the test above, both folders have to be there whenever the tests are not skipped.
    auto all = bases();
    auto bar = open(all.at("1config__bar"));
    ASSERT_TRUE(bar);
    const Configuration& c = bar->meta.configuration;
    ASSERT_EQ(c.documents.size(), 2u);
    const DocumentMeta& bill = c.documents[0];
    EXPECT_EQ(bill.name, "Счет");
    EXPECT_FALSE(bill.numericNumber);
    EXPECT_EQ(bill.numberLength, 9);
    EXPECT_EQ(names(bill.attributes),
              "Фирма,Контрагент,Склад,Столик,Скидка,Комментарий,Автор,СуммаДокумента");
    ASSERT_EQ(bill.tabularSections.size(), 1u);
    EXPECT_EQ(bill.tabularSections[0].name, "ТЧЗаказ");
    EXPECT_EQ(bill.tabularSections[0].synonym, "Заказ");
    EXPECT_EQ(names(bill.tabularSections[0].attributes),
              "Номенклатура,Цена,Коэффициент,Количество,Сумма");
    // Attribute types resolve to the catalogs they name, numbers keep digits and scale.
    const TypeRef& firm = bill.attributes[0].type.types.at(0);
    EXPECT_EQ(firm.kind, TypeRef::Kind::CatalogRef);
    EXPECT_EQ(firm.target, "Фирмы");
    // Index 7 is the last of the eight attributes listed above, СуммаДокумента: a number of 15
    // digits, 2 of them after the point.
    const TypeRef& total = bill.attributes[7].type.types.at(0);
    EXPECT_EQ(total.kind, TypeRef::Kind::Number);
    EXPECT_EQ(total.length, 15);
    EXPECT_EQ(total.scale, 2);
    EXPECT_EQ(c.documents[1].synonym, "Приходная накладная");

    // Constants: a reference (kept in the shared _Consts table of this 8.2 base).
    ASSERT_EQ(c.constants.size(), 2u);
    EXPECT_EQ(c.constants[0].name, "ОсновнойТипЗакупочныхЦен");
    EXPECT_EQ(c.constants[0].synonym, "Основной тип закупочных цен");
    ASSERT_EQ(c.constants[0].type.types.size(), 1u);
    EXPECT_EQ(c.constants[0].type.types[0].kind, TypeRef::Kind::CatalogRef);
    EXPECT_EQ(c.constants[0].type.types[0].target, "ТипыЦен");

    // Constants of an 8.3 base, one table each: strings of a length, unlimited, a reference.
    auto agg = open(all.at("CatfishStudio__1C-Aggregator-Configuration"));
    ASSERT_TRUE(agg);
    const Configuration& a = agg->meta.configuration;
    ASSERT_EQ(a.constants.size(), 10u);
    // A length of 0 stands for an unlimited string in Адрес. A reference has no length and shows 0
    // as well, so the kind is compared along with it.
    struct {
        const char* name;
        TypeRef::Kind kind;
        int length;
    } expect[] = {{"Организация", TypeRef::Kind::String, 150},
                  {"Адрес", TypeRef::Kind::String, 0},
                  {"НДС", TypeRef::Kind::CatalogRef, 0}};
    for (const auto& e : expect) {
        // Looked up by name because the order of these ten constants is not part of what is
        // checked.
        int i = a.findConstant(e.name);
        ASSERT_GE(i, 0) << e.name;
        const TypeRef& t = a.constants[static_cast<std::size_t>(i)].type.types.at(0);
        EXPECT_EQ(t.kind, e.kind) << e.name;
        EXPECT_EQ(t.length, e.length) << e.name;
    }
}

// ---- every base: the metadata against the tables 1C made for it ----

// The `_Fld<n>` numbers of a table's columns.
std::set<long long> fieldNumbers(const TableDesc& t) {
    // Collected in a set because one field may take several columns: names such as _FLD12_TYPE and
    // _FLD12RREF both give 12, and the field counts once. Columns without the _FLD prefix are left
    // out.
    std::set<long long> out;
    for (const auto& f : t.fields)
        if (f.name.rfind("_FLD", 0) == 0) {
            // Starts behind the four characters of "_FLD" and reads digits up to the first other
            // character or the end of the name: for _FLD305RREF n goes 3, 30, 305 and the loop
            // stops at R.
            std::size_t k = 4;
            long long n = 0;
            while (k < f.name.size() && f.name[k] >= '0' && f.name[k] <= '9')
                n = n * 10 + (f.name[k++] - '0');
            out.insert(n);
        }
    return out;
}

// The counterpart of fieldNumbers from the metadata side: the numbers the base's name list gives
// to these guids. A guid it does not know yields a negative number, which no column can have, so
// comparing the two sets shows the gap instead of hiding it.
std::set<long long> numbersOf(const DbNames& d, const std::vector<std::string>& guids) {
    std::set<long long> out;
    for (const auto& g : guids)
        out.insert(d.find(g, "Fld"));
    return out;
}

// Appends the given lists one after another, left to right, by a fold over the arguments. It lets
// one register's dimensions, resources and attributes be compared with a table in one step.
template <class... V>
std::vector<std::string> concat(const V&... v) {
    std::vector<std::string> out;
    (out.insert(out.end(), v.begin(), v.end()), ...);
    return out;
}

// Finds the table made for an object: the number stored for its guid under the token is appended
// to the token, so "Document" with number 12 looks for "_Document12". It gives nullptr both when
// the guid has no such number and when the database has no such table; callers that must have the
// table assert it.
const TableDesc* tableOf(const Opened& o, const std::string& token, const std::string& guid) {
    long long n = o.names.find(guid, token);
    return n < 0 ? nullptr : o.db->find("_" + token + std::to_string(n));
}

// TableDesc::find answers with the column's index, and a negative one means that there is no such
// column. Index 0 is a valid hit, hence the comparison with >= 0.
bool has(const TableDesc& t, const char* col) {
    return t.find(col) >= 0;
}

TEST(OneCdRecordMetadata, EveryBaseNamesTheTablesAndColumns1CMade) {
    REQUIRE_SAMPLES();
    // Counted across all the bases and checked at the end, so that the test cannot pass because
    // every base was refused or none of them held such an object.
    int documents = 0, sections = 0, info = 0, accum = 0, constants = 0;
    for (const auto& [base, path] : bases()) {
        SCOPED_TRACE(base);
        auto o = open(path);
        if (!o)
            continue;
        const Configuration& c = o->meta.configuration;
        const RecordGuids& g = o->meta.records;
        // The guids lie in lists parallel to the configuration's, and the loops below use one
        // index for both. Unequal sizes would pair objects with foreign guids, so they end the
        // test here.
        ASSERT_EQ(g.documents.size(), c.documents.size());
        ASSERT_EQ(g.informationRegisters.size(), c.informationRegisters.size());
        ASSERT_EQ(g.accumulationRegisters.size(), c.accumulationRegisters.size());
        ASSERT_EQ(g.constants.size(), c.constants.size());

        for (std::size_t i = 0; i < c.documents.size(); ++i) {
            const DocumentMeta& d = c.documents[i];
            SCOPED_TRACE(d.name);
            // The document's own guid is taken from meta.documents, while those of its attributes
            // and sections come from the records. The index i means the same document in all three
            // lists.
            const TableDesc* t = tableOf(*o, "Document", o->meta.documents[i].guid);
            ASSERT_TRUE(t);
            // The sets have to be equal, so a column the metadata lacks fails just as an attribute
            // without a column does.
            EXPECT_EQ(fieldNumbers(*t), numbersOf(o->names, g.documents[i].attributes));
            int number = t->find("_NUMBER");
            ASSERT_GE(number, 0);
            const FieldDesc& nf = t->fields[static_cast<std::size_t>(number)];
            // A numeric document number is stored in a column of type N, a text one in another
            // type; the length of the column is the length of the number in both cases.
            EXPECT_EQ(nf.type == FieldType::N, d.numericNumber);
            EXPECT_EQ(nf.length, d.numberLength);
            ASSERT_EQ(g.documents[i].sections.size(), d.tabularSections.size());
            for (const auto& s : g.documents[i].sections) {
                long long vt = o->names.find(s.guid, "VT");
                ASSERT_GE(vt, 0);
                // The table of a tabular section is named after its document's table, so
                // _Document12 with section number 15 gives _Document12_VT15. That is why tableOf,
                // which builds names from a token and a number alone, is not used here.
                const TableDesc* st = o->db->find(t->name + "_VT" + std::to_string(vt));
                ASSERT_TRUE(st);
                EXPECT_EQ(fieldNumbers(*st), numbersOf(o->names, s.attributes));
                ++sections;
            }
            ++documents;
        }
        for (std::size_t i = 0; i < c.informationRegisters.size(); ++i) {
            const auto& r = c.informationRegisters[i];
            const RegisterGuids& rg = g.informationRegisters[i];
            SCOPED_TRACE(r.name);
            const TableDesc* t = tableOf(*o, "InfoRg", rg.guid);
            ASSERT_TRUE(t);
            EXPECT_EQ(fieldNumbers(*t),
                      numbersOf(o->names, concat(rg.dimensions, rg.resources, rg.attributes)));
            // Every periodicity but Nonperiodic has a period column, RecorderPosition included.
            EXPECT_EQ(has(*t, "_PERIOD"), r.periodicity != RegisterPeriodicity::Nonperiodic);
            EXPECT_EQ(has(*t, "_RECORDERRREF"), r.subordinateToRecorder);
            EXPECT_EQ(has(*t, "_ACTIVE"), r.subordinateToRecorder);
            if (r.subordinateToRecorder) {
                EXPECT_FALSE(r.recorders.empty());
                // The column for the recorder's type is there only when the register has more than
                // one kind of recorder: with a single kind the reference alone is enough. A
                // recorder missing from the metadata would show here when it brings the count from
                // two down to one.
                EXPECT_EQ(has(*t, "_RECORDERTREF"), r.recorders.size() > 1);
            } else {
                EXPECT_TRUE(r.recorders.empty());
            }
            // A slice table keeps the dimensions and resources, never more fields.
            for (const char* token : {"InfoRgSL", "InfoRgSF"})
                if (const TableDesc* sl = tableOf(*o, token, rg.guid)) {
                    // std::includes needs sorted ranges, which the sets provide. They are kept in
                    // variables because begin() and end() have to come from the same set. Only
                    // inclusion is asked for, since the slice may leave out attributes.
                    auto fields = fieldNumbers(*sl);
                    auto all = fieldNumbers(*t);
                    EXPECT_TRUE(
                        std::includes(all.begin(), all.end(), fields.begin(), fields.end()));
                    EXPECT_TRUE(has(*sl, "_PERIOD"));
                }
            ++info;
        }
        for (std::size_t i = 0; i < c.accumulationRegisters.size(); ++i) {
            const auto& r = c.accumulationRegisters[i];
            const RegisterGuids& rg = g.accumulationRegisters[i];
            SCOPED_TRACE(r.name);
            const TableDesc* t = tableOf(*o, "AccumRg", rg.guid);
            ASSERT_TRUE(t);
            EXPECT_EQ(fieldNumbers(*t),
                      numbersOf(o->names, concat(rg.dimensions, rg.resources, rg.attributes)));
            bool balance = r.kind == AccumulationRegisterKind::Balance;
            EXPECT_EQ(has(*t, "_RECORDKIND"), balance);
            // The totals table has a different token for each kind: AccumRgT for balances,
            // AccumRgTn for turnovers. A table under the other kind's token would mean that the
            // kind was read wrongly.
            EXPECT_EQ(tableOf(*o, balance ? "AccumRgTn" : "AccumRgT", rg.guid), nullptr);
            EXPECT_FALSE(r.recorders.empty());
            EXPECT_EQ(has(*t, "_RECORDERTREF"), r.recorders.size() > 1);
            // The totals keep the dimensions and resources, not the attributes.
            if (const TableDesc* tt = tableOf(*o, balance ? "AccumRgT" : "AccumRgTn", rg.guid)) {
                // Equality and not inclusion: a totals table has a column for every dimension and
                // resource. The check is passed over when the register has no totals table in this
                // base.
                EXPECT_EQ(fieldNumbers(*tt),
                          numbersOf(o->names, concat(rg.dimensions, rg.resources)));
            }
            ++accum;
        }
        for (std::size_t i = 0; i < c.constants.size(); ++i) {
            SCOPED_TRACE(c.constants[i].name);
            const std::string& cg = g.constants[i].guid;
            long long fld = o->names.find(cg, "Fld");
            ASSERT_GE(fld, 0);
            // 8.3 keeps a table per constant; 8.2 one row of all of them in _Consts.
            const TableDesc* t = tableOf(*o, "Const", cg);
            if (!t)
                t = o->db->find("_Consts");
            ASSERT_TRUE(t);
            // Asks only whether the field is among the columns: the shared table holds the fields
            // of the other constants too, so the whole sets would differ there.
            EXPECT_EQ(fieldNumbers(*t).count(fld), 1u);
            ++constants;
        }
    }
    // The samples at hand hold some of each.
    EXPECT_GT(documents, 0);
    EXPECT_GT(sections, 0);
    EXPECT_GT(info, 0);
    EXPECT_GT(accum, 0);
    EXPECT_GT(constants, 0);
}

}  // namespace
