// The store over small infobases written by the test writer: orders, hierarchy guards,
// users, and the configuration-level errors.

#include <gtest/gtest.h>

#include <cstdio>

#include <filesystem>
#include <map>

#include "Builder.h"
#include "automation/AutomationError.h"
#include "automation/CreateObject.h"
#include "enterprise/Application.h"
#include "enterprise/store/Sha1.h"
#include "enterprise/store/onecd/File.h"
#include "enterprise/store/onecd/OneCdStore.h"
#include "tests/support/ErrorCapture.h"
#include "tests/support/TempDir.h"

using namespace enterprise;
using namespace onecd_test;
namespace fs = std::filesystem;

namespace {

// Writes the built bytes into a temporary directory as an infobase. The tests declare the Folder
// before the store they open from path(), so the store is destroyed first and the directory
// outlives it.
struct Folder : testsupport::TempDir {
    explicit Folder(const std::string& bytes) : TempDir("tarnel-onecd-store") {
        writeInfobase(path(), bytes);
    }
};

// Makes a readable identifier from a small number, which goes into the first group as eight hex
// digits: ref(10) gives "0000000a-0000-1000-8000-000000000000". The text is 36 characters and a
// terminator, so it fits the buffer. Among these identifiers the text order is the order of n,
// which makes ties by reference easy to predict.
std::string ref(int n) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08x-0000-1000-8000-000000000000", n);
    return buf;
}

// Reads the selection of the first catalog to its end and returns the descriptions in the order
// given. Because the cursor is drained, an error met at any record on the way comes out of this
// call too; the damaged-record test depends on that.
std::vector<std::string> names(Store& s, bool hierarchical) {
    std::vector<std::string> out;
    auto c = s.select(0, hierarchical);
    while (c->next())
        out.push_back(c->current().description);
    return out;
}

using testsupport::errorOf;

}  // namespace

TEST(OneCdStore, OrdersGroupsAndUsersInBothFormats) {
    // The page size is varied together with the format: 8.2 is built with 4096-byte pages, 8.3
    // with three different sizes. The expectations below are the same for all four, so nothing in
    // the result may depend on the layout.
    const std::pair<Fmt, std::uint32_t> formats[] = {
        {Fmt::V82, 4096}, {Fmt::V83, 4096}, {Fmt::V83, 8192}, {Fmt::V83, 32768}};
    for (auto [fmt, page] : formats) {
        SCOPED_TRACE(page);
        InfobaseSpec spec;
        spec.fmt = fmt;
        spec.pageSize = page;
        spec.withUser = true;
        // The fields are reference, parent, code, description, group flag, deletion mark and the
        // string attribute. The rows are deliberately not in the expected order, so a store that
        // returned them as written would fail both order checks.
        spec.elements = {
            {ref(5), "", "000000005", "яблоки", false, false, "A-5"},
            {ref(1), "", "000000001", "Фрукты", true, false, ""},
            {ref(2), ref(1), "000000002", "груши", false, true, "A-2"},
            {ref(3), ref(1), "000000003", "Апельсины", false, false, "A-3"},
            {ref(4), "", "000000004", "апельсины", false, false, "A-4"},  // a tie with ref(3)
        };
        Folder f(buildInfobase(spec));
        ASSERT_TRUE(isOneCdInfobase(f.path()));
        auto s = openOneCdStore(f.path());
        const auto& c = s->configuration();
        EXPECT_EQ(c.name, "Тест");
        EXPECT_EQ(c.synonym, "Тестовая база");
        ASSERT_EQ(c.catalogs.size(), 1u);
        EXPECT_EQ(c.catalogs[0].name, "Товары");
        EXPECT_TRUE(c.catalogs[0].hierarchical);
        ASSERT_EQ(c.catalogs[0].attributes.size(), 1u);
        // The attribute's string length comes from the configuration's type description, not from
        // the values, which are at most three characters long here.
        EXPECT_EQ(c.catalogs[0].attributes[0].type.types[0].length, 20);
        ASSERT_EQ(c.users.size(), 1u);  // the service record is not a user
        EXPECT_EQ(c.users[0].name, "Иван");
        EXPECT_EQ(c.users[0].fullName, "Иван");
        EXPECT_EQ(c.users[0].passwordHash, "2jxv1g1nWw0hTu/nzXZLeN/RZqe=");

        // Case-insensitive order, ties by reference; hierarchical: depth-first pre-order.
        EXPECT_EQ(names(*s, false), (std::vector<std::string>{"Апельсины", "апельсины", "груши",
                                                              "Фрукты", "яблоки"}));
        // Siblings are sorted among themselves and a group's children follow it at once. The top
        // level is "апельсины", "Фрукты", "яблоки"; "Апельсины" and "груши" belong to ref(1) and
        // so come between "Фрукты" and "яблоки". In the flat list above, the two spellings of the
        // same word stand side by side, ref(3) before ref(4).
        EXPECT_EQ(names(*s, true), (std::vector<std::string>{"апельсины", "Фрукты", "Апельсины",
                                                             "груши", "яблоки"}));
        auto cur = s->select(0, true);
        ASSERT_TRUE(cur->next());
        ASSERT_TRUE(cur->next());
        // A copy, not a reference: the cursor moves on below while the group's id is still needed
        // for comparison with its child's parent.
        const ElementData group = cur->current();
        EXPECT_TRUE(group.isGroup);
        // The attribute of a group reads as Null, not as the empty string the specification gave
        // for it, so callers can tell "not applicable to groups" from "empty".
        EXPECT_TRUE(std::holds_alternative<NullValue>(group.attributes[0]));
        ASSERT_TRUE(cur->next());
        EXPECT_EQ(cur->current().parent, group.id);
        EXPECT_EQ(std::get<std::string>(cur->current().code), "000000003");
        EXPECT_EQ(std::get<std::string>(cur->current().attributes[0]), "A-3");
        ASSERT_TRUE(cur->next());
        // The fourth row is "груши", which was specified with the deletion mark set. Marked
        // elements therefore stay in the selection, and the mark must not be mistaken for the
        // group flag.
        EXPECT_TRUE(cur->current().deletionMark);
        EXPECT_FALSE(cur->current().isGroup);
    }
}

