/*
 * Pins down how values, names and text behave at their edges: conversion of a Variant to text and
 * to integers, error texts, lookup of names regardless of case, and ordering by the cp1251 code
 * page. The tests share no state and run in any order. The last one ties two functions together,
 * comparing every pair of sample texts both directly and through their sort keys, so that neither
 * can change its order alone.
 */
#include <gtest/gtest.h>

#include "automation/AutomationError.h"
#include "automation/Names.h"
#include "automation/Text.h"
#include "automation/Variant.h"

using namespace automation;

TEST(Variant, ConvertsToTextAsARussianWindowsClient) {
    struct Case {
        Variant value;
        std::string text;
    };
    // Empty and null both become empty text. Decimals take a comma and lose trailing zeros, as
    // -1234.500 gives "-1234,5", and long ones keep every digit, which a detour through double
    // would lose. A date without a time part shows no time, and the hour has no leading zero while
    // minutes and seconds do.
    const Case cases[] = {
        {Variant(), ""},
        {Variant::null(), ""},
        {Variant(true), "True"},
        {Variant(false), "False"},
        {Variant(1234), "1234"},
        {Variant(-5), "-5"},
        {Variant(*Decimal::parse("0.5")), "0,5"},
        {Variant(*Decimal::parse("-1234.500")), "-1234,5"},
        {Variant(*Decimal::parse("12345678901234567890123456789012345678")),
         "12345678901234567890123456789012345678"},
        {Variant(*Decimal::parse("0.000000000000000000000000000000000001")),
         "0,000000000000000000000000000000000001"},
        {Variant(DateTime{2012, 3, 5}), "05.03.2012"},
        {Variant(DateTime{2012, 3, 5, 14, 7, 0}), "05.03.2012 14:07:00"},
        {Variant(DateTime{2012, 3, 5, 9, 7, 3}), "05.03.2012 9:07:03"},
        {Variant("Болты"), "Болты"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value.toText(), c.text);
}

TEST(Variant, StrictAndConvertingAccessorsDiffer) {
    // toInt32 parses the text, while getInt accepts no text, even when it spells a number.
    Variant text("12");
    EXPECT_EQ(text.toInt32(), 12);
    EXPECT_THROW(text.getInt(), AutomationError);
    EXPECT_EQ(Variant(*Decimal::parse("2.5")).toInt32(), 2);  // halves to even
    EXPECT_EQ(Variant(*Decimal::parse("3.5")).toInt32(), 4);
    EXPECT_THROW(Variant(*Decimal::parse("3000000000")).toInt32(), AutomationError);
    // Written as a subtraction because 2147483648 does not fit a 32-bit int, so the direct literal
    // would have a wider type.
    EXPECT_EQ(Variant(*Decimal::parse("-2147483648")).toInt32(), -2147483647 - 1);
    // The half rounds to the even 2147483648, one past the largest value, so the range has to be
    // checked after rounding.
    EXPECT_THROW(Variant(*Decimal::parse("2147483647.5")).toInt32(), AutomationError);
    EXPECT_EQ(Decimal::parse("-9223372036854775808")->toInt64(), INT64_MIN);
    // Decimal reports overflow with an empty optional, unlike the Variant conversion above, which
    // throws. This value is one past INT64_MAX.
    EXPECT_FALSE(Decimal::parse("9223372036854775808")->toInt64());
    EXPECT_FALSE(Decimal::parse("99999999999999999999")->toInt64());
    EXPECT_EQ(Decimal::parse("0.05")->toInt64(), 0);
    EXPECT_TRUE(Variant("true").toBool());
    EXPECT_FALSE(Variant(0).toBool());
}

TEST(Variant, MemberAccessOnEmptyVariantIsAClearError) {
    try {
        Variant().get("Справочники");
        // Reached only if get returns normally; it then fails the test, which would otherwise pass
        // without checking the message.
        FAIL();
    } catch (const AutomationError& e) {
        EXPECT_NE(e.text().find("Справочники"), std::string::npos);
    }
}

TEST(AutomationErrorText, SystemTextElseOleError) {
    EXPECT_EQ(AutomationError(hresult::kUnknownName).text(), "Неизвестное имя.");
    EXPECT_EQ(AutomationError(hresult::kClassNotRegistered).text(), "Класс не зарегистрирован");
    // A code without a known text is shown as eight hexadecimal digits.
    EXPECT_EQ(AutomationError(0x80001234).text(), "OLE error 80001234");
}

TEST(Names, FoldLatinAndCyrillic) {
    EXPECT_TRUE(namesEqual("справочники", "СПРАВОЧНИКИ"));
    EXPECT_TRUE(namesEqual("ёлка", "ЁЛКА"));
    EXPECT_TRUE(namesEqual("catalogs", "Catalogs"));
    EXPECT_FALSE(namesEqual("Код", "Кодд"));
    // The number is the id that find returns for either spelling. A mere prefix such as "Кол"
    // finds nothing and gives -1.
    MemberTable table{{"Количество", "Count", 1}, {"Получить", "Get", 2}};
    EXPECT_EQ(table.find("КОЛИЧЕСТВО"), 1);
    EXPECT_EQ(table.find("count"), 1);
    EXPECT_EQ(table.find("получить"), 2);
    EXPECT_EQ(table.find("Кол"), -1);
    // Names that fold alike: the least id, whichever spelling is asked for.
    MemberTable twice{{"Имя", "Name", 5}, {"ИМЯ", "", 3}};
    EXPECT_EQ(twice.find("Имя"), 3);
    EXPECT_EQ(twice.find("name"), 5);
    EXPECT_EQ(twice.find("имя"), 3);
    EXPECT_EQ(MemberTable{}.find("Имя"), -1);
}

TEST(Text, Cp1251OrderingAndTrimming) {
    EXPECT_LT(cp1251Compare("Zeta", "Альфа"), 0);  // Latin before Cyrillic
    EXPECT_LT(cp1251Compare("Ё", "А"), 0);         // Ё (A8) before А (C0)
    EXPECT_LT(cp1251Compare("ё", "а"), 0);
    EXPECT_LT(cp1251Compare("Я", "а"), 0);       // upper case before lower case
    EXPECT_LT(cp1251Compare("Код", "Кода"), 0);  // prefix first
    EXPECT_GT(cp1251Compare("中", "я"), 0);      // outside the code page: after all
    EXPECT_EQ(cp1251Compare("abc", "abc"), 0);
    EXPECT_EQ(trimmed("\t  Код \r\n"), "Код");
    EXPECT_TRUE(isBlank(" \t"));
    std::size_t bad = 0;
    EXPECT_EQ(*utf8ToCp1251("Ая"), "\xC0\xFF");
    EXPECT_FALSE(utf8ToCp1251("a中", &bad));
    // The failed conversion reports where it stopped: "a" takes position 0, so the unmappable
    // character starts at 1.
    EXPECT_EQ(bad, 1u);
    EXPECT_EQ(cp1251ToUtf8("\xA8\xB8"), "Ёё");
}

// Stores sort on the byte key; every pair must order as the comparison orders the texts.
TEST(Text, Cp1251SortKeyOrdersAsCp1251Compare) {
    const std::string texts[] = {
        "",
        "a",
        "A",
        "z",
        "Код",
        "Кода",
        "Ё",
        "ё",
        "Е",
        "е",
        "Ж",
        "А",
        "а",
        "Я",
        "я",  // 0xFF, the key's escape byte
        "яя",
        "я\x01",
        "€",  // 0x88
        "中",
        "😀",
        "я中",
        "中я",
        "\x80",          // outside the code page; a malformed byte
        "\xEF\xBF\xBD",  // U+FFFD itself, equal to the malformed byte
        "ёлка",
        "ёлка",  // equal keys
    };
    // Only the signs can be compared, since the two functions may return different magnitudes for
    // the same order.
    auto sign = [](int c) { return (c > 0) - (c < 0); };
    for (const auto& a : texts)
        for (const auto& b : texts)
            EXPECT_EQ(sign(cp1251SortKey(a).compare(cp1251SortKey(b))), sign(cp1251Compare(a, b)))
                << '"' << a << "\" vs \"" << b << '"';
}
