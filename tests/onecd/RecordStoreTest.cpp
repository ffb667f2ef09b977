// Documents, registers and constants through the store, on the test writer's fixture of
// them (Builder.h: buildRecordsInfobase), in both file formats and both constant layouts.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Builder.h"
#include "automation/AutomationError.h"
#include "enterprise/store/onecd/OneCdStore.h"
#include "tests/support/TempDir.h"

using namespace enterprise;
using namespace onecd_test;

namespace {

// A folder holding one infobase. The base class is constructed first, so path() is ready when the
// file is written. In the tests the Folder is declared before the store, so the store is destroyed
// before it.
struct Folder : testsupport::TempDir {
    explicit Folder(const std::string& bytes) : TempDir("tarnel-onecd-records") {
        writeInfobase(path(), bytes);
    }
};

// A value as a short text: references by what they name, so that a wrong target shows.
std::string text(Store& s, const Value& v) {
    // Undefined and NULL get texts of their own, so that a value that was not read cannot pass for
    // an empty string.
    if (std::holds_alternative<Undefined>(v))
        return "?";
    if (std::holds_alternative<NullValue>(v))
        return "NULL";
    if (auto b = std::get_if<bool>(&v))
        return *b ? "да" : "нет";
    if (auto d = std::get_if<automation::Decimal>(&v))
        return d->toString();
    if (auto d = std::get_if<automation::DateTime>(&v))
        return d->toIso();
    if (auto t = std::get_if<std::string>(&v))
        return *t;
    if (auto r = std::get_if<RefValue>(&v)) {
        // Tested before any lookup, so that an empty reference reads differently from one whose
        // target is missing.
        if (r->id == kEmptyRef)
            return "<пустая>";
        if (r->kind == RefValue::Kind::Catalog) {
            // Follows the reference through the store to the element's description. A wrong
            // catalog index or id then shows as another name or as a missing element.
            ElementData e;
            return s.element(r->meta, r->id, e) ? e.description : "<нет элемента>";
        }
        if (r->kind == RefValue::Kind::Document) {
            // A document is shown by the name of its kind and its number, as in "Приход
            // 000000001", so that a recorder taken for the wrong kind of document shows at once.
            Store::DocumentHeader h;
            return s.document(r->meta, r->id, h)
                       ? s.configuration().documents[static_cast<std::size_t>(r->meta)].name + " " +
                             h.number
                       : "<нет документа>";
        }
    }
    // Reached by a reference that is neither to a catalog nor to a document and by a value of
    // another type; the odd text makes it stand out in a comparison.
    return "<?>";
}

// The separator depends on the position and not on whether out is empty, so an empty first value
// keeps its place: "" and 30 give " 30". Expected lines such as "проведен |  30" have two spaces
// for this reason.
std::string joined(Store& s, const std::vector<Value>& values) {
    std::string out;
    for (std::size_t k = 0; k < values.size(); ++k)
        out += (k ? " " : "") + text(s, values[k]);
    return out;
}

// One line per document in the order of the cursor: number, date, the flags that are set, then the
// attributes after a bar. Without bounds the whole kind is read. The cursor stands before the
// first document until next() is called.
std::vector<std::string> documents(Store& s, int doc, const PeriodBounds& b = {}) {
    std::vector<std::string> out;
    auto c = s.selectDocuments(doc, b);
    while (c->next()) {
        const DocumentData& d = c->current();
        out.push_back(text(s, d.number) + " " + d.date.toIso() + (d.posted ? " проведен" : "") +
                      (d.deletionMark ? " помечен" : "") + " | " + joined(s, d.attributes));
    }
    return out;
}

// One line per record in the order of the cursor. The parts that a register may lack are told by
// their values: an empty period prints "-", a recorder with a negative meta and a negative
// recordKind print nothing. A full line reads "2024-03-01T12:00:00 Приход 000000001:1 приход |
// Стол | 5 | П-1".
std::vector<std::string> records(Store& s, RegisterClass cls, int reg, const PeriodBounds& b = {}) {
    std::vector<std::string> out;
    auto c = s.selectRecords(cls, reg, b);
    while (c->next()) {
        const RegisterRecord& r = c->current();
        std::string line = r.period.isEmptyDate() ? "-" : r.period.toIso();
        if (r.recorder.meta >= 0)
            line += " " + text(s, r.recorder) + ":" + std::to_string(r.lineNumber);
        if (!r.active)
            line += " неактивна";
        if (r.recordKind >= 0)
            line += r.recordKind == 0 ? " приход" : " расход";
        line += " | " + joined(s, r.dimensions) + " | " + joined(s, r.resources);
        // The third part depends on whether the register has attributes, not on whether they are
        // filled: an empty one still leaves " | " at the end of the line.
        if (!r.attributes.empty())
            line += " | " + joined(s, r.attributes);
        out.push_back(line);
    }
    return out;
}

// Leaving out the time gives midnight, so at(2024, 3, 4) as an upper bound takes in nothing of
// that day after 0:00:00.
automation::DateTime at(int y, int mo, int d, int h = 0, int mi = 0, int sec = 0) {
    return {y, mo, d, h, mi, sec};
}

// Gives the message of the error that f raises, or "" when it raises none; comparing the result
// with "" thus asks whether it failed at all. Exceptions of other types pass through and fail the
// test.
std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const automation::AutomationError& e) {
        return e.what();
    }
    return "";
}

