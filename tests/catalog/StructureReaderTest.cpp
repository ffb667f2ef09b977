/*
 * Checks how the catalog reader turns metadata into a flat list of rows, using a fake server whose
 * log shows the order of the calls. Model wires up the server, the metadata root and the catalogs;
 * a test adds a catalog, runs the reader and compares the rows, the callbacks and the log. Types
 * are resolved by label: attribute stores a metadata object and a type text in two maps, and the
 * fake server consults them when it is called. A row refers to its parent by index, so the
 * expected lists depend on position as well as content.
 */
#include <gtest/gtest.h>

#include <optional>

#include "FakeDispatch.h"
#include "catalog/StructureReader.h"

using automation::Variant;
using catalog::DetailRow;

namespace {

// A small object model: the server, its metadata root and a catalog's metadata, with
// attributes described by name, first-type full name (nullopt: no metadata object) and
// the server's string form of the whole type description.
struct Model {
    struct Attr {
        std::string name;
        std::optional<std::string> fullName;
        std::string typeString;
    };

    // Declared first, so it is destroyed after the objects that hold its address.
    fake::CallLog log;
    std::shared_ptr<fake::Object> app = fake::make("app", &log);
    std::shared_ptr<fake::Object> metaRoot = fake::make("meta", &log);
    std::shared_ptr<fake::Object> catalogsMeta = fake::make("catsMeta", &log);
    std::map<std::string, Variant> byType;       // first-type label -> metadata object
    std::map<std::string, std::string> strings;  // type-description label -> String

    // The closures capture this, so a Model has to stay where it was built; a copy would still
    // consult the maps of the first one.
    Model() {
        app->prop("Метаданные", Variant(metaRoot));
        app->method("String", [this](std::span<const Variant> a) {
            // at throws std::out_of_range for a label that attribute never registered, so an
            // unexpected argument fails the test instead of giving an empty text.
            return Variant(strings.at(fake::Object::describe(a[0])));
        });
        metaRoot->method("НайтиПоТипу", [this](std::span<const Variant> a) {
            auto it = byType.find(fake::Object::describe(a[0]));
            // A type that isn't in the map gives an empty Variant, which is how the model says
            // that it has no metadata object.
            return it == byType.end() ? Variant() : it->second;
        });
    }

    // Builds the chain that the reader follows: the attribute, its type description "<name>.Тип",
    // the collection "<name>.Типы" and its single member "<name>.Т0". The labels derive from the
    // name alone, so two attributes of the same name in one Model share their map entries.
    Variant attribute(const Attr& a) {
        auto attr = fake::make(a.name, &log);
        auto td = fake::make(a.name + ".Тип", &log);
        auto first = fake::make(a.name + ".Т0", &log);
        attr->prop("Имя", Variant(a.name)).prop("Тип", Variant(td));
        auto types = fake::collection(a.name + ".Типы", &log, {Variant(first)});
        td->method("Типы", [types](std::span<const Variant>) { return Variant(types); });
        // nullopt registers nothing, while an empty full name still registers an object that
        // answers with an empty text. The reader has to cope with both, so the two cases are kept
        // apart.
        if (a.fullName) {
            auto mo = fake::make(a.name + ".МО", &log);
            const std::string full = *a.fullName;
            mo->method("ПолноеИмя", [full](std::span<const Variant>) { return Variant(full); });
            byType[first->label()] = Variant(mo);
        }
        strings[td->label()] = a.typeString;
        return Variant(attr);
    }

