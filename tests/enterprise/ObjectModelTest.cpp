/*
 * Builds small infobases from JSON text, connects to them and checks how metadata, selections,
 * references and text conversion answer when their members are reached by name. A fixture hands
 * its JSON to a TempInfobase, puts that object's path into the connection string and keeps the
 * resulting application object, through which its tests work. Metadata is reached through
 * "Метаданные", and data through "Справочники", a catalog and one of its selections. A selection
 * is a cursor: "Следующий" must return true before fields can be read, and each further call
 * changes the row that later reads answer for. The expected values are tied to the JSON, so a
 * change to the data usually means a change to several tests.
 */
#include <gtest/gtest.h>

#include "TempInfobase.h"
#include "automation/AutomationError.h"

using automation::AutomationError;
using automation::Variant;

namespace {

// The delimiter J is needed because the text itself contains a parenthesis followed by a quote, as
// in "Торговля (тест)", which would end a plain raw string. Elements link to each other by "ref":
// e3 has parent g2, store s1 and document p1, and u1 is owned by e3. Elements are listed out of
// alphabetical order so that sorting shows. "Болты" (e3) has its attributes filled except "Любой",
// while "Анкер" (e4) has neither parent nor attributes and serves the empty-value cases.
const char* kTrade = R"J({
  "configuration": {"name": "Торговля", "synonym": "Торговля (тест)"},
  "enums": [{"name": "Виды", "synonym": "Виды товаров",
             "values": [{"name": "Товар", "synonym": "Товар на складе"}, {"name": "Услуга"}]}],
  "documents": [{"name": "Приход", "synonym": "Приходная накладная",
                 "items": [{"ref": "p1", "number": "000000001", "date": "2012-01-01T12:00:00"}]}],
  "catalogs": [
    {"name": "Номенклатура", "synonym": "Номенклатура", "hierarchical": true,
     "attributes": [
       {"name": "Вид", "type": "ПеречислениеСсылка.Виды"},
       {"name": "Цена", "type": "Число(15,2)"},
       {"name": "Склад", "type": "СправочникСсылка.Склады"},
       {"name": "Накладная", "type": "ДокументСсылка.Приход"},
       {"name": "Место", "type": ["Строка(10)", "СправочникСсылка.Склады"]},
       {"name": "Любой", "type": "СправочникСсылка"}],
     "tabularSections": [{"name": "Состав", "attributes": [{"name": "Доля", "type": "Число(5,2)"}]}],
     "elements": [
       {"ref": "g2", "code": "002", "description": "материалы", "isGroup": true},
       {"ref": "g1", "code": "001", "description": "Инструмент", "isGroup": true},
       {"ref": "e3", "code": "005", "description": "Болты", "parent": "g2",
        "attributes": {"Вид": "Товар", "Цена": "1234567.50", "Склад": "s1", "Накладная": "p1",
                       "Место": {"type": "СправочникСсылка.Склады", "value": "s1"}},
        "tabularSections": {"Состав": [{"Доля": "0.5"}, {"Доля": 12}]}},
       {"ref": "e1", "code": "003", "description": "Гайки", "parent": "g2", "deletionMark": true},
       {"ref": "e2", "code": "004", "description": "Ключ", "parent": "g1", "predefined": true},
       {"ref": "e4", "code": "006", "description": "Анкер"}]},
    {"name": "Склады", "synonym": "Места хранения",
     "elements": [{"ref": "s1", "code": "1", "description": "Основной"}]},
    {"name": "Валюты", "codeType": "number", "mainPresentation": "code",
     "elements": [{"ref": "c2", "code": 978, "description": "Евро"},
                  {"ref": "c1", "code": 1643, "description": "Рубль"}]},
    {"name": "Единицы", "owners": ["Номенклатура"],
     "elements": [{"ref": "u1", "code": "1", "description": "шт", "owner": "e3"}]}
  ]})J";

class ObjectModel : public ::testing::Test {
protected:
    // Must stay declared before app: members are initialized in declaration order and app needs
    // the path. Destruction runs in reverse, so app is released while the infobase object still
    // exists.
    TempInfobase base{kTrade};
    Variant app = connect("File=\"" + base.path() + "\"");

    // Starts from wherever the selection stands and leaves it past its last row, so one selection
    // can be walked once. The const reference does not prevent this, since the calls move the
    // object behind the Variant. Each row becomes code, a space and description, such as "006
    // Анкер".
    std::vector<std::string> walk(const Variant& selection) {
        std::vector<std::string> out;
        while (selection.call("Следующий").toBool())
            out.push_back(selection.get("Код").toText() + " " +
                          selection.get("Наименование").toText());
        return out;
    }
    // Returns the selection itself, stopped on the matching row, not a reference to the element;
    // use "Ссылка" to get one. Each call opens a selection of its own, so two results can be held
    // side by side without moving each other. With duplicate descriptions the first in selection
    // order wins, and no match throws, which fails the test.
    Variant firstOf(const char* catalog, const char* description) {
        auto s = app.get("Справочники").get(catalog).call("Выбрать");
        while (s.call("Следующий").toBool())
            if (s.get("Наименование").toText() == description)
                return s;
        throw std::runtime_error("no such element");
    }
};