struct Layout {
    Fmt fmt;
    bool sharedConstants;
    const char* name;
};
// The 8.2 format is run with both constant layouts, 8.3 with a table per constant. The name goes
// into the trace, so a failure tells which layout it came from.
constexpr Layout kLayouts[] = {{Fmt::V82, true, "8.2, _Consts"},
                               {Fmt::V82, false, "8.2, _Const"},
                               {Fmt::V83, false, "8.3, _Const"}};

}  // namespace

TEST(OneCdRecords, DocumentsInMomentOrderWithBoundsAndRows) {
    for (const auto& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        Folder f(buildRecordsInfobase({layout.fmt, layout.sharedConstants}));
        auto s = openOneCdStore(f.path());
        // Stored 3, 1, 2: read by date, and the two of one second by their references.
        EXPECT_EQ(documents(*s, 0), (std::vector<std::string>{
                                        "000000001 2024-03-01T12:00:00 проведен | первый 100.5",
                                        "000000002 2024-03-05T09:00:00 помечен | черновик 0",
                                        "000000003 2024-03-05T09:00:00 проведен |  30",
                                    }));
        // This kind has numeric numbers, so they print as 1 and 2 without leading zeros.
        EXPECT_EQ(documents(*s, 1), (std::vector<std::string>{
                                        "1 2024-03-03T15:00:00 проведен | Иванов",
                                        "2 2024-03-06T00:00:00 проведен | Петров",
                                    }));
        // Both bounds belong to the period, to the second.
        struct {
            // The cases go to the edge by one second: a start at 9:00:00 keeps both documents of
            // that moment and 9:00:01 drops them, while an end at 8:59:59 leaves just the first.
            // Equal bounds select a single moment, and nullopt leaves that side open.
            PeriodBounds bounds;
            std::vector<std::string> numbers;
        } cases[] = {
            {{at(2024, 3, 5, 9), std::nullopt}, {"000000002", "000000003"}},
            {{at(2024, 3, 5, 9, 0, 1), std::nullopt}, {}},
            {{std::nullopt, at(2024, 3, 5, 9)}, {"000000001", "000000002", "000000003"}},
            {{std::nullopt, at(2024, 3, 5, 8, 59, 59)}, {"000000001"}},
            {{at(2024, 3, 1, 12), at(2024, 3, 1, 12)}, {"000000001"}},
            {{at(2024, 3, 2), at(2024, 3, 4)}, {}},
        };
        for (const auto& c : cases) {
            std::vector<std::string> numbers;
            for (const auto& d : documents(*s, 0, c.bounds))
                numbers.push_back(d.substr(0, 9));
            EXPECT_EQ(numbers, c.numbers);
        }
        // Rows by line number, whatever their order in the table; none for a document
        // without rows; the same rows however the document's number was found.
        auto cur = s->selectDocuments(0, {});
        std::vector<std::string> rows;
        std::vector<ElementId> ids;
        while (cur->next()) {
            // The ids are kept in the order of the cursor, so ids[0] belongs to 000000001 and
            // ids[2] to 000000003 in the checks below.
            ids.push_back(cur->current().id);
            std::string all;
            for (const auto& r : s->documentRows(0, cur->current().id, 0))
                all += (all.empty() ? "" : "; ") + joined(*s, r.values);
            rows.push_back(all);
        }
        EXPECT_EQ(rows, (std::vector<std::string>{"Стол 5; Стул 2.5", "", "Шкаф 1"}));
        ASSERT_EQ(ids.size(), 3u);
        // Asked again after the cursor has run to its end, so the rows must not depend on where a
        // selection stands.
        EXPECT_EQ(s->documentRows(0, ids[0], 0).size(), 2u);
        EXPECT_EQ(s->documentRows(0, ids[2], 0).size(), 1u);
        // A section index that does not exist and an empty reference both give no rows and no
        // error, unlike the unknown document kind at the end of this test, which has to raise one.
        EXPECT_TRUE(s->documentRows(0, ids[0], 5).empty());
        EXPECT_TRUE(s->documentRows(0, kEmptyRef, 0).empty());
        // The ids are those the references use.
        Store::DocumentHeader h;
        ASSERT_TRUE(s->document(0, ids[2], h));
        EXPECT_EQ(h.number, "000000003");
        EXPECT_NE(errorOf([&] { s->selectDocuments(7, {}); }), "");
    }
}