    // Registers the catalog under its name and returns its metadata object, so that a test can
    // replace a property afterwards. Building it goes through the setters only and leaves the log
    // untouched.
    std::shared_ptr<fake::Object> catalog(
        const std::string& name, bool hierarchical, int owners, const std::vector<Attr>& attrs,
        const std::vector<std::pair<std::string, std::vector<Attr>>>& sections) {
        auto meta = fake::make(name, &log);
        catalogsMeta->prop(name, Variant(meta));
        meta->prop("Иерархический", Variant(hierarchical));
        // The expected log asks this collection for its count and never for an item, so the items
        // can be plain numbers.
        std::vector<Variant> ownerItems(static_cast<std::size_t>(owners), Variant(std::int32_t(1)));
        meta->prop("Владельцы", Variant(fake::collection("Владельцы", &log, ownerItems)));
        std::vector<Variant> items;
        for (const auto& a : attrs)
            items.push_back(attribute(a));
        meta->prop("Реквизиты", Variant(fake::collection("Реквизиты", &log, items)));
        std::vector<Variant> secs;
        for (const auto& [secName, secAttrs] : sections) {
            auto sec = fake::make(secName, &log);
            sec->prop("Имя", Variant(secName));
            std::vector<Variant> sa;
            for (const auto& a : secAttrs)
                sa.push_back(attribute(a));
            sec->prop("Реквизиты", Variant(fake::collection(secName + ".Реквизиты", &log, sa)));
            secs.push_back(Variant(sec));
        }
        meta->prop("ТабличныеЧасти", Variant(fake::collection("ТабличныеЧасти", &log, secs)));
        return meta;
    }
};

// A comparable copy of the checked parts of a DetailRow; parent is the index of the parent row, or
// -1 at the top level.
struct Row {
    int level;
    int parent;
    std::int32_t kind;
    std::string name;
    std::string type;
    bool checked;
    friend bool operator==(const Row&, const Row&) = default;
};

// googletest finds this operator by argument-dependent lookup, so it has to stay in the namespace
// of Row.
std::ostream& operator<<(std::ostream& os, const Row& r) {
    return os << r.level << " " << r.parent << " " << r.kind << " " << r.name << " [" << r.type
              << "] " << r.checked;
}

}  // namespace

// Rows are noted in the same log as the member calls. The comparison therefore also proves that a
// row is handed out before the reads for the next one begin.
TEST(StructureReader, MemberCallsInOrderAndRows) {
    Model m;
    // The text "x" belongs to attributes that have a full name and must not reach the rows: where
    // the full name isn't empty, the server is not asked for the string form.
    m.catalog("Товары", true, 1,
              {{"Цена", std::nullopt, "Число"}, {"Группа", "Справочник.Группы", "x"}},
              {{"Состав", {{"Вид", "Перечисление.Виды", "x"}}}, {"Пустая", {}}});
    m.log.calls.clear();

    std::vector<Row> rows;
    catalog::StructureCallbacks cb;
    cb.onRow = [&](const DetailRow& r, int index) {
        // The index equals the number of rows delivered so far; it runs on through nested rows
        // without starting again.
        EXPECT_EQ(index, static_cast<int>(rows.size()));
        rows.push_back({r.level, r.parent, r.data.Kind, r.data.Name, r.data.TypeName, r.checked});
        m.log.note("row " + r.data.Name);
    };
    cb.onCatalogNameStep = [&] { m.log.note("EditNameCat"); };
    ASSERT_TRUE(
        catalog::readCatalogStructure(Variant(m.app), Variant(m.catalogsMeta), "Товары", cb));

    // The log entries that one attribute causes. found and string are separate flags because they
    // depend on different things: whether a metadata object exists, and whether its full name left
    // the type text still to be asked for.
    auto attrCalls = [](const std::string& coll, int i, const std::string& a, bool found,
                        bool string) {
        std::vector<std::string> c = {coll + ".Получить(" + std::to_string(i) + ")",
                                      a + ".Имя",
                                      a + ".Тип",
                                      a + ".Тип.Типы()",
                                      a + ".Типы.Получить(0)",
                                      "app.Метаданные",
                                      "meta.НайтиПоТипу(" + a + ".Т0)"};
        if (found)
            c.push_back(a + ".МО.ПолноеИмя()");
        if (string)
            c.push_back("app.String(" + a + ".Тип)");
        c.push_back("row " + a);
        return c;
    };
    // Code and description come before any further read. The parent row follows the hierarchy
    // flag, the owner row follows the owner count, and the name step falls between these fixed
    // rows and the attributes.
    std::vector<std::string> expected = {
        "catsMeta.Товары", "row Код",          "row Наименование",       "Товары.Иерархический",
        "row Родитель",    "Товары.Владельцы", "Владельцы.Количество()", "row Владелец",
        "EditNameCat",     "Товары.Реквизиты", "Реквизиты.Количество()"};
    for (auto& c : attrCalls("Реквизиты", 0, "Цена", false, true))
        expected.push_back(c);
    for (auto& c : attrCalls("Реквизиты", 1, "Группа", true, false))
        expected.push_back(c);
    for (const char* c :
         {"Товары.ТабличныеЧасти", "ТабличныеЧасти.Количество()", "ТабличныеЧасти.Получить(0)",
          "Состав.Имя", "row Состав", "Состав.Реквизиты", "Состав.Реквизиты.Количество()"})
        expected.push_back(c);
    for (auto& c : attrCalls("Состав.Реквизиты", 0, "Вид", true, false))
        expected.push_back(c);
    // A section without columns still gives its own row; its count of 0 means that no item is
    // requested.
    for (const char* c : {"ТабличныеЧасти.Получить(1)", "Пустая.Имя", "row Пустая",
                          "Пустая.Реквизиты", "Пустая.Реквизиты.Количество()"})
        expected.push_back(c);
    EXPECT_EQ(m.log.calls, expected);

    // The columns are level, parent, kind, name, type and checked. Вид has parent 6 because Состав
    // is the seventh row, counted from 0; the section after it is back at level 0 with parent -1.
    const std::vector<Row> want = {
        {0, -1, 0, "Код", "", true},
        {0, -1, 0, "Наименование", "", true},
        {0, -1, 0, "Родитель", "", true},
        {0, -1, 4, "Владелец", "", false},
        {0, -1, 0, "Цена", "Число", false},
        {0, -1, 1, "Группа", "Справочник.Группы", false},
        {0, -1, 2, "Состав", "Табличная Часть", false},
        {1, 6, 0, "Вид", "Перечисление.Виды", false},  // enumerations count only at top level
        {0, -1, 2, "Пустая", "Табличная Часть", false},
    };
    EXPECT_EQ(rows, want);
}