// Names are accepted in Russian or English and in any letter case, and the two languages can be
// mixed along one chain of calls.
TEST_F(ObjectModel, MembersAnswerInAnyCaseAndInEnglish) {
    EXPECT_EQ(app.get("Метаданные").get("Синоним").toText(), "Торговля (тест)");
    EXPECT_EQ(app.get("METADATA").get("synonym").toText(), "Торговля (тест)");
    EXPECT_EQ(app.get("метаданные").get("СИНОНИМ").toText(), "Торговля (тест)");
    auto catalogs = app.get("Metadata").get("Catalogs");
    EXPECT_EQ(catalogs.call("Count").toInt32(), 4);
    // Indexes start at 0 and follow the order of the JSON: with four catalogs, 3 is "Единицы" and
    // 4 is the first index out of range.
    EXPECT_EQ(catalogs.call("Get", 3).get("Name").toText(), "Единицы");
    EXPECT_EQ(catalogs.get("номенклатура").get("Hierarchical").toBool(), true);
    try {
        // One letter longer than the real name, so a lookup that matched by prefix would wrongly
        // accept it.
        app.get("Справочникии");
        // FAIL returns from the test at once, so the index checks further down do not run if the
        // name is accepted. It throws nothing that the handler could catch by default.
        FAIL();
    } catch (const AutomationError& e) {
        EXPECT_EQ(e.code(), automation::hresult::kUnknownName);
        EXPECT_EQ(e.text(), "Неизвестное имя.");
    }
    EXPECT_THROW(catalogs.call("Получить", 4), AutomationError);
    EXPECT_THROW(catalogs.call("Получить", -1), AutomationError);
}

TEST_F(ObjectModel, CatalogMetadata) {
    auto meta = app.get("Метаданные").get("Справочники");
    auto goods = meta.get("Номенклатура");
    EXPECT_EQ(goods.call("ПолноеИмя").toText(), "Справочник.Номенклатура");
    // A catalog without owners still answers with a collection, just an empty one, so callers can
    // count it without a special case.
    EXPECT_EQ(goods.get("Владельцы").call("Количество").toInt32(), 0);
    auto units = meta.get("Единицы");
    EXPECT_EQ(units.get("Владельцы").call("Получить", 0).get("Имя").toText(), "Номенклатура");
    EXPECT_EQ(units.get("Иерархический").toBool(), false);
    auto attrs = goods.get("Реквизиты");
    EXPECT_EQ(attrs.call("Количество").toInt32(), 6);  // user attributes only
    auto sections = goods.get("ТабличныеЧасти");
    // Sections and their attributes are the same kind of nested collection: the first section is
    // "Состав" and its first attribute is "Доля".
    EXPECT_EQ(sections.call("Получить", 0).get("Реквизиты").call("Получить", 0).get("Имя").toText(),
              "Доля");
}

TEST_F(ObjectModel, FindByTypeAndFullName) {
    auto attrs = app.get("Метаданные").get("Справочники").get("Номенклатура").get("Реквизиты");
    // The attribute number is the position in the "attributes" list of "Номенклатура". Number 4 is
    // declared as a string or a "Склады" reference: the lookup gets the string and finds nothing,
    // although the text lists both types. Number 5 is a catalog reference that names no catalog,
    // so there is no single object to find and its text has no synonym.
    struct Case {
        int attribute;
        const char* fullName;  // nullptr: no metadata object
        const char* typeText;
    };
    const Case cases[] = {
        {0, "Перечисление.Виды", "Перечисление ссылка: Виды товаров"},
        {1, nullptr, "Число"},
        {2, "Справочник.Склады", "Справочник ссылка: Места хранения"},
        {3, "Документ.Приход", "Документ ссылка: Приходная накладная"},
        {4, nullptr, "Строка, Справочник ссылка: Места хранения"},
        {5, nullptr, "Справочник ссылка"},
    };
    for (const auto& c : cases) {
        auto type = attrs.call("Получить", c.attribute).get("Тип");
        // A type description may hold several types, while the lookup takes one, so just the first
        // is passed on.
        auto first = type.call("Типы").call("Получить", 0);
        // Finding no object is a normal outcome reported as an empty value, not as an error, so it
        // has to be tested before calling "ПолноеИмя".
        auto found = app.get("Метаданные").call("НайтиПоТипу", first);
        if (c.fullName)
            EXPECT_EQ(found.call("ПолноеИмя").toText(), c.fullName);
        else
            EXPECT_TRUE(found.isEmpty()) << c.attribute;
        // Works from the whole description, unlike the lookup above, and shows synonyms where the
        // full name uses names: "Справочник.Склады" against "Справочник ссылка: Места хранения".
        EXPECT_EQ(app.call("String", type).toText(), c.typeText);
    }
}

