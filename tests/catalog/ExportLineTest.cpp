#include <gtest/gtest.h>

#include "WalkModel.h"
#include "catalog/ElementWalk.h"
#include "catalog/ExportLine.h"

using automation::Variant;
using catalog::ExportLineBuilder;
using catalog::ExportRow;

namespace {

struct ExportModel : WalkModel {
    std::shared_ptr<fake::Object> app = fake::make("app", &log);
    Variant sel;

    ExportModel() : WalkModel(true) {
        // "String" marks what went through it; objects cannot be turned into text here.
        app->method("String", [](std::span<const Variant> a) {
            if (a[0].isObject())
                throw automation::AutomationError::server("не строка");
            return Variant("<" + a[0].toText() + ">");
        });
        elements = {{Variant("001"),
                     "Болты",
                     Variant("000"),
                     "Материалы",
                     {{"Цена", Variant(std::int32_t(5))},
                      {"Вес", Variant("3")},
                      {"Состав", Variant("тч")},
                      {"Объект", Variant(app)}}}};
        sel = selection();
        sel.call("Следующий");
        log.calls.clear();
    }

    std::string line(std::vector<ExportRow> rows, std::string_view sep = "|") {
        return ExportLineBuilder(Variant(app), std::move(rows)).buildLine(sel, sep);
    }
};

}  // namespace

TEST(ExportLine, RulesPerRow) {
    ExportModel m;
    EXPECT_EQ(catalog::buildExportLine(m.sel, Variant(m.app), {{"Код", ""}}, "||"), "<001>||");
    EXPECT_EQ(m.line({{"Код", ""},
                      {"Наименование", ""},
                      {"Родитель", "Справочник.Товары"},  // the name decides, not the type
                      {"Цена", "Число"},
                      {" Вес\t", "Строка"},  // the member is read by the trimmed name
                      {"Состав", "Табличная Часть"}}),
              "<001>|<Болты>|000|Материалы|<5>|<3>|<тч>|");
}

TEST(ExportLine, ParentRowReadsDescriptionThenCodeDirectly) {
    ExportModel m;
    EXPECT_EQ(m.line({{"Родитель", ""}}, "\t"), "000\tМатериалы\t");
    EXPECT_EQ(m.log.calls,
              (std::vector<std::string>{"sel.Родитель", "ref.Наименование", "ref.Код"}));
    // Empty parent texts: the separator three times at the end of the line.
    m.elements[0].parentCode = Variant("");
    m.elements[0].parentDescription = "";
    EXPECT_EQ(m.line({{"Код", ""}, {"Родитель", ""}}, ";"), "<001>;;;");
}

TEST(ExportLine, FailingGuardedReadsShiftLaterFields) {
    ExportModel m;
    // A missing member and a value that "String" refuses: both dropped with their separator.
    EXPECT_EQ(m.line({{"Код", ""},
                      {"Нет", "Справочник.Группы"},
                      {"Объект", "Документ.Заказ"},
                      {"Наименование", ""}}),
              "<001>|<Болты>|");
    // A plain row that fails ends the export with the error.
    EXPECT_THROW(m.line({{"Код", ""}, {"Нет", "Строка"}}), automation::AutomationError);
    EXPECT_THROW(m.line({{"Объект", ""}}), automation::AutomationError);
}

TEST(ExportLine, EmptyRowListGivesEmptyLines) {
    ExportModel m;
    EXPECT_EQ(m.line({}), "");
    EXPECT_EQ(catalog::buildExportLine(m.sel, Variant(m.app), {}, "|"), "");
    EXPECT_TRUE(m.log.calls.empty());
    EXPECT_EQ(m.line({{"Нет", "Справочник.Группы"}}), "");
}

TEST(ExportLine, FieldsApartForWriters) {
    ExportModel m;
    ExportLineBuilder b(Variant(m.app), {{"Родитель", ""}, {"Нет", "Справочник.Х"}, {"Код", ""}});
    EXPECT_EQ(b.fieldCount(), 4u);
    std::vector<catalog::ExportField> f;
    b.readFields(m.sel, f);
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(f[0].text, "000");
    EXPECT_FALSE(f[0].parentDescription);
    EXPECT_EQ(f[1].text, "Материалы");
    EXPECT_TRUE(f[1].parentDescription);
    EXPECT_FALSE(f[2].present);
    EXPECT_EQ(f[2].row, 1u);
    EXPECT_EQ(f[3].text, "<001>");
    EXPECT_TRUE(f[3].present);
    // Beside the text, the value as read, for the typed formats.
    EXPECT_EQ(f[0].value, Variant("000"));
    EXPECT_EQ(f[1].value, Variant("Материалы"));
    EXPECT_TRUE(f[2].value.isEmpty());
    EXPECT_EQ(f[3].value, Variant("001"));

    // The fields are reused from call to call: a dropped field loses its old value.
    ExportLineBuilder price(Variant(m.app), {{"Цена", "Число"}, {"Объект", "Справочник.Х"}});
    price.readFields(m.sel, f);
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].value, Variant(std::int32_t(5)));
    EXPECT_EQ(f[0].text, "<5>");
    EXPECT_FALSE(f[1].present);  // "String" of an object fails here: the guarded rule drops it
    EXPECT_TRUE(f[1].value.isEmpty());
}

