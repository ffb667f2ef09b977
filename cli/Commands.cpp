#include "cli/Commands.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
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
#include "cli/Options.h"
#include "cli/Output.h"
#include "cli/Platform.h"
#include "cli/RecordWriter.h"
#include "enterprise/Application.h"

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

std::string firstLine(std::istream& in) {
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

std::string readPassword(const Options& o) {
    if (o.passwordStdin)
        return firstLine(std::cin);
    if (o.passwordFile) {
        std::ifstream f(*o.passwordFile, std::ios::binary);
        if (!f)
            throw CommandError("cannot read the password file " + *o.passwordFile);
        return firstLine(f);
    }
    return {};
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
    } catch (...) {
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
    } catch (...) {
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
    } catch (...) {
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
        const catalog::DetailRow* found = nullptr;
        for (const auto& r : rows)
            if (r.data.Name == name) {
                found = &r;
                break;
            }
        if (!found) {
            std::string valid;
            for (const auto& r : rows)
                valid += (valid.empty() ? "" : ", ") + r.data.Name;
            throw UsageError("catalog " + quoteName(o.catalog) + " has no field " +
                             quoteName(name) + "; its fields: " + valid);
        }
        chosen.push_back({found->data.Name, found->data.TypeName});
    }
    return chosen;
}

int commandExport(const Session& s, const Options& o) {
    const auto rows = catalog::readCatalogStructure(s.app, s.catalogsMeta, o.catalog);
    const catalog::ExportLineBuilder builder(s.app, chooseFields(rows, o));

    std::optional<Output> out;
    if (o.output)
        out.emplace(*o.output);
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
    Progress progress("exported", o.output.has_value());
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
    Options o;
    try {
        o = parseOptions(args);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "tarnel-cli: %s\n%s", e.what(), kUsage);
        return kExitUsage;
    }
    if (o.help) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    platform::setStandardOutputCodePage(o.encoding == Encoding::Windows1251 ? 1251 : 65001);
    try {
        const Session s = connect(o);
        int code = 0;
        if (o.command == "catalogs")
            code = commandCatalogs(s);
        else if (o.command == "structure")
            code = commandStructure(s, o);
        else if (o.command == "tree")
            code = commandTree(s, o);
        else
            code = commandExport(s, o);
        if (code == kExitInterrupted)
            std::fputs("tarnel-cli: interrupted\n", stderr);
        return code;
    } catch (const automation::AutomationError& e) {
        // The server's text, as the window's error report shows it.
        std::fprintf(stderr, "%s\n", e.text().c_str());
        return kExitError;
    } catch (const UsageError& e) {
        std::fprintf(stderr, "tarnel-cli: %s\n%s", e.what(), kUsage);
        return kExitUsage;
    } catch (const OutputError& e) {
        std::fprintf(stderr, "tarnel-cli: %s\n", e.what());
        return kExitError;
    } catch (const CommandError& e) {
        std::fprintf(stderr, "tarnel-cli: %s\n", e.what());
        return kExitError;
    }
}

}  // namespace cli
