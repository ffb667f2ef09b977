/*
 * Walks the configuration's lists in their own order and appends one line per item to a single
 * string, so the contents of two stores can be compared as plain text. Documents come first, then
 * information and accumulation registers, constants, and last the row counts by object name. The
 * store is addressed by position in those lists, and records stay in the order its cursors give
 * them, as nothing is sorted here. Catalogs add only their row counts.
 */
#include "RecordsDump.h"

namespace testsupport {

using namespace enterprise;

std::string dumpRecords(Store& store, const std::function<std::string(const Value&)>& show) {
    std::string out;
    const Configuration& c = store.configuration();
    // The bar goes before each value, so an empty list adds nothing and several lists can be
    // joined directly: a and b give "|a|b".
    auto values = [&](const std::vector<Value>& vs) {
        std::string s;
        for (const auto& v : vs)
            s += "|" + show(v);
        return s;
    };
    for (std::size_t d = 0; d < c.documents.size(); ++d) {
        out += "document " + c.documents[d].name + "\n";
        auto cur = store.selectDocuments(static_cast<int>(d), {});
        while (cur->next()) {
            const DocumentData& doc = cur->current();
            // The id is not written; it only serves to fetch the rows below, while the cursor is
            // still open on this document.
            out += show(doc.number) + "|" + doc.date.toIso() + "|" + std::to_string(doc.posted) +
                   std::to_string(doc.deletionMark) + values(doc.attributes) + "\n";
            for (std::size_t t = 0; t < c.documents[d].tabularSections.size(); ++t)
                for (const auto& row :
                     store.documentRows(static_cast<int>(d), doc.id, static_cast<int>(t)))
                    out += "  row " + std::to_string(t) + values(row.values) + "\n";
        }
    }
    // `n` must be the size of the list that `cls` stands for, since `r` is passed on as the
    // register's index within that class.
    auto records = [&](RegisterClass cls, std::size_t n, const std::string& what) {
        for (std::size_t r = 0; r < n; ++r) {
            out += what + " " + std::to_string(r) + "\n";
            auto cur = store.selectRecords(cls, static_cast<int>(r), {});
            while (cur->next()) {
                const RegisterRecord& m = cur->current();
                out += m.period.toIso() + "|" + show(Value(m.recorder)) + "|" +
                       std::to_string(m.lineNumber) + "|" + std::to_string(m.active) + "|" +
                       std::to_string(m.recordKind) + values(m.dimensions) + values(m.resources) +
                       values(m.attributes) + "\n";
            }
        }
    };
    records(RegisterClass::Information, c.informationRegisters.size(), "information register");
    records(RegisterClass::Accumulation, c.accumulationRegisters.size(), "accumulation register");
    for (std::size_t k = 0; k < c.constants.size(); ++k)
        out += "constant " + c.constants[k].name + "|" + show(store.constant(static_cast<int>(k))) +
               "\n";
    // The rows each object's tables hold (their bytes are the medium's own).
    std::vector<std::string> names;
    for (const auto& m : c.catalogs)
        names.push_back("Справочник." + m.name);
    for (const auto& m : c.documents)
        names.push_back("Документ." + m.name);
    for (const auto& m : c.informationRegisters)
        names.push_back("РегистрСведений." + m.name);
    for (const auto& m : c.accumulationRegisters)
        names.push_back("РегистрНакопления." + m.name);
    for (const auto& m : c.constants)
        names.push_back("Константа." + m.name);
    for (const auto& n : names) {
        // An object without usage data prints "none"; 5 rows with `bytes` testing false print
        // "5|no bytes".
        auto u = store.usage(n);
        out += "usage " + n + "|" + (u ? std::to_string(u->rows) : "none") +
               (u && !u->bytes ? "|no bytes" : "") + "\n";
    }
    return out;
}

}  // namespace testsupport
