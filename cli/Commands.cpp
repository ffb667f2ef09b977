#include "cli/Commands.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <new>
#include <optional>
#include <set>

#include "automation/AutomationError.h"
#include "automation/CreateObject.h"
#include "automation/Names.h"
#include "automation/Text.h"
#include "catalog/CatalogList.h"
#include "catalog/ConnectionString.h"
#include "catalog/ElementTree.h"
#include "catalog/ElementWalk.h"
#include "catalog/ExportLine.h"
#include "catalog/StructureReader.h"
#include "cli/Dump.h"
#include "cli/Formats.h"
#include "cli/Listing.h"
#include "cli/Messages.h"
#include "cli/ObjectNames.h"
#include "cli/Objects.h"
#include "cli/Options.h"
#include "cli/Output.h"
#include "cli/Platform.h"
#include "cli/RecordWriter.h"
#include "cli/XlsxWriter.h"
#include "cli/formats/ExportFormat.h"
#include "enterprise/Application.h"
#include "enterprise/store/Cancel.h"
#include "enterprise/store/OpenStore.h"

namespace cli {

std::atomic<bool> interrupted{false};

namespace {

using automation::Variant;

constexpr int kExitError = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

// An error of the command itself (not the server's), reported with the program's name.
class CommandError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The connected V82.Application and the managers every command starts from.
struct ConnectedApp {
    Variant app;
    Variant catalogs;      // "Справочники": the catalogs manager
    Variant catalogsMeta;  // "Метаданные"."Справочники"
};

// A stop signal arrived while the command waited (for a password, say).
struct Interrupted {};

// A line is all a password takes; a longer input is not a password file.
constexpr std::size_t kPasswordLimit = 4096;

std::string readPassword(const Options& o) {
    if (!o.passwordStdin && !o.passwordFile)
        return {};
    std::string line;
    platform::LineRead got;
    std::string source;
    if (o.passwordStdin) {
        source = "стандартного ввода";
        if (!platform::readLineWithoutEcho("Пароль: ", kPasswordLimit, got, line))
            got = platform::readLine(0, kPasswordLimit, line);
    } else {
        source = "файла " + *o.passwordFile;
        const int fd = platform::openForReading(*o.passwordFile);
        if (fd < 0)
            throw CommandError("не удалось прочитать пароль из " + source + ": " +
                               platform::lastError());
        got = platform::readLine(fd, kPasswordLimit, line);
        const int saved = errno;
        platform::closeQuietly(fd);
        errno = saved;
    }
    if (got == platform::LineRead::Line)
        return line;
    std::fill(line.begin(), line.end(), '\0');
    switch (got) {
        case platform::LineRead::Interrupted:
            throw Interrupted{};
        case platform::LineRead::Empty:
            throw CommandError("не удалось прочитать пароль из " + source +
                               ": там ничего нет (ввод пуст или закрыт)");
        case platform::LineRead::TooLong:
            throw CommandError("не удалось прочитать пароль из " + source +
                               ": первая строка длиннее " + std::to_string(kPasswordLimit) +
                               " байт");
        default:
            throw CommandError("не удалось прочитать пароль из " + source + ": " +
                               platform::lastError());
    }
}

ConnectedApp connect(const Options& o) {
    std::string password = readPassword(o);
    enterprise::registerV82Application();
    ConnectedApp s;
    s.app = automation::createObject(o.server);
    std::string connection = catalog::buildConnectionString(o.infobase, o.user, password);
    std::fill(password.begin(), password.end(), '\0');
    try {
        s.app.callVoid("Connect", Variant(connection));
    } catch (...) {
        std::fill(connection.begin(), connection.end(), '\0');
        throw;
    }
    std::fill(connection.begin(), connection.end(), '\0');
    s.catalogs = s.app.get("Справочники");
    s.catalogsMeta = s.app.get("Метаданные").get("Справочники");
    return s;
}

// Progress on standard error, only when it is a terminal: elements done and the rate,
// redrawn at most four times a second; under --all, which catalog of how many.
class Progress {
public:
    // Shown when standard error is a terminal, unless the lines themselves go to that
    // terminal too (standard output on a terminal, no --output): they would mix.
    Progress(const char* verb, bool toFile, std::string stage = {})
        : verb_(verb),
          stage_(std::move(stage)),
          enabled_(platform::isTerminal(2) && (toFile || !platform::isTerminal(1))) {}
    ~Progress() {
        if (shown_)
            std::fputs("\r\033[K", stderr);
    }
    void tick(std::uint64_t done) {
        if (!enabled_ || (done & 1023) != 0)
            return;
        const auto now = Clock::now();
        if (now - last_ < std::chrono::milliseconds(250))
            return;
        last_ = now;
        const double seconds = std::chrono::duration<double>(now - start_).count();
        std::fprintf(stderr, "\r\033[K%s%s элементов: %llu (%.0f в секунду)", stage_.c_str(), verb_,
                     static_cast<unsigned long long>(done),
                     seconds > 0 ? double(done) / seconds : 0.0);
        std::fflush(stderr);
        shown_ = true;
    }

private:
    using Clock = std::chrono::steady_clock;
    const char* verb_;
    std::string stage_;  // "справочник 3 из 12 (25 %) Номенклатура: "
    bool enabled_;
    bool shown_ = false;
    Clock::time_point start_ = Clock::now();
    Clock::time_point last_ = start_;
};

int commandCatalogs(const ConnectedApp& s, const Options& o) {
    Output out;
    ListingWriter list(out, o.format, o.header, {{"Имя", "name"}, {"Синоним", "synonym"}});
    try {
        catalog::listCatalogs(s.catalogsMeta, [&](const catalog::CatalogEntry& e) {
            list.row({e.name, e.synonym});
        });
    } catch (const automation::AutomationError&) {
        out.commit();
        throw;
    }
    out.commit();
    return 0;
}

int commandObjects(const ConnectedApp& s, const Options& o) {
    Output out;
    using Type = ListingWriter::Type;
    ListingWriter list(out, o.format, o.header,
                       {{"Вид", "class"},
                        {"Имя", "name"},
                        {"Синоним", "synonym"},
                        {"Строк", "rows", Type::Integer},
                        {"Байт", "bytes", Type::Integer}});
    // Where the server cannot tell (a real 1C, a medium without sizes) the figures are "—",
    // null in JSON Lines.
    const std::string unknown = o.format == Format::Jsonl ? "" : "—";
    UsageReader usage(s.app);
    for (const ObjectEntry& e : listObjects(s.app)) {
        const auto figures = usage.read(e.fullName);
        list.row({e.className, e.name.name, e.synonym, figures ? figures->rows : unknown,
                  figures ? figures->bytes : unknown});
    }
    out.commit();
    return 0;
}

int commandStructure(const ConnectedApp& s, const Options& o) {
    Output out;
    using Type = ListingWriter::Type;
    ListingWriter list(out, o.format, o.header,
                       {{"Уровень", "depth", Type::Integer},
                        {"Вид", "kind", Type::Integer},
                        {"Имя", "name"},
                        {"Тип", "type"},
                        {"Отмечено", "ticked", Type::Boolean}});
    catalog::StructureCallbacks cb;
    cb.onRow = [&](const catalog::DetailRow& r, int) {
        list.row({std::to_string(r.level), std::to_string(r.data.Kind), r.data.Name,
                  r.data.TypeName, r.checked ? "1" : "0"});
    };
    try {
        if (o.object.kind != ObjectKind::Catalog) {
            for (const catalog::DetailRow& r : readObjectStructure(s.app, o.object))
                cb.onRow(r, 0);
        } else {
            catalog::readCatalogStructure(s.app, s.catalogsMeta, o.catalog, cb);
        }
    } catch (const automation::AutomationError&) {
        out.commit();  // the rows read before the failure stay, as in the window
        throw;
    }
    out.commit();
    return 0;
}

// The tree in memory: first child / next sibling links, so a node costs its text and three
// indexes.
class MemoryTree : public catalog::TreeSink {
public:
    MemoryTree() { nodes_.emplace_back(); }