TEST(ExportLine, OverAWalk) {
    ExportModel m;
    m.elements.push_back(m.elements[0]);
    m.elements[1].code = Variant("002");
    ExportLineBuilder b(Variant(m.app), {{"Код", ""}});
    catalog::ElementWalk walk;
    std::string out;
    walk.exportElements(Variant(m.catalogs), "Товары", [&](const Variant& s) {
        b.appendLine(out, s, "\t");
        out += '\n';
    });
    EXPECT_EQ(out, "<001>\t\n<002>\t\n");
}

// A reference with an identity is read once per export; one without (as over COM) every
// time; two targets differing only in space or id keep their own texts.
TEST(ExportLine, ReferencesWithAnIdentityAreReadOncePerExport) {
    fake::CallLog log;
    auto app = fake::make("app", &log);
    app->method("String", [](std::span<const Variant> a) {
        return Variant("<" + fake::Object::describe(a[0]) + ">");
    });
    auto ref = [&](const std::string& label,
                   std::optional<std::pair<std::uint64_t, std::uint64_t>> id) {
        auto r = fake::make(label, &log);
        r->prop("Код", Variant(label + "-код")).prop("Наименование", Variant(label + "-имя"));
        if (id)
            r->identity(id->first, id->second);
        return r;
    };
    struct Element {
        std::shared_ptr<fake::Object> parent, store;
    };
    const auto a = ref("a", std::pair{1u, 7u});
    const auto aAgain = ref("a2", std::pair{1u, 7u});  // another object, the same target
    const auto otherSpace = ref("b", std::pair{2u, 7u});
    const auto otherId = ref("c", std::pair{1u, 8u});
    const auto noIdentity = ref("d", std::nullopt);
    const std::vector<Element> elements = {{a, a},
                                           {aAgain, aAgain},
                                           {otherSpace, otherSpace},
                                           {otherId, otherId},
                                           {noIdentity, noIdentity},
                                           {noIdentity, noIdentity}};
    std::size_t at = 0;
    auto sel = fake::make("sel", &log);
    sel->prop("Родитель", [&] { return Variant(elements[at].parent); });
    sel->prop("Склад", [&] { return Variant(elements[at].store); });

    ExportLineBuilder b(Variant(app), {{"Родитель", ""}, {"Склад", "Справочник.Склады"}});
    std::string out;
    for (at = 0; at < elements.size(); ++at) {
        b.appendLine(out, Variant(sel), ";");
        out += '\n';
    }
    EXPECT_EQ(out,
              "a-код;a-имя;<a>;\n"
              "a-код;a-имя;<a>;\n"  // read from the first object of that target
              "b-код;b-имя;<b>;\n"
              "c-код;c-имя;<c>;\n"
              "d-код;d-имя;<d>;\n"
              "d-код;d-имя;<d>;\n");
    const auto count = [&](const std::string& call) {
        return std::count(log.calls.begin(), log.calls.end(), call);
    };
    EXPECT_EQ(count("a.Наименование"), 1);
    EXPECT_EQ(count("a2.Наименование"), 0);
    EXPECT_EQ(count("app.String(a)"), 1);
    EXPECT_EQ(count("app.String(a2)"), 0);
    EXPECT_EQ(count("b.Код"), 1);
    EXPECT_EQ(count("c.Код"), 1);
    EXPECT_EQ(count("d.Наименование"), 2);
    EXPECT_EQ(count("d.Код"), 2);
    EXPECT_EQ(count("app.String(d)"), 2);

    // A new export reads anew.
    ExportLineBuilder again(Variant(app), {{"Родитель", ""}});
    at = 0;
    EXPECT_EQ(again.buildLine(Variant(sel), ";"), "a-код;a-имя;");
    EXPECT_EQ(count("a.Наименование"), 2);
}
