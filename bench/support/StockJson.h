/*
 * Streams a whole infobase document in one pass, without building it in memory: the two catalogs
 * and the documents first, then the register whose records point back to their refs. The loops
 * that write catalogs and documents must therefore cover every index the record loop can produce.
 * Nothing is random: the same counts and shape give the same text.
 */
#pragma once

#include <cstdint>
#include <ostream>

namespace bench {

// What differs between the benchmarks' stock registers.
struct StockShape {
    // Written between quotes as it stands, so it must need no JSON escaping.
    const char* registerName;
    bool warehouseDescriptions;  // the warehouses carry "Склад N"
    bool sum;                    // a second resource Сумма besides Количество
};

// A balance register as infobase.json: K/10 items, ten warehouses, N movements over K
// combinations, four movements per document, the documents spread over 2012.
inline void writeStockJson(std::ostream& out, std::uint64_t n, std::uint64_t k,
                           const StockShape& shape) {
    out << R"J({"catalogs": [{"name": "Т", "elements": [)J";
    // Combination c uses item c / 10, at most (k - 1) / 10, so k / 10 + 1 items cover every
    // reference even when k is not a multiple of ten.
    for (std::uint64_t i = 0; i < k / 10 + 1; ++i)
        out << (i ? "," : "") << R"J({"ref": "t)J" << i << R"J(", "description": "Товар )J" << i
            << R"J("})J";
    out << R"J(]}, {"name": "С", "elements": [)J";
    for (int i = 0; i < 10; ++i) {
        out << (i ? "," : "") << R"J({"ref": "s)J" << i;
        if (shape.warehouseDescriptions)
            out << R"J(", "description": "Склад )J" << i;
        out << R"J("})J";
    }
    out << R"J(]}], "documents": [{"name": "Д", "items": [)J";
    for (std::uint64_t i = 0; i < n / 4 + 1; ++i) {
        // Stays within 1 to 12: with n = 1000000 the last i is 250000, and 12000000 / 1000004 = 11
        // gives month 12. The two digits are written separately to keep the leading zero.
        const std::uint64_t month = 1 + i * 4 * 12 / (n + 4);
        out << (i ? "," : "") << R"J({"ref": "d)J" << i << R"J(", "date": "2012-)J" << month / 10
            << month % 10 << R"J(-01", "posted": true})J";
    }
    out << R"J(]}], "accumulationRegisters": [{"name": ")J" << shape.registerName
        << R"J(", "recorders": ["Д"],
        "dimensions": [{"name": "Номенклатура", "type": "СправочникСсылка.Т"},
                       {"name": "Склад", "type": "СправочникСсылка.С"}],
        "resources": [{"name": "Количество", "type": "Число(15,3)"})J";
    if (shape.sum)
        out << R"J(,
                      {"name": "Сумма", "type": "Число(15,2)"})J";
    out << R"J(], "records": [)J";
    std::uint64_t x = 82;
    for (std::uint64_t i = 0; i < n; ++i) {
        // The same seed and step as SyntheticStore's cursor in RegistersBench.cpp, so both stores
        // yield the same combinations, kinds and amounts; change them together. The product wraps
        // modulo 2^64.
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        // k must not be zero. c = 57 becomes item t5 and warehouse s7.
        const std::uint64_t c = (x >> 33) % k;
        out << (i ? "," : "") << R"J({"recorder": "d)J" << i / 4 << R"J(", "recordKind": ")J"
            << ((x >> 20) % 3 == 0 ? "expense" : "receipt")
            << R"J(", "values": {"Номенклатура": "t)J" << c / 10 << R"J(", "Склад": "s)J" << c % 10
            << R"J(", "Количество": ")J" << (x >> 40) % 100000 << ".125\"";
        if (shape.sum)
            out << R"J(, "Сумма": )J" << (x >> 24) % 1000000;
        out << "}}";
    }
    out << "]}]}";
}

}  // namespace bench