    catalog::NodeHandle addNode(catalog::NodeHandle parent, std::string_view text) override {
        const auto id = static_cast<std::uint32_t>(nodes_.size());
        nodes_.push_back({std::string(text), 0, 0, 0, 0});
        Node& p = nodes_[parent];
        if (p.lastChild)
            nodes_[p.lastChild].next = id;
        else
            p.firstChild = id;
        p.lastChild = id;
        return id;
    }
    void setPicture(catalog::NodeHandle node, int picture) override {
        nodes_[node].picture = static_cast<std::uint8_t>(picture);
    }

    void print(Output& out) const {
        std::vector<std::pair<std::uint32_t, std::size_t>> stack;  // node, depth
        std::string line;
        if (nodes_[0].firstChild)
            stack.push_back({nodes_[0].firstChild, 0});
        while (!stack.empty()) {
            const auto [id, depth] = stack.back();
            stack.pop_back();
            const Node& n = nodes_[id];
            line.assign(depth * 2, ' ');
            line += std::to_string(n.picture);
            line += ' ';
            line += n.text;
            line += '\n';
            out.write(line);
            if (n.next)
                stack.push_back({n.next, depth});
            if (n.firstChild)
                stack.push_back({n.firstChild, depth + 1});
        }
    }

private:
    struct Node {
        std::string text;
        std::uint32_t firstChild, lastChild, next;
        std::uint8_t picture;
    };
    std::vector<Node> nodes_;
};

int commandTree(const ConnectedApp& s, const Options& o) {
    MemoryTree memory;
    catalog::ElementTree tree(memory);
    catalog::ElementWalk walk;
    Progress progress("прочитано", false);
    catalog::WalkOptions options;
    options.externalStop = &interrupted;
    options.afterElement = [&] { progress.tick(walk.elementsDone()); };
    Output out;
    catalog::WalkEnd end;
    try {
        end = walk.buildTree(s.catalogs, s.catalogsMeta, o.catalog, tree, options);
    } catch (const automation::AutomationError&) {
        memory.print(out);  // the nodes added before the failure, as the window keeps them
        out.commit();
        throw;
    }
    if (end == catalog::WalkEnd::Stopped)
        return kExitInterrupted;
    memory.print(out);
    out.commit();
    return 0;
}

std::string quoteName(std::string_view s) {
    return "\"" + std::string(s) + "\"";
}

std::string codePointText(char32_t cp) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
    std::string s = buf;
    std::string ch;
    automation::appendUtf8(ch, cp);
    return s + " '" + ch + "'";
}

// "элемент 17 (код "00012", наименование "Болты")", as far as it can be read.
std::string describeElement(const Variant& selection, std::uint64_t number) {
    std::string s = "элемент " + std::to_string(number);
    try {
        const std::string code = selection.get("Код").toText();
        const std::string description = selection.get("Наименование").toText();
        s += " (код " + quoteName(code) + ", наименование " + quoteName(description) + ")";
    } catch (const automation::AutomationError&) {
    }
    return s;
}

// The standard fields every element has, by their 1C names, for --fields.
constexpr const char* kStandardFields[] = {"Ссылка", "ЭтоГруппа", "ПометкаУдаления",
                                           "Предопределенный"};

std::vector<catalog::ExportRow> chooseFields(const std::vector<catalog::DetailRow>& rows,
                                             const Options& o) {
    std::vector<catalog::ExportRow> chosen;
    if (!o.fields) {
        for (const auto& r : rows)
            if (r.checked)
                chosen.push_back({r.data.Name, r.data.TypeName});
        return chosen;
    }
    for (const std::string& name : *o.fields) {
        // Only the catalog's own fields (depth 0): a tabular section's column has a value
        // per row, not per element.
        const catalog::DetailRow* found = nullptr;
        for (const auto& r : rows)
            if (r.level == 0 && r.data.Name == name) {
                found = &r;
                break;
            }
        if (!found) {
            const auto standard = std::find(std::begin(kStandardFields), std::end(kStandardFields),
                                            std::string_view(name));
            if (standard != std::end(kStandardFields)) {
                // The reference is written as its GUID; the flags are booleans.
                chosen.push_back({name, name == "Ссылка" ? "Ссылка" : "Булево"});
                continue;
            }
            std::string valid;
            for (const auto& r : rows)
                if (r.level == 0)
                    valid += (valid.empty() ? "" : ", ") + r.data.Name;
            std::string where;
            const catalog::DetailRow* owner = nullptr;
            for (const auto& r : rows) {
                if (r.level == 0)
                    owner = &r;
                else if (r.data.Name == name && owner) {
                    where = " (это поле табличной части " + quoteName(owner->data.Name) +
                            ", его нельзя выгрузить отдельно)";
                    break;
                }
            }
            for (const char* f : kStandardFields)
                valid += std::string(", ") + f;
            throw UsageError("в справочнике " + quoteName(o.catalog) + " нет поля " +
                             quoteName(name) + where + "; поля справочника: " + valid);
        }
        chosen.push_back({found->data.Name, found->data.TypeName});
    }
    return chosen;
}

// The fields of a tabular section, chosen by --fields among them (default: all).
std::vector<catalog::ExportRow> chooseSectionFields(const std::vector<catalog::DetailRow>& rows,
                                                    const std::string& catalogName,
                                                    const Options& o) {
    int section = -1;
    std::string sections;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].level == 0 && rows[i].data.Kind == dkTabularSection) {
            sections += (sections.empty() ? "" : ", ") + rows[i].data.Name;
            if (rows[i].data.Name == *o.section)
                section = int(i);
        }
    if (section < 0)
        throw UsageError("у справочника " + quoteName(catalogName) + " нет табличной части " +
                         quoteName(*o.section) +
                         "; его табличные части: " + (sections.empty() ? "нет" : sections));
    std::vector<catalog::ExportRow> all;
    for (const auto& r : rows)
        if (r.parent == section)
            all.push_back({r.data.Name, r.data.TypeName});
    if (!o.fields)
        return all;
    std::vector<catalog::ExportRow> chosen;
    for (const std::string& name : *o.fields) {
        auto it = std::find_if(all.begin(), all.end(),
                               [&](const catalog::ExportRow& r) { return r.name == name; });
        if (it == all.end()) {
            std::string valid;
            for (const auto& r : all)
                valid += (valid.empty() ? "" : ", ") + r.name;
            throw UsageError("в табличной части " + quoteName(*o.section) + " нет поля " +
                             quoteName(name) + "; её поля: " + valid);
        }
        chosen.push_back(*it);
    }
    return chosen;
}

