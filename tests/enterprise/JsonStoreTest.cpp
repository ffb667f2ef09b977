#include <gtest/gtest.h>

#include "TempInfobase.h"
#include "automation/AutomationError.h"

namespace {

std::string openError(const std::string& json) {
    TempInfobase base(json);
    try {
        connect("File=\"" + base.path() + "\"");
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
    };
    for (const auto& c : cases) {
        const std::string text = openError(c.json);
        EXPECT_FALSE(text.empty()) << c.json;
        for (const auto& m : c.mentions)
            EXPECT_NE(text.find(m), std::string::npos) << text;
    }
}

TEST(JsonStore, TruncatedDemoIsRefused) {
    std::ifstream in(demoFolder() + "/infobase.json", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(text.size(), 1000u);
    const std::string error = openError(text.substr(0, text.size() / 2));
    EXPECT_NE(error.find("неверный JSON"), std::string::npos) << error;
}

// Elements are read in a pass of their own, so the order of keys in the file is free.
TEST(JsonStore, ElementsMayComeBeforeTheMetadata) {
    TempInfobase base(
        R"J({"catalogs": [{"elements": [{"ref": "b", "code": "1", "description": "Болт",
      "attributes": {"Склад": "s"}}], "attributes": [{"name": "Склад",
      "type": "СправочникСсылка.Склады"}], "name": "Товары"},
      {"elements": [{"ref": "s", "description": "Главный"}], "name": "Склады"}],
      "configuration": {"synonym": "Порядок"}})J");
    auto app = connect("File=\"" + base.path() + "\"");
    auto s = app.get("Справочники").get("Товары").call("Выбрать");
    ASSERT_TRUE(s.call("Следующий").toBool());
    EXPECT_EQ(s.get("Склад").get("Наименование").toText(), "Главный");
    EXPECT_EQ(app.get("Метаданные").get("Синоним").toText(), "Порядок");
}