// КвалификаторыЧисла as 1C answers them: a number's digits and scale, 0 and 0 for a
// description without a number.
TEST_F(ObjectModel, NumberQualifiers) {
    auto goods = app.get("Метаданные").get("Справочники").get("Номенклатура");
    // Reaches a number declared inside a tabular section, to show that qualifiers work there as
    // they do for the catalog's own attributes.
    auto share =
        goods.get("ТабличныеЧасти").call("Получить", 0).get("Реквизиты").call("Получить", 0);
    struct Case {
        const char* what;
        Variant type;
        int digits, scale;
    };
    // Digits and scale come from the declaration: "Число(15,2)" gives 15 and 2. The reference row
    // shows that asking a type without a number for its qualifiers still returns an object, with
    // zeros.
    const Case cases[] = {
        {"Цена", goods.get("Реквизиты").call("Получить", 1).get("Тип"), 15, 2},
        {"Доля", share.get("Тип"), 5, 2},
        {"a reference", goods.get("Реквизиты").call("Получить", 0).get("Тип"), 0, 0},
    };
    for (const auto& c : cases) {
        auto q = c.type.get("КвалификаторыЧисла");
        EXPECT_EQ(q.get("Разрядность").toInt32(), c.digits) << c.what;
        EXPECT_EQ(q.get("РазрядностьДробнойЧасти").toInt32(), c.scale) << c.what;
        // The English names must lead to the same scale as the Russian ones.
        EXPECT_EQ(c.type.get("NumberQualifiers").get("FractionDigits").toInt32(), c.scale)
            << c.what;
    }
}

TEST_F(ObjectModel, StringGivesOneCTextForms) {
    // Stays on "Болты" while the table below is built. The other elements come from separate
    // selections, so reading them does not move this one.
    auto s = firstOf("Номенклатура", "Болты");
    struct Case {
        Variant value;
        const char* text;
    };
    const Case cases[] = {
        {Variant("  abc  "), "  abc  "},
        {Variant(0), "0"},
        {Variant(1234567), "1\u00A0234\u00A0567"},
        {Variant(*automation::Decimal::parse("-1234.5")), "-1\u00A0234,5"},
        {Variant(*automation::Decimal::parse("0.50")), "0,5"},
        {Variant(*automation::Decimal::parse("123456789012345678901234.5")),
         "123\u00A0456\u00A0789\u00A0012\u00A0345\u00A0678\u00A0901\u00A0234,5"},
        {Variant(true), "Да"},
        {Variant(false), "Нет"},
        {Variant(automation::DateTime{2001, 1, 1}), "01.01.2001 0:00:00"},
        {Variant(automation::DateTime{}), "01.01.0001 0:00:00"},
        {Variant(), ""},
        {Variant::null(), ""},
        {s.get("Цена"), "1\u00A0234\u00A0567,5"},
        {s.get("Вид"), "Товар на складе"},
        {s.get("Склад"), "Основной"},
        {s.get("Место"), "Основной"},
        {s.get("Накладная"), "Приходная накладная 000000001 от 01.01.2012 12:00:00"},
        {s.get("Родитель"), "материалы"},
        {s.get("Состав"), "СправочникТабличнаяЧасть.Номенклатура.Состав"},
        {firstOf("Номенклатура", "Анкер").get("Родитель"), ""},
        {firstOf("Номенклатура", "Анкер").get("Склад"), ""},
        {firstOf("Валюты", "Рубль").get("Ссылка"), "1\u00A0643"},  // main presentation: code
    };
    for (const auto& c : cases)
        EXPECT_EQ(app.call("String", c.value).toText(), c.text);
}

