#include "cli/Options.h"

#include <algorithm>

#include "cli/Messages.h"
#ifndef TARNEL_VERSION
#define TARNEL_VERSION "unknown"
#endif

namespace cli {

const char* const kUsage =
    "usage: tarnel-cli --infobase DIR [--user NAME] [--password-stdin | --password-file FILE]\n"
    "                  COMMAND [ARGS]\n"
    "commands: catalogs | users | structure CATALOG | tree CATALOG |\n"
    "          export CATALOG [--fields NAME,...] [--separator TEXT | --tab] [--csv]\n"
    "                 [--header] [--encoding utf-8|windows-1251] [--bom] [--output FILE]\n"
    "                 [--format text|csv|jsonl|xlsx] [--values raw] [--section NAME]\n"
    "                 [--no-deleted] [--items-only | --groups-only]\n"
    "          export --all --output-dir DIR [export options] |\n"
    "          dump --sqlite FILE [--objects NAME,...] [--no-deleted] [--keep-going]\n"
    "Try 'tarnel-cli --help' for more.\n";

const char* const kHelp =
    "tarnel-cli: read the catalogs of a 1C:Enterprise 8.2 file infobase, headless.\n"
    "\n"
    "usage: tarnel-cli --infobase DIR [--user NAME] [--password-stdin | --password-file FILE]\n"
    "                  COMMAND [ARGS]\n"
    "\n"
    "Connection:\n"
    "  --infobase DIR         the infobase folder (1Cv8.1CD, infobase.json, or\n"
    "                         infobase.pg naming a PostgreSQL database)\n"
    "  --infobase postgresql://ROLE@HOST:PORT/DATABASE\n"
    "                         a client-server infobase in PostgreSQL: the database\n"
    "                         role authenticates (its password by --password-stdin,\n"
    "                         --password-file or libpq's password file), not a 1C user\n"
    "  --user NAME            the infobase user (default: none)\n"
    "  --password-stdin       read the password from the first line of standard input\n"
    "  --password-file FILE   read the password from the first line of FILE\n"
    "                         (the password is never taken from the command line)\n"
    "  --server PROGID        the automation server (default: V82.Application; on\n"
    "                         Windows the installed 1C's where COM knows the ProgID,\n"
    "                         e.g. V83.Application, else the built-in reader)\n"
    "\n"
    "Commands:\n"
    "  catalogs               one line per catalog, in the configuration's order:\n"
    "                         Name TAB Synonym\n"
    "  users                  one line per infobase user, to log in with:\n"
    "                         Name TAB FullName (never a password or its digest)\n"
    "  structure CATALOG      the fields the export can write, in reading order:\n"
    "                         Depth TAB Kind TAB Name TAB TypeName TAB Ticked\n"
    "                         (Depth 0, or 1 under a tabular section; Kind 0 plain,\n"
    "                         1 catalog reference, 2 tabular section, 3 enumeration,\n"
    "                         4 owner; Ticked 1 for the fields exported by default)\n"
    "  tree CATALOG           the element tree as the window builds it, depth first:\n"
    "                         two spaces per level, the picture (5 a node without\n"
    "                         children, 6 a node with children: not always a group),\n"
    "                         a space, the node text \"<code> <description>\"\n"
    "  dump --sqlite FILE     the whole infobase into one SQLite file: a table per\n"
    "                         catalog, document, tabular section, register and\n"
    "                         enumeration, the constants in one row of \"Константы\",\n"
    "                         typed columns, references as GUIDs with foreign keys and\n"
    "                         \"<name>.Представление\", the table \"_metadata\" describing\n"
    "                         them all; built beside FILE and renamed over it at the end\n"
    "    --objects NAME,...   only these objects (\"Справочник.Номенклатура\" or a name)\n"
    "    --keep-going         an object that cannot be read is left empty and named,\n"
    "                         the others are written (exit status 1)\n"
    "  export CATALOG         one line per element of the catalog's plain selection,\n"
    "                         exactly as the window's preview shows them: every field\n"
    "                         followed by the separator\n"
    "\n"
    "Export options:\n"
    "  --fields NAME,...      the fields by their structure Name, in the order wanted\n"
    "                         (default: the ticked ones, in reading order); \"Родитель\"\n"
    "                         gives the parent's code and description; the standard\n"
    "                         fields \"Ссылка\" (the GUID), \"ЭтоГруппа\",\n"
    "                         \"ПометкаУдаления\", \"Предопределенный\" are named too\n"
    "  --separator TEXT       the separator (default: a tab; with --csv: \";\")\n"
    "  --tab                  a tab as the separator\n"
    "  --csv                  RFC 4180 records instead: the separator between fields\n"
    "                         only, a field quoted when it holds the separator, a quote\n"
    "                         or a line break, records ended by CR LF; a field that\n"
    "                         cannot be read stays empty so the columns keep their place\n"
    "  --header               with --csv or xlsx: the field names as the first record\n"
    "  --encoding ENC         utf-8 (default) or windows-1251; a character that\n"
    "                         windows-1251 lacks is an error naming element and field\n"
    "  --bom                  start a UTF-8 output with a byte-order mark\n"
    "  --output FILE          write FILE (through a temporary file beside it, renamed\n"
    "                         into place at the end: a failed or interrupted export\n"
    "                         leaves an existing FILE untouched); default or \"-\":\n"
    "                         standard output\n"
    "  --format FORMAT        text (default), csv (as --csv), jsonl (one JSON object\n"
    "                         per element, typed values, references as {\"ref\": GUID,\n"
    "                         \"presentation\": TEXT}) or xlsx (a workbook, needs --output;\n"
    "                         strings as text, numbers, dates and booleans typed)\n"
    "  --values raw           text and csv: numbers with a dot and no grouping, dates\n"
    "                         ISO 8601, booleans true/false, empty values empty\n"
    "                         (default: presentation, as 1C shows them)\n"
    "  --no-deleted           leave out the elements marked for deletion\n"
    "  --items-only           leave out the groups\n"
    "  --groups-only          only the groups\n"
    "  --section NAME         the rows of the tabular section NAME instead, one record\n"
    "                         per row: the element's code and description, the row\n"
    "                         number, then the section's fields (--fields names them)\n"
    "  --all                  every catalog (no CATALOG), each into its own file in\n"
    "  --output-dir DIR       DIR, named after the catalog; a failing catalog is\n"
    "                         reported and the others are still written\n"
    "\n"
    "Options with a value also take the form --name=value. --version prints the version.\n"
    "On a terminal, export shows its progress on standard error.\n"
    "\n"
    "Exit status: 0 done; 1 the infobase or the server reported an error (its text on\n"
    "standard error), or the output could not be written; 2 a usage error; 130 interrupted.\n";

const char* const kVersion = "tarnel-cli " TARNEL_VERSION "\n";

namespace {

std::vector<std::string> splitFields(const std::string& list) {
    std::vector<std::string> out;
    if (list.empty())
        return out;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = list.find(',', start);
        out.push_back(list.substr(start, comma == std::string::npos ? comma : comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return out;
}

std::string formatName(Format f) {
    switch (f) {
        case Format::Text:
            return "text";
        case Format::Csv:
            return "csv";
        case Format::Jsonl:
            return "jsonl";
        case Format::Xlsx:
            return "xlsx";
    }
    return {};
}

// The options of the typed formats, filters, sections and --all; false when `a` is none
// of them.
template <typename Value>
bool parseNewOption(const std::string& a, Value&& value, Options& o) {
    if (a == "--version") {
        o.version = true;
    } else if (a == "--format") {
        const std::string& f = value();
        if (f == "text")
            o.format = Format::Text;
        else if (f == "csv")
            o.format = Format::Csv;
        else if (f == "jsonl")
            o.format = Format::Jsonl;
        else if (f == "xlsx")
            o.format = Format::Xlsx;
        else
            throw UsageError("неизвестный формат \"" + f + "\" (text, csv, jsonl или xlsx)");
    } else if (a == "--values") {
        const std::string& v = value();
        if (v == "raw")
            o.rawValues = true;
        else if (v == "presentation")
            o.rawValues = false;
        else
            throw UsageError("неизвестный вид значений \"" + v + "\" (raw или presentation)");
    } else if (a == "--no-deleted") {
        o.noDeleted = true;
    } else if (a == "--items-only") {
        o.itemsOnly = true;
    } else if (a == "--groups-only") {
        o.groupsOnly = true;
    } else if (a == "--section") {
        o.section = value();
    } else if (a == "--all") {
        o.all = true;
    } else if (a == "--output-dir") {
        o.outputDir = value();
    } else if (a == "--sqlite") {
        o.sqlite = value();
    } else if (a == "--objects") {
        o.objects = splitFields(value());
    } else if (a == "--keep-going") {
        o.keepGoing = true;
    } else {
        return false;
    }
    return true;
}

void checkNewOptions(const Options& o, bool tab) {
    if (o.itemsOnly && o.groupsOnly)
        throw UsageError("--items-only и --groups-only исключают друг друга");
    if (o.section && o.section->empty())
        throw UsageError("--section требует имени табличной части");
    if (o.all != o.outputDir.has_value())
        throw UsageError("--all и --output-dir задаются вместе");
    if (o.all && (o.output || o.fields || o.section))
        throw UsageError("--all не сочетается с --output, --fields и --section");
    if (o.outputDir && o.outputDir->empty())
        throw UsageError("--output-dir требует имени папки");
    const bool typed = o.format == Format::Jsonl || o.format == Format::Xlsx;
    if (!typed)
        return;
    const std::string name = "--format " + formatName(o.format);
    if (o.separator || tab || o.encoding != Encoding::Utf8 || o.bom || o.rawValues)
        throw UsageError(name +
                         " не сочетается с --separator, --tab, --encoding, --bom и --values");
    if (o.format == Format::Jsonl && o.header)
        throw UsageError(name + " не сочетается с --header: имена полей стоят в каждой записи");
    if (o.format == Format::Xlsx && !o.output && !o.all)
        throw UsageError(name + " требует --output FILE");
}

// dump takes --sqlite, --objects, --keep-going and --no-deleted; no other command does.
void checkDumpOptions(const Options& o) {
    if (o.command != "dump") {
        if (o.sqlite || o.objects || o.keepGoing)
            throw UsageError("--sqlite, --objects и --keep-going относятся только к dump");
        return;
    }
    if (!o.sqlite || o.sqlite->empty())
        throw UsageError("dump требует --sqlite FILE");
    if (o.objects &&
        (o.objects->empty() || std::any_of(o.objects->begin(), o.objects->end(),
                                           [](const std::string& n) { return n.empty(); })))
        throw UsageError("--objects требует имён объектов через запятую");
}

}  // namespace

Options parseOptions(const std::vector<std::string>& args) {
    Options o;
    std::vector<std::string> positional;
    bool tab = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // GNU style "--name=value": the value is taken by the option, or refused.
        std::string a = args[i];
        std::optional<std::string> attached;
        if (a.rfind("--", 0) == 0 && a.find('=') != std::string::npos) {
            attached = a.substr(a.find('=') + 1);
            a.resize(a.find('='));
        }
        std::string taken;
        auto value = [&]() -> const std::string& {
            if (attached) {
                taken = std::move(*attached);
                attached.reset();
                return taken;
            }
            if (i + 1 >= args.size())
                throw UsageError("option " + a + " needs a value");
            return args[++i];
        };
        if (parseNewOption(a, value, o)) {
        } else if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--infobase") {
            o.infobase = value();
        } else if (a == "--user") {
            o.user = value();
        } else if (a == "--password-stdin") {
            o.passwordStdin = true;
        } else if (a == "--password-file") {
            o.passwordFile = value();
        } else if (a == "--password" || a.rfind("--password=", 0) == 0) {
            throw UsageError(
                "the password is not taken from the command line; use "
                "--password-stdin or --password-file");
        } else if (a == "--server") {
            o.server = value();
        } else if (a == "--fields") {
            o.fields = splitFields(value());
        } else if (a == "--separator") {
            o.separator = value();
        } else if (a == "--tab") {
            tab = true;
        } else if (a == "--csv") {
            o.csv = true;
        } else if (a == "--header") {
            o.header = true;
        } else if (a == "--encoding") {
            const std::string& e = value();
            if (e == "utf-8" || e == "UTF-8" || e == "utf8")
                o.encoding = Encoding::Utf8;
            else if (e == "windows-1251" || e == "cp1251" || e == "CP1251")
                o.encoding = Encoding::Windows1251;
            else
                throw UsageError("unknown encoding \"" + e + "\" (utf-8 or windows-1251)");
        } else if (a == "--bom") {
            o.bom = true;
        } else if (a == "--output" || a == "-o") {
            o.output = value();
        } else if (a == "--") {
            positional.insert(positional.end(), args.begin() + std::ptrdiff_t(i) + 1, args.end());
            break;
        } else if (a.size() > 1 && a[0] == '-') {
            throw UsageError("unknown option " + a);
        } else {
            positional.push_back(a);
        }
        if (attached)
            throw UsageError("параметр " + a + " не принимает значения");
    }
    if (o.help || o.version)
        return o;
    if (o.all && !positional.empty() && positional[0] == "export")
        positional.insert(positional.begin() + 1, std::string());  // no catalog: every one