TEST(OneCdRecords, RegistersInTheirOrderWithRecordersAndKinds) {
    for (const auto& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        Folder f(buildRecordsInfobase({layout.fmt, layout.sharedConstants}));
        auto s = openOneCdStore(f.path());
        const auto info = RegisterClass::Information, accum = RegisterClass::Accumulation;
        // An independent register: by period, then the dimensions; no recorder.
        EXPECT_EQ(records(*s, info, 0), (std::vector<std::string>{
                                            "2024-03-01T00:00:00 | Стол | 10",
                                            "2024-03-01T00:00:00 | Стул | 5",
                                            "2024-03-02T00:00:00 | Стол | 12",
                                        }));
        // A register subordinate to a recorder shows its document and line number, but no kind of
        // movement.
        EXPECT_EQ(records(*s, info, 1),
                  (std::vector<std::string>{"2024-03-03T15:00:00 Расход 1:1 | Стол | 2"}));
        // Movements by period, then recorder, then line; the recorder's type from the
        // stored type number; the inactive one kept.
        EXPECT_EQ(records(*s, accum, 0),
                  (std::vector<std::string>{
                      "2024-03-01T12:00:00 Приход 000000001:1 приход | Стол | 5 | П-1",
                      "2024-03-01T12:00:00 Приход 000000001:2 приход | Стул | 2.5 | П-2",
                      "2024-03-03T15:00:00 Расход 1:1 расход | Стол | 2 | ",
                      "2024-03-05T09:00:00 Приход 000000003:1 приход | Шкаф | 1 | П-3",
                      "2024-03-06T00:00:00 Расход 2:1 неактивна расход | Стул | 1 | ",
                  }));
        // A turnover register has no kind of movement.
        EXPECT_EQ(records(*s, accum, 1),
                  (std::vector<std::string>{"2024-03-03T15:00:00 Расход 1:1 | Стол | 200",
                                            "2024-03-06T00:00:00 Расход 2:1 | Стул | 150"}));
        // Both bounds fall exactly on records, of 3 March 15:00 and 5 March 9:00, and both are
        // counted: 2 of the 5.
        EXPECT_EQ(records(*s, accum, 0, {at(2024, 3, 3, 15), at(2024, 3, 5, 9)}).size(), 2u);
        EXPECT_EQ(records(*s, info, 0, {at(2024, 3, 2), std::nullopt}).size(), 1u);
        // There are two accumulation registers, so index 2 is the first one past the end.
        EXPECT_NE(errorOf([&] { s->selectRecords(accum, 2, {}); }), "");
    }
}

