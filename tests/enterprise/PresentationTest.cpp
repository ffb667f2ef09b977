#include <gtest/gtest.h>

#include "enterprise/store/TypeText.h"

using enterprise::parseTypeText;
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
    EXPECT_TRUE(parseTypeText("ПеречислениеСсылка")->target.empty());
    for (const char* bad : {"Строкa", "Число", "Число(0)", "Число(15,20)", "Булево(1)",
                            "СправочникСсылка.", "Строка(25", "Дата(Завтра)"})
        EXPECT_FALSE(parseTypeText(bad)) << bad;
}
