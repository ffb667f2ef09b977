// tarnel_pg_fixture [--legacy] [--split FILE] [--x1] [--year-offset N] INFOBASE_FOLDER
//
// Writes, as SQL for psql, the PostgreSQL database a 1C server would hold for the file
// infobase in the folder: every table of its 1Cv8.1CD under lower-case names with the
// platform's column types (mchar/mvarchar, numeric, boolean, timestamp, bytea), the
// service tables in the platform's own shape. The types mchar/mvarchar must exist already
// (stub_mchar.sql).
//   --legacy   the old service-table layout: no partno, an integer datasize
//   --split F  store CONFIG file F in three parts (partno 0, 1, 2)
//   --x1       keep the rows of the first non-empty catalog table in its "x1" twin, as a
//              configuration extension does, leaving the table itself empty
//   --year-offset N  a _yearoffset row N, every date of the data tables N years later

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "enterprise/store/onecd/File.h"

using namespace enterprise::onecd;

namespace {

// Changes ASCII letters only, whatever the locale, so the bytes of UTF-8 text outside ASCII pass
// through untouched.
std::string lower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// COPY's text format: backslash escapes for the characters that frame rows and fields.
std::string copyText(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
            // Doubling the backslash also keeps a text that reads \N from being loaded as a null.
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string copyBytes(const std::string& b) {
    static const char* digits = "0123456789abcdef";
    // The literal yields two backslashes and an x. COPY turns the pair into one, and bytea input
    // then sees its hex form: bytes 00 ff are written as \\x00ff.
    std::string out = "\\\\x";
    // The unsigned type keeps c >> 4 within 0 to 15 for bytes from 0x80 up; a signed char could
    // index before the digits.
    for (unsigned char c : b) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Must stay in step with value(): the type chosen here has to accept the text written there for
// the same field type.
std::string sqlType(const FieldDesc& f) {
    switch (f.type) {
        case FieldType::B:
        case FieldType::I:
        case FieldType::VB:
            return "bytea";
        case FieldType::L:
            return "boolean";
        case FieldType::N:
            // The field's precision is the number of digits after the point, the second argument
            // of numeric.
            return "numeric(" + std::to_string(f.length) + "," + std::to_string(f.precision) + ")";
        case FieldType::NC:
            return "public.mchar(" + std::to_string(f.length) + ")";
        case FieldType::NVC:
            return "public.mvarchar(" + std::to_string(f.length) + ")";
        case FieldType::RV:
            return "integer";
        case FieldType::NT:
        case FieldType::T:
            return "public.mvarchar";
        case FieldType::DT:
            return "timestamp without time zone";
    }
    return "bytea";
}

// Set by main from the command line before the first table is written. Only value() applies it;
// the dates of file tables are written with offset 0.
int yearOffset = 0;

// The offset is added to the year alone: 2024-02-29 with 2000 becomes 4024-02-29.
std::string date(const automation::DateTime& d, int offset = 0) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", d.year + offset, d.month, d.day,
                  d.hour, d.minute, d.second);
    return buf;
}

std::string value(const Table& t, const Record& r, int c) {
    const FieldDesc& f = t.desc().fields[static_cast<std::size_t>(c)];
    // The null mark is written bare, without copyText, since an escaped backslash would make it
    // ordinary text.
    if (f.nullable && r.isNull(c))
        return "\\N";
    switch (f.type) {
        case FieldType::B:
        case FieldType::VB:
            return copyBytes(r.bytes(c));
        case FieldType::I:
            // Types I, NT and T are fetched through the table, which takes the record and the
            // column; the other types are read from the record itself.
            return copyBytes(t.blobBytes(r, c));
        case FieldType::L:
            return r.boolean(c) ? "t" : "f";
        case FieldType::N:
            return r.number(c).toString();
        case FieldType::NC:
        case FieldType::NVC:
            return copyText(r.string(c));
        case FieldType::RV:
            // The stored version is not carried over; each row gets the same number.
            return "0";
        case FieldType::NT:
        case FieldType::T:
            return copyText(t.blobText(r, c));
        case FieldType::DT:
            return date(r.date(c), yearOffset);
    }
    return "\\N";
}

// CONFIG, PARAMS and their kin as the platform creates them on PostgreSQL.
void fileTable(Database& db, const TableDesc& d, bool legacy, const std::string& split) {
    const std::string name = lower(d.name);
    std::cout << "CREATE TABLE " << name
              << " (filename public.mvarchar(128) NOT NULL, creation timestamp without time zone "
                 "NOT NULL, modified timestamp without time zone NOT NULL, attributes integer "
                 "NOT NULL, datasize "
              << (legacy ? "integer" : "bigint") << " NOT NULL, binarydata bytea NOT NULL"
              << (legacy ? "" : ", partno integer NOT NULL") << ");\n";
    std::cout << "ALTER TABLE ONLY " << name << " ADD CONSTRAINT " << name << "_pkey PRIMARY KEY "
              << (legacy ? "(filename)" : "(filename, partno)") << ";\n";
    // The columns are named here, and the row output below must write them in this order, with
    // partno last and only in the newer layout.
    std::cout << "COPY " << name << " (filename, creation, modified, attributes, datasize, "
              << "binarydata" << (legacy ? "" : ", partno") << ") FROM stdin;\n";
    Table t(db.file(), d);
    // A negative index means the table lacks the column. Dates, attributes and part number then
    // get defaults below; the name and the data have none.
    int fn = d.find("FILENAME"), cr = d.find("CREATION"), mo = d.find("MODIFIED"),
        at = d.find("ATTRIBUTES"), data = d.find("BINARYDATA"), part = d.find("PARTNO");
    struct File {
        std::string name, creation, modified, attributes;
        std::vector<std::pair<long long, std::string>> parts;
    };
    std::vector<File> files;
    std::vector<std::uint8_t> buf;
    for (std::uint64_t i = 1; i < t.slots(); ++i) {
        if (!t.read(i, buf))
            continue;
        Record r = t.record(buf, i);
        std::string fname = r.string(fn);
        // Rows of one file are gathered by exact name. The pointer is looked up afresh for each
        // row because push_back may move the elements. Dates and attributes come from the first
        // row met.
        File* f = nullptr;
        for (auto& g : files)
            if (g.name == fname)
                f = &g;
        if (!f) {
            files.push_back({fname,
                             cr >= 0 ? date(r.date(cr)) : "2000-01-01 00:00:00",
                             mo >= 0 ? date(r.date(mo)) : "2000-01-01 00:00:00",
                             at >= 0 ? r.number(at).toString() : "0",
                             {}});
            f = &files.back();
        }
        long long no = part >= 0 ? r.number(part).toInt64().value_or(0) : 0;
        f->parts.emplace_back(no, t.blobBytes(r, data));
    }
    for (auto& f : files) {
        // Rows may turn up in any order, so parts are sorted by number before they are joined or
        // written.
        std::sort(f.parts.begin(), f.parts.end());
        std::string whole;
        for (auto& [no, bytes] : f.parts)
            whole += bytes;
        std::vector<std::string> parts;
        // The old layout has the file name alone as its key, so a file in several parts must
        // become one row.
        if (legacy) {
            parts.push_back(whole);
        } else if (lower(f.name) == lower(split) && whole.size() >= 3) {
            // The last part takes the remainder: 10 bytes split into 3, 3 and 4. The size check
            // above keeps each part from being empty.
            std::size_t third = whole.size() / 3;
            parts = {whole.substr(0, third), whole.substr(third, third), whole.substr(2 * third)};
        } else {
            for (auto& [no, bytes] : f.parts)
                parts.push_back(bytes);
        }
        for (std::size_t k = 0; k < parts.size(); ++k) {
            // datasize is the length of this part, not of the whole file, and partno is counted
            // anew from 0 whatever numbers the source had.
            std::cout << copyText(f.name) << '\t' << f.creation << '\t' << f.modified << '\t'
                      << f.attributes << '\t' << parts[k].size() << '\t' << copyBytes(parts[k]);
            if (!legacy)
                std::cout << '\t' << k;
            std::cout << '\n';
        }
    }
    // A backslash and a dot on their own line end the COPY data, so psql reads what follows as SQL
    // again.
    std::cout << "\\.\n";
}

// Expects a name already in lower case, as main passes it.
bool isFileTable(const std::string& name) {
    static const char* kNames[] = {"config",    "configsave",    "params",    "files",
                                   "configcas", "configcassave", "depotfiles"};
    for (const char* n : kNames)
        if (name == n)
            return true;
    return false;
}

void dataTable(Database& db, const TableDesc& d, const std::string& rowsInto) {
    const std::string name = lower(d.name);
    std::string columns;
    for (const auto& f : d.fields) {
        if (!columns.empty())
            columns += ", ";
        columns += lower(f.name) + " " + sqlType(f) + (f.nullable ? "" : " NOT NULL");
    }
    std::vector<std::string> tables{name};
    // With rowsInto set, both tables are created with the same columns, but the rows go only to
    // the second.
    if (!rowsInto.empty())
        tables.push_back(rowsInto);
    for (const std::string& table : tables) {
        std::cout << "CREATE TABLE " << table << " (" << columns << ");\n";
        // The _vt test looks at the original name, so a twin gets a key exactly when its original
        // does. The constraint is named after its own table, which keeps the two names apart.
        if (d.find("_IDRREF") >= 0 && name.find("_vt") == std::string::npos)
            std::cout << "ALTER TABLE ONLY " << table << " ADD CONSTRAINT " << table
                      << "_pkey PRIMARY KEY (_idrref);\n";
    }
    const std::string target = rowsInto.empty() ? name : rowsInto;
    // No column list is given, so the values must follow the order of d.fields, as the column
    // definitions do.
    std::cout << "COPY " << target << " FROM stdin;\n";
    Table t(db.file(), d);
    std::vector<std::uint8_t> buf;
    for (std::uint64_t i = 1; i < t.slots(); ++i) {
        if (!t.read(i, buf))
            continue;
        Record r = t.record(buf, i);
        for (std::size_t c = 0; c < d.fields.size(); ++c)
            std::cout << (c ? "\t" : "") << value(t, r, static_cast<int>(c));
        std::cout << '\n';
    }
    std::cout << "\\.\n";
}

// Stops at the first slot that can be read, so a table with rows is seldom scanned to the end.
bool hasRows(Database& db, const TableDesc& d) {
    Table t(db.file(), d);
    std::vector<std::uint8_t> buf;
    for (std::uint64_t i = 1; i < t.slots(); ++i)
        if (t.read(i, buf))
            return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    bool legacy = false, x1 = false;
    std::string split, folder;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--legacy")
            legacy = true;
        else if (a == "--x1")
            x1 = true;
        else if (a == "--split" && i + 1 < argc)
            split = argv[++i];
        else if (a == "--year-offset" && i + 1 < argc)
            yearOffset = std::atoi(argv[++i]);
        else
            folder = a;
    }
    if (folder.empty()) {
        std::cerr << "usage: tarnel_pg_fixture [--legacy] [--split FILE] [--x1] FOLDER\n";
        return 2;
    }
    try {
        Database db(folder + "/1Cv8.1CD");
        // Everything is loaded in one transaction. If an exception cuts the output short, COMMIT
        // is missing and the server drops the partial load when the session ends.
        std::cout << "SET client_encoding = 'UTF8';\nSET standard_conforming_strings = on;\n"
                     "BEGIN;\n";
        bool moved = false;
        for (const auto& d : db.tables()) {
            const std::string name = lower(d.name);
            if (isFileTable(name)) {
                fileTable(db, d, legacy, split);
                continue;
            }
            std::string rowsInto;
            // The name must start with _reference and not contain _vt. hasRows comes last because
            // it reads the table, and moved limits the twin to the first match.
            if (x1 && !moved && name.rfind("_reference", 0) == 0 &&
                name.find("_vt") == std::string::npos && hasRows(db, d)) {
                rowsInto = name + "x1";
                moved = true;
            }
            dataTable(db, d, rowsInto);
        }
        // A _YEAROFFSET table in the infobase was already created by the loop, and creating it
        // again would fail the load.
        if (!db.find("_YEAROFFSET")) {
            // The platform creates it on PostgreSQL and leaves it empty.
            std::cout << "CREATE TABLE _yearoffset (ofset integer NOT NULL);\n";
            if (yearOffset)
                std::cout << "INSERT INTO _yearoffset VALUES (" << yearOffset << ");\n";
        }
        std::cout << "COMMIT;\n";
    } catch (const std::exception& e) {
        // Errors go to stderr because stdout carries the SQL.
        std::cerr << "tarnel_pg_fixture: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