std::vector<std::string> fieldNames(const std::vector<catalog::ExportRow>& rows) {
    std::vector<std::string> names;
    for (const auto& r : rows) {
        if (r.name == "Родитель") {
            names.push_back("Родитель.Код");
            names.push_back("Родитель.Наименование");
        } else {
            names.push_back(r.name);
        }
    }
    return names;
}

// Where one catalog's export goes, in the format asked for.
class ExportTarget {
public:
    ExportTarget(const Options& o, const std::optional<std::string>& path, const std::string& sheet,
                 std::vector<std::string> names, Output::Placement placement)
        : o_(o), names_(std::move(names)) {
        if (path && *path != "-")
            out_.emplace(
                *path,
                std::vector<std::string>{o.infobase + "/1Cv8.1CD", o.infobase + "/infobase.json"},
                placement);
        else
            out_.emplace();
        try {
            sink_ = exportFormat(o.format).make({*out_, o, sheet, names_});
        } catch (const EncodeError& e) {
            throw CommandError("имя поля " + quoteName(names_[e.field]) + ": " +
                               codePointText(e.codePoint) + " нет в windows-1251");
        } catch (const XlsxError& e) {
            throw CommandError(e.what());
        }
    }

    const std::vector<std::string>& names() const { return names_; }

    void write(std::vector<catalog::ExportField>& fields) {
        if (o_.nullText)
            for (auto& f : fields)
                if (isMissingValue(f)) {
                    f.text = *o_.nullText;
                    f.present = true;
                    f.value = Variant(f.text);
                }
        if (o_.rawValues)
            for (auto& f : fields)
                if (f.present) {
                    scratch_.clear();
                    appendRawText(scratch_, f);
                    f.text.swap(scratch_);
                }
        if (o_.guardFormulas)
            for (auto& f : fields)
                guardFormula(f);
        sink_->writeRecord(fields);
    }
    Output& output() { return *out_; }
    // False when a stop signal came before the file was put in place: the old one stays.
    // A workbook takes a while to close; a signal meanwhile still keeps the old file.
    bool commit() {
        try {
            sink_->finish();
        } catch (const XlsxError& e) {
            throw CommandError(e.what());
        }
        if (interrupted.load()) {
            abort();
            return false;
        }
        out_->commit();
        return true;
    }
    void abort() {
        sink_.reset();
        out_->abort();
    }

private:
    const Options& o_;
    std::vector<std::string> names_;
    std::optional<Output> out_;
    std::unique_ptr<RecordSink> sink_;  // after out_: finished before its file is removed
    std::string scratch_;
};

