/*
 * Turns the command line into checked Options and holds the usage, help and version texts.
 * parseOptions walks the arguments once: an option found in kOptions writes its value into a
 * Parse, a register view is read apart because its dates vary in number, and the rest become
 * positional. Only then does check() judge the combinations and fill in defaults, so the order of
 * options on the command line does not matter to these rules. The first broken rule throws
 * UsageError. The order of steps inside check() does matter, as later ones replace what the user
 * typed with defaults.
 */
#include "cli/Options.h"

#include <algorithm>
#include <functional>

#include "cli/Dump.h"
#include "cli/Messages.h"
#include "cli/formats/ExportFormat.h"
#ifndef TARNEL_VERSION
// Has to be a string literal, whether defined here or by the build, because kVersion joins it to
// its neighbours at compile time.
#define TARNEL_VERSION "unknown"
#endif

namespace cli {

// helpText() includes this text whole, so a change here shows in both places. It does not vary
// with the build: dump is named even where SQLite is absent, and the help then says so separately.
const char* const kUsage =
    "использование: tarnel-cli --infobase DIR [--user NAME]\n"
    "                          [--password-stdin | --password-file FILE] COMMAND [ARGS]\n"
    "команды: catalogs | objects | users | structure OBJECT | tree CATALOG |\n"
    "         export OBJECT [--fields NAME,...] [--separator TEXT | --tab] [--csv]\n"
    "                [--header] [--encoding utf-8|windows-1251] [--bom] [--output FILE]\n"
    "                [--format text|csv|jsonl|xlsx] [--values raw] [--null TEXT]\n"
    "                [--guard-formulas] [--section NAME] [--no-deleted]\n"
    "                [--items-only | --groups-only] [--from DATE] [--to DATE]\n"
    "                [--slice-last [DATE] | --slice-first [DATE] | --balances [DATE] |\n"
    "                --turnovers FROM TO]\n"
    "         export --all --output-dir DIR [параметры выгрузки] |\n"
    "         dump --sqlite FILE [--objects NAME,...] [--no-deleted] [--keep-going]\n"
    "Подробнее: tarnel-cli --help\n";

namespace {

// Tells at run time what the build chose by macro, so that helpText() needs no conditional
// compilation of its own.
bool postgresqlBuilt() {
#ifdef TARNEL_WITH_POSTGRESQL
    return true;
#else
    return false;
#endif
}

}  // namespace

std::string helpText() {
    const bool pg = postgresqlBuilt();
    const bool sqlite = sqliteAvailable();
    std::string h;
    // The first line names everything this build reads.
    h += std::string("tarnel-cli читает 1С:Предприятие 8.2 и 8.3: файлы 1Cv8.1CD, ") +
         (pg ? "базы в PostgreSQL, " : "") + "infobase.json; без окна.\n";
    // The line about absent parts appears only when there is something to name. Without both
    // libraries it lists PostgreSQL first and dump second, parted by "; ".
    if (!pg || !sqlite) {
        std::vector<std::string> missing;
        if (!pg)
            missing.push_back("баз в PostgreSQL (собрана без libpq)");
        if (!sqlite)
            missing.push_back("dump (собрана без libsqlite3)");
        h += "В этой сборке нет: ";
        for (std::size_t i = 0; i < missing.size(); ++i)
            h += (i ? "; " : "") + missing[i];
        h += ".\n";
    }
    h += "\n";
    h += kUsage;
    h += "\n"
         "Подключение:\n"
         "  --infobase DIR         папка информационной базы (1Cv8.1CD, infobase.json или\n"
         "                         infobase.pg с адресом базы PostgreSQL)\n";
    // The URL form of --infobase is described only by a build that can open it.
    if (pg)
        h += "  --infobase postgresql://ROLE@HOST:PORT/DATABASE\n"
             "                         клиент-серверная база в PostgreSQL: входит роль базы\n"
             "                         данных (её пароль: --password-stdin, --password-file\n"
             "                         или файл паролей libpq), а не пользователь 1С\n";
    // This text is kept by hand and not built from kOptions, so a new or changed option has to be
    // described here as well as in the table.
    h += "  --user NAME            пользователь информационной базы (по умолчанию никакой)\n"
         "  --password-stdin       пароль из первой строки стандартного ввода\n"
         "  --password-file FILE   пароль из первой строки файла FILE\n"
         "                         (в командной строке пароль не принимается)\n"
         "  --server PROGID        сервер автоматизации (по умолчанию V82.Application; в\n"
         "                         Windows установленной 1С, где COM знает этот ProgID,\n"
         "                         например V83.Application, иначе встроенный)\n"
         "\n"
         "Команды:\n"
         "  catalogs               строка на справочник, в порядке конфигурации:\n"
         "                         Имя TAB Синоним\n"
         "  objects                строка на объект метаданных: справочники, документы,\n"
         "                         перечисления, регистры сведений и накопления, константы:\n"
         "                         Вид TAB Имя TAB Синоним TAB Строк TAB Байт (строки главной\n"
         "                         таблицы и байты всех таблиц объекта; \"—\", в jsonl null,\n"
         "                         где сервер их не сообщает, например 1С через COM)\n"
         "  users                  строка на пользователя базы, для входа:\n"
         "                         Имя TAB ПолноеИмя (ни паролей, ни их свёрток)\n"
         "  structure CATALOG      поля, которые может выгрузить export, в порядке чтения:\n"
         "                         Уровень TAB Вид TAB Имя TAB Тип TAB Отмечено\n"
         "                         (Уровень 0, или 1 под табличной частью; Вид 0 простое,\n"
         "                         1 ссылка на справочник, 2 табличная часть,\n"
         "                         3 перечисление, 4 владелец; Отмечено 1 у полей,\n"
         "                         выгружаемых по умолчанию)\n"
         "  tree CATALOG           дерево элементов, как его строит окно, вглубь: по два\n"
         "                         пробела на уровень, картинка (5 узел без подчинённых,\n"
         "                         6 узел с подчинёнными: не всегда группа), пробел, текст\n"
         "                         узла \"<код> <наименование>\"\n"
         "  export CATALOG         строка на элемент справочника, в точности как в\n"
         "                         предпросмотре окна: каждое поле и за ним разделитель\n"
         "  dump --sqlite FILE     вся информационная база в один файл SQLite: таблица на\n"
         "                         справочник, документ, табличную часть, регистр и\n"
         "                         перечисление, константы одной строкой \"Константы\",\n"
         "                         столбцы с типами, ссылки как GUID с внешними ключами и\n"
         "                         \"<имя>.Представление\", таблица \"_metadata\" описывает\n"
         "                         все; файл строится рядом и в конце занимает место FILE\n"
         "    --objects NAME,...   только эти объекты (\"Справочник.Номенклатура\" или имя)\n"
         "    --no-deleted         без помеченных на удаление элементов и документов\n"
         "    --keep-going         объект, который не прочитать, называется и остаётся\n"
         "                         пустым, остальные записываются (код возврата 1)\n"
         "\n"
         "Объекты (structure и export) называются полным именем, вид без учёта регистра:\n"
         "  Справочник.X (Catalog.X; или просто X), Документ.X (Document.X),\n"
         "  РегистрСведений.X (InformationRegister.X), РегистрНакопления.X\n"
         "  (AccumulationRegister.X), Перечисление.X (Enum.X), Константы (Constants).\n"
         "  Документ: запись на документ (Номер, Дата, Проведен, ПометкаУдаления, реквизиты;\n"
         "  \"Ссылка\" через --fields); регистр: запись на запись регистра; перечисление:\n"
         "  Индекс, Имя, Синоним на значение; Константы: одна запись, поле на константу.\n"
         "  --from DATE, --to DATE документы или записи регистра за период, концы\n"
         "                         включаются (--to с одной датой: до конца того дня)\n"
         "  --section NAME         документа: запись на строку табличной части: Ссылка,\n"
         "                         Номер, НомерСтроки, поля табличной части\n"
         "  --slice-last [DATE]    регистра сведений: последняя запись на или до DATE по\n"
         "  --slice-first [DATE]   каждому набору измерений (первая на или после DATE);\n"
         "                         без даты: по всем записям\n"
         "  --balances [DATE]      регистра накопления остатков: остатки на начало DATE\n"
         "                         (без даты: текущие) по измерениям\n"
         "  --turnovers FROM TO    регистра накопления: обороты за период по измерениям\n"
         "  DATE: ГГГГ-ММ-ДД или ГГГГ-ММ-ДДTЧЧ:ММ:СС.\n"
         "  Цены для сайта и остатки по складам:\n"
         "    tarnel-cli --infobase DIR export РегистрСведений.ЦеныНоменклатуры \\\n"
         "        --slice-last --format jsonl\n"
         "    tarnel-cli --infobase DIR export РегистрНакопления.ТоварыНаСкладах \\\n"
         "        --balances 2024-04-01 --csv --header -o stock.csv\n"
         "\n"
         "Списки (catalogs, users, structure):\n"
         "  --header               первой строкой имена столбцов\n"
         "  --format jsonl         объект JSON на строку: catalogs {\"name\", \"synonym\"},\n"
         "                         users {\"name\", \"fullName\"}, structure {\"depth\",\n"
         "                         \"kind\", \"name\", \"type\", \"ticked\"}\n"
         "\n"
         "Параметры выгрузки:\n"
         "  --fields NAME,...      поля по их имени из structure, в нужном порядке (по\n"
         "                         умолчанию отмеченные, в порядке чтения); \"Родитель\" даёт\n"
         "                         код и наименование родителя; стандартные поля\n"
         "                         \"Ссылка\" (GUID), \"ЭтоГруппа\", \"ПометкаУдаления\",\n"
         "                         \"Предопределенный\" тоже называются по имени\n"
         "  --separator TEXT       разделитель (по умолчанию табуляция; с --csv \";\")\n"
         "  --tab                  табуляция как разделитель\n"
         "  --csv                  записи RFC 4180: разделитель только между полями, поле\n"
         "                         в кавычках, когда в нём разделитель, кавычка или перевод\n"
         "                         строки, записи кончаются CR LF; поле, которое не\n"
         "                         прочитать, остаётся пустым, и столбцы не сдвигаются\n"
         "  --header               с --csv или xlsx: первой записью имена полей\n"
         "  --encoding ENC         utf-8 (по умолчанию; также utf8) или windows-1251\n"
         "                         (также cp1251); регистр букв не важен; символ, которого\n"
         "                         нет в windows-1251, это ошибка с именем элемента и поля\n"
         "  --bom                  начать вывод в UTF-8 с метки порядка байтов\n"
         "  --null TEXT            text и csv: TEXT на месте значения, которого нет (Null,\n"
         "                         Неопределено, поле, которое не прочитать); пустые строка,\n"
         "                         дата и ссылка остаются пустыми\n"
         "  --output FILE, -o FILE записать в FILE (через временный файл рядом, который в\n"
         "                         конце занимает его место: неудачная или прерванная\n"
         "                         выгрузка оставляет прежний FILE как был); по умолчанию\n"
         "                         или \"-\": стандартный вывод\n"
         "  --format FORMAT        text (по умолчанию), csv (как --csv), jsonl (объект JSON\n"
         "                         на элемент, значения с типами, ссылки как {\"ref\": GUID,\n"
         "                         \"presentation\": ТЕКСТ}) или xlsx (книга, нужен --output;\n"
         "                         строки текстом, числа, даты и булевы с типом)\n"
         "  --values raw           text и csv: числа с точкой и без разрядов, даты ISO 8601,\n"
         "                         булевы true/false, пустые значения пустыми; jsonl: байты\n"
         "                         хранилища значения и двоичных данных (\"base64\") (по\n"
         "                         умолчанию представление, как показывает 1С)\n"
         "  --guard-formulas       text и csv: перед значением, которое начинается с =, +, -,\n"
         "                         @, табуляции или CR, ставится ', чтобы электронная\n"
         "                         таблица не выполнила его как формулу (числа остаются как\n"
         "                         есть); без него значения пишутся байт в байт, для других\n"
         "                         программ. Для электронной таблицы лучше xlsx: его строки\n"
         "                         никогда не формулы\n"
         "  --no-deleted           без элементов, помеченных на удаление\n"
         "  --items-only           без групп\n"
         "  --groups-only          только группы\n"
         "  --section NAME         вместо элементов строки табличной части NAME, запись на\n"
         "                         строку: код и наименование элемента, номер строки, затем\n"
         "                         поля табличной части (их называет --fields)\n"
         "  --all                  все объекты (без OBJECT), каждый в свой файл в\n"
         "  --output-dir DIR       папке DIR: справочник по имени, прочие по полному имени\n"
         "                         (Документ.X.txt, Константы.txt; с суффиксом _2, _3 …, где\n"
         "                         два пришлись бы на один файл; имя вроде CON заменено\n"
         "                         безопасным; о каждом переименованном сказано на\n"
         "                         стандартном выводе ошибок); файл создаётся новым или\n"
         "                         заменяется свой обычный, ссылка или канал не\n"
         "                         открываются; объект с ошибкой называется, остальные\n"
         "                         всё равно записываются\n"
         "\n"
         "Для электронной таблицы: --format xlsx (коды остаются текстом с ведущими нулями,\n"
         "числа и даты с типом, строки никогда не формулы); для CSV --values raw и\n"
         "--guard-formulas. В LibreOffice Calc CSV открывается с\n"
         "кодировкой \"Юникод (UTF-8)\" (или \"Кириллица (Windows-1251)\"), разделителем \";\"\n"
         "(как задан --separator), ограничителем строки \" и столбцами кодов с типом\n"
         "\"Текст\"; текстовый вид: разделитель \"Табуляция\", без ограничителя строки.\n"
         "\n"
         "У параметров со значением есть и вид --name=value. --version (-V) печатает версию,\n"
         "--help (-h) эту справку.\n"
         "На терминале export показывает ход выгрузки на стандартном выводе ошибок.\n"
         "\n"
         "Код возврата: 0 готово; 1 ошибка информационной базы или сервера (её текст на\n"
         "стандартном выводе ошибок) или вывод не записан; 2 ошибка в командной строке;\n"
         "130 прервано.\n";
    return h;
}

// The adjacent literals merge into one, so without a defined version the text is "tarnel-cli
// unknown" and a line feed.
const char* const kVersion = "tarnel-cli " TARNEL_VERSION "\n";

namespace {

// The end of an interval given as a date alone is the end of that day, so that
// "--to 2024-03-31" takes the documents of the 31st.
automation::DateTime endOfDay(const std::string& v, const char* option) {
    // Parsed first, so the length test below sees only text that is already a valid date.
    automation::DateTime d = parseCommandDate(v, option);
    // Ten characters are the form YYYY-MM-DD. "2024-03-31" becomes 2024-03-31T23:59:59, while
    // "2024-03-31T12:00:00" has 19 characters and keeps its own time.
    if (v.size() == 10) {
        d.hour = 23;
        d.minute = 59;
        d.second = 59;
    }
    return d;
}

// Splits at commas without trimming spaces or dropping empty parts: "A,,B" gives "A", "" and "B",
// and "A," gives "A" and "".
std::vector<std::string> splitFields(const std::string& list) {
    std::vector<std::string> out;
    // Empty text gives an empty list and not a list of one empty name.
    if (list.empty())
        return out;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = list.find(',', start);
        // When no comma is left the count is npos, which makes substr take everything to the end.
        out.push_back(list.substr(start, comma == std::string::npos ? comma : comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return out;
}

std::string formatName(Format f) {
    return exportFormat(f).name;
}

// What the parse keeps besides the options themselves.
struct Parse {
    Options o;
    // Kept apart from the separator so that check() can tell --tab from --separator and refuse the
    // two together.
    bool tab = false;
    // Set by any of the register views. It lets a second view be refused and lets check() see that
    // one was given at all.
    bool viewSet = false;
    // Not set by --turnovers, although that also fills the start and the end. This is how the
    // checks tell its own dates from a separate interval.
    bool interval = false;  // --from or --to given
};

// One option: its names, whether it takes a value, and what it does. A new option is a
// new row here (and its checks below, in check()).
struct OptionSpec {
    const char* name;
    const char* shortName;  // nullptr: none
    // When false, parseOptions refuses an attached "=value" and passes an empty string to apply.
    bool takesValue;
    // A plain function pointer, so the lambdas of the table may not capture anything and must
    // reach their target through the Parse argument.
    void (*apply)(Parse&, const std::string& value);
};

// Each row only stores or converts its own value. Rules about combinations belong in check(),
// because at this point later options have not been read yet. A repeated option with a value
// overwrites the earlier one, so the last one counts.
const OptionSpec kOptions[] = {
    {"--help", "-h", false, [](Parse& p, const std::string&) { p.o.help = true; }},
    {"--version", "-V", false, [](Parse& p, const std::string&) { p.o.version = true; }},
    {"--infobase", nullptr, true, [](Parse& p, const std::string& v) { p.o.infobase = v; }},
    {"--user", nullptr, true, [](Parse& p, const std::string& v) { p.o.user = v; }},
    {"--password-stdin", nullptr, false,
     [](Parse& p, const std::string&) { p.o.passwordStdin = true; }},
    {"--password-file", nullptr, true,
     [](Parse& p, const std::string& v) { p.o.passwordFile = v; }},
    {"--server", nullptr, true, [](Parse& p, const std::string& v) { p.o.server = v; }},
    {"--fields", nullptr, true,
     [](Parse& p, const std::string& v) { p.o.fields = splitFields(v); }},
    {"--separator", nullptr, true, [](Parse& p, const std::string& v) { p.o.separator = v; }},
    {"--tab", nullptr, false, [](Parse& p, const std::string&) { p.tab = true; }},
    {"--csv", nullptr, false, [](Parse& p, const std::string&) { p.o.csv = true; }},
    {"--header", nullptr, false, [](Parse& p, const std::string&) { p.o.header = true; }},
    {"--encoding", nullptr, true,
     [](Parse& p, const std::string& v) {
         // Names are converted while parsing, so an unknown encoding is reported even when a
         // combination would also be refused later.
         const auto e = encodingByName(v);
         if (!e)
             throw UsageError("неизвестная кодировка \"" + v + "\" (utf-8 или windows-1251)");
         p.o.encoding = *e;
     }},
    {"--bom", nullptr, false, [](Parse& p, const std::string&) { p.o.bom = true; }},
    {"--output", "-o", true, [](Parse& p, const std::string& v) { p.o.output = v; }},
    {"--format", nullptr, true,
     [](Parse& p, const std::string& f) {
         // The accepted names and the list in the message both come from the table of formats, so
         // a new format needs no change here.
         const ExportFormat* format = exportFormatNamed(f);
         if (!format)
             throw UsageError("неизвестный формат \"" + f + "\" (" + exportFormatNames() + ")");
         p.o.format = format->format;
     }},
    {"--values", nullptr, true,
     [](Parse& p, const std::string& v) {
         // "presentation" switches raw values off again, so the last --values on the line decides.
         if (v == "raw")
             p.o.rawValues = true;
         else if (v == "presentation")
             p.o.rawValues = false;
         else
             throw UsageError("неизвестный вид значений \"" + v + "\" (raw или presentation)");
     }},
    {"--null", nullptr, true, [](Parse& p, const std::string& v) { p.o.nullText = v; }},
    {"--guard-formulas", nullptr, false,
     [](Parse& p, const std::string&) { p.o.guardFormulas = true; }},
    {"--no-deleted", nullptr, false, [](Parse& p, const std::string&) { p.o.noDeleted = true; }},
    {"--items-only", nullptr, false, [](Parse& p, const std::string&) { p.o.itemsOnly = true; }},
    {"--groups-only", nullptr, false, [](Parse& p, const std::string&) { p.o.groupsOnly = true; }},
    {"--section", nullptr, true, [](Parse& p, const std::string& v) { p.o.section = v; }},
    {"--all", nullptr, false, [](Parse& p, const std::string&) { p.o.all = true; }},
    {"--output-dir", nullptr, true, [](Parse& p, const std::string& v) { p.o.outputDir = v; }},
    {"--sqlite", nullptr, true, [](Parse& p, const std::string& v) { p.o.sqlite = v; }},
    {"--objects", nullptr, true,
     [](Parse& p, const std::string& v) { p.o.objects = splitFields(v); }},
    {"--keep-going", nullptr, false, [](Parse& p, const std::string&) { p.o.keepGoing = true; }},
    {"--from", nullptr, true,
     [](Parse& p, const std::string& v) {
         p.o.from = parseCommandDate(v, "--from");
         p.interval = true;
     }},
    {"--to", nullptr, true,
     [](Parse& p, const std::string& v) {
         // A date alone stands for its whole day here, while --from keeps the date as parsed.
         p.o.to = endOfDay(v, "--to");
         p.interval = true;
     }},
};

// The register's views: an optional date after the first three, two dates after the last.
struct ViewSpec {
    const char* name;
    RegisterView view;
    // parseOptions tests only the sign: a negative number allows one optional date, and any other
    // takes exactly two.
    int dates;  // -1: an optional one
};
// The views are not in kOptions because its rows can express only no value or one required value.
const ViewSpec kViews[] = {{"--slice-last", RegisterView::SliceLast, -1},
                           {"--slice-first", RegisterView::SliceFirst, -1},
                           {"--balances", RegisterView::Balances, -1},
                           {"--turnovers", RegisterView::Turnovers, 2}};

// The comparison is exact and expects the name without an attached "=value", which parseOptions
// has cut off before.
const ViewSpec* findView(const std::string& a) {
    for (const ViewSpec& v : kViews)
        if (a == v.name)
            return &v;
    return nullptr;
}

// Both names are compared with the whole argument, so a value glued to a short name, as in
// "-ofile", finds nothing and is reported as an unknown option.
const OptionSpec* findOption(const std::string& a) {
    for (const OptionSpec& s : kOptions)
        if (a == s.name || (s.shortName && a == s.shortName))
            return &s;
    return nullptr;
}

// These commands print plain lists. check() gives them a shorter set of allowed options than the
// export has and returns early for them.
bool isListing(const std::string& command) {
    return command == "catalogs" || command == "objects" || command == "users" ||
           command == "structure";
}

// The options of one class of object, refused for the others.
void checkObjectOptions(const Parse& p) {
    const Options& o = p.o;
    const ObjectKind k = o.object.kind;
    // With --all no object name has been parsed, so messages name the option instead of an object.
    const std::string what = o.all ? std::string("--all") : kindTitle(k) + " " + o.catalog;
    const bool document = k == ObjectKind::Document;
    const bool registers =
        k == ObjectKind::InformationRegister || k == ObjectKind::AccumulationRegister;
    // With --all there is no single object whose class could accept an interval or a view. This
    // comes first so that the message names --all and not a class.
    if (o.all && (p.interval || p.viewSet))
        throw UsageError(
            "--all не сочетается с --from, --to, --slice-last, --slice-first, "
            "--balances и --turnovers");
    if (o.section && k != ObjectKind::Catalog && !document)
        throw UsageError("--section задаётся для справочника или документа, а не для " + what);
    if ((o.itemsOnly || o.groupsOnly) && k != ObjectKind::Catalog)
        throw UsageError("--items-only и --groups-only задаются только для справочника");
    // Documents and catalog items carry a deletion mark, and --all covers both, so it is let
    // through here.
    if (o.noDeleted && k != ObjectKind::Catalog && !document && !o.all)
        throw UsageError("--no-deleted задаётся для справочника или документа");
    // The interval of --turnovers does not set this flag and is judged with the views below.
    if (p.interval && !document && !registers)
        throw UsageError("--from и --to задаются для документа или регистра, а не для " + what);
    if (p.viewSet) {
        // The four views fall into two pairs: slices belong to information registers, balances and
        // turnovers to accumulation registers.
        const bool slice = o.view == RegisterView::SliceLast || o.view == RegisterView::SliceFirst;
        if (slice && k != ObjectKind::InformationRegister)
            throw UsageError("--slice-last и --slice-first задаются для регистра сведений");
        if (!slice && k != ObjectKind::AccumulationRegister)
            throw UsageError("--balances и --turnovers задаются для регистра накопления");
        // Reached only when the view suits the register. A separate interval would either be
        // ignored by the view or compete with the dates of --turnovers.
        if (p.interval)
            throw UsageError(
                "--from и --to не сочетаются с --slice-last, --slice-first, "
                "--balances и --turnovers (у --turnovers свои даты)");
    }
    // This covers --turnovers too, since it fills the same two fields. The same day given as both
    // start and end passes, because the end has been moved to 23:59:59.
    if (o.from && o.to && *o.from > *o.to)
        throw UsageError("начало периода " + o.from->toIso() + " позже его конца " + o.to->toIso());
}

// Must run before check() fills in the default separator. Otherwise a format such as jsonl would
// be refused for a separator that the user never gave.
void checkExportOptions(const Options& o, bool tab) {
    if (o.itemsOnly && o.groupsOnly)
        throw UsageError("--items-only и --groups-only исключают друг друга");
    if (o.section && o.section->empty())
        throw UsageError("--section требует имени табличной части");
    // The two are compared as truth values, so either one without the other is refused.
    if (o.all != o.outputDir.has_value())
        throw UsageError("--all и --output-dir задаются вместе");
    // Each object goes into its own file with its own fields, so one file name, one field list or
    // one section cannot apply to all of them.
    if (o.all && (o.output || o.fields || o.section))
        throw UsageError("--all не сочетается с --output, --fields и --section");
    if (o.outputDir && o.outputDir->empty())
        throw UsageError("--output-dir требует имени папки");
    const ExportFormat& format = exportFormat(o.format);
    // Formats written as text take the options tested below. Whether such a format may have a
    // header is left to the end of check().
    if (format.textOptions)
        return;
    const std::string name = "--format " + formatName(o.format);
    if (o.rawValues && !format.values)
        throw UsageError(name + " не сочетается с --values");
    // The encoding has a default value, so an explicit "--encoding utf-8" looks the same as none
    // and is accepted.
    if (o.separator || tab || o.encoding != Encoding::Utf8 || o.bom || o.nullText ||
        o.guardFormulas)
        throw UsageError(name +
                         " не сочетается с --separator, --tab, --encoding, --bom, --null и "
                         "--guard-formulas");
    if (!format.header && o.header)
        throw UsageError(name + " не сочетается с --header: имена полей стоят в каждой записи");
    // With --all the files come from --output-dir, so a missing --output is no error there.
    if (format.needsFile && !o.output && !o.all)
        throw UsageError(name + " требует --output FILE");
}

// dump takes --sqlite, --objects, --keep-going and --no-deleted; no other command does.
void checkDumpOptions(const Options& o) {
    // For other commands the only task is to refuse the options of dump, and nothing else is
    // looked at.
    if (o.command != "dump") {
        if (o.sqlite || o.objects || o.keepGoing)
            throw UsageError("--sqlite, --objects и --keep-going относятся только к dump");
        return;
    }
    if (!o.sqlite || o.sqlite->empty())
        throw UsageError("dump требует --sqlite FILE");
    // An empty list comes from "--objects" with empty text, an empty name from a stray comma, as
    // in "A,,B".
    if (o.objects &&
        (o.objects->empty() || std::any_of(o.objects->begin(), o.objects->end(),
                                           [](const std::string& n) { return n.empty(); })))
        throw UsageError("--objects требует имён объектов через запятую");
}

// Judges the complete command line and settles the defaults. The positional arguments are taken by
// reference because a placeholder may be inserted into them.
void check(Parse& p, std::vector<std::string>& positional) {
    Options& o = p.o;
    const bool tab = p.tab;
    // The empty placeholder keeps the count of arguments right. "export --all" becomes "export"
    // and "", which is the wanted two, and "export X --all" has three, so X is reported as
    // superfluous.
    if (o.all && !positional.empty() && positional[0] == "export")
        positional.insert(positional.begin() + 1, std::string());  // no catalog: every one

    if (positional.empty())
        throw UsageError("не задана команда");
    o.command = positional[0];
    // These commands need an object after the command. The others stand alone.
    const bool takesCatalog =
        o.command == "structure" || o.command == "tree" || o.command == "export";
    if (o.command != "catalogs" && o.command != "objects" && o.command != "users" &&
        o.command != "dump" && !takesCatalog)
        throw UsageError("неизвестная команда \"" + o.command + "\"");
    const std::size_t wanted = takesCatalog ? 2 : 1;
    if (positional.size() < wanted)
        throw UsageError("команде " + o.command + " нужно имя справочника");
    // Counting from 0, the element at the wanted size is the first one too many.
    if (positional.size() > wanted)
        throw UsageError("лишний аргумент \"" + positional[wanted] + "\"");
    // With --all nothing is parsed. If it was given to structure or tree, it is refused further
    // down as an option of the export.
    if (takesCatalog && !o.all) {
        o.catalog = positional[1];
        // Throws UsageError itself for an unknown class or an empty name, so no check of the
        // result is needed.
        o.object = parseObjectName(o.catalog);
        if (o.command == "tree" && o.object.kind != ObjectKind::Catalog)
            throw UsageError("команда tree строит дерево только справочника, а \"" + o.catalog +
                             "\" это " + kindTitle(o.object.kind));
        // Only catalogs lose their prefix. Other classes keep the text as typed, with the class in
        // it.
        if (o.object.kind == ObjectKind::Catalog)
            o.catalog = o.object.name;  // "Справочник.X" is X
    }

    if (o.infobase.empty())
        throw UsageError("не задана информационная база (--infobase DIR)");
    if (o.server.empty())
        throw UsageError("--server требует ProgID");
    if (o.passwordStdin && o.passwordFile)
        throw UsageError("--password-stdin и --password-file исключают друг друга");

    // Has to come before the early return for listings, or they would silently accept --sqlite,
    // --objects and --keep-going.
    checkDumpOptions(o);
    if (isListing(o.command)) {
        // A listing takes its header and JSON Lines; nothing else of the export's.
        const bool other = o.fields || o.separator || tab || o.csv || o.bom || o.output ||
                           o.encoding != Encoding::Utf8 || o.rawValues || o.noDeleted ||
                           o.itemsOnly || o.groupsOnly || o.section || o.all || o.outputDir ||
                           o.nullText || o.guardFormulas || p.interval || p.viewSet;
        if (other)
            throw UsageError("команде " + o.command +
                             " из параметров выгрузки подходят только --header и --format");
        // Each option that differs from its default has been tested above. The format is tested
        // apart because one value besides the default is allowed.
        if (o.format != Format::Text && o.format != Format::Jsonl)
            throw UsageError("команда " + o.command + " пишет только text или jsonl");
        if (o.format == Format::Jsonl && o.header)
            throw UsageError(
                "--format jsonl не сочетается с --header: имена стоят в каждой записи");
        // A listing returns before the export's defaults are set, so its separator stays unset.
        return;
    }
    // True when any option of the export was given or differs from its default. --no-deleted does
    // not count for dump, which has its own use for it. After the test below only an export can
    // still have this set.
    const bool exportOptions =
        o.fields || o.separator || tab || o.csv || o.header || o.bom || o.output ||
        o.encoding != Encoding::Utf8 || o.format != Format::Text || o.rawValues ||
        (o.noDeleted && o.command != "dump") || o.itemsOnly || o.groupsOnly || o.section || o.all ||
        o.outputDir || o.nullText || o.guardFormulas || p.interval || p.viewSet;
    if (o.command != "export" && exportOptions)
        throw UsageError("параметры выгрузки не относятся к команде " + o.command);
    // Brings --csv and --format csv to one state, so that afterwards the flag and the format
    // agree. "--csv" alone sets the format, "--format csv" sets the flag, and "--csv --format
    // jsonl" is refused. It must precede the checks that read the format.
    if (o.format == Format::Csv)
        o.csv = true;
    else if (o.csv && o.format != Format::Text)
        throw UsageError("--csv и --format " + formatName(o.format) + " исключают друг друга");
    else if (o.csv)
        o.format = Format::Csv;
    checkExportOptions(o, tab);
    checkObjectOptions(p);
    // Tested before --tab is turned into a separator, after which the two could no longer be told
    // apart.
    if (tab && o.separator)
        throw UsageError("--separator и --tab исключают друг друга");
    if (tab)
        o.separator = "\t";
    // Filled in last, so from here on the separator has a value and may be dereferenced.
    if (!o.separator)
        o.separator = o.csv ? ";" : "\t";
    // Catches the plain text format, which checkExportOptions lets through without looking at the
    // header.
    if (o.header && !exportFormat(o.format).header)
        throw UsageError("--header у выгрузки задаётся с --csv или --format xlsx");
    if (!isUtf8(*o.separator))
        throw UsageError("разделитель должен быть текстом в UTF-8");
    if (o.nullText && !isUtf8(*o.nullText))
        throw UsageError("текст --null должен быть в UTF-8");
    // Plain text may have an empty separator, which runs the fields together. CSV could not be
    // split into its columns again.
    if (o.csv && o.separator->empty())
        throw UsageError("--csv требует непустого разделителя");
    // A quote, CR or LF already has a meaning in CSV, and as a separator it could not be told from
    // quoting or from the end of a record.
    if (o.csv && (o.separator->find('"') != std::string::npos ||
                  o.separator->find_first_of("\r\n") != std::string::npos))
        throw UsageError("с --csv разделитель не может содержать кавычку или перевод строки");
    // The mark requested here is the UTF-8 one, which would be three stray characters in
    // windows-1251.
    if (o.bom && o.encoding != Encoding::Utf8)
        throw UsageError("--bom задаётся только с кодировкой utf-8");
    if (o.output && o.output->empty())
        throw UsageError("--output требует имени файла");
}

}  // namespace

std::optional<Encoding> encodingByName(const std::string& name) {
    // Letter case, '-' and '_' do not tell encodings apart: "UTF_8", "Windows-1251".
    std::string key;
    // Letters are lowered by hand and only within A to Z, so the locale has no influence. "UTF_8"
    // becomes "utf8" and "CP-1251" becomes "cp1251".
    for (const char c : name)
        if (c != '-' && c != '_')
            key += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    if (key == "utf8")
        return Encoding::Utf8;
    if (key == "windows1251" || key == "cp1251" || key == "win1251")
        return Encoding::Windows1251;
    // The caller decides what an unknown name means; --encoding turns it into a UsageError.
    return std::nullopt;
}

// Collects long and short names from the same tables the parser searches, so the list follows
// them. "--" and the refused "--password" are handled by parseOptions itself and are not in it.
std::vector<std::string> optionNames() {
    std::vector<std::string> names;
    for (const OptionSpec& s : kOptions) {
        names.push_back(s.name);
        if (s.shortName)
            names.push_back(s.shortName);
    }
    for (const ViewSpec& v : kViews)
        names.push_back(v.name);
    return names;
}

// Reads from left to right, and each branch moves the index past the values it has taken. Errors
// in a single option are thrown at once, errors in a combination only after the loop.
Options parseOptions(const std::vector<std::string>& args) {
    Parse p;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // GNU style "--name=value": the value is taken by the option, or refused.
        std::string a = args[i];
        std::optional<std::string> attached;
        // Only names with two dashes are split, and at the first "=". "--separator==" therefore
        // means the value "=", and "--null=" gives an empty value, which is not the same as none.
        // "-o=x" is left whole.
        if (a.rfind("--", 0) == 0 && a.find('=') != std::string::npos) {
            // The value is copied out before the next line shortens the text.
            attached = a.substr(a.find('=') + 1);
            a.resize(a.find('='));
        }
        // The value has already been cut off, so "--password=..." is caught as well, and the
        // message does not repeat the password.
        if (a == "--password")
            throw UsageError(
                "пароль в командной строке не принимается: --password-stdin или "
                "--password-file");
        // Everything after a bare "--" is positional, even when it begins with a dash.
        if (a == "--") {
            positional.insert(positional.end(), args.begin() + std::ptrdiff_t(i) + 1, args.end());
            break;
        }
        // Looked up before kOptions, which does not contain the views and would leave them to be
        // reported as unknown.
        if (const ViewSpec* view = findView(a)) {
            if (p.viewSet)
                throw UsageError(
                    "--slice-last, --slice-first, --balances и --turnovers "
                    "исключают друг друга");
            p.viewSet = true;
            p.o.view = view->view;
            if (view->dates < 0) {
                // An attached value must be a date, or parsing throws. The following argument is
                // taken only if it looks like one, so in "export --slice-last РегистрСведений.X"
                // the object's name remains positional.
                if (attached)
                    p.o.period = parseCommandDate(*attached, a);
                else if (i + 1 < args.size() && looksLikeDate(args[i + 1]))
                    p.o.period = parseCommandDate(args[++i], a);
                continue;
            }
            // Both dates must follow as separate arguments. With 5 arguments and the option at
            // index 3 only one is left, 3 + 2 reaches the size, and the option is refused.
            if (attached || i + 2 >= args.size())
                throw UsageError("параметру " + a + " нужны две даты: начало и конец");
            p.o.from = parseCommandDate(args[i + 1], a);
            // As with --to, an end given as a date alone includes its whole day.
            p.o.to = endOfDay(args[i + 2], a.c_str());
            // Passes over the two dates; the loop's own step then leads to the argument after
            // them.
            i += 2;
            continue;
        }
        const OptionSpec* spec = findOption(a);
        if (!spec) {
            // A lone "-" has one character and counts as positional. Anything longer that begins
            // with a dash must be a known option, so a mistyped one is not taken for an object.
            if (a.size() > 1 && a[0] == '-')
                throw UsageError("неизвестный параметр " + a);
            positional.push_back(a);
            continue;
        }
        if (!spec->takesValue) {
            // A switch with a value, as in "--header=no", is refused instead of being read as
            // switched on.
            if (attached)
                throw UsageError("параметр " + a + " не принимает значения");
            spec->apply(p, {});
            continue;
        }
        if (attached) {
            spec->apply(p, *attached);
            continue;
        }
        // The next argument is taken as it is, even if it begins with a dash, so this error
        // appears only when the option stands last.
        if (i + 1 >= args.size())
            throw UsageError("параметру " + a + " нужно значение");
        spec->apply(p, args[++i]);
    }
    // Help and version need neither a command nor an infobase, so the checks are skipped. An error
    // met while reading the arguments is still thrown before this point.
    if (p.o.help || p.o.version)
        return p.o;
    check(p, positional);
    return p.o;
}

}  // namespace cli
