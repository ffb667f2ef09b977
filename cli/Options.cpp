#include "cli/Options.h"

namespace cli {

const char* const kUsage =
    "usage: tarnel-cli --infobase DIR [--user NAME] [--password-stdin | --password-file FILE]\n"
    "                  COMMAND [ARGS]\n"
    "commands: catalogs | structure CATALOG | tree CATALOG |\n"
    "          export CATALOG [--fields NAME,...] [--separator TEXT | --tab] [--csv]\n"
    "                 [--header] [--encoding utf-8|windows-1251] [--bom] [--output FILE]\n"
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
    "\n"
    "Commands:\n"
    "  catalogs               one line per catalog, in the configuration's order:\n"
    "                         Name TAB Synonym\n"
    "  structure CATALOG      the fields the export can write, in reading order:\n"
    "                         Depth TAB Kind TAB Name TAB TypeName TAB Ticked\n"
    "                         (Depth 0, or 1 under a tabular section; Kind 0 plain,\n"
    "                         1 catalog reference, 2 tabular section, 3 enumeration,\n"
    "                         4 owner; Ticked 1 for the fields exported by default)\n"
    "  tree CATALOG           the element tree as the window builds it, depth first:\n"
    "                         two spaces per level, the picture (5 element, 6 group),\n"
    "                         a space, the node text \"<code> <description>\"\n"
    "  export CATALOG         one line per element of the catalog's plain selection,\n"
    "                         exactly as the window's preview shows them: every field\n"
    "                         followed by the separator\n"
    "\n"
    "Export options:\n"
    "  --fields NAME,...      the fields by their structure Name, in the order wanted\n"
    "                         (default: the ticked ones, in reading order); \"Родитель\"\n"
    "                         gives the parent's code and description\n"
    "  --separator TEXT       the separator (default: a tab; with --csv: \";\")\n"
    "  --tab                  a tab as the separator\n"
    "  --csv                  RFC 4180 records instead: the separator between fields\n"
    "                         only, a field quoted when it holds the separator, a quote\n"
    "                         or a line break, records ended by CR LF; a field that\n"
    "                         cannot be read stays empty so the columns keep their place\n"
    "  --header               with --csv: the field names as the first record\n"
    "  --encoding ENC         utf-8 (default) or windows-1251; a character that\n"
    "                         windows-1251 lacks is an error naming element and field\n"
    "  --bom                  start a UTF-8 output with a byte-order mark\n"
    "  --output FILE          write FILE (through a temporary file beside it, renamed\n"
    "                         into place at the end: a failed or interrupted export\n"
    "                         leaves an existing FILE untouched); default: standard output\n"
    "\n"
    "On a terminal, export shows its progress on standard error.\n"
    "\n"
    "Exit status: 0 done; 1 the infobase or the server reported an error (its text on\n"
    "standard error), or the output could not be written; 2 a usage error; 130 interrupted.\n";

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

}  // namespace

Options parseOptions(const std::vector<std::string>& args) {
    Options o;
    std::vector<std::string> positional;
    bool tab = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size())
                throw UsageError("option " + a + " needs a value");
            return args[++i];
        };
        if (a == "--help" || a == "-h") {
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
    }
    if (o.help)
        return o;

    if (positional.empty())
        throw UsageError("no command given");
    o.command = positional[0];
    const bool takesCatalog =
        o.command == "structure" || o.command == "tree" || o.command == "export";
    if (o.command != "catalogs" && !takesCatalog)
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
    if (o.passwordStdin && o.passwordFile)
        throw UsageError("--password-stdin and --password-file exclude each other");

    const bool exportOptions = o.fields || o.separator || tab || o.csv || o.header || o.bom ||
                               o.output || o.encoding != Encoding::Utf8;
    if (o.command != "export" && exportOptions)
        throw UsageError("export options given to " + o.command);
    if (tab && o.separator)
        throw UsageError("--separator and --tab exclude each other");
    if (tab)
        o.separator = "\t";
    if (!o.separator)
        o.separator = o.csv ? ";" : "\t";
    if (o.header && !o.csv)
        throw UsageError("--header goes with --csv");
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