// "XMLСтрока": values as 1C writes them in XML; a value storage and binary data as the
// base64 of their bytes as stored; an object it takes no text of is a type mismatch.
TEST(ObjectModelXml, XmlStringOfValues) {
    // Has its own infobase because kTrade has no attributes of these two types. The descriptions
    // start with "а" and "б" so that the filled element is the first row and the empty one the
    // second.
    TempInfobase base(R"J({"configuration": {"name": "Т"}, "catalogs": [{"name": "Файлы",
      "attributes": [{"name": "Хранилище", "type": "ХранилищеЗначения"},
                     {"name": "Байты", "type": "ДвоичныеДанные"}],
      "elements": [{"ref": "f1", "code": "1", "description": "а файл",
                    "attributes": {"Хранилище": "AgFTS2/0iI3BTqDV67a9oKcNAA==", "Байты": "AP8iCg=="}},
                   {"ref": "f2", "code": "2", "description": "б пустой",
                    "attributes": {"Хранилище": "", "Байты": ""}}]}]})J");
    Variant app = connect("File=\"" + base.path() + "\"");
    auto s = app.get("Справочники").get("Файлы").call("Выбрать");
    // Fields cannot be read before the first row, and the table below reads two of them, so the
    // test stops here if the move fails.
    ASSERT_TRUE(s.call("Следующий").toBool());
    struct Case {
        Variant value;
        const char* text;
    };
    // Differs from "String" on purpose: 1234567 stays ungrouped, the decimal mark is a point, true
    // is not translated and dates have the ISO form. The text "a<b" is returned without XML
    // escaping, so whoever puts it into a document must escape it. Trailing zeros are dropped here
    // too: -1234.50 gives "-1234.5".
    const Case cases[] = {
        {Variant("  a<b  "), "  a<b  "},
        {Variant(1234567), "1234567"},
        {Variant(*automation::Decimal::parse("-1234.50")), "-1234.5"},
        {Variant(true), "true"},
        {Variant(automation::DateTime{2012, 8, 12, 14, 7, 0}), "2012-08-12T14:07:00"},
        {Variant(automation::DateTime{}), "0001-01-01T00:00:00"},
        {Variant(), ""},
        {Variant::null(), ""},
        {s.get("Хранилище"), "AgFTS2/0iI3BTqDV67a9oKcNAA=="},
        {s.get("Байты"), "AP8iCg=="},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app.call("XMLСтрока", c.value).toText(), c.text) << c.text;
    EXPECT_EQ(app.call("XMLString", s.get("Байты")).toText(), "AP8iCg==");
    // From here on s answers for the second element; the values in the table above were read
    // earlier, on the first.
    ASSERT_TRUE(s.call("Следующий").toBool());
    EXPECT_EQ(app.call("XMLСтрока", s.get("Хранилище")).toText(), "");
    // "String" names the type of a value storage, where "XMLСтрока" writes its content.
    EXPECT_EQ(app.call("String", s.get("Хранилище")).toText(), "ХранилищеЗначения");
    // One value is a reference and the other is the catalogs object; both are objects without an
    // XML text and must fail with the same code.
    for (const Variant& other : {s.get("Ссылка"), app.get("Справочники")}) {
        try {
            app.call("XMLСтрока", other);
            // ADD_FAILURE records the problem and lets the loop go on, so the second value is
            // tried even if the first is wrongly accepted.
            ADD_FAILURE() << "no error";
        } catch (const AutomationError& e) {
            EXPECT_EQ(e.code(), automation::hresult::kTypeMismatch);
        }
    }
}

TEST_F(ObjectModel, SelectionsOrderByPresentationAndWalkDepthFirst) {
    auto goods = app.get("Справочники").get("Номенклатура");
    // The flat selection ignores parents and orders by description, not by code: "006 Анкер" comes
    // first and "002 материалы" last.
    EXPECT_EQ(walk(goods.call("Выбрать")),
              (std::vector<std::string>{"006 Анкер", "005 Болты", "003 Гайки", "001 Инструмент",
                                        "004 Ключ", "002 материалы"}));
    // Siblings are ordered by presentation, and each group is followed by its children before the
    // next sibling. Groups are not moved ahead of elements: "Анкер" precedes the group
    // "Инструмент", then comes its child "Ключ", then "материалы" with "Болты" and "Гайки".
    EXPECT_EQ(walk(goods.call("ВыбратьИерархически")),
              (std::vector<std::string>{"006 Анкер", "001 Инструмент", "004 Ключ", "002 материалы",
                                        "005 Болты", "003 Гайки"}));
    // This catalog is presented by its numeric code, so 978 comes before 1643; compared as text,
    // "1643" would come first. toText also leaves the number ungrouped, unlike "String".
    EXPECT_EQ(walk(app.get("Справочники").get("Валюты").call("Выбрать")),
              (std::vector<std::string>{"978 Евро", "1643 Рубль"}));
}

TEST_F(ObjectModel, ElementFields) {
    auto s = firstOf("Номенклатура", "Гайки");
    EXPECT_TRUE(s.get("ПометкаУдаления").toBool());
    EXPECT_FALSE(s.get("ЭтоГруппа").toBool());
    // A reference answers for the fields of the element it points to, so the parent can be asked
    // whether it is a group.
    EXPECT_TRUE(s.get("Родитель").get("ЭтоГруппа").toBool());
    EXPECT_TRUE(firstOf("Номенклатура", "Ключ").get("Предопределенный").toBool());
    auto e = firstOf("Номенклатура", "Болты");
    EXPECT_EQ(e.get("Состав").call("Количество").toInt32(), 2);
    // Row indexes start at 0, so 1 is the second row. Its share is written as a JSON number while
    // the first row's is a string; both spellings are used for a number attribute.
    EXPECT_EQ(e.get("Состав").call("Получить", 1).get("Доля").toText(), "12");
    EXPECT_EQ(e.get("Ссылка").get("Наименование").toText(), "Болты");
    EXPECT_EQ(e.get("Ссылка").call("УникальныйИдентификатор").toText(), "e3");  // its "ref"
    // The owner is given as plain "e3", which is enough because "Единицы" has a single owner
    // catalog to look in.
    EXPECT_EQ(firstOf("Единицы", "шт").get("Владелец").get("Наименование").toText(), "Болты");
    // Reading "Владелец" of a catalog without owners is an unknown member.
    EXPECT_THROW(e.get("Владелец"), AutomationError);
    // Numeric codes come as numbers.
    EXPECT_EQ(firstOf("Валюты", "Евро").get("Код").kind(), Variant::Kind::Number);
}

