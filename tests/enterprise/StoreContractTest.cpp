// What every store must answer alike, checked on every infobase at hand: the demo, and
// the real 1C infobases where the test data is present.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "TempInfobase.h"
#include "automation/AutomationError.h"
#include "automation/Names.h"
#include "automation/Text.h"
#include "enterprise/store/Cancel.h"
#include "enterprise/store/OpenStore.h"

using automation::AutomationError;
using automation::Variant;

namespace {

// Lists the folders the suite below runs on. It is called while the tests are being registered,
// before the first one runs. The demo is put in first, so the list is not empty when the
// environment variables are unset.
std::vector<std::string> infobases() {
    std::vector<std::string> out{demoFolder()};
    if (const char* shared = std::getenv("TARNEL_TEST_INFOBASES")) {
        // The folder goes into the list, not the file, since openStore and the connection string
        // take a folder. The iterator throws if the variable names a path that does not exist.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(shared))
            if (entry.path().filename() == "1Cv8.1CD")
                out.push_back(entry.path().parent_path().string());
    }
    // The second set holds files to refuse; those are tested apart.
    if (const char* extra = std::getenv("TARNEL_TEST_INFOBASES_EXTRA")) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(extra))
            if (entry.path().filename() == "1Cv8.1CD") {
                // Opening is the probe: a store that opens is dropped again and its folder kept,
                // one that is refused with an AutomationError is left out. An exception of another
                // type would still get through.
                try {
                    enterprise::openStore(entry.path().parent_path().string());
                    out.push_back(entry.path().parent_path().string());
                } catch (const AutomationError&) {
                }
            }
    }
    return out;
}

// Full names of every class a type or an owner may name.
bool knownFullName(const std::string& full) {
    // The dot belongs to the head: "Справочник." does not accept
    // "СправочникТабличнаяЧасть.Номенклатура.Состав". What follows the head is not checked.
    for (const char* head : {"Справочник.", "Перечисление.", "Документ.", "ПланВидовХарактеристик.",
                             "ПланСчетов.", "ПланВидовРасчета.", "ПланОбмена.", "БизнесПроцесс.",
                             "Задача.", "ВнешнийИсточникДанных."})
        if (full.starts_with(head))
            return true;
    return false;
}

class StoreContract : public ::testing::TestWithParam<std::string> {
protected:
    Variant app;
    void SetUp() override {
        // Bases with users: log in as the first with the empty password (some bases have
        // one with a password nobody here knows).
        const auto store = enterprise::openStore(GetParam());
        const auto& users = store->configuration().users;
        std::string user = users.empty() ? "" : users.front().name;
        for (const auto& u : users)
            if (u.passwordHash == "2jmj7l5rSw0yVb/vlWAYkK/YBwk=") {
                user = u.name;
                break;
            }
        for (char& c : user)
            if (c == '"')
                c = '\'';  // no such names in the samples; keep the string simple
        app = connect("File=\"" + GetParam() + "\";Usr=\"" + user + "\";Pwd=\"\"");
    }
};

}  // namespace

TEST_P(StoreContract, MetadataAnswersInBothLanguages) {
    auto meta = app.get("Метаданные").get("Справочники");
    const int n = meta.call("Количество").toInt32();
    EXPECT_EQ(app.get("Metadata").get("Catalogs").call("Count").toInt32(), n);
    for (int i = 0; i < n; ++i) {
        auto c = meta.call("Получить", i);
        const std::string name = c.get("Имя").toText();
        ASSERT_FALSE(name.empty());
        EXPECT_EQ(c.get("Name").toText(), name);
        EXPECT_EQ(c.call("ПолноеИмя").toText(), "Справочник." + name);
        // Looking the catalog up by its own name has to lead back to the same one as the index
        // did.
        EXPECT_EQ(meta.get(name).get("Имя").toText(), name);
        auto attrs = c.get("Реквизиты");
        for (int k = 0; k < attrs.call("Количество").toInt32(); ++k) {
            auto type = attrs.call("Получить", k).get("Тип");
            auto types = type.call("Типы");
            // ASSERT, since the next line reads type 0.
            ASSERT_GE(types.call("Количество").toInt32(), 1);
            auto found = app.get("Метаданные").call("НайтиПоТипу", types.call("Получить", 0));
            // Empty is a valid answer, for a number or a string say; then the type has to have a
            // text of its own instead.
            if (!found.isEmpty()) {
                EXPECT_TRUE(knownFullName(found.call("ПолноеИмя").toText()))
                    << found.call("ПолноеИмя").toText();
            } else {
                EXPECT_FALSE(app.call("String", type).toText().empty());
            }
        }
    }
}

