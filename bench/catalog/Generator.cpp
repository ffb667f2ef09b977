/*
 * Streams one JSON document to disk from front to back: configuration, enumeration, documents,
 * then three catalogs. Text gathers in a buffer that is written out in large pieces, and varied
 * values come from one seeded number sequence. Records are not kept after they are written.
 * References are built from known number ranges instead, and only the depth of each group is
 * remembered. The order of draws is part of the result: adding, removing or moving one changes the
 * random data after it for the same seed.
 */
#include "Generator.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace bench {

namespace {

// splitmix64: the same numbers on every platform and library.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    // The state moves on by a fixed step before mixing, so a seed of 0 works like any other.
    // Unsigned overflow in the sum and products is intended.
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1. For n = 0 it returns 0 without advancing the state, while n = 1 also gives
    // 0 but uses up a draw.
    std::uint64_t below(std::uint64_t n) { return n ? next() % n : 0; }
    bool chance(unsigned percent) { return below(100) < percent; }

private:
    std::uint64_t state_;
};

// Owns the open file. raw() takes JSON syntax as it stands and str() takes a value to be quoted.
// Text reaches the file only through flush(), so a run must end with close().
class Writer {
public:
    explicit Writer(const std::string& path) : f_(std::fopen(path.c_str(), "wb")) {
        if (!f_)
            throw std::runtime_error("cannot write " + path);
        buf_.reserve(1 << 20);
    }
    // Reached with an open file only when an exception cut the writing short. Buffered text is
    // then dropped and a partial file stays on disk.
    ~Writer() {
        if (f_)
            std::fclose(f_);
    }
    Writer& raw(std::string_view s) {
        buf_ += s;
        // Checked after appending, so the buffer can run past 1 MiB by the last pieces added.
        if (buf_.size() >= (1 << 20))
            flush();
        return *this;
    }
    // Escapes quotes and backslashes only, so the value must hold no control characters such as
    // line breaks. UTF-8 letters pass through unchanged. It does not flush; the next raw() does.
    Writer& str(std::string_view s) {
        buf_ += '"';
        for (char c : s) {
            if (c == '"' || c == '\\')
                buf_ += '\\';
            buf_ += c;
        }
        buf_ += '"';
        return *this;
    }
    Writer& num(std::uint64_t n) { return raw(std::to_string(n)); }
    std::uint64_t close() {
        flush();
        const long size = std::ftell(f_);
        std::fclose(f_);
        // Keeps the destructor from closing the file a second time. Nothing may be written after
        // this.
        f_ = nullptr;
        return static_cast<std::uint64_t>(size);
    }

private:
    void flush() {
        if (!buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), f_) != buf_.size())
            throw std::runtime_error("write failed");
        buf_.clear();
    }
    std::FILE* f_;
    std::string buf_;
};

// The length of each word table is the divisor in pick(), so adding a word changes which names a
// seed gives, but not the number of draws.
const char* const kWords[] = {"Болт",     "Винт",   "Гайка",   "Шайба",  "Шуруп",     "Саморез",
                              "Анкер",    "Дюбель", "Краска",  "Эмаль",  "Грунтовка", "Лак",
                              "Доска",    "Брус",   "Рейка",   "Фанера", "Дрель",     "Молоток",
                              "Отвертка", "Кабель", "Розетка", "Лампа",  "Труба",     "Фитинг"};
const char* const kSizes[] = {"М6",    "М8",   "М10",   "М12",    "10 мм", "20 мм",       "1 л",
                              "2,5 л", "5 кг", "белый", "черный", "синий", "оцинкованный"};
const char* const kGroupWords[] = {"Материалы",     "Товары",    "Услуги",     "Крепеж",
                                   "Инструмент",    "Электрика", "Сантехника", "Краски",
                                   "Пиломатериалы", "Прочее"};

// Pads with zeros on the left to ten digits: 42 becomes 0000000042. A longer number is kept whole,
// and the size test stops the unsigned subtraction from wrapping.
std::string code(std::uint64_t n) {
    std::string s = std::to_string(n);
    return std::string(s.size() < 10 ? 10 - s.size() : 0, '0') + s;
}

template <std::size_t N>
const char* pick(Random& r, const char* const (&words)[N]) {
    return words[r.below(N)];
}

}  // namespace