// The standard "Ссылка" field is written as the reference's GUID.
void referencesAsGuids(std::vector<catalog::ExportField>& fields,
                       const std::vector<catalog::ExportRow>& rows) {
    for (auto& f : fields)
        if (f.present && rows[f.row].typeName == "Ссылка" && rows[f.row].name == "Ссылка") {
            f.text = referenceGuid(f.value);
            f.value = Variant(f.text);
        }
}

// Whether the filters let the element through.
bool wanted(const Variant& selection, const Options& o) {
    if (o.noDeleted && selection.get("ПометкаУдаления").toBool())
        return false;
    if (o.itemsOnly || o.groupsOnly) {
        const bool group = selection.get("ЭтоГруппа").toBool();
        if (group ? o.itemsOnly : o.groupsOnly)
            return false;
    }
    return true;
}

int exportCatalog(const ConnectedApp& s, const Options& o, const std::string& catalogName,
                  const std::string& synonym, const std::optional<std::string>& path,
                  const std::string& stage = {},
                  Output::Placement placement = Output::Placement::AsNamed) {
    const auto rows = catalog::readCatalogStructure(s.app, s.catalogsMeta, catalogName);
    std::vector<catalog::ExportRow> chosen;
    std::vector<catalog::ExportRow> sectionChosen;
    std::vector<std::string> names;
    if (o.section) {
        sectionChosen = chooseSectionFields(rows, catalogName, o);
        chosen = {{"Код", ""}, {"Наименование", ""}};
        names = {"Код", "Наименование", "НомерСтроки"};
        for (const auto& n : fieldNames(sectionChosen))
            names.push_back(n);
    } else {
        chosen = chooseFields(rows, o);
        names = fieldNames(chosen);
    }
    const catalog::ExportLineBuilder builder(s.app, std::move(chosen));
    const catalog::ExportLineBuilder sectionBuilder(s.app, std::move(sectionChosen));

    ExportTarget target(o, path, synonym.empty() ? catalogName : synonym, names, placement);

    // The window's own line, built straight into the output, when nothing needs the
    // fields apart.
    const bool guids =
        std::any_of(builder.rows().begin(), builder.rows().end(),
                    [](const catalog::ExportRow& r) { return r.typeName == "Ссылка"; });
    const bool direct = exportFormat(o.format).plainLines && o.encoding == Encoding::Utf8 &&
                        !o.rawValues && !o.guardFormulas && !o.section && !guids && !o.nullText;
    std::string line;
    std::vector<catalog::ExportField> fields, head, tail;
    catalog::ElementWalk walk;
    Progress progress("выгружено", path && *path != "-", stage);
    catalog::WalkOptions options;
    options.externalStop = &interrupted;
    options.afterElement = [&] { progress.tick(walk.elementsDone()); };
    auto write = [&](const Variant& selection) {
        try {
            target.write(fields);
        } catch (const EncodeError& e) {
            throw CommandError(describeElement(selection, walk.elementsDone() + 1) + ", поле " +
                               quoteName(names[e.field]) + ": " + codePointText(e.codePoint) +
                               " нет в windows-1251");
        } catch (const XlsxError& e) {
            throw CommandError(describeElement(selection, walk.elementsDone() + 1) + ": " +
                               e.what());
        }
    };
    const auto end = walk.exportElements(
        s.catalogs, catalogName,
        [&](const Variant& selection) {
            if (!wanted(selection, o))
                return;
            if (direct) {
                line.clear();
                builder.appendLine(line, selection, *o.separator);
                line += '\n';
                target.output().write(line);
                return;
            }
            if (!o.section) {
                builder.readFields(selection, fields);
                if (guids)
                    referencesAsGuids(fields, builder.rows());
                write(selection);
                return;
            }
            // One record per row of the section, headed by its element.
            const Variant section = selection.get(*o.section);
            const std::int32_t count = section.call("Количество").toInt32();
            if (count <= 0)
                return;
            builder.readFields(selection, head);
            for (std::int32_t i = 0; i < count; ++i) {
                const Variant row = section.call("Получить", i);
                sectionBuilder.readFields(row, tail);
                fields.resize(head.size() + 1 + tail.size());
                std::copy(head.begin(), head.end(), fields.begin());
                catalog::ExportField& number = fields[head.size()];
                number.value = row.get("НомерСтроки");
                number.text = number.value.toText();
                number.present = true;
                std::copy(tail.begin(), tail.end(),
                          fields.begin() + std::ptrdiff_t(head.size()) + 1);
                write(selection);
            }
        },
        options);
    if (end == catalog::WalkEnd::Stopped) {
        target.abort();
        return kExitInterrupted;
    }
    return target.commit() ? 0 : kExitInterrupted;
}