// Covers the parents that would make a depth-first walk loop or lose rows: ref(1) and ref(2) name
// each other, ref(3) hangs below that cycle, ref(4) names a row that does not exist and ref(5)
// names itself. All five must still come out once.
TEST(OneCdStore, ParentCyclesAndOrphansGoToTheTop) {
    InfobaseSpec spec;
    spec.elements = {
        {ref(1), ref(2), "1", "Б-цикл", true, false, ""},
        {ref(2), ref(1), "2", "А-цикл", true, false, ""},
        {ref(3), ref(2), "3", "В-под-циклом", false, false, "x"},
        {ref(4), ref(99), "4", "Г-сирота", false, false, "y"},
        {ref(5), ref(5), "5", "Д-сам-себе", false, false, "z"},
    };
    Folder f(buildInfobase(spec));
    auto s = openOneCdStore(f.path());
    // "А-цикл" sorts before "Б-цикл", so ref(2) is the one cut loose and becomes a root. Its
    // children, "Б-цикл" and "В-под-циклом", follow it, and then come the two other elements
    // raised to the top.
    EXPECT_EQ(names(*s, true), (std::vector<std::string>{"А-цикл", "Б-цикл", "В-под-циклом",
                                                         "Г-сирота", "Д-сам-себе"}));
    // A second hierarchical selection gives the same order as the list just checked, so the index
    // in parents is the position in that list.
    auto cur = s->select(0, true);
    std::vector<ElementId> parents;
    while (cur->next())
        parents.push_back(cur->current().parent);
    // The first of the cycle in order is detached; the rest keeps its parents.
    EXPECT_EQ(parents[0], kEmptyRef);
    // "Б-цикл" still reports ref(2) as its parent. Clearing the parents of the whole cycle would
    // also end the loop, but would lose this link.
    EXPECT_NE(parents[1], kEmptyRef);
    EXPECT_NE(parents[2], kEmptyRef);
    EXPECT_EQ(parents[3], kEmptyRef);
    EXPECT_EQ(parents[4], kEmptyRef);
}

