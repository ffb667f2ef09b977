#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "automation/DateTime.h"
#include "cli/ObjectNames.h"

namespace cli {

// A command line that cannot be carried out as written: exit code 2 with the usage text.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class Encoding { Utf8, Windows1251 };
// What the export writes: the window's lines, RFC 4180 records, JSON Lines, a workbook.
enum class Format { Text, Csv, Jsonl, Xlsx };
// What a register's export writes: its records or one of its virtual tables.
enum class RegisterView { Records, SliceLast, SliceFirst, Balances, Turnovers };

struct Options {
    bool help = false;
    bool version = false;
    std::string infobase;
    std::string user;
    bool passwordStdin = false;
    std::optional<std::string> passwordFile;
    // The automation server's ProgID: COM's where the class is registered, else built-in.
    std::string server = "V82.Application";

    std::string command;  // catalogs, objects, structure, tree, export, users, dump
    std::string catalog;  // the object's name as typed
    ObjectName object;    // the same, by class

    // documents and registers: --from, --to (a date alone: to the end of that day), or the
    // interval of --turnovers
    std::optional<automation::DateTime> from;
    std::optional<automation::DateTime> to;
    RegisterView view = RegisterView::Records;
    std::optional<automation::DateTime> period;  // of --slice-last, --slice-first, --balances

    // export
    std::optional<std::vector<std::string>> fields;
    std::optional<std::string> separator;
    bool csv = false;
    bool header = false;
    Encoding encoding = Encoding::Utf8;
    bool bom = false;
    std::optional<std::string> output;
    Format format = Format::Text;  // Csv also sets `csv`
    bool rawValues = false;        // --values raw
    bool guardFormulas = false;    // --guard-formulas: text and csv cells a spreadsheet would run
    bool noDeleted = false;
    bool itemsOnly = false;
    bool groupsOnly = false;
    std::optional<std::string> section;
    bool all = false;  // every catalog, into --output-dir
    std::optional<std::string> outputDir;
    std::optional<std::string> nullText;  // --null: what a missing value is written as

    // dump (and --no-deleted above)
    std::optional<std::string> sqlite;  // the SQLite file to write
    std::optional<std::vector<std::string>> objects;
    bool keepGoing = false;
};

// Parses the arguments after the program name. Options may stand before or after the
// command. Throws UsageError.
Options parseOptions(const std::vector<std::string>& args);

// Every option the parser knows, as typed ("--fields", "-o" …): for the completion and
// the manual pages' checks.
std::vector<std::string> optionNames();

// The encoding named by `name`, letter case ignored, with the usual aliases (utf8,
// cp1251 …); nullopt for one the program does not write.
std::optional<Encoding> encodingByName(const std::string& name);

extern const char* const kUsage;  // the short usage text
// --help: what this build reads and writes (a build without libpq or SQLite says so).
std::string helpText();
extern const char* const kVersion;  // --version

}  // namespace cli