TEST(OneCdRecords, ConstantsInEitherLayout) {
    for (const auto& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        Folder f(buildRecordsInfobase({layout.fmt, layout.sharedConstants}));
        auto s = openOneCdStore(f.path());
        EXPECT_EQ(text(*s, s->constant(0)), "ООО Ромашка");
        EXPECT_EQ(text(*s, s->constant(1)), "Стул");
        // A second reading has to give the same value as the first, also after another constant
        // has been read in between.
        EXPECT_EQ(text(*s, s->constant(0)), "ООО Ромашка");  // asked again
        EXPECT_NE(errorOf([&] { s->constant(2); }), "");
    }
}

TEST(OneCdRecords, UsageOfEachObjectByItsFullName) {
    Folder f(buildRecordsInfobase({Fmt::V83, false}));
    auto s = openOneCdStore(f.path());
    struct {
        const char* name;
        // The Russian and the English class words have to lead to the same kinds of object. An
        // unknown object, a name without a class word and a class word the store does not count
        // are answered with an empty result, not with an error.
        std::uint64_t rows;  // 0: no such object
    } cases[] = {
        {"Справочник.Товары", 3},
        {"Catalog.Товары", 3},
        {"Документ.Приход", 3},
        {"Document.Расход", 2},
        {"РегистрСведений.Цены", 3},
        {"InformationRegister.Резервы", 1},
        {"РегистрНакопления.Остатки", 5},
        {"AccumulationRegister.Продажи", 2},
        {"Константа.Организация", 1},
        {"Документ.Нет", 0},
        {"Приход", 0},
        {"Отчет.Приход", 0},
    };
    std::uint64_t documentBytes = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto u = s->usage(c.name);
        if (!c.rows) {
            EXPECT_FALSE(u);
            continue;
        }
        ASSERT_TRUE(u);
        EXPECT_EQ(u->rows, c.rows);
        EXPECT_GT(u->bytes, 0u);
        // Wrapped in a std::string because comparing two const char* would compare addresses and
        // not the texts.
        if (std::string(c.name) == "Документ.Приход")
            documentBytes = u->bytes;
    }
    // A document's bytes count its tabular section's table too; the balance register's
    // its totals.
    EXPECT_GT(documentBytes, s->usage("Document.Расход")->bytes);
    // The sizes are compared with each other and not with fixed numbers, so the test does not
    // depend on how many bytes the fixture's tables take.
    EXPECT_GT(s->usage("РегистрНакопления.Остатки")->bytes,
              s->usage("РегистрНакопления.Продажи")->bytes);
}

// On the real bases: the rows an object's usage counts are those its selection gives.
TEST(OneCdRecords, UsageCountsWhatTheSelectionsGive) {
    // Folders are collected, not file paths, because that is what openOneCdStore takes. A list
    // keeps bases whose folders share a name.
    std::vector<std::string> folders;
    for (const char* v : {"TARNEL_TEST_INFOBASES", "TARNEL_TEST_INFOBASES_EXTRA"})
        if (const char* root = std::getenv(v); root && *root)
            for (const auto& e : std::filesystem::recursive_directory_iterator(root))
                if (e.path().filename() == "1Cv8.1CD")
                    folders.push_back(e.path().parent_path().string());
    if (folders.empty())
        GTEST_SKIP() << "TARNEL_TEST_INFOBASES is not set: the real infobases are not at hand";
    int objects = 0;
    for (const auto& folder : folders) {
        SCOPED_TRACE(folder);
        std::unique_ptr<Store> s;
        try {
            s = openOneCdStore(folder);
        } catch (const automation::AutomationError&) {
            // A base that the store refuses as a whole is passed over; errors raised later, while
            // reading an opened one, are not caught here and fail the test.
            continue;
        }
        const Configuration& c = s->configuration();
        // Compares the row count of usage with the number counted by running the selection. The
        // ASSERT returns from this lambda alone, so an object without usage is reported and the
        // next ones are still checked.
        auto expect = [&](const std::string& name, std::uint64_t selected) {
            SCOPED_TRACE(name);
            auto u = s->usage(name);
            ASSERT_TRUE(u);
            EXPECT_EQ(u->rows, selected);
            EXPECT_GT(u->bytes, 0u);
            ++objects;
        };
        for (std::size_t i = 0; i < c.catalogs.size(); ++i) {
            std::uint64_t n = 0;
            for (auto cur = s->select(static_cast<int>(i), false); cur->next();)
                ++n;
            expect("Справочник." + c.catalogs[i].name, n);
        }
        for (std::size_t i = 0; i < c.documents.size(); ++i) {
            std::uint64_t n = 0;
            for (auto cur = s->selectDocuments(static_cast<int>(i), {}); cur->next();)
                ++n;
            expect("Документ." + c.documents[i].name, n);
        }
        // The list is taken as auto because the two classes of register are described by different
        // types; the loop needs no more of them than size() and name. The index in the list is the
        // one that selectRecords takes.
        auto regs = [&](RegisterClass cls, const auto& metas, const char* word) {
            for (std::size_t i = 0; i < metas.size(); ++i) {
                std::uint64_t n = 0;
                for (auto cur = s->selectRecords(cls, static_cast<int>(i), {}); cur->next();)
                    ++n;
                expect(std::string(word) + "." + metas[i].name, n);
            }
        };
        regs(RegisterClass::Information, c.informationRegisters, "РегистрСведений");
        regs(RegisterClass::Accumulation, c.accumulationRegisters, "РегистрНакопления");
        // A constant counts as one row, whether it has a table of its own or shares one.
        for (const auto& k : c.constants)
            expect("Константа." + k.name, 1);
    }
    // Keeps the test from passing on a handful of objects: with the variables set, the samples
    // have to hold more than a hundred.
    EXPECT_GT(objects, 100);
}