// An element's and its parent's identifiers, given from the record the selection read,
// are those the store gives for each id: in both selections and through a reference, for
// parents kept, cut from a cycle, missing or the element itself.
TEST(OneCdStore, IdentifiersOfElementsAndParentsAsTheStoreGivesThem) {
    // The class has to be registered before createObject is asked for it by name further down.
    registerV82Application();
    InfobaseSpec spec;
    spec.elements = {
        {ref(1), ref(2), "1", "Б-цикл", true, false, ""},
        {ref(2), ref(1), "2", "А-цикл", true, false, ""},
        {ref(3), ref(2), "3", "В-под-циклом", false, false, "x"},
        {ref(4), ref(99), "4", "Г-сирота", false, false, "y"},
        {ref(5), ref(5), "5", "Д-сам-себе", false, false, "z"},
        {ref(6), "", "6", "Е-группа", true, false, ""},
        {ref(7), ref(6), "7", "Ж-в-группе", false, false, "w"},
    };
    Folder f(buildInfobase(spec));
    auto store = openOneCdStore(f.path());
    // The descriptions are unique in the specification, so they can serve as keys to match a row
    // of the object model with the same row of the store.
    std::map<std::string, std::pair<std::string, std::string>> expected;  // by description
    auto cur = store->select(0, false);
    while (cur->next()) {
        const auto& e = cur->current();
        // The store marks a missing parent with kEmptyRef, while the object model answers with an
        // identifier in text form. The all-zero text is what an empty reference must give there,
        // so it is put into the expectation here.
        const std::string parent = e.parent == kEmptyRef ? "00000000-0000-0000-0000-000000000000"
                                                         : store->referenceGuid(0, e.parent);
        expected[e.description] = {store->referenceGuid(0, e.id), parent};
    }
    // Equal sizes show that no element was lost and that no two fell on one key.
    ASSERT_EQ(expected.size(), spec.elements.size());
    // Ties the expectation to the specification itself for one pair. Without this the rest would
    // merely show that two ways of reading agree with each other.
    EXPECT_EQ(expected["Ж-в-группе"], std::make_pair(ref(7), ref(6)));
    // The same file is opened a second time, now through the automation object, while the store
    // above is still open.
    auto app = automation::createObject("V82.Application");
    app.callVoid("Connect", "File=\"" + f.path() + "\"");
    const auto manager = app.get("Справочники").get("Товары");
    // The flat and the hierarchical selection must give the same identifiers for a row, although
    // they visit the rows in different orders.
    for (const char* select : {"Выбрать", "ВыбратьИерархически"}) {
        SCOPED_TRACE(select);
        auto s = manager.call(select);
        // An unknown description makes expected.at throw. Missing rows would pass unnoticed
        // through the loop, so the rows are counted and compared with the expectation afterwards.
        std::size_t seen = 0;
        while (s.call("Следующий").toBool()) {
            const std::string name = s.get("Наименование").toText();
            SCOPED_TRACE(name);
            const auto& [own, parent] = expected.at(name);
            const auto reference = s.get("Ссылка");
            EXPECT_EQ(reference.call("УникальныйИдентификатор").toText(), own);
            EXPECT_EQ(s.get("Родитель").call("УникальныйИдентификатор").toText(), parent);
            // The parent is asked for in two ways: as a field of the selection, and as a field of
            // the reference taken from it. Both must show the same treatment of cut and missing
            // parents.
            EXPECT_EQ(reference.get("Родитель").call("УникальныйИдентификатор").toText(), parent);
            ++seen;
        }
        EXPECT_EQ(seen, expected.size());
    }
}

TEST(OneCdStore, ManyParentsEachResolved) {
    // More groups than the parent lookups remember at once, with orphans between them: each
    // element must still report its own parent, or none for a missing one.
    const int groups = 5000, elements = 6000;
    InfobaseSpec spec;
    for (int g = 1; g <= groups; ++g)
        spec.elements.push_back(
            {ref(g), "", std::to_string(g), "Г" + std::to_string(g), true, false, ""});
    // Every seventh element gets a parent number above all existing ones: e = 7 gives 11007, while
    // the last row is ref(11000). The others are scattered over the groups, because 7919 and 5000
    // have no common factor: e = 1 goes to group 2920 and e = 2 to group 839. Neighbouring
    // elements thus rarely ask for the same parent.
    auto parentOf = [&](int e) {
        return e % 7 == 0 ? groups + elements + e : (e * 7919) % groups + 1;
    };
    for (int e = 1; e <= elements; ++e)
        spec.elements.push_back({ref(groups + e), ref(parentOf(e)), std::to_string(groups + e),
                                 "Э" + std::to_string(e), false, false, ""});
    Folder f(buildInfobase(spec));
    auto s = openOneCdStore(f.path());
    auto cur = s->select(0, false);
    int checked = 0;
    while (cur->next()) {
        const auto& d = cur->current();
        if (d.isGroup)
            continue;
        // The number is cut out after the letter. The letter takes more than one byte in UTF-8, so
        // its size is computed instead of assuming one: "Э12" gives 12.
        const int e = std::stoi(d.description.substr(std::string("Э").size()));
        if (e % 7 == 0)
            EXPECT_EQ(d.parent, kEmptyRef) << e;
        else
            EXPECT_EQ(s->referenceGuid(0, d.parent), ref(parentOf(e))) << e;
        ++checked;
    }
    // Proves that the loop above really saw all 6000 elements; with an empty or shortened
    // selection the checks inside it would simply not run.
    EXPECT_EQ(checked, elements);
}