TEST_F(ObjectModel, EmptyReferenceAnswersWithEmptyValues) {
    // A missing parent is still an object, an empty reference, so code can read through "Родитель"
    // without testing for the top level.
    auto top = firstOf("Номенклатура", "Анкер").get("Родитель");
    ASSERT_TRUE(top.isObject());
    EXPECT_EQ(top.get("Наименование").toText(), "");
    EXPECT_EQ(top.get("Код").toText(), "");
    // "Склады" is not hierarchical, yet its elements answer "Родитель" with an empty reference as
    // well, unlike "Владелец", which is an unknown member where a catalog has no owners.
    EXPECT_EQ(firstOf("Склады", "Основной").get("Родитель").get("Наименование").toText(), "");
    // The empty value follows the type of the code: 0 for "Валюты", whose codes are numbers, and
    // no text for a catalog with string codes.
    EXPECT_EQ(firstOf("Валюты", "Евро").get("Родитель").get("Код").toText(), "0");
}

TEST_F(ObjectModel, FieldsOutsideTheSelectionAreErrors) {
    // Goes through the three states of a selection: before the first row, on a row and past the
    // last. "Склады" has one element, so two moves are enough to reach the end.
    auto s = app.get("Справочники").get("Склады").call("Выбрать");
    EXPECT_THROW(s.get("Наименование"), AutomationError);
    EXPECT_TRUE(s.call("Следующий").toBool());
    EXPECT_EQ(s.get("Наименование").toText(), "Основной");
    EXPECT_FALSE(s.call("Следующий").toBool());
    EXPECT_THROW(s.get("Наименование"), AutomationError);
    // Moving again past the end keeps answering false; the selection does not start over.
    EXPECT_FALSE(s.call("Следующий").toBool());
}

// A member resolved once answers as the same name read anew, for every element, before the
// first and after the last, and a member resolved on one selection follows to another.
TEST_F(ObjectModel, ResolvedMembersAnswerAsTheirNames) {
    // Turns the outcome of a read into one comparable string, whether a value or an error, so
    // failures must match as well as results. The kind is put in front because a number and a
    // string can have the same text.
    const auto answer = [&](auto read) -> std::string {
        try {
            const Variant v = read();
            return std::to_string(int(v.kind())) + ":" + app.call("String", v).toText();
        } catch (const AutomationError& e) {
            return std::string("ошибка: ") + e.what();
        }
    };
    // Mixes Russian and English, two letter cases of one name, an attribute no element fills
    // ("Любой") and a name that does not exist ("Нет"). "Цена" and some others exist in
    // "Номенклатура" but not in "Склады", so one resolved member has to succeed on the first
    // catalog and fail on the second.
    const char* names[] = {"Код",       "code",   "Наименование", "Цена",  "ЦЕНА",
                           "Склад",     "Вид",    "Место",        "Любой", "Родитель",
                           "ЭтоГруппа", "Ссылка", "Состав",       "Нет",   "Следующий"};
    // Created once, outside both loops, so that whatever a member remembers from one selection is
    // carried to the next row and the next catalog.
    std::vector<automation::ResolvedMember> resolved;
    for (const char* n : names)
        resolved.emplace_back(n);
    std::size_t positions = 0;  // before the first element, on each, after the last
    for (const char* catalog : {"Номенклатура", "Склады"}) {
        auto s = app.get("Справочники").get(catalog).call("Выбрать");
        // The body first runs before any move, then on each row, and once more after "Следующий"
        // has returned false; the break at the bottom ends it then. Testing more in the loop
        // header would lose that last position.
        for (bool more = true;; more = s.call("Следующий").toBool()) {
            for (std::size_t i = 0; i < resolved.size(); ++i) {
                if (std::string_view(names[i]) == "Следующий")
                    continue;  // would move the selection
                SCOPED_TRACE(std::string(catalog) + " " + names[i]);
                EXPECT_EQ(answer([&] { return resolved[i].get(s); }),
                          answer([&] { return s.get(names[i]); }));
            }
            ++positions;
            if (!more)
                break;
        }
    }
    // Seven elements in the two catalogs, six and one, plus a position before and after in each: 8
    // + 3 = 11. This guards against a loop that ends early and compares too little.
    EXPECT_EQ(positions, 7u + 2 * 2);
    // Called, a property answers as by name too; a value that is no object is an error.
    auto s = app.get("Справочники").get("Склады").call("Выбрать");
    // Shows that a resolved method moves the selection just as a call by name does: it reaches the
    // one row, the description is read there, and the next call reports the end.
    automation::ResolvedMember next("Следующий");
    EXPECT_TRUE(next.call(s, {}).toBool());
    EXPECT_EQ(automation::ResolvedMember("Наименование").call(s, {}).toText(), "Основной");
    EXPECT_FALSE(next.call(s, {}).toBool());
    // The member has already been resolved on a selection, so this also checks that the earlier
    // resolution is not applied to a plain string.
    EXPECT_THROW(next.get(Variant("строка")), AutomationError);
}