// The fields of a non-catalog object's export: the default ones or those --fields names.
std::vector<catalog::ExportRow> chooseObjectFields(const std::vector<catalog::DetailRow>& fields,
                                                   const ObjectName& name, const Options& o) {
    std::vector<catalog::ExportRow> chosen;
    if (!o.fields) {
        for (const auto& r : fields)
            if (r.level == 0 && r.checked)
                chosen.push_back({r.data.Name, r.data.TypeName});
        return chosen;
    }
    for (const std::string& wanted : *o.fields) {
        const auto it =
            std::find_if(fields.begin(), fields.end(), [&](const catalog::DetailRow& r) {
                return r.level == 0 && r.data.Kind != dkTabularSection &&
                       automation::namesEqual(r.data.Name, wanted);
            });
        if (it == fields.end()) {
            std::string valid;
            for (const auto& r : fields)
                if (r.level == 0 && r.data.Kind != dkTabularSection)
                    valid += (valid.empty() ? "" : ", ") + r.data.Name;
            throw UsageError("у объекта " + quoteName(fullObjectName(name)) + " нет поля " +
                             quoteName(wanted) + "; его поля: " + valid);
        }
        chosen.push_back({it->data.Name, it->data.TypeName});
    }
    return chosen;
}

// A document, a register (its records or a virtual table), the constants or an enumeration,
// through the same lines, records and workbooks as a catalog's export.
int exportObject(const ConnectedApp& s, const Options& o, const ObjectName& name,
                 const std::optional<std::string>& path, const std::string& stage = {},
                 Output::Placement placement = Output::Placement::AsNamed) {
    const auto rows = openObjectRows(s.app, name, o);
    const catalog::ExportLineBuilder builder(s.app, chooseObjectFields(rows->fields(), name, o));
    const std::vector<std::string> names = fieldNames(builder.rows());
    ExportTarget target(o, path, fullObjectName(name), names, placement);
    const bool guids =
        std::any_of(builder.rows().begin(), builder.rows().end(),
                    [](const catalog::ExportRow& r) { return r.typeName == "Ссылка"; });
    Progress progress("выгружено", path && *path != "-", stage);
    std::vector<catalog::ExportField> fields;
    std::uint64_t done = 0;
    while (rows->next()) {
        if (interrupted.load()) {
            target.abort();
            return kExitInterrupted;
        }
        builder.readFields(rows->row(), fields);
        if (guids)
            referencesAsGuids(fields, builder.rows());
        // A movement's kind is a system value, no reference: its word, "Приход" or "Расход".
        for (auto& f : fields)
            if (f.present && f.value.isObject() && builder.rows()[f.row].name == "ВидДвижения")
                f.value = Variant(f.text);
        try {
            target.write(fields);
        } catch (const EncodeError& e) {
            throw CommandError("строка " + std::to_string(done + 1) + ", поле " +
                               quoteName(names[e.field]) + ": " + codePointText(e.codePoint) +
                               " нет в windows-1251");
        } catch (const XlsxError& e) {
            throw CommandError("строка " + std::to_string(done + 1) + ": " + e.what());
        }
        progress.tick(++done);
    }
    target.commit();
    return 0;
}