// Every owner is a metadata object, and every element's "Владелец" a reference to one of them.
TEST_P(StoreContract, OwnersOfAnyClass) {
    auto meta = app.get("Метаданные").get("Справочники");
    for (int i = 0; i < meta.call("Количество").toInt32(); ++i) {
        auto c = meta.call("Получить", i);
        auto owners = c.get("Владельцы");
        // Skipped because "Владелец" is an unknown member in a catalog without owners and reading
        // it would throw.
        if (owners.call("Количество").toInt32() == 0)
            continue;
        for (int k = 0; k < owners.call("Количество").toInt32(); ++k) {
            auto owner = owners.call("Получить", k);
            ASSERT_TRUE(owner.isObject());
            EXPECT_TRUE(knownFullName(owner.call("ПолноеИмя").toText()));
        }
        auto s = app.get("Справочники").get(c.get("Имя").toText()).call("Выбрать");
        while (s.call("Следующий").toBool())
            EXPECT_TRUE(s.get("Владелец").isObject()) << c.get("Имя").toText();
    }
}

// Both selections give the same elements; the plain one in presentation order, the
// hierarchical one with every parent before its children.
TEST_P(StoreContract, SelectionsAgree) {
    auto meta = app.get("Метаданные").get("Справочники");
    for (int i = 0; i < meta.call("Количество").toInt32(); ++i) {
        const std::string name = meta.call("Получить", i).get("Имя").toText();
        auto manager = app.get("Справочники").get(name);
        std::multiset<std::string> plain, tree;
        auto s = manager.call("Выбрать");
        while (s.call("Следующий").toBool())
            plain.insert(s.get("Код").toText() + "|" + s.get("Наименование").toText());
        auto h = manager.call("ВыбратьИерархически");
        std::set<std::string> seen;
        while (h.call("Следующий").toBool()) {
            tree.insert(h.get("Код").toText() + "|" + h.get("Наименование").toText());
            auto parent = h.get("Родитель");
            ASSERT_TRUE(parent.isObject());
            const std::string p =
                parent.get("Код").toText() + "|" + parent.get("Наименование").toText();
            if (!automation::isBlank(parent.get("Наименование").toText())) {
                EXPECT_TRUE(seen.count(p)) << name << ": " << p << " after its child";
            }
            seen.insert(h.get("Код").toText() + "|" + h.get("Наименование").toText());
        }
        EXPECT_EQ(plain, tree) << name;
        EXPECT_THROW(s.get("Наименование"), AutomationError);
        // The built-in server's own member: how many elements a selection walks in all.
        EXPECT_EQ(app.call("РазмерВыборки", s).toText(), std::to_string(plain.size())) << name;
        EXPECT_EQ(app.call("SelectionSize", h).toText(), std::to_string(tree.size())) << name;
        EXPECT_TRUE(app.call("РазмерВыборки", manager).isEmpty()) << name;
    }
}

TEST_P(StoreContract, EmptyReferenceOfATopElement) {
    auto meta = app.get("Метаданные").get("Справочники");
    for (int i = 0; i < meta.call("Количество").toInt32(); ++i) {
        const std::string name = meta.call("Получить", i).get("Имя").toText();
        auto s = app.get("Справочники").get(name).call("Выбрать");
        // No step has been taken yet, so the cursor stands before the first element; this holds
        // for an empty catalog too.
        EXPECT_THROW(s.get("Код"), AutomationError);
        while (s.call("Следующий").toBool()) {
            auto parent = s.get("Родитель");
            // One top element is enough for each catalog, hence the break; a catalog without
            // elements goes through with no check.
            if (parent.call("Пустая").toBool()) {
                EXPECT_EQ(parent.get("Наименование").toText(), "");
                EXPECT_EQ(app.call("String", parent).toText(), "");
                break;
            }
        }
    }
}