// The parent row and the owner row are switched independently, hence four combinations. Two owners
// still give a single owner row.
TEST(StructureReader, FixedRowsFollowHierarchyAndOwners) {
    struct Case {
        bool hierarchical;
        int owners;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {false, 0, {"Код", "Наименование"}},
        {true, 0, {"Код", "Наименование", "Родитель"}},
        {false, 2, {"Код", "Наименование", "Владелец"}},
        {true, 1, {"Код", "Наименование", "Родитель", "Владелец"}},
    };
    for (const Case& c : cases) {
        // A new Model for each case, so no catalog or log entry carries over from the one before.
        Model m;
        m.catalog("К", c.hierarchical, c.owners, {}, {});
        std::vector<std::string> names;
        for (const auto& r :
             catalog::readCatalogStructure(Variant(m.app), Variant(m.catalogsMeta), "К"))
            names.push_back(r.data.Name);
        EXPECT_EQ(names, c.names) << c.hierarchical << " " << c.owners;
    }
}

// Each name is classified twice, as an attribute of the catalog and as a column of a tabular
// section. In this table the results differ for one name only: "Перечисление.Виды" is an
// enumeration reference in the first role and plain in the second.
TEST(StructureReader, ClassificationTable) {
    struct Case {
        const char* fullName;
        std::int32_t catalogKind;
        std::int32_t tabularKind;
    };
    const Case cases[] = {
        {"Справочник.Номенклатура", dkCatalogRef, dkCatalogRef},
        {"Перечисление.Виды", dkEnumRef, dkPlain},
        {"Документ.Заказ", dkPlain, dkPlain},
        {"", dkPlain, dkPlain},
        {"справочник.Номенклатура", dkPlain, dkPlain},              // case-sensitive
        {"СправочникСсылка", dkPlain, dkPlain},                     // needs the dot
        {"Перечисление.Справочник.X", dkCatalogRef, dkCatalogRef},  // catalog wins
        {"Х.Справочник.Y", dkCatalogRef, dkCatalogRef},             // anywhere in the text
    };
    for (const Case& c : cases) {
        EXPECT_EQ(catalog::classifyCatalogAttribute(c.fullName), c.catalogKind) << c.fullName;
        EXPECT_EQ(catalog::classifyTabularAttribute(c.fullName), c.tabularKind) << c.fullName;
    }
}