// The catalogs of the configuration, in its order.
std::vector<catalog::CatalogEntry> catalogList(const ConnectedApp& s) {
    std::vector<catalog::CatalogEntry> list;
    catalog::listCatalogs(s.catalogsMeta,
                          [&](const catalog::CatalogEntry& e) { list.push_back(e); });
    return list;
}

// The catalog named on the command line, or an error naming it and the closest names.
catalog::CatalogEntry findCatalog(const ConnectedApp& s, const std::string& name) {
    const auto list = catalogList(s);
    std::vector<std::string> names;
    for (const auto& e : list) {
        if (automation::namesEqual(e.name, name))
            return e;
        names.push_back(e.name);
    }
    std::string message = "справочник " + quoteName(name) + " не найден";
    const auto near = closestNames(name, names);
    for (std::size_t i = 0; i < near.size(); ++i)
        message += (i ? ", " : "; ближайшие: ") + near[i];
    throw CommandError(message);
}

// Why no 1C object could have this name (a control character, bytes that are not UTF-8),
// or "" for a name that can be written as a file name.
std::string impossibleName(std::string_view name) {
    if (!isUtf8(name))
        return "в имени байты не в UTF-8";
    for (std::size_t i = 0; i < name.size();) {
        std::size_t at = i;
        const char32_t c = automation::decodeUtf8(name, i);
        if (c < 0x20 || (c >= 0x7F && c < 0xA0))
            return "в имени управляющий символ " + codePointText(c).substr(0, 6) + " (позиция " +
                   std::to_string(at + 1) + ")";
    }
    return {};
}

// The file of each catalog in --all: its safe name and the extension, made unique with a
// suffix ("_2", "_3" …) where two catalogs would share a file, letter case ignored, so
// that the folder means the same on a file system that folds case. Names that need no
// change are given first, so that they keep theirs.
class FileNames {
public:
    explicit FileNames(std::string extension) : extension_(std::move(extension)) {}

    // The names of `catalogs` (an empty one for a name refused by impossibleName).
    std::vector<std::string> assign(const std::vector<catalog::CatalogEntry>& catalogs) {
        std::vector<std::string> files(catalogs.size());
        for (int pass = 0; pass < 2; ++pass)
            for (std::size_t i = 0; i < catalogs.size(); ++i) {
                const std::string& name = catalogs[i].name;
                if (!impossibleName(name).empty())
                    continue;
                const std::string base = safeFileName(name);
                if ((base == name) == (pass == 0))
                    files[i] = take(base);
            }
        return files;
    }
    // `base` with the extension, or with the first suffix no file of this run has.
    std::string take(const std::string& base) {
        std::string file = base + extension_;
        for (int n = 2; !used_.insert(automation::foldName(file)).second; ++n)
            file = base + "_" + std::to_string(n) + extension_;
        return file;
    }

private:
    std::string extension_;
    std::set<std::string> used_;
};