// A load asked to give up throws LoadCancelled before it reads a whole catalog: at the
// open, or at the first selection that reads elements.
TEST_P(StoreContract, LoadGivesUpWhenAsked) {
    // A first pass without the flag finds out whether there is something to load. With no elements
    // anywhere the load might finish without being stopped, so the test is skipped then.
    bool anyElement = false;
    {
        const auto store = enterprise::openStore(GetParam());
        // Stops at the first catalog with an element, as opening and reading all of them may take
        // long.
        for (std::size_t i = 0; i < store->configuration().catalogs.size() && !anyElement; ++i)
            anyElement = store->select(int(i), false)->next();
    }
    if (!anyElement)
        GTEST_SKIP() << "no catalog here has elements";
    // Already true before the load begins, so the first look at the flag gives up and the test
    // needs no second thread.
    std::atomic<bool> stop{true};
    // loadCancelFlag is shared by the whole process and outlives this test. The destructor clears
    // it on the way out, also after an exception, so later tests can load. Declared after stop, it
    // is destroyed first, and the flag does not point at a dead variable.
    struct Reset {
        ~Reset() { enterprise::loadCancelFlag.store(nullptr); }
    } reset;
    enterprise::loadCancelFlag.store(&stop);
    // Either step may throw: a store that reads elements at the open stops there, one that reads
    // them on demand stops at the first next that has to load.
    EXPECT_THROW(
        {
            const auto store = enterprise::openStore(GetParam());
            for (std::size_t i = 0; i < store->configuration().catalogs.size(); ++i)
                store->select(int(i), false)->next();
        },
        enterprise::LoadCancelled);
}

// Every element's identifier is its own, a reference to it gives the same one, and the
// empty reference the zero identifier; a 1CD file's are GUIDs.
TEST_P(StoreContract, UniqueIdentifiers) {
    // Decides which form of identifier to expect; other infobases keep the "ref" of their data,
    // such as "e3".
    const bool onecd = std::filesystem::exists(std::filesystem::path(GetParam()) / "1Cv8.1CD");
    auto meta = app.get("Метаданные").get("Справочники");
    for (int i = 0; i < meta.call("Количество").toInt32(); ++i) {
        const std::string name = meta.call("Получить", i).get("Имя").toText();
        auto manager = app.get("Справочники").get(name);
        // The zero identifier is the same in both kinds of infobase.
        EXPECT_EQ(manager.call("ПустаяСсылка").call("УникальныйИдентификатор").toText(),
                  "00000000-0000-0000-0000-000000000000");
        // Made anew for each catalog, so identifiers are compared within one catalog and not
        // across them.
        std::set<std::string> seen;
        auto s = manager.call("Выбрать");
        while (s.call("Следующий").toBool()) {
            const std::string id = s.get("Ссылка").call("УникальныйИдентификатор").toText();
            EXPECT_TRUE(seen.insert(id).second) << name << ": " << id << " twice";
            if (onecd) {
                // 32 hex digits and 4 hyphens make 36. The next check allows lower case alone, so
                // "A" in an identifier would fail.
                ASSERT_EQ(id.size(), 36u) << id;
                EXPECT_EQ(id.find_first_not_of("0123456789abcdef-"), std::string::npos) << id;
            }
            auto parent = s.get("Родитель");
            if (!parent.call("Пустая").toBool()) {
                // Checks both ways: 36 characters in a 1CD file, another length elsewhere. An
                // empty reference is left out, as its zero identifier has 36 characters in both.
                EXPECT_EQ(parent.call("UUID").toText().size() == 36, onecd) << name;
            }
        }
    }
}