TEST(OneCdStore, ConfigurationErrors) {
    struct Case {
        const char* name;
        // Breaks one thing in an otherwise good specification. The lambdas below capture nothing,
        // so they convert to this plain function pointer.
        void (*tweak)(InfobaseSpec&);
        // A part of the message, not the whole of it; the message must also name the file, which
        // is checked separately.
        const char* expected;
        // True when opening the store must already fail. False means that opening succeeds and the
        // error comes with the first selection, as in the DBNames case, where the table of the
        // catalog is what cannot be used.
        bool atOpen;
    } cases[] = {
        {"empty CONFIG", [](InfobaseSpec& s) { s.emptyConfig = true; },
         "Конфигурация базы данных пуста", true},
        {"empty CONFIG, changes not applied",
         [](InfobaseSpec& s) {
             s.emptyConfig = true;
             s.unappliedChanges = true;
         },
         "Конфигурация базы данных пуста: изменения основной конфигурации не применены "
         "(обновите конфигурацию базы данных в конфигураторе)",
         true},
        {"deflate fails", [](InfobaseSpec& s) { s.brokenDeflate = true; },
         "ни сжатым потоком, ни текстом", true},
        {"brace text", [](InfobaseSpec& s) { s.brokenBrace = true; }, "не разбирается", true},
        {"DBNames", [](InfobaseSpec& s) { s.dbNamesWrongTable = true; }, "_Reference7", false},
    };
    for (Fmt fmt : {Fmt::V82, Fmt::V83})
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            InfobaseSpec spec;
            spec.fmt = fmt;
            spec.elements = {{ref(1), "", "1", "x", false, false, ""}};
            // Applied after the common fields are set and before the file is built, so a case
            // changes just what it is about.
            c.tweak(spec);
            Folder f(buildInfobase(spec));
            std::string file = f.file("1Cv8.1CD");
            // Opens without selecting anything. An empty text from errorOf means that nothing was
            // thrown, which is how the case's atOpen is verified.
            std::string open = errorOf([&] { openOneCdStore(f.path()); });
            EXPECT_EQ(!open.empty(), c.atOpen) << open;
            // Opens and selects in one go, so the message is caught wherever it arises: for the
            // atOpen cases the first statement throws and the selection is never reached.
            std::string e = errorOf([&] {
                auto s = openOneCdStore(f.path());
                s->select(0, false);
            });
            EXPECT_NE(e.find(c.expected), std::string::npos) << e;
            // The path has to be in the message as well, so that a user with several infobases can
            // tell which one is meant.
            EXPECT_NE(e.find(file), std::string::npos) << e;
        }
}