// Many documents: all of them in order, and a month's by its bounds (February 2025).
TEST(OneCdRecords, ManyDocumentsAndTheirMonth) {
    RecordsSpec spec;
    // 60 days of 1440 minutes are 86400 documents: 31 days of January, 28 of February and 1 of
    // March.
    spec.bulk = 60 * 1440;  // one a minute from 2025-01-01 through 2025-03-01
    Folder f(buildRecordsInfobase(spec));
    auto s = openOneCdStore(f.path());
    std::size_t n = 0;
    automation::DateTime last;
    for (auto c = s->selectDocuments(0, {}); c->next(); ++n) {
        // Written as "not earlier" because equal dates are allowed: two of the fixture's own
        // documents share one second.
        EXPECT_FALSE(c->current().date < last);
        last = c->current().date;
    }
    // The 3 are the fixture's own documents of this kind, all dated 2024 and so ahead of the bulk
    // ones.
    EXPECT_EQ(n, spec.bulk + 3);
    EXPECT_EQ(last, at(2025, 3, 1, 23, 59));
    n = 0;
    for (auto c = s->selectDocuments(0, {at(2025, 2, 1), at(2025, 2, 28, 23, 59, 59)}); c->next();)
        ++n;
    // 28 days of 1440 documents, 40320 in all. The last one of the month is of 23:59:00, inside
    // the upper bound of 23:59:59.
    EXPECT_EQ(n, 28u * 1440);
    n = 0;
    for (auto c = s->selectRecords(RegisterClass::Accumulation, 0, {at(2025, 2, 1), std::nullopt});
         c->next();)
        ++n;
    // The period is open at its end, so 1 March is added to the 28 days of February, giving 41760.
    // One movement is expected for each bulk document, and the fixture's own movements of 2024 lie
    // before the start.
    EXPECT_EQ(n, 29u * 1440);
}

// A register that does not read fails alone, naming itself; the rest reads on.
TEST(OneCdRecords, AnUndecodableRegisterFailsAlone) {
    RecordsSpec spec;
    spec.badMovement = true;
    Folder f(buildRecordsInfobase(spec));
    auto s = openOneCdStore(f.path());
    // The call covers both opening the selection and running through it, so the error may come at
    // either step.
    const std::string e = errorOf([&] { records(*s, RegisterClass::Accumulation, 0); });
    EXPECT_NE(e.find("накопления Остатки: вид движения записи"), std::string::npos) << e;
    EXPECT_NE(e.find("_AccumRg8"), std::string::npos) << e;
    // The same store goes on being used after the failure: another register, the documents and a
    // constant have to read in full.
    EXPECT_EQ(records(*s, RegisterClass::Accumulation, 1).size(), 2u);
    EXPECT_EQ(documents(*s, 0).size(), 3u);
    EXPECT_EQ(text(*s, s->constant(0)), "ООО Ромашка");
}