std::uint64_t generateInfobase(const std::string& directory, const GeneratorOptions& o) {
    std::filesystem::create_directories(directory);
    Random r(o.seed);
    Writer w(directory + "/infobase.json");
    // Used both to write these records and to draw references to them, so the references below
    // stay within what was written.
    constexpr std::uint64_t kWarehouses = 20, kDocuments = 50;

    w.raw("{\"configuration\":{\"name\":\"Бенчмарк\",\"synonym\":\"Сгенерированная база\"},\n");
    w.raw(
        "\"enums\":[{\"name\":\"ВидыНоменклатуры\",\"synonym\":\"Виды номенклатуры\",\"values\":[");
    // Items name these values directly, so the list of kinds further down must match them.
    w.raw(
        "{\"name\":\"Товар\",\"synonym\":\"Товар\"},{\"name\":\"Услуга\"},{\"name\":\"Тара\","
        "\"synonym\":\"Возвратная тара\"}]}],\n");
    w.raw(
        "\"documents\":[{\"name\":\"Поступление\",\"synonym\":\"Поступление "
        "товаров\",\"numberLength\":10,\"items\":[");
    for (std::uint64_t i = 1; i <= kDocuments; ++i) {
        if (i > 1)
            w.raw(",");
        w.raw("{\"ref\":\"d").num(i).raw("\",\"number\":").str(code(i));
        char date[32];
        // Derived from the number without a draw: document 50 gets 2012-03-23T10:50:00. Days stop
        // at 28, so they are valid in any month.
        std::snprintf(date, sizeof date, "2012-%02u-%02uT10:%02u:00", unsigned(1 + i % 12),
                      unsigned(1 + i % 28), unsigned(i % 60));
        w.raw(",\"date\":").str(date).raw("}");
    }
    w.raw("]}],\n\"catalogs\":[\n");

    w.raw(
        "{\"name\":\"Склады\",\"synonym\":\"Склады\",\"codeLength\":10,\"attributes\":[{\"name\":"
        "\"Адрес\","
        "\"type\":\"Строка(100)\"}],\"elements\":[");
    for (std::uint64_t i = 1; i <= kWarehouses; ++i) {
        if (i > 1)
            w.raw(",");
        w.raw("{\"ref\":\"s").num(i).raw("\",\"code\":").str(code(i));
        w.raw(",\"description\":").str("Склад №" + std::to_string(i));
        w.raw(",\"attributes\":{\"Адрес\":")
            .str("г. Москва, ул. Складская, д. " + std::to_string(i));
        w.raw("}}");
    }
    w.raw("]},\n");

    // The big catalog: groups first (each under an earlier group, at most five levels),
    // then the items, each under a random group.
    w.raw(
        "{\"name\":\"Номенклатура\",\"synonym\":\"Номенклатура\",\"hierarchical\":true,"
        "\"codeLength\":10,\"descriptionLength\":100,\"attributes\":["
        "{\"name\":\"Артикул\",\"type\":\"Строка(25)\"},"
        "{\"name\":\"Цена\",\"type\":\"Число(15,2)\"},"
        "{\"name\":\"ДатаПоступления\",\"type\":\"Дата(Дата)\"},"
        "{\"name\":\"Весовой\",\"type\":\"Булево\"},"
        "{\"name\":\"ОсновнойСклад\",\"type\":\"СправочникСсылка.Склады\"},"
        "{\"name\":\"Вид\",\"type\":\"ПеречислениеСсылка.ВидыНоменклатуры\"},"
        "{\"name\":\"ДокументПоступления\",\"type\":\"ДокументСсылка.Поступление\"},"
        "{\"name\":\"Размещение\",\"type\":[\"СправочникСсылка.Склады\",\"Строка(20)\"]},"
        "{\"name\":\"Картинка\",\"type\":\"ХранилищеЗначения\"}],"
        "\"tabularSections\":[{\"name\":\"Штрихкоды\",\"attributes\":["
        "{\"name\":\"Штрихкод\",\"type\":\"Строка(13)\"},"
        "{\"name\":\"Количество\",\"type\":\"Число(10,3)\"}]}],\n\"elements\":[\n");
    // One element in 40 is a group, and at least one: 100000 elements give 2500 groups and 97500
    // items. Items continue the groups' numbering, so codes do not repeat within the catalog.
    const std::uint64_t groups = o.elements < 40 ? 1 : o.elements / 40;
    // Indexed by group number, with slot 0 unused; 0 means top level.
    std::vector<std::uint8_t> depth(groups + 1, 0);
    for (std::uint64_t g = 1; g <= groups && g <= o.elements; ++g) {
        if (g > 1)
            w.raw(",\n");
        w.raw("{\"ref\":\"g").num(g).raw("\",\"code\":").str(code(g));
        std::string name = pick(r, kGroupWords);
        name += ' ';
        name += std::to_string(r.below(groups / 4 + 2));  // duplicate group names happen
        w.raw(",\"description\":").str(name).raw(",\"isGroup\":true");
        // The first ten groups stay at the top without a draw, and about 5% of the later ones join
        // them.
        if (g > 10 && !r.chance(5)) {
            // Only an earlier group can be chosen, so its depth is already known and no cycle can
            // form.
            std::uint64_t parent = 1 + r.below(g - 1);
            // A parent at depth 4 is already on the fifth level, so one of the first ten, all at
            // depth 0, replaces it.
            if (depth[parent] >= 4)
                parent = 1 + r.below(10);
            depth[g] = std::uint8_t(depth[parent] + 1);
            w.raw(",\"parent\":\"g").num(parent).raw("\"");
        }
        w.raw("}");
    }
    // Each item can start with a comma because at least one group always comes before it.
    for (std::uint64_t i = groups + 1; i <= o.elements; ++i) {
        w.raw(",\n{\"ref\":\"e").num(i).raw("\",\"code\":").str(code(i));
        std::string name = pick(r, kWords);
        name += ' ';
        name += pick(r, kSizes);
        if (r.chance(60))
            name += " " + std::to_string(r.below(1000));
        w.raw(",\"description\":").str(name);
        if (!r.chance(2))
            w.raw(",\"parent\":\"g").num(1 + r.below(groups)).raw("\"");
        w.raw(",\"attributes\":{\"Артикул\":").str("A-" + std::to_string(r.below(100000)));
        // Held in hundredths and split by integer arithmetic: 1205 gives "12", "0" and "5",
        // written as the string 12.05 with its zero kept.
        const std::uint64_t price = r.below(10000000);
        w.raw(",\"Цена\":")
            .str(std::to_string(price / 100) + "." + std::to_string(price % 100 / 10) +
                 std::to_string(price % 10));
        char date[16];
        std::snprintf(date, sizeof date, "20%02u-%02u-%02u", unsigned(10 + r.below(10)),
                      unsigned(1 + r.below(12)), unsigned(1 + r.below(28)));
        w.raw(",\"ДатаПоступления\":").str(date);
        w.raw(",\"Весовой\":").raw(r.chance(30) ? "true" : "false");
        w.raw(",\"ОсновнойСклад\":\"s").num(1 + r.below(kWarehouses)).raw("\"");
        static const char* const kinds[] = {"Товар", "Услуга", "Тара"};
        w.raw(",\"Вид\":").str(kinds[r.below(3)]);
        if (r.chance(50))
            w.raw(",\"ДокументПоступления\":\"d").num(1 + r.below(kDocuments)).raw("\"");
        // The attribute allows two types, so each value carries its own type name, spelled as in
        // the declaration above.
        if (r.chance(50))
            w.raw(",\"Размещение\":{\"type\":\"СправочникСсылка.Склады\",\"value\":\"s")
                .num(1 + r.below(kWarehouses))
                .raw("\"}");
        else
            w.raw(",\"Размещение\":{\"type\":\"Строка(20)\",\"value\":")
                .str("Стеллаж " + std::to_string(r.below(100)))
                .raw("}");
        w.raw("}");
        if (r.chance(20)) {
            w.raw(",\"tabularSections\":{\"Штрихкоды\":[");
            const std::uint64_t rows = 1 + r.below(3);
            for (std::uint64_t k = 0; k < rows; ++k) {
                if (k)
                    w.raw(",");
                // Adding 1000000000 keeps the number at ten digits, so with the prefix the text
                // has 12 characters, within the declared 13.
                w.raw("{\"Штрихкод\":").str("46" + std::to_string(1000000000 + r.below(999999999)));
                w.raw(",\"Количество\":").num(1 + r.below(100)).raw("}");
            }
            w.raw("]}");
        }
        w.raw("}");
    }
    w.raw("\n]},\n");

    // A subordinate catalog: owner references.
    w.raw(
        "{\"name\":\"Характеристики\",\"owners\":[\"Номенклатура\"],\"codeLength\":10,\"elements\":"
        "[");
    for (std::uint64_t i = 1; i <= 100; ++i) {
        if (i > 1)
            w.raw(",");
        w.raw("{\"ref\":\"h").num(i).raw("\",\"code\":").str(code(i));
        w.raw(",\"description\":").str(std::string(pick(r, kSizes)));
        // With 100000 elements this picks 2501 to 100000, always an item. With a single element
        // there are no items: the result is 2, past the end, and the two lines below fall back to
        // group 1. Both must test the same condition so that prefix and number agree.
        const std::uint64_t owner =
            groups + 1 + r.below(o.elements > groups ? o.elements - groups : 1);
        w.raw(",\"owner\":\"").raw(owner <= o.elements && owner > groups ? "e" : "g");
        w.num(owner <= o.elements && owner > groups ? owner : 1).raw("\"}");
    }
    w.raw("]}\n]}\n");
    return w.close();
}

}  // namespace bench