namespace {

// An exact sum for the checks: units of 10^-scale in 127 bits.
struct ExactSum {
    __int128 units = 0;
    int scale = 0;
    void add(const automation::Decimal& d, bool subtract) {
        __int128 v = 0;
        for (char c : d.digits())
            v = v * 10 + (c - '0');
        for (; scale < d.scale(); ++scale)
            units *= 10;
        for (int s = d.scale(); s < scale; ++s)
            v *= 10;
        units += d.isNegative() != subtract ? -v : v;
    }
    friend bool operator==(const ExactSum& a, const ExactSum& b) {
        ExactSum x = a, y = b;
        for (; x.scale < y.scale; ++x.scale)
            x.units *= 10;
        for (; y.scale < x.scale; ++y.scale)
            y.units *= 10;
        return x.units == y.units;
    }
};

// A value as a key of the checks: a catalog reference by its identifier (descriptions
// repeat), anything else by its text.
std::string keyText(const Variant& app, const Variant& v) {
    std::string text = app.call("String", v).toText();
    if (v.isObject()) {
        try {
            text += "#" + v.call("УникальныйИдентификатор").toText();
        } catch (const AutomationError&) {
        }
    }
    return text;
}

// What a store cannot read fails that object alone, with a message naming it.
void expectNamed(const AutomationError& e, const std::string& name) {
    EXPECT_NE(e.text().find(name), std::string::npos) << e.text();
}

}  // namespace

// Documents come in moment order, each reference presented by the document's synonym.
TEST_P(StoreContract, DocumentsInMomentOrder) {
    auto meta = app.get("Метаданные").get("Документы");
    for (int i = 0; i < meta.call("Количество").toInt32(); ++i) {
        auto d = meta.call("Получить", i);
        const std::string name = d.get("Имя").toText();
        const std::string synonym = app.call("String", d).toText();
        try {
            auto manager = app.get("Документы").get(name);
            auto s = manager.call("Выбрать");
            const std::string size = app.call("РазмерВыборки", s).toText();
            automation::DateTime last;
            int n = 0;
            for (; n < 20000 && s.call("Следующий").toBool(); ++n) {
                const auto date = s.get("Дата").getDate();
                EXPECT_LE(last, date) << name;
                last = date;
                EXPECT_EQ(app.call("String", s.get("Ссылка")).toText().rfind(synonym + " ", 0), 0u)
                    << name;
            }
            if (n < 20000) {
                EXPECT_EQ(size, std::to_string(n)) << name;
            }
            // From the last date on: the documents of that moment only.
            auto tail = manager.call("Выбрать", Variant(last));
            const std::string tailSize = app.call("РазмерВыборки", tail).toText();
            int m = 0;
            while (m < 20000 && tail.call("Следующий").toBool())
                ++m;
            EXPECT_EQ(tailSize, std::to_string(m)) << name;
        } catch (const AutomationError& e) {
            expectNamed(e, name);
        }
    }
}

// A balance register's balances are its active movements, Приход less Расход, summed per
// combination of dimensions, rows of zeros left out.
TEST_P(StoreContract, BalancesAreTheActiveMovements) {
    auto meta = app.get("Метаданные").get("РегистрыНакопления");
    for (int i = 0; i < meta.call("Количество").toInt32(); ++i) {
        auto r = meta.call("Получить", i);
        const std::string name = r.get("Имя").toText();
        if (app.call("String", r.get("ВидРегистра")).toText() != "Остатки")
            continue;
        std::vector<std::string> dims, resources;
        for (int k = 0; k < r.get("Измерения").call("Количество").toInt32(); ++k)
            dims.push_back(r.get("Измерения").call("Получить", k).get("Имя").toText());
        for (int k = 0; k < r.get("Ресурсы").call("Количество").toInt32(); ++k)
            resources.push_back(r.get("Ресурсы").call("Получить", k).get("Имя").toText());
        auto keyOf = [&](const Variant& row) {
            std::string key;
            for (const auto& d : dims)
                key += keyText(app, row.get(d)) + "|";
            return key;
        };
        auto addTo = [&](std::vector<ExactSum>& sums, const Variant& row, bool subtract) {
            sums.resize(resources.size());
            for (std::size_t k = 0; k < resources.size(); ++k) {
                const Variant v = row.get(resources[k]);
                if (v.kind() == Variant::Kind::Number)
                    sums[k].add(v.getNumber(), subtract);
                else if (v.kind() == Variant::Kind::Integer)
                    sums[k].add(automation::Decimal::fromInt(v.getInt()), subtract);
            }
        };
        std::map<std::string, std::vector<ExactSum>> expected, got;
        try {
            auto s = app.get("РегистрыНакопления").get(name).call("Выбрать");
            std::size_t n = 0;
            while (s.call("Следующий").toBool()) {
                if (++n > 300000)
                    break;
                if (s.get("Активность").toBool())
                    addTo(expected[keyOf(s)], s,
                          app.call("String", s.get("ВидДвижения")).toText() == "Расход");
            }
            if (n > 300000)
                continue;  // too long a walk for a test; the benchmark has such a register
            std::erase_if(expected, [](const auto& e) {
                return std::all_of(e.second.begin(), e.second.end(),
                                   [](const ExactSum& x) { return x.units == 0; });
            });
            auto table = app.get("РегистрыНакопления").get(name).call("Остатки");
            for (int k = 0; k < table.call("Количество").toInt32(); ++k) {
                auto row = table.call("Получить", k);
                addTo(got[keyOf(row)], row, false);
            }
            EXPECT_TRUE(got == expected) << name;
        } catch (const AutomationError& e) {
            expectNamed(e, name);
        }
    }
}