TEST(StructureReader, KindComesFromFullNameNotTypeText) {
    Model m;
    // No metadata object: the String text is shown but never classified.
    // A metadata object with an empty full name: String is asked as well.
    m.catalog("К", false, 0,
              {{"А", std::nullopt, "Справочник.Обман"}, {"Б", "", "Перечисление.Обман"}}, {});
    const auto rows = catalog::readCatalogStructure(Variant(m.app), Variant(m.catalogsMeta), "К");
    // Two fixed rows and two attributes: without hierarchy or owners the attributes start at index
    // 2.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[2].data.TypeName, "Справочник.Обман");
    EXPECT_EQ(rows[2].data.Kind, dkPlain);
    EXPECT_EQ(rows[3].data.TypeName, "Перечисление.Обман");
    EXPECT_EQ(rows[3].data.Kind, dkPlain);
}

TEST(StructureReader, FailureMidwayKeepsEarlierRows) {
    Model m;
    auto meta = m.catalog("К", false, 0, {{"А", std::nullopt, "Строка"}}, {});
    // The collection claims two attributes but fails on the second.
    auto attrs =
        fake::collection("Реквизиты", &m.log, {m.attribute({"А", std::nullopt, "Строка"})});
    // With a count of 2 over a single item, the request for index 1 is out of range and throws a
    // server error after the first attribute has been read in full.
    attrs->method("Количество", [](std::span<const Variant>) { return Variant(std::int32_t(2)); });
    meta->prop("Реквизиты", Variant(attrs));

    std::vector<std::string> names;
    bool nameStep = false;
    catalog::StructureCallbacks cb;
    cb.onRow = [&](const DetailRow& r, int) { names.push_back(r.data.Name); };
    cb.onCatalogNameStep = [&] { nameStep = true; };
    // The error reaches the caller, but rows already passed to onRow are not taken back: the list
    // below ends with the first attribute.
    EXPECT_THROW(catalog::readCatalogStructure(Variant(m.app), Variant(m.catalogsMeta), "К", cb),
                 automation::AutomationError);
    EXPECT_EQ(names, (std::vector<std::string>{"Код", "Наименование", "А"}));
    EXPECT_TRUE(nameStep);

    // A failure before the EditNameCat moment skips it.
    nameStep = false;
    names.clear();
    // The explicit std::function selects the getter overload of prop, and this getter takes the
    // place of the working owners collection.
    meta->prop("Владельцы", std::function<Variant()>([]() -> Variant {
                   throw automation::AutomationError::server("нет владельцев");
               }));
    EXPECT_THROW(catalog::readCatalogStructure(Variant(m.app), Variant(m.catalogsMeta), "К", cb),
                 automation::AutomationError);
    // The owners are read after code and description, so these two rows are out before the error;
    // the catalog isn't hierarchical, so no parent row stands between.
    EXPECT_EQ(names, (std::vector<std::string>{"Код", "Наименование"}));
    EXPECT_FALSE(nameStep);
}

// An empty server Variant means no connection. The reader answers false instead of throwing and
// doesn't touch the catalogs collection either, although that one is valid.
TEST(StructureReader, NoConnectionReadsNothing) {
    Model m;
    m.catalog("К", false, 0, {}, {});
    m.log.calls.clear();
    int rows = 0;
    catalog::StructureCallbacks cb;
    cb.onRow = [&](const DetailRow&, int) { ++rows; };
    EXPECT_FALSE(catalog::readCatalogStructure(Variant(), Variant(m.catalogsMeta), "К", cb));
    EXPECT_EQ(rows, 0);
    EXPECT_TRUE(m.log.calls.empty());
}