// A selection's references, read row after row: each answers for its own row's element,
// whether the caller let go of the one before (read again for the next row) or kept it.
TEST_F(ObjectModel, ReferencesOfEachRowAnswerForTheirRow) {
    // Holds references past the move to the next row, along with the descriptions read as plain
    // text at the time, which are what the references are later checked against.
    struct Kept {
        Variant ref, parent, store;
        std::string description, parentDescription;
    };
    std::vector<Kept> kept;
    const automation::ResolvedMember uuid("УникальныйИдентификатор");
    auto s = app.get("Справочники").get("Номенклатура").call("Выбрать");
    while (s.call("Следующий").toBool()) {
        const std::string description = s.get("Наименование").toText();
        const std::string parent = s.get("Родитель").get("Наименование").toText();
        // Read and dropped: the element read for the row before is not this one's.
        EXPECT_EQ(s.get("Ссылка").get("Наименование").toText(), description);
        EXPECT_EQ(s.get("Родитель").get("Наименование").toText(), parent);
        // "Болты" is the one element with a store; the others must give an empty reference and not
        // the store of a neighbouring row.
        EXPECT_EQ(s.get("Склад").get("Наименование").toText(),
                  description == "Болты" ? "Основной" : "");
        // Reads each reference anew instead of reusing those above, so that the dropped and the
        // kept ones are separate reads of the same row.
        kept.push_back({s.get("Ссылка"), s.get("Родитель"), s.get("Склад"), description, parent});
        // Compares the method resolved once with the English name called on another reference to
        // the same row.
        EXPECT_EQ(uuid.call(kept.back().ref, {}).toText(), s.get("Ссылка").call("UUID").toText());
    }
    // Stops the test if rows are missing, because the loops below would pass without checking
    // anything on an empty list.
    ASSERT_EQ(kept.size(), 6u);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        // The selection is now past its end, where its own fields are errors, so correct answers
        // here show that a kept reference does not depend on the selection's position.
        const Kept& k = kept[i];
        EXPECT_EQ(k.ref.get("Наименование").toText(), k.description);
        EXPECT_EQ(k.parent.get("Наименование").toText(), k.parentDescription);
        EXPECT_EQ(k.store.get("Наименование").toText(), k.description == "Болты" ? "Основной" : "");
        // Kept references are distinct objects, as two variants of two rows are.
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_FALSE(kept[j].ref == k.ref);
    }
    for (const Kept& k : kept)
        if (k.description == "Болты") {
            EXPECT_EQ(k.ref.call("УникальныйИдентификатор").toText(), "e3");
        }
}

// Two references to one element share an identity; other elements and catalogs do not.
TEST_F(ObjectModel, ReferencesToOneElementShareAnIdentity) {
    // Identity belongs to the object inside the Variant and tells which element a reference points
    // to, whereas comparing Variants tells distinct reference objects apart.
    const auto identity = [](const Variant& ref) { return ref.getObject()->identity(); };
    const Variant bolts = firstOf("Номенклатура", "Болты");
    const Variant nuts = firstOf("Номенклатура", "Гайки");
    // Has to hold first: two missing identities could compare equal and make the checks below pass
    // for the wrong reason.
    ASSERT_TRUE(identity(bolts.get("Ссылка")));
    // The same element is reached in two ways, from its own row and as the owner of a unit in
    // another catalog.
    EXPECT_EQ(identity(bolts.get("Ссылка")), identity(firstOf("Единицы", "шт").get("Владелец")));
    // Both elements lie in group g2, so their parents are one target although they were read from
    // two selections.
    EXPECT_EQ(identity(bolts.get("Родитель")), identity(nuts.get("Родитель")));
    EXPECT_NE(identity(bolts.get("Ссылка")), identity(nuts.get("Ссылка")));
    EXPECT_NE(identity(bolts.get("Склад")), identity(bolts.get("Ссылка")));
    // The empty references of two catalogs are not one target.
    EXPECT_NE(identity(firstOf("Номенклатура", "Анкер").get("Родитель")),
              identity(firstOf("Склады", "Основной").get("Родитель")));
    EXPECT_FALSE(bolts.getObject()->identity());  // a selection is no reference
}

TEST_F(ObjectModel, NotConnectedServerRefusesData) {
    // Registration comes first because createObject looks the class up by this name. The new
    // object is separate from the fixture's app and is not given a connection.
    enterprise::registerV82Application();
    auto fresh = automation::createObject("V82.Application");
    EXPECT_THROW(fresh.get("Справочники"), AutomationError);
    // Formatting a plain value needs no infobase, so it works before connecting, while data
    // members fail.
    EXPECT_EQ(fresh.call("String", Variant(true)).toText(), "Да");
}