// A periodic information register's slice last holds, per combination of dimensions, the
// latest of its active records; the slice first the earliest.
TEST_P(StoreContract, SlicesAreTheLatestAndEarliestRecords) {
    auto meta = app.get("Метаданные").get("РегистрыСведений");
    for (int i = 0; i < meta.call("Количество").toInt32(); ++i) {
        auto r = meta.call("Получить", i);
        const std::string name = r.get("Имя").toText();
        if (app.call("String", r.get("ПериодичностьРегистраСведений")).toText() ==
            "Непериодический")
            continue;
        const bool subordinate =
            app.call("String", r.get("РежимЗаписи")).toText() == "ПодчинениеРегистратору";
        std::vector<std::string> dims, fields;
        for (const char* list : {"Измерения", "Ресурсы", "Реквизиты"}) {
            auto items = r.get(list);
            for (int k = 0; k < items.call("Количество").toInt32(); ++k) {
                const std::string field = items.call("Получить", k).get("Имя").toText();
                (std::string(list) == "Измерения" ? dims : fields).push_back(field);
            }
        }
        auto text = [&](const Variant& row, const std::vector<std::string>& names) {
            std::string out;
            for (const auto& n : names)
                out += keyText(app, row.get(n)) + "|";
            return out;
        };
        std::map<std::string, std::string> last, first;
        try {
            auto s = app.get("РегистрыСведений").get(name).call("Выбрать");
            std::size_t n = 0;
            while (s.call("Следующий").toBool()) {
                if (++n > 300000)
                    break;
                if (subordinate && !s.get("Активность").toBool())
                    continue;
                const std::string key = text(s, dims);
                const std::string value =
                    app.call("String", s.get("Период")).toText() + "|" + text(s, fields);
                last[key] = value;  // the records come by period
                first.try_emplace(key, value);
            }
            if (n > 300000)
                continue;
            for (auto [method, expected] :
                 {std::pair{"СрезПоследних", &last}, std::pair{"СрезПервых", &first}}) {
                auto table = app.get("РегистрыСведений").get(name).call(method);
                std::map<std::string, std::string> got;
                for (int k = 0; k < table.call("Количество").toInt32(); ++k) {
                    auto row = table.call("Получить", k);
                    got[text(row, dims)] =
                        app.call("String", row.get("Период")).toText() + "|" + text(row, fields);
                }
                EXPECT_EQ(got, *expected) << name << " " << method;
            }
        } catch (const AutomationError& e) {
            expectNamed(e, name);
        }
    }
}

// Runs each test above once per folder. GoogleTest wants test names made of letters, digits and
// underscores, and no two alike.
INSTANTIATE_TEST_SUITE_P(Infobases, StoreContract, ::testing::ValuesIn(infobases()),
                         [](const auto& info) {
                             std::string name =
                                 std::filesystem::path(info.param).filename().string();
                             // The cast matters: bytes of a Cyrillic name can be negative as char,
                             // and isalnum is undefined for those.
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             // The index keeps names apart when two folders have the same last
                             // part or differ just in replaced characters: "a-b" and "a b" both
                             // become "a_b".
                             return name + "_" + std::to_string(info.index);
                         });