// A record that is no record of its table (a zeroed page, a row without its own reference)
// is a damaged file: refused, naming the table and the record, rather than read as
// elements with the empty reference while the real ones are lost.
TEST(OneCdStore, DamagedRecordsAreRefusedNamingTableAndRecord) {
    struct Case {
        const char* name;
        bool zeroPage;  // else: one element stored with the empty reference
    } cases[] = {{"a zeroed data page", true}, {"an empty own reference", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InfobaseSpec spec;
        spec.pageSize = 4096;
        spec.hierarchical = false;
        // Two hundred elements make the table's data longer than three pages, as asserted below,
        // so a page can be wiped from the middle while other rows stay readable.
        for (int k = 1; k <= 200; ++k)
            spec.elements.push_back(
                {ref(k), "", std::to_string(k), "э" + std::to_string(k), false, false, ""});
        // Index 57 is the element with k = 58, well inside the table: rows before it are good, and
        // the store must still refuse instead of returning those it could read.
        if (!c.zeroPage)
            spec.elements[57].ref = "00000000-0000-0000-0000-000000000000";
        std::string bytes = buildInfobase(spec);
        if (c.zeroPage) {
            // The bytes are opened from memory just to find out where the table's data lies in the
            // file; the damage is then done to the bytes themselves.
            onecd::Database db(std::make_unique<onecd::PagedFile>(onecd::memorySource(bytes), "x"));
            const onecd::TableDesc* t = db.find("_Reference1");
            ASSERT_NE(t, nullptr);
            onecd::Object data(db.file(), t->dataPage);
            // Guards the choice of the page: with more than three pages of data, the middle is far
            // enough from both ends for the wiped page to hold records.
            ASSERT_GT(data.length(), 3u * spec.pageSize);
            // A page inside the data, away from the record slots' header.
            const std::uint64_t at = data.fileOffset(data.length() / 2);
            // The offset is rounded down to the start of its page: with 4096-byte pages, 10000
            // would become 8192. The replacement is exactly one page long, so the rest of the file
            // keeps its place.
            bytes.replace(at / spec.pageSize * spec.pageSize, spec.pageSize,
                          std::string(spec.pageSize, '\0'));
        }
        Folder f(bytes);
        for (bool hierarchical : {false, true}) {
            // The error may arise at opening, at the selection or at some later step of the
            // cursor. Running names() to the end covers all of these, in both kinds of selection.
            std::string e = errorOf([&] { names(*openOneCdStore(f.path()), hierarchical); });
            // The message is checked in two pieces because the record number stands between them,
            // and that number differs between the two kinds of damage.
            EXPECT_NE(e.find("Таблица _Reference1, поле _IDRREF: запись "), std::string::npos) << e;
            EXPECT_NE(e.find(" без ссылки: база повреждена"), std::string::npos) << e;
            EXPECT_NE(e.find(f.file("1Cv8.1CD")), std::string::npos) << e;
        }
    }
}

// The catalog's property 16 is no "presented by code" flag: real bases hold 0, 1 and 2 in
// it for catalogs 1C shows and orders by description (docs/onecd-reader.md).
TEST(OneCdStore, PropertySixteenLeavesTheCatalogShownByDescription) {
    for (int value : {0, 1, 2}) {
        SCOPED_TRACE(value);
        InfobaseSpec spec;
        spec.codeSeries = value;
        spec.hierarchical = false;
        // Codes ascending where the descriptions descend.
        for (int i = 0; i < 3; ++i)
            spec.elements.push_back({ref(i + 1), "", "00000000" + std::to_string(i + 1),
                                     std::string(1, char('c' - i)), false, false, ""});
        Folder f(buildInfobase(spec));
        auto s = openOneCdStore(f.path());
        // The presentation in the configuration and the order of the selection are checked
        // separately, since a store could get one right and not the other.
        EXPECT_EQ(s->configuration().catalogs[0].mainPresentation, MainPresentation::AsDescription);
        std::string order;
        for (auto cur = s->select(0, false); cur->next();)
            order += cur->current().description;
        // The codes 1, 2 and 3 belong to "c", "b" and "a", so ordering by code would give "cba"
        // here.
        EXPECT_EQ(order, "abc");
    }
}

TEST(OneCdStore, CompositeValuesSeveralOwnersAndNumericCodes) {
    InfobaseSpec spec;
    spec.extras = true;
    spec.numericCode = true;
    spec.codeSeries = 2;  // as in a real base's owned catalog, itself shown by description
    spec.hierarchical = false;
    // The codes run 100, 90, 80 and so on down to 50 while the descriptions rise from "e0"; the
    // seventh code is replaced below. Sorting by code in ascending order, as numbers or as text,
    // would not give the order expected further down.
    for (int i = 0; i < 7; ++i)
        spec.elements.push_back({ref(i + 1), "", std::to_string(100 - 10 * i),
                                 "e" + std::to_string(i), false, false, "a"});
    spec.elements[6].code = "5";
    Folder f(buildInfobase(spec));
    auto s = openOneCdStore(f.path());
    const auto& c = s->configuration().catalogs[0];
    EXPECT_TRUE(c.numericCode);
    EXPECT_EQ(c.mainPresentation, MainPresentation::AsDescription);
    // The same catalog is listed twice as an owner and must be reported twice: the list is kept as
    // configured, with no merging of equal names.
    ASSERT_EQ(c.owners, (std::vector<std::string>{"Товары", "Товары"}));
    ASSERT_EQ(c.attributes.size(), 2u);
    ASSERT_EQ(c.attributes[1].type.types.size(), 5u);
    EXPECT_EQ(c.attributes[1].type.types[4].kind, TypeRef::Kind::CatalogRef);
    // The target of a reference type is the catalog's name, already resolved from the identifier
    // held in the configuration.
    EXPECT_EQ(c.attributes[1].type.types[4].target, "Товары");

    std::vector<std::string> codes;
    // Holds copies of the elements, as they are examined after the cursor has run to its end.
    std::map<std::string, ElementData> byDescription;
    auto cur = s->select(0, false);
    while (cur->next()) {
        codes.push_back(std::get<automation::Decimal>(cur->current().code).toString());
        byDescription[cur->current().description] = cur->current();
    }
    // In description order ("e0".."e6"), not in the codes'.
    EXPECT_EQ(codes, (std::vector<std::string>{"100", "90", "80", "70", "60", "50", "5"}));
    // "e0" is the owner of all the others and also the target of the reference in "e5", so its id
    // is taken once and compared in both places.
    const ElementId first = byDescription.at("e0").id;
    EXPECT_EQ(byDescription.at("e0").owner.id, kEmptyRef);
    for (int i = 1; i < 7; ++i) {
        const auto& e = byDescription.at("e" + std::to_string(i));
        EXPECT_EQ(e.owner.kind, RefValue::Kind::Catalog);
        // The meta field is the catalog's index in the configuration; together with the kind it
        // tells what the id refers to. An id by itself could belong to another table.
        EXPECT_EQ(e.owner.meta, 0);
        EXPECT_EQ(e.owner.id, first);
    }
    // The composite attribute holds a different kind of value from row to row: undefined, boolean,
    // number, date, string, reference, and undefined again. std::get throws when the variant holds
    // another kind, so a value of the wrong type fails the test instead of being converted.
    EXPECT_TRUE(std::holds_alternative<Undefined>(byDescription.at("e0").attributes[1]));
    EXPECT_EQ(std::get<bool>(byDescription.at("e1").attributes[1]), true);
    EXPECT_EQ(std::get<automation::Decimal>(byDescription.at("e2").attributes[1]).toString(),
              "12.5");
    EXPECT_EQ(std::get<automation::DateTime>(byDescription.at("e3").attributes[1]).toIso(),
              "2020-02-03T00:00:00");
    EXPECT_EQ(std::get<std::string>(byDescription.at("e4").attributes[1]), "abc");
    EXPECT_EQ(std::get<RefValue>(byDescription.at("e5").attributes[1]),
              (RefValue{RefValue::Kind::Catalog, 0, first}));
    EXPECT_TRUE(std::holds_alternative<Undefined>(byDescription.at("e6").attributes[1]));
}

TEST(OneCdStore, PasswordsAreCheckedAgainstTheStoredHash) {
    InfobaseSpec spec;
    spec.withUser = true;
    // The hash is stored in the infobase and the password itself is then given at connection, so
    // this checks that both sides derive the same hash, for text beyond ASCII as well.
    spec.passwordHash = passwordHash("Секрет 1");
    spec.elements = {{ref(1), "", "1", "x", false, false, ""}};
    Folder f(buildInfobase(spec));
    registerV82Application();
    // Creates a new application object on each call, so the outcome of one attempt cannot
    // influence the next.
    auto connect = [&](const std::string& user, const std::string& password) {
        auto app = automation::createObject("V82.Application");
        app.callVoid("Connect",
                     "File=\"" + f.path() + "\";Usr=\"" + user + "\";Pwd=\"" + password + "\"");
    };
    EXPECT_NO_THROW(connect("Иван", "Секрет 1"));
    EXPECT_NO_THROW(connect("иван", "Секрет 1"));  // names compare case-insensitively
    // Differs from the right password in the case of one letter. The leniency shown for user names
    // must not extend to passwords.
    EXPECT_THROW(connect("Иван", "секрет 1"), automation::AutomationError);
    EXPECT_THROW(connect("Иван", ""), automation::AutomationError);
    // Once the infobase has a user, connecting without a name is refused too.
    EXPECT_THROW(connect("", ""), automation::AutomationError);
}

TEST(OneCdStore, FilePartsAndDynamicUpdate) {
    for (Fmt fmt : {Fmt::V82, Fmt::V83}) {
        InfobaseSpec spec;
        spec.fmt = fmt;
        spec.elements = {{ref(1), "", "1", "x", false, false, ""}};
        spec.splitParts = true;
        {
            Folder f(buildInfobase(spec));
            // The configuration file is stored in several parts here. The expected synonym can be
            // read only if the parts are joined back before parsing.
            EXPECT_EQ(openOneCdStore(f.path())->configuration().catalogs.at(0).synonym, "Товары");
        }
        // The specification is reused, so splitting is turned off again and the second build tests
        // the dynamic update alone.
        spec.splitParts = false;
        spec.dynamicUpdate = true;
        Folder f(buildInfobase(spec));
        // The variant listed in DynamicallyUpdated replaces the file; the unlisted one does not.
        EXPECT_EQ(openOneCdStore(f.path())->configuration().catalogs.at(0).synonym, "Обновлённые");
    }
}

// Types, owners and references of every modelled class beside catalogs, read through the
// object model as the structure reading and the export do.
TEST(OneCdStore, OtherClassesTypesOwnersAndReferences) {
    registerV82Application();
    struct Case {
        // The rows must stand in the order of the catalog's attributes in the built infobase,
        // because the check below pairs them by index.
        const char* attribute;
        // The text that String() gives for the attribute's type. A composite type lists its
        // members separated by commas, and a type the store does not know shows its identifier.
        const char* typeText;
        const char* fullName;  // "" when "НайтиПоТипу" finds nothing
        // The number below uses a no-break space between thousands, written as two UTF-8 bytes.
        // Its literal is split in two because a hex escape would otherwise swallow the digits that
        // follow it.
        const char* first;     // String of the value in element 1, then in element 2
        const char* second;
    } cases[] = {
        {"ВидСвойства", "План видов характеристик ссылка: ВидыСвойств",
         "ПланВидовХарактеристик.ВидыСвойств", "Цвет", ""},
        {"Счет", "План счетов ссылка: Хозрасчетный", "ПланСчетов.Хозрасчетный", "01", ""},
        {"ВидРасчета", "План видов расчета ссылка: Начисления", "ПланВидовРасчета.Начисления",
         "Оклад по дням", ""},
        {"Узел", "План обмена ссылка: Филиалы", "ПланОбмена.Филиалы", "Центральный", ""},
        {"Процесс", "Бизнес-процесс ссылка: Согласование", "БизнесПроцесс.Согласование",
         "Согласование 000000007 от 05.03.2024 10:00:00", ""},
        {"Задача", "Задача ссылка: Поручения", "Задача.Поручения", "Проверить", ""},
        {"Продукт", "Внешний источник данных таблица ссылка: Остатки",
         "ВнешнийИсточникДанных.Склад.Таблица.Остатки", "7", "0"},
        {"Оклад", "Число", "",
         "1\xC2\xA0"
         "234,5",
         "0"},
        {"Субъект", "Справочник ссылка: Свойства, План видов характеристик ссылка: ВидыСвойств",
         "Справочник.Свойства", "Цвет", ""},
        {"Значение", "Булево, Строка", "", "красный", "Да"},
        {"Прочее", "Неизвестный тип a1000000-0000-4000-8000-000000000099", "", "", ""},
        {"ЛюбойСчет", "План счетов ссылка", "", "01", ""},
    };
    for (Fmt fmt : {Fmt::V82, Fmt::V83}) {
        ClassesSpec spec;
        spec.fmt = fmt;
        Folder f(buildClassesInfobase(spec));
        auto app = automation::createObject("V82.Application");
        app.callVoid("Connect", "File=\"" + f.path() + "\"");
        auto meta = app.get("Метаданные");
        auto attrs = meta.get("Справочники").get("Свойства").get("Реквизиты");
        // Must be fatal: the loop below runs to the attribute count and uses it as an index into
        // cases.
        ASSERT_EQ(attrs.call("Количество").toInt32(), static_cast<int>(std::size(cases)));
        // The selection is in description order: "Второй" (the empty values), then "Первый".
        auto s = app.get("Справочники").get("Свойства").call("Выбрать");
        // Keyed by the element's description and then by the attribute's name. The texts are
        // gathered first because the selection goes row by row, while the checks go attribute by
        // attribute.
        std::map<std::string, std::map<std::string, std::string>> texts;
        while (s.call("Следующий").toBool())
            for (const auto& c : cases)
                texts[s.get("Наименование").toText()][c.attribute] =
                    app.call("String", s.get(c.attribute)).toText();
        ASSERT_EQ(texts.size(), 2u);
        for (int i = 0; i < attrs.call("Количество").toInt32(); ++i) {
            const auto& c = cases[i];
            SCOPED_TRACE(c.attribute);
            auto a = attrs.call("Получить", i);
            // Confirms the pairing by index; if the two lists went out of step, every later
            // message of the loop would name the wrong attribute.
            ASSERT_EQ(a.get("Имя").toText(), c.attribute);
            EXPECT_EQ(app.call("String", a.get("Тип")).toText(), c.typeText);
            // Looks up the first member type alone. For "Субъект", which has two, the answer is
            // therefore the catalog and not the chart of characteristic types.
            auto found = meta.call("НайтиПоТипу", a.get("Тип").call("Типы").call("Получить", 0));
            EXPECT_EQ(found.isEmpty() ? "" : found.call("ПолноеИмя").toText(), c.fullName);
            EXPECT_EQ(texts["Первый"][c.attribute], c.first);
            EXPECT_EQ(texts["Второй"][c.attribute], c.second);
        }
        // The collections on the metadata root, in both languages.
        EXPECT_EQ(meta.get("ПланыВидовХарактеристик").get("ВидыСвойств").get("Синоним").toText(),
                  "ВидыСвойств");
        // The English names must lead to the same collections as the Russian ones, and each holds
        // the one object the infobase was built with.
        for (const char* collection :
             {"ChartsOfCharacteristicTypes", "ChartsOfAccounts", "ChartsOfCalculationTypes",
              "ExchangePlans", "BusinessProcesses", "Tasks", "ExternalDataSources"})
            EXPECT_EQ(meta.get(collection).call("Count").toInt32(), 1) << collection;
        // A table of an external source is reached through its source, and its full name carries
        // both names.
        EXPECT_EQ(meta.get("ВнешниеИсточникиДанных")
                      .get("Склад")
                      .get("Таблицы")
                      .call("Получить", 0)
                      .call("ПолноеИмя")
                      .toText(),
                  "ВнешнийИсточникДанных.Склад.Таблица.Остатки");
    }
}

// A reference whose row is gone is shown as 1C shows it, "<Объект не найден> (N:HEX)": the
// number of the target's table, then the 16 bytes as stored; it is not empty and keeps its
// identifier. The references that are there give their own identifiers, of every class.
TEST(OneCdStore, ReferencesKeepTheirIdentifiersAndThoseToRowsGoneSaySo) {
    registerV82Application();
    // Identifiers in the form the class builder uses, with the number as twelve decimal digits in
    // the last group: eg(520) ends in "000000000520".
    const auto eg = [](int n) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "b1000000-0000-4000-8000-%012d", n);
        return std::string(buf);
    };
    const auto hex = [](const std::string& bytes) {
        std::string out;
        char buf[3];
        // The bytes are taken as unsigned: where char is signed, a byte above 0x7f would be
        // widened to a negative int and printed with more than two digits, overrunning what the
        // buffer can hold.
        for (unsigned char c : bytes) {
            std::snprintf(buf, sizeof buf, "%02x", c);
            out += buf;
        }
        return out;
    };
    const struct Case {
        const char* attribute;
        // Numbers for eg(). In "Первый" the attribute points to a row that is present, in "Третий"
        // to one that was never written.
        int present, gone;  // the element of "Первый", and of "Третий"
        int typeNumber;     // of the target's table in DBNames
    } cases[] = {
        {"ВидСвойства", 20, 520, 2}, {"Счет", 30, 530, 3},    {"ВидРасчета", 40, 540, 4},
        {"Узел", 50, 550, 5},        {"Процесс", 60, 560, 6}, {"Задача", 70, 570, 7},
        {"Субъект", 20, 510, 1},  // composite: the catalog's number from the stored type
    };
    for (Fmt fmt : {Fmt::V82, Fmt::V83}) {
        SCOPED_TRACE(fmt == Fmt::V82 ? "8.2" : "8.3");
        ClassesSpec spec;
        spec.fmt = fmt;
        spec.missingTargets = true;
        Folder f(buildClassesInfobase(spec));
        auto app = automation::createObject("V82.Application");
        app.callVoid("Connect", "File=\"" + f.path() + "\"");
        auto s = app.get("Справочники").get("Свойства").call("Выбрать");
        int seen = 0;
        while (s.call("Следующий").toBool()) {
            // "Второй" holds empty references, which would rightly fail the check that a reference
            // is not empty, so it is passed over.
            const std::string name = s.get("Наименование").toText();
            if (name == "Второй")
                continue;
            ++seen;
            for (const auto& c : cases) {
                SCOPED_TRACE(name + " " + c.attribute);
                auto v = s.get(c.attribute);
                ASSERT_TRUE(v.isObject());
                EXPECT_FALSE(v.call("Пустая").toBool());
                if (name == "Первый") {
                    EXPECT_EQ(v.call("УникальныйИдентификатор").toText(), eg(c.present));
                    continue;
                }
                // For "ВидСвойства" the text begins "<Объект не найден> (2:" and goes on with the
                // 32 hex digits of eg(520). The digits come from guidBytes, not from the text
                // without dashes, because the stored order of the bytes is what is shown.
                EXPECT_EQ(app.call("String", v).toText(), "<Объект не найден> (" +
                                                              std::to_string(c.typeNumber) + ":" +
                                                              hex(guidBytes(eg(c.gone))) + ")");
                EXPECT_EQ(v.call("УникальныйИдентификатор").toText(), eg(c.gone));
            }
            if (name == "Третий") {
                // The missing element's fields read as empty.
                auto subject = s.get("Субъект");
                // Reading a field through a dangling reference gives an empty text and does not
                // throw, so an export can go on past such a row.
                EXPECT_EQ(subject.get("Наименование").toText(), "");
                EXPECT_EQ(subject.get("Код").toText(), "");
            }
        }
        // "Первый" and "Третий" must both have been met; otherwise the checks inside the loop
        // could have been skipped.
        EXPECT_EQ(seen, 2);
    }
}

