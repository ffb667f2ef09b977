#include "cli/Commands.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <new>
#include <optional>

#include "automation/AutomationError.h"
#include "automation/CreateObject.h"
#include "automation/Text.h"
#include "catalog/CatalogList.h"
#include "catalog/ConnectionString.h"
#include "catalog/ElementTree.h"
#include "catalog/ElementWalk.h"
#include "catalog/ExportLine.h"
#include "catalog/StructureReader.h"
#include "cli/Messages.h"
#include "cli/Options.h"
#include "cli/Output.h"
#include "cli/Platform.h"
#include "cli/RecordWriter.h"
#include "enterprise/Application.h"
#include "enterprise/store/Cancel.h"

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

struct Session {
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

Session connect(const Options& o) {
    std::string password = readPassword(o);
    enterprise::registerV82Application();
    Session s;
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
// redrawn at most four times a second.
class Progress {
public:
    // Shown when standard error is a terminal, unless the lines themselves go to that
    // terminal too (standard output on a terminal, no --output): they would mix.
    Progress(const char* verb, bool toFile)
        : verb_(verb), enabled_(platform::isTerminal(2) && (toFile || !platform::isTerminal(1))) {}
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
        std::fprintf(stderr, "\r\033[K%s %llu elements (%.0f/s)", verb_,
                     static_cast<unsigned long long>(done),
                     seconds > 0 ? double(done) / seconds : 0.0);
        std::fflush(stderr);
        shown_ = true;
    }

private:
    using Clock = std::chrono::steady_clock;
    const char* verb_;
    bool enabled_;
    bool shown_ = false;
    Clock::time_point start_ = Clock::now();
    Clock::time_point last_ = start_;
};

int commandCatalogs(const Session& s) {
    Output out;
    std::string line;
    try {
        catalog::listCatalogs(s.catalogsMeta, [&](const catalog::CatalogEntry& e) {
            line = e.name + '\t' + e.synonym + '\n';
            out.write(line);
        });
    } catch (const automation::AutomationError&) {
        out.commit();
        throw;
    }
    out.commit();
    return 0;
}

int commandStructure(const Session& s, const Options& o) {
    Output out;
    catalog::StructureCallbacks cb;
    cb.onRow = [&](const catalog::DetailRow& r, int) {
        out.write(std::to_string(r.level) + '\t' + std::to_string(r.data.Kind) + '\t' +
                  r.data.Name + '\t' + r.data.TypeName + '\t' + (r.checked ? "1" : "0") + '\n');
    };
    try {
        catalog::readCatalogStructure(s.app, s.catalogsMeta, o.catalog, cb);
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

int commandTree(const Session& s, const Options& o) {
    MemoryTree memory;
    catalog::ElementTree tree(memory);
    catalog::ElementWalk walk;
    Progress progress("read", false);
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

// "element 17 (code "00012", description "Болты")", as far as it can be read.
std::string describeElement(const Variant& selection, std::uint64_t number) {
    std::string s = "element " + std::to_string(number);
    try {
        const std::string code = selection.get("Код").toText();
        const std::string description = selection.get("Наименование").toText();
        s += " (code " + quoteName(code) + ", description " + quoteName(description) + ")";
    } catch (const automation::AutomationError&) {
    }
    return s;
}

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
            throw UsageError("в справочнике " + quoteName(o.catalog) + " нет поля " +
                             quoteName(name) + where + "; поля справочника: " + valid);
        }
        chosen.push_back({found->data.Name, found->data.TypeName});
    }
    return chosen;
}

int commandExport(const Session& s, const Options& o) {
    const auto rows = catalog::readCatalogStructure(s.app, s.catalogsMeta, o.catalog);
    const catalog::ExportLineBuilder builder(s.app, chooseFields(rows, o));

    const bool toFile = o.output && *o.output != "-";
    std::optional<Output> out;
    if (toFile)
        out.emplace(*o.output, std::vector<std::string>{o.infobase + "/1Cv8.1CD",
                                                        o.infobase + "/infobase.json"});
    else
        out.emplace();
    RecordWriter writer(*out, o.csv, *o.separator, o.encoding);
    if (o.bom)
        writer.writeBom();

    // Names of the fields, for the header and for messages.
    std::vector<std::string> names;
    for (const auto& r : builder.rows()) {
        if (r.name == "Родитель") {
            names.push_back("Родитель.Код");
            names.push_back("Родитель.Наименование");
        } else {
            names.push_back(r.name);
        }
    }
    if (o.header) {
        try {
            writer.writeHeader(names);
        } catch (const EncodeError& e) {
            throw CommandError("field name " + quoteName(names[e.field]) + ": " +
                               codePointText(e.codePoint) + " has no windows-1251 code");
        }
    }

    // The window's own line, built straight into the output, when nothing needs the
    // fields apart.
    const bool direct = !o.csv && o.encoding == Encoding::Utf8;
    std::string line;
    std::vector<catalog::ExportField> fields;
    catalog::ElementWalk walk;
    Progress progress("exported", toFile);
    catalog::WalkOptions options;
    options.externalStop = &interrupted;
    options.afterElement = [&] { progress.tick(walk.elementsDone()); };
    const auto end = walk.exportElements(
        s.catalogs, o.catalog,
        [&](const Variant& selection) {
            if (direct) {
                line.clear();
                builder.appendLine(line, selection, *o.separator);
                line += '\n';
                out->write(line);
                return;
            }
            builder.readFields(selection, fields);
            try {
                writer.writeRecord(fields);
            } catch (const EncodeError& e) {
                throw CommandError(describeElement(selection, walk.elementsDone() + 1) +
                                   ", field " + quoteName(names[e.field]) + ": " +
                                   codePointText(e.codePoint) + " has no windows-1251 code");
            }
        },
        options);
    if (end == catalog::WalkEnd::Stopped) {
        out->abort();
        return kExitInterrupted;
    }
    out->commit();
    return 0;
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
        if (o.help) {
            Output out;
            out.write(kHelp);
            out.commit();
            return 0;
        }
        platform::setStandardOutputCodePage(o.encoding == Encoding::Windows1251 ? 1251 : 65001);
        const Session s = connect(o);
        if (o.command == "catalogs")
            code = commandCatalogs(s);
        else if (o.command == "structure")
            code = commandStructure(s, o);
        else if (o.command == "tree")
            code = commandTree(s, o);
        else
            code = commandExport(s, o);
    } catch (const Interrupted&) {
        code = kExitInterrupted;
    } catch (const enterprise::LoadCancelled&) {
        code = kExitInterrupted;
    } catch (const automation::AutomationError& e) {
        // The server's text, as the window's error report shows it.
        message = e.text();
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
    if (interrupted.load() || code == kExitInterrupted) {
        report("tarnel-cli: прервано");
        return kExitInterrupted;
    }
    if (!message.empty())
        report(message);
    return code;
}

}  // namespace cli