int commandExport(const ConnectedApp& s, const Options& o) {
    if (!o.all) {
        if (o.object.kind != ObjectKind::Catalog)
            return exportObject(s, o, o.object, o.output);
        const catalog::CatalogEntry e = findCatalog(s, o.catalog);
        return exportCatalog(s, o, e.name, e.synonym, o.output);
    }
    const std::string extension = exportFormat(o.format).extension;
    std::error_code ec;
    // Names are UTF-8 (as the output's own paths); a path made of a plain string would
    // read them in the ANSI code page on Windows.
    const std::string& dir = *o.outputDir;
    std::filesystem::create_directories(
        std::filesystem::path(std::u8string(dir.begin(), dir.end())), ec);
    if (ec) {
        // An errno value in the program's words where it has them; on Windows a code may
        // be the system's own, which only its message tells.
#ifdef _WIN32
        const bool posix = ec.category() == std::generic_category();
#else
        const bool posix = true;
#endif
        errno = ec.value();
        throw CommandError("не удалось создать папку " + *o.outputDir + ": " +
                           (posix ? platform::lastError() : ec.message()));
    }
    const bool slash = dir.back() == '/' || dir.back() == '\\';
    const std::string folder = dir + (slash ? "" : "/");
    // Catalogs keep the files they always had, by their bare names; every other object is
    // written under its full name ("Документ.Реализация"): no catalog's name has a dot.
    std::vector<ObjectEntry> list;
    bool constants = false;
    for (ObjectEntry& e : listObjects(s.app)) {
        if (e.name.kind != ObjectKind::Constants)
            list.push_back(std::move(e));
        else
            constants = true;
    }
    if (constants) {
        ObjectEntry all;
        all.name = {ObjectKind::Constants, {}};
        all.fullName = "Константы";
        list.push_back(std::move(all));
    }
    std::vector<catalog::CatalogEntry> titles;  // the names the files are made of
    for (const ObjectEntry& e : list)
        titles.push_back(
            {e.name.kind == ObjectKind::Catalog ? e.name.name : fullObjectName(e.name), e.synonym});
    FileNames names(extension);
    std::vector<std::string> files = names.assign(titles);
    // The files this run wrote: a name the file system finds among them is one it folds
    // onto another (case, Unicode normalisation), not a file to replace.
    std::set<std::pair<unsigned long long, unsigned long long>> written;
    int code = 0;
    std::vector<std::string> failed;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const ObjectEntry& e = list[i];
        const std::string& title = titles[i].name;
        const bool isCatalog = e.name.kind == ObjectKind::Catalog;
        const bool named = e.name.kind != ObjectKind::Constants;
        const std::string what = kindTitle(e.name.kind) + (named ? " " + e.name.name : "");
        const std::string why = impossibleName(e.name.name);
        if (!why.empty()) {
            // Its tabs and line breaks shown as escapes: the message stays one line.
            std::string shown;
            for (const char c : e.name.name)
                shown += c == '\n'   ? std::string("\\n")
                         : c == '\t' ? std::string("\\t")
                                     : std::string(1, c);
            report("tarnel-cli: " + kindTitle(e.name.kind) + " " + quoteName(shown) + ": " + why +
                   ", у объекта 1С такого имени быть не может; не выгружен");
            failed.push_back(shown);
            code = kExitError;
            continue;
        }
        const std::string stage = kindTitle(e.name.kind) + " " + std::to_string(i + 1) + " из " +
                                  std::to_string(list.size()) + " (" +
                                  std::to_string(i * 100 / list.size()) + " %) " + title + ": ";
        try {
            platform::FileInfo info;
            while (platform::inspect(folder + files[i], info) && info.inode != 0 &&
                   written.count({info.device, info.inode}))
                files[i] = names.take(safeFileName(title));
            const std::string path = folder + files[i];
            Options one = o;
            one.catalog = e.name.name;
            one.object = e.name;
            const int done = isCatalog ? exportCatalog(s, one, e.name.name, e.synonym, path, stage,
                                                       Output::Placement::ChosenName)
                                       : exportObject(s, one, e.name, path, stage,
                                                      Output::Placement::ChosenName);
            if (done == kExitInterrupted)
                return kExitInterrupted;
            if (platform::inspect(path, info) && info.inode != 0)
                written.insert({info.device, info.inode});
            if (files[i] != title + extension)
                report("tarnel-cli: " + kindTitle(e.name.kind) +
                       (named ? " " + quoteName(e.name.name) : "") + " записан в файл " + files[i]);
            continue;
        } catch (const automation::AutomationError& err) {
            report("tarnel-cli: информационная база " + infobaseLabel(o.infobase) + ", " + what +
                   ": " + err.text());
        } catch (const std::runtime_error& err) {
            report("tarnel-cli: " + what + ": " + err.what());
        }
        failed.push_back(title);
        code = kExitError;
    }
    if (!failed.empty()) {
        std::string shown;
        for (const auto& f : failed)
            shown += (shown.empty() ? "" : ", ") + f;
        report("tarnel-cli: не выгружено объектов: " + std::to_string(failed.size()) + " из " +
               std::to_string(list.size()) + " (" + shown + "); остальные записаны");
    }
    return code;
}