TEST(OneCdStore, OwnersOfOtherClasses) {
    registerV82Application();
    using Owners = ClassesSpec::Owners;
    struct Case {
        // Selects how the catalog's owners are configured: none at all, one class, or two classes
        // at once. In the last case the owner's class has to be found for each row.
        Owners owners;
        std::vector<std::string> fullNames;
        std::vector<std::string> ownerTexts;  // "Владелец" of "Второй", then of "Первый"
    } cases[] = {
        {Owners::None, {}, {}},
        {Owners::Chart, {"ПланВидовХарактеристик.ВидыСвойств"}, {"Цвет", "Цвет"}},
        {Owners::ChartAndCatalog,
         {"ПланВидовХарактеристик.ВидыСвойств", "Справочник.Свойства"},
         {"Первый", "Цвет"}},
    };
    for (const auto& c : cases) {
        ClassesSpec spec;
        spec.owners = c.owners;
        Folder f(buildClassesInfobase(spec));
        auto app = automation::createObject("V82.Application");
        app.callVoid("Connect", "File=\"" + f.path() + "\"");
        auto owners = app.get("Метаданные").get("Справочники").get("Свойства").get("Владельцы");
        std::vector<std::string> fullNames;
        for (int i = 0; i < owners.call("Количество").toInt32(); ++i)
            fullNames.push_back(owners.call("Получить", i).call("ПолноеИмя").toText());
        EXPECT_EQ(fullNames, c.fullNames);
        std::vector<std::string> texts;
        auto s = app.get("Справочники").get("Свойства").call("Выбрать");
        while (s.call("Следующий").toBool()) {
            if (c.owners == Owners::None) {
                // A catalog without owners has no such field, so asking for it is an error and not
                // an empty value. The texts then stay empty, which is what the case expects.
                EXPECT_THROW(s.get("Владелец"), automation::AutomationError);
                continue;
            }
            texts.push_back(app.call("String", s.get("Владелец")).toText());
        }
        // With both classes allowed, "Второй" is owned by the catalog element "Первый" and
        // "Первый" by the characteristic "Цвет", so one selection has to resolve owners from two
        // tables.
        EXPECT_EQ(texts, c.ownerTexts);
    }
}