// The window's whole road on the demo infobase: connect, list, read a structure, walk.
TEST(Demo, WalkAsTheWindowDoes) {
    auto app = connect("File=\"" + demoFolder() + "\"; Usr=\"Бухгалтер\"; Pwd=\"buh2012\"");
    EXPECT_EQ(app.get("Метаданные").get("Синоним").toText(), "Торговля (демо)");
    auto meta = app.get("Метаданные").get("Справочники");
    std::vector<std::string> names;
    for (int i = 0; i < meta.call("Количество").toInt32(); ++i)
        names.push_back(meta.call("Получить", i).get("Имя").toText());
    // Checks the order as well as the names, since the list is read by index.
    EXPECT_EQ(names, (std::vector<std::string>{"Номенклатура", "ЕдиницыИзмерения", "Контрагенты",
                                               "Склады", "Валюты", "ЗначенияСвойств"}));
    auto goods = meta.get("Номенклатура");
    auto attrs = goods.get("Реквизиты");
    for (int i = 0; i < attrs.call("Количество").toInt32(); ++i) {
        auto type = attrs.call("Получить", i).get("Тип");
        auto found =
            app.get("Метаданные").call("НайтиПоТипу", type.call("Типы").call("Получить", 0));
        // Prefers the full name of the metadata object and falls back to the type's own text, for
        // example for a number or string, so that each attribute has something to show.
        std::string text =
            found.isEmpty() ? app.call("String", type).toText() : found.call("ПолноеИмя").toText();
        EXPECT_FALSE(text.empty());
    }
    auto s = app.get("Справочники").get("Номенклатура").call("ВыбратьИерархически");
    int count = 0, deleted = 0;
    bool semicolon = false, quote = false;
    while (s.call("Следующий").toBool()) {
        ++count;
        // The flag is added as 0 or 1, which counts the marked elements.
        deleted += s.get("ПометкаУдаления").toBool();
        const std::string d = s.get("Наименование").toText();
        // The two flags note that descriptions with a semicolon and with a double quote occur
        // somewhere in the data; one element need not contain both.
        semicolon |= d.find(';') != std::string::npos;
        quote |= d.find('"') != std::string::npos;
        // The result is dropped on purpose: the read itself is the check, since an exception at
        // any depth, top-level rows included, would fail the test.
        s.get("Родитель").get("Код").toText();
    }
    EXPECT_GT(count, 150);
    EXPECT_EQ(deleted, 1);
    EXPECT_TRUE(semicolon && quote);
}

}  // namespace

namespace {

// Has one object of each further class, linked to the catalogs. The owner "v1" of "Свойства" is
// plain text because there is one possible owner, while "Значения" has two, so each of its owners
// also names where to look. "Субъект" carries its type for the same reason. "Сумма" and "Субъект"
// are defined types, which stand for the types listed in them.
const char* kClasses = R"J({
  "chartsOfCharacteristicTypes": [{"name": "ВидыСвойств", "synonym": "Виды свойств",
    "items": [{"ref": "v1", "code": "001", "description": "Цвет"}]}],
  "chartsOfAccounts": [{"name": "Хозрасчетный",
    "items": [{"ref": "a1", "code": "01", "description": "Основные средства"}]}],
  "exchangePlans": [{"name": "Филиалы", "items": [{"ref": "n1", "description": "Центральный"}]}],
  "businessProcesses": [{"name": "Согласование",
    "items": [{"ref": "b1", "number": "7", "date": "2024-03-05T10:00:00"}]}],
  "tasks": [{"name": "Поручения", "items": [{"ref": "t1", "description": "Проверить"}]}],
  "externalDataSources": [{"name": "Склад", "tables": [{"name": "Остатки"}]}],
  "definedTypes": [{"name": "Сумма", "type": "Число(10,2)"},
                   {"name": "Субъект", "type": ["СправочникСсылка.Свойства",
                                                "ПланВидовХарактеристикСсылка.ВидыСвойств"]}],
  "catalogs": [
    {"name": "Свойства", "owners": ["ПланВидовХарактеристик.ВидыСвойств"],
     "attributes": [
       {"name": "Счет", "type": "ПланСчетовСсылка.Хозрасчетный"},
       {"name": "Процесс", "type": "БизнесПроцессСсылка.Согласование"},
       {"name": "Оклад", "type": "ОпределяемыйТип.Сумма"},
       {"name": "Субъект", "type": "ОпределяемыйТип.Субъект"},
       {"name": "Продукт", "type": "ВнешнийИсточникДанныхТаблицаСсылка.Склад.Остатки"}],
     "elements": [{"ref": "p1", "code": "1", "description": "Первый", "owner": "v1",
                   "attributes": {"Счет": "a1", "Процесс": "b1", "Оклад": 12.5,
                                  "Субъект": {"type": "ПланВидовХарактеристикСсылка.ВидыСвойств",
                                              "value": "v1"},
                                  "Продукт": 7}}]},
    {"name": "Значения", "owners": ["ПланВидовХарактеристик.ВидыСвойств", "Свойства"],
     "elements": [
       {"ref": "z1", "description": "Красный", "owner": {"catalog": "ПланВидовХарактеристик.ВидыСвойств", "ref": "v1"}},
       {"ref": "z2", "description": "Особый", "owner": {"catalog": "Свойства", "ref": "p1"}}]}
  ]})J";