    if (positional.empty())
        throw UsageError("no command given");
    o.command = positional[0];
    const bool takesCatalog =
        o.command == "structure" || o.command == "tree" || o.command == "export";
    if (o.command != "catalogs" && o.command != "users" && o.command != "dump" && !takesCatalog)
        throw UsageError("unknown command \"" + o.command + "\"");
    const std::size_t wanted = takesCatalog ? 2 : 1;
    if (positional.size() < wanted)
        throw UsageError(o.command + " needs a catalog name");
    if (positional.size() > wanted)
        throw UsageError("unexpected argument \"" + positional[wanted] + "\"");
    if (takesCatalog)
        o.catalog = positional[1];

    if (o.infobase.empty())
        throw UsageError("--infobase DIR is required");
    if (o.server.empty())
        throw UsageError("--server needs a ProgID");
    if (o.passwordStdin && o.passwordFile)
        throw UsageError("--password-stdin and --password-file exclude each other");

    checkDumpOptions(o);
    const bool exportOptions =
        (o.command != "dump" && o.noDeleted) || o.fields || o.separator || tab || o.csv ||
        o.header || o.bom || o.output || o.encoding != Encoding::Utf8 || o.format != Format::Text ||
        o.rawValues || o.itemsOnly || o.groupsOnly || o.section || o.all || o.outputDir;
    if (o.command != "export" && exportOptions)
        throw UsageError("export options given to " + o.command);
    if (o.format == Format::Csv)
        o.csv = true;
    else if (o.csv && o.format != Format::Text)
        throw UsageError("--csv и --format " + formatName(o.format) + " исключают друг друга");
    else if (o.csv)
        o.format = Format::Csv;
    checkNewOptions(o, tab);
    if (tab && o.separator)
        throw UsageError("--separator and --tab exclude each other");
    if (tab)
        o.separator = "\t";
    if (!o.separator)
        o.separator = o.csv ? ";" : "\t";
    if (o.header && !o.csv && o.format != Format::Xlsx)
        throw UsageError("--header goes with --csv or --format xlsx");
    if (!isUtf8(*o.separator))
        throw UsageError("разделитель должен быть текстом в UTF-8");
    if (o.csv && o.separator->empty())
        throw UsageError("--csv needs a non-empty separator");
    if (o.csv && (o.separator->find('"') != std::string::npos ||
                  o.separator->find_first_of("\r\n") != std::string::npos))
        throw UsageError("--csv cannot use a separator holding a quote or a line break");
    if (o.bom && o.encoding != Encoding::Utf8)
        throw UsageError("--bom goes with utf-8 only");
    if (o.output && o.output->empty())
        throw UsageError("--output needs a file name");
    return o;
}

}  // namespace cli