// The users of the infobase, read from its folder without logging in: the names the
// login asks for. Their password digests are never read out.
int commandUsers(const Options& o) {
    const auto store = enterprise::openStore(o.infobase);
    Output out;
    ListingWriter list(out, o.format, o.header, {{"Имя", "name"}, {"ПолноеИмя", "fullName"}});
    for (const auto& u : store->configuration().users)
        list.row({u.name, u.fullName});
    out.commit();
    return 0;
}

// The whole infobase into one SQLite file (cli/Dump.cpp).
int commandDump(const ConnectedApp& s, const Options& o) {
    DumpRequest r;
    r.path = *o.sqlite;
    r.protectedFiles = {o.infobase + "/1Cv8.1CD", o.infobase + "/infobase.json"};
    r.objects = o.objects;
    r.noDeleted = o.noDeleted;
    r.keepGoing = o.keepGoing;
    try {
        switch (
            dumpToSqlite(s.app, r, interrupted, [](const std::string& line) { report(line); })) {
            case DumpEnd::Done:
                return 0;
            case DumpEnd::Incomplete:
                return kExitError;
            case DumpEnd::Interrupted:
                return kExitInterrupted;
        }
    } catch (const DumpError& e) {
        throw CommandError(e.what());
    }
    return kExitError;
}

}  // namespace

int run(const std::vector<std::string>& args) {
    enterprise::loadCancelFlag.store(&interrupted);
    Options o;
    try {
        o = parseOptions(args);
    } catch (const UsageError& e) {
        report(std::string("tarnel-cli: ") + e.what() + "\n" + kUsage);
        return kExitUsage;
    }
    int code = kExitError;
    std::string message;  // not shown when the command was interrupted
    try {
        if (o.help || o.version) {
            Output out;
            out.write(o.help ? helpText() : std::string(kVersion));
            out.commit();
            return 0;
        }
        platform::setStandardOutputCodePage(o.encoding == Encoding::Windows1251 ? 1251 : 65001);
        if (o.command == "users")
            return commandUsers(o);
        const ConnectedApp s = connect(o);
        if ((o.command == "structure" || o.command == "tree" || o.command == "export") && !o.all &&
            o.object.kind != ObjectKind::Catalog)
            o.object = findObject(s.app, o.object);
        else if ((o.command == "structure" || o.command == "tree") && !o.catalog.empty())
            findCatalog(s, o.catalog);
        if (o.command == "catalogs")
            code = commandCatalogs(s, o);
        else if (o.command == "objects")
            code = commandObjects(s, o);
        else if (o.command == "structure")
            code = commandStructure(s, o);
        else if (o.command == "tree")
            code = commandTree(s, o);
        else if (o.command == "dump")
            code = commandDump(s, o);
        else
            code = commandExport(s, o);
    } catch (const Interrupted&) {
        code = kExitInterrupted;
    } catch (const enterprise::LoadCancelled&) {
        code = kExitInterrupted;
    } catch (const automation::AutomationError& e) {
        // The server's text, as the window's error report shows it, under the program's
        // name and the infobase's.
        message = "tarnel-cli: информационная база " + infobaseLabel(o.infobase) + ": " + e.text();
    } catch (const UsageError& e) {
        message = std::string("tarnel-cli: ") + e.what() + "\n" + kUsage;
        code = kExitUsage;
    } catch (const OutputError& e) {
        message = std::string("tarnel-cli: ") + e.what();
    } catch (const CommandError& e) {
        message = std::string("tarnel-cli: ") + e.what();
    } catch (const std::bad_alloc&) {
        message = "tarnel-cli: недостаточно памяти";
    } catch (const std::exception& e) {
        message = std::string("tarnel-cli: ") + e.what();
    }
    // A command that finished before it saw the signal (its file already in place) says so
    // with 0; one that failed or stopped meanwhile was interrupted.
    if (code == kExitInterrupted || (interrupted.load() && code != 0)) {
        report("tarnel-cli: прервано");
        return kExitInterrupted;
    }
    if (!message.empty())
        report(message);
    return code;
}

}  // namespace cli