class OtherClasses : public ::testing::Test {
protected:
    TempInfobase base{kClasses};
    Variant app = connect("File=\"" + base.path() + "\"");
};

}  // namespace

TEST_F(OtherClasses, TypesFullNamesAndValues) {
    auto meta = app.get("Метаданные");
    auto attrs = meta.get("Справочники").get("Свойства").get("Реквизиты");
    auto s = app.get("Справочники").get("Свойства").call("Выбрать");
    ASSERT_TRUE(s.call("Следующий").toBool());
    // Defined types are shown as what they stand for: "Оклад" gives "Число" and no metadata
    // object, hence the empty full name. "Субъект" lists two types; the lookup takes the first,
    // "Свойства", while the value v1 belongs to the second and shows "Цвет". For "Продукт" the
    // type text names just the table, the full name includes the source too, and the value is the
    // stored 7 itself.
    struct Case {
        const char* attribute;
        const char* typeText;
        const char* fullName;
        const char* value;
    } cases[] = {
        {"Счет", "План счетов ссылка: Хозрасчетный", "ПланСчетов.Хозрасчетный", "01"},
        {"Процесс", "Бизнес-процесс ссылка: Согласование", "БизнесПроцесс.Согласование",
         "Согласование 7 от 05.03.2024 10:00:00"},
        {"Оклад", "Число", "", "12,5"},
        {"Субъект", "Справочник ссылка: Свойства, План видов характеристик ссылка: Виды свойств",
         "Справочник.Свойства", "Цвет"},
        {"Продукт", "Внешний источник данных таблица ссылка: Остатки",
         "ВнешнийИсточникДанных.Склад.Таблица.Остатки", "7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attribute);
        auto type = attrs.get(c.attribute).get("Тип");
        EXPECT_EQ(app.call("String", type).toText(), c.typeText);
        // As in the window's walk, the first type alone decides which object is found.
        auto found = meta.call("НайтиПоТипу", type.call("Типы").call("Получить", 0));
        EXPECT_EQ(found.isEmpty() ? "" : found.call("ПолноеИмя").toText(), c.fullName);
        EXPECT_EQ(app.call("String", s.get(c.attribute)).toText(), c.value);
    }
    EXPECT_EQ(meta.get("ПланыВидовХарактеристик").call("Получить", 0).get("Синоним").toText(),
              "Виды свойств");
    EXPECT_EQ(meta.get("ExchangePlans").get("Филиалы").call("FullName").toText(),
              "ПланОбмена.Филиалы");
    EXPECT_EQ(meta.get("Задачи").call("Количество").toInt32(), 1);
}

// A reference of another class keeps its identifier: the "ref" text it was written with.
TEST_F(OtherClasses, ReferencesKeepTheirIdentifiers) {
    auto s = app.get("Справочники").get("Свойства").call("Выбрать");
    ASSERT_TRUE(s.call("Следующий").toBool());
    // The attributes point into three classes, and "Владелец" is the element's owner instead of an
    // attribute; v1 is reached through both it and "Субъект".
    const std::pair<const char*, const char*> cases[] = {
        {"Счет", "a1"}, {"Процесс", "b1"}, {"Субъект", "v1"}, {"Владелец", "v1"}};
    for (const auto& [attribute, ref] : cases) {
        SCOPED_TRACE(attribute);
        EXPECT_EQ(s.get(attribute).call("УникальныйИдентификатор").toText(), ref);
    }
}

TEST_F(OtherClasses, OwnersOfAChartAndComposite) {
    // Owners may come from different classes and keep the order of the JSON: the chart first, then
    // the catalog "Свойства".
    auto catalogs = app.get("Метаданные").get("Справочники");
    auto owners = catalogs.get("Значения").get("Владельцы");
    ASSERT_EQ(owners.call("Количество").toInt32(), 2);
    EXPECT_EQ(owners.call("Получить", 0).call("ПолноеИмя").toText(),
              "ПланВидовХарактеристик.ВидыСвойств");
    EXPECT_EQ(owners.call("Получить", 1).call("ПолноеИмя").toText(), "Справочник.Свойства");
    std::vector<std::string> texts;
    auto s = app.get("Справочники").get("Значения").call("Выбрать");
    // Each row's owner lies in another class, so the reference has to be resolved by the class
    // stored with the row: v1 gives "Цвет" from the chart and p1 gives "Первый" from the catalog.
    while (s.call("Следующий").toBool())
        texts.push_back(s.get("Наименование").toText() + ": " +
                        app.call("String", s.get("Владелец")).toText());
    EXPECT_EQ(texts, (std::vector<std::string>{"Красный: Цвет", "Особый: Первый"}));
    auto p = app.get("Справочники").get("Свойства").call("Выбрать");
    ASSERT_TRUE(p.call("Следующий").toBool());
    // Covers the plain form of owner, where the class comes from the catalog's single declared
    // owner, which here is not a catalog.
    EXPECT_EQ(app.call("String", p.get("Владелец")).toText(), "Цвет");
}
