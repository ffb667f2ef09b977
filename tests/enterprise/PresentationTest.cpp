/*
 * Checks how type names in 1C notation are parsed into a TypeRef and turned into the text shown to
 * a user. The parser's result tests false for text it refuses, so it has to be tested before its
 * fields are read.
 */
#include <gtest/gtest.h>

#include "enterprise/store/TypeText.h"

using enterprise::ObjectClass;
using enterprise::parseTypeText;
using enterprise::typePresentation;
using enterprise::TypeRef;

TEST(TypeText, ReadsTypesAsOneCWritesThem) {
    auto s = parseTypeText("Строка(25)");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->kind, TypeRef::Kind::String);
    EXPECT_EQ(s->length, 25);
    auto n = parseTypeText("Число(15,2,Неотрицательное)");
    ASSERT_TRUE(n);
    EXPECT_EQ(n->length, 15);
    EXPECT_EQ(n->scale, 2);
    EXPECT_TRUE(n->nonNegative);
    auto r = parseTypeText("СправочникСсылка.Номенклатура");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, TypeRef::Kind::CatalogRef);
    EXPECT_EQ(r->target, "Номенклатура");
    // Without a dot the reference names no target and means the class as a whole.
    EXPECT_TRUE(parseTypeText("ПеречислениеСсылка")->target.empty());
    // The other classes: the class, the target, and the text "String" gives.
    struct Case {
        const char* text;
        ObjectClass cls;
        const char* target;
        const char* presentation;
    } cases[] = {
        {"ПланВидовХарактеристикСсылка.Виды", ObjectClass::ChartOfCharacteristicTypes, "Виды",
         "План видов характеристик ссылка: Виды"},
        {"ПланСчетовСсылка", ObjectClass::ChartOfAccounts, "", "План счетов ссылка"},
        {"ПланВидовРасчетаСсылка.Н", ObjectClass::ChartOfCalculationTypes, "Н",
         "План видов расчета ссылка: Н"},
        {"ПланОбменаСсылка.Ф", ObjectClass::ExchangePlan, "Ф", "План обмена ссылка: Ф"},
        {"БизнесПроцессСсылка.С", ObjectClass::BusinessProcess, "С", "Бизнес-процесс ссылка: С"},
        {"ЗадачаСсылка.З", ObjectClass::Task, "З", "Задача ссылка: З"},
        {"ВнешнийИсточникДанныхТаблицаСсылка.Склад.Остатки", ObjectClass::ExternalTable,
         "Склад.Остатки", "Внешний источник данных таблица ссылка: Склад.Остатки"},
    };
    // These classes share the kind ObjectRef and differ in objectClass, while a catalog has a kind
    // of its own.
    for (const auto& c : cases) {
        auto t = parseTypeText(c.text);
        ASSERT_TRUE(t) << c.text;
        EXPECT_EQ(t->kind, TypeRef::Kind::ObjectRef);
        EXPECT_EQ(t->objectClass, c.cls);
        EXPECT_EQ(t->target, c.target);
        // With no synonym passed, the name after the colon is the target itself; without a target
        // there is no colon either.
        EXPECT_EQ(typePresentation(*t, ""), c.presentation);
    }
    // Near misses to be refused, not read in part: a zero length, a scale above the length (20
    // over 15), a bracket left open, a dot with no target after it, an external table without its
    // second name.
    for (const char* bad :
         {"Строкa", "Число", "Число(0)", "Число(15,20)", "Булево(1)", "СправочникСсылка.",
          "Строка(25", "Дата(Завтра)", "ЗадачаСсылка.", "ВнешнийИсточникДанныхТаблицаСсылка.Склад",
          "ВнешнийИсточникДанныхТаблицаСсылка.Склад."})
        EXPECT_FALSE(parseTypeText(bad)) << bad;
}
