// Figures for the catalog core, each a ratio measured in one run:
//  - the element-tree build over N elements with the indexed placement, against the same
//    walk placing by the literal depth-first search of FindElementNode, and against the
//    walk alone with no placement (the floor);
//  - the export of M elements with four fields, against the bare walk reading the same
//    fields; and the peak memory of tarnel-cli doing that export;
//  - tarnel-cli's typed exports (xlsx, jsonl) of the same elements with typed fields,
//    against its CSV export, in time and in peak memory.
// Data is generated into a temporary folder and removed at the end.
//
//  - the peak memory of tarnel-cli reading a small infobase with W MB of whitespace before
//    the document, against the same infobase without it.
//
//  - tarnel-cli's jsonl export of one element holding a value storage of V MB, its bytes
//    asked for (--values raw) against its type alone, and the dump of it, in time and peak
//    memory.
//
//   catalog_bench [--tree-elements N] [--export-elements M] [--whitespace-mb W] [--seed S]
//                 [--storage-mb V] [--no-linear]

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../support/Child.h"
#include "Generator.h"
#include "automation/CreateObject.h"
#include "automation/Text.h"
#include "catalog/ConnectionString.h"
#include "catalog/ElementTree.h"
#include "catalog/ElementWalk.h"
#include "catalog/ExportLine.h"
#include "catalog/MemoryTree.h"
#include "cli/Formats.h"
#include "cli/Output.h"
#include "cli/RecordWriter.h"
#include "cli/XlsxWriter.h"
#include "cli/ZipCheck.h"
#include "enterprise/Application.h"
#include "enterprise/store/Sha1.h"

namespace {

using automation::Variant;
using Clock = std::chrono::steady_clock;

// Runs `f` once and returns its wall time. The clock is monotonic, so a change of the system time
// during a run cannot distort a figure. Callers repeat the run and keep the lowest result
// themselves.
double seconds(const std::function<void()>& f) {
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The connected V82.Application and the managers the measurements start from.
struct ConnectedApp {
    // Holding these keeps the in-process infobase loaded; assigning an empty ConnectedApp over
    // them lets it go, which main does before it measures the program's own processes.
    Variant app, catalogs, catalogsMeta;
};

// Registration has to come first, because createObject is given only the class name. The tree and
// the export sections each call this for their own folder, so one run can register twice. Both
// managers are fetched here, which keeps their lookup out of the timed walks.
ConnectedApp connect(const std::string& dir) {
    enterprise::registerV82Application();
    ConnectedApp s;
    s.app = automation::createObject("V82.Application");
    s.app.callVoid("Connect", Variant(catalog::buildConnectionString(dir, "", "")));
    s.catalogs = s.app.get("Справочники");
    s.catalogsMeta = s.app.get("Метаданные").get("Справочники");
    return s;
}

// The tree in memory, as tarnel-cli keeps it, with the literal search for comparison.
struct MemoryTree : catalog::MemoryTree {
    // FindElementNode as written: depth first from the first top-level node.
    catalog::NodeHandle linearFind(std::string_view text) const {
        // The callback returns true to go on and false to stop, so the first node in depth-first
        // order wins when several carry the same text. With no match the result stays kNoNode. A
        // search may visit every node placed so far, so a build that uses it for each element
        // grows with the square of their number.
        catalog::NodeHandle found = catalog::kNoNode;
        depthFirst([&](std::uint32_t id, const Node& n, std::size_t) {
            if (n.text != text)
                return true;
            found = id;
            return false;
        });
        return found;
    }

    // Joins the printed lines of the tree into one string, so that two builds can be compared with
    // a plain string comparison.
    std::string dump() const {
        std::string out;
        printLines([&](std::string_view line) { out += line; });
        return out;
    }
};

// Copies a string straight into `out`, whose buffer is reused from one element to the next; only
// other kinds go through the conversion to text.
void assignText(std::string& out, const Variant& v) {
    if (v.kind() == Variant::Kind::String)
        out.assign(v.getString());
    else
        out = v.toText();
}

// The tree build's member calls and texts, placing each element with `place` (nullptr:
// no placement at all).
std::size_t walkTree(
    const ConnectedApp& s, const char* name,
    const std::function<void(const std::string&, bool, const std::string&)>& place) {
    const Variant manager = s.catalogs.get(name);
    // The catalog's metadata decides which selection is opened. The hierarchical one matters to
    // the placement, which can find a parent only if that parent has been placed already.
    const bool hierarchical = s.catalogsMeta.get(name).get("Иерархический").toBool();
    const Variant selection = manager.call(hierarchical ? "ВыбратьИерархически" : "Выбрать");
    // Declared outside the loop so that their buffers survive from element to element and the walk
    // measures little allocation of its own.
    std::string parentDescription, parentText, description, nodeText;
    std::size_t n = 0;
    while (selection.call("Следующий").toBool()) {
        const Variant parent = selection.get("Родитель");
        assignText(parentDescription, parent.get("Наименование"));
        // The parent's text is put together exactly as the node's own text below: code, space,
        // description. A parent placed earlier as "5 Tables" is therefore found under the same "5
        // Tables".
        assignText(parentText, parent.get("Код"));
        parentText += ' ';
        parentText += parentDescription;
        // Tested on the description alone, since parentText already contains the joining space and
        // is never empty.
        const bool blank = automation::isBlank(parentDescription);
        assignText(description, selection.get("Наименование"));
        assignText(nodeText, selection.get("Код"));
        nodeText += ' ';
        nodeText += description;
        // An empty `place` is the floor run: all member calls and texts are still made, only the
        // placement is left out.
        if (place)
            place(parentText, blank, nodeText);
        // The total length of the node texts is returned so that the work has a result the caller
        // can use.
        n += nodeText.size();
    }
    return n;
}

// Runs a program to its end, returning its peak memory in KiB and storing its wall time in `wall`,
// which must not be null. A failed child is reported in the output but does not stop the
// benchmark, so the figures printed next to such a message are those of the failed run.
long peakKb(const std::vector<std::string>& args, double* wall) {
    const bench::ChildRun r = bench::runChild(args);
    *wall = r.seconds;
    if (!r.ok())
        std::printf("  (tarnel-cli failed: %d)\n", r.code);
    return r.peakKiB;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t treeElements = 100000, exportElements = 1000000, seed = 1, whitespaceMb = 256,
                  storageMb = 32;
    bool linear = true;
    // An option that takes a value counts only when another argument follows it; anything else
    // unmatched is passed over. A count or size of zero skips its whole section, which allows a
    // single section to be run alone.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--tree-elements" && i + 1 < argc)
            treeElements = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--export-elements" && i + 1 < argc)
            exportElements = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--whitespace-mb" && i + 1 < argc)
            whitespaceMb = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--storage-mb" && i + 1 < argc)
            storageMb = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--seed" && i + 1 < argc)
            seed = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--no-linear")
            linear = false;
    }
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/tarnel-bench-XXXXXX";
    if (!::mkdtemp(pattern))
        return 1;
    const std::string tmp = pattern;
    std::printf("data in %s (removed at the end)\n", tmp.c_str());

    // --- the tree build ---
    if (treeElements) {
        const std::string dir = tmp + "/tree";
        bench::generateInfobase(dir, {treeElements, seed});
        const ConnectedApp s = connect(dir);
        const char* name = "Номенклатура";
        // Collects the walks' results; the comparison at the end of the section reads it, so that
        // they count as used.
        std::size_t sink = 0;
        auto floorRun = [&] { sink += walkTree(s, name, nullptr); };
        // The walk filling the tree with every node at the top level: what the tree itself
        // costs, without any search, so the index's own share shows.
        auto appendRun = [&] {
            // Each run starts with an empty tree of its own, so no run searches or extends what an
            // earlier one built.
            MemoryTree memory;
            sink += walkTree(s, name, [&](const std::string&, bool, const std::string& text) {
                memory.setPicture(memory.addNode(catalog::kNoNode, text), catalog::kElementPicture);
            });
        };
        // Lives outside the lambda because the tree is gone when the run ends, while the
        // comparison with the literal build needs its text later.
        std::string indexedDump;
        auto indexedRun = [&] {
            MemoryTree memory;
            catalog::ElementTree tree(memory);
            catalog::ElementWalk walk;
            walk.buildTree(s.catalogs, s.catalogsMeta, name, tree);
            indexedDump = memory.dump();
        };
        // Interleaved, best of five each, so that none gains from running later.
        double floor = 1e100, appendOnly = 1e100, indexed = 1e100;
        for (int i = 0; i < 5; ++i) {
            // The lowest time is kept because interference from the rest of the system can only
            // lengthen a run. The large starting values give way to the first measurement.
            floor = std::min(floor, seconds(floorRun));
            appendOnly = std::min(appendOnly, seconds(appendRun));
            indexed = std::min(indexed, seconds(indexedRun));
        }
        std::printf("tree build, %llu elements (hierarchical selection):\n",
                    static_cast<unsigned long long>(treeElements));
        std::printf("  walk alone, no placement   %8.3f s\n", floor);
        std::printf("  walk + appending, no search %7.3f s   %.2fx the walk alone\n", appendOnly,
                    appendOnly / floor);
        std::printf("  indexed placement          %8.3f s   %.2fx the walk alone\n", indexed,
                    indexed / floor);
        // Done once instead of five times, and left out with --no-linear: with 100000 elements the
        // repeated search dominates the running time.
        if (linear) {
            MemoryTree memory;
            const double literal = seconds([&] {
                sink += walkTree(
                    s, name, [&](const std::string& parent, bool blank, const std::string& text) {
                        // An element with a blank parent goes to the top level without a search.
                        // One whose parent is not found gets kNoNode from the search and lands
                        // there too.
                        catalog::NodeHandle found =
                            blank ? catalog::kNoNode : memory.linearFind(parent);
                        const auto node = memory.addNode(found, text);
                        // A node becomes a group only when its first child arrives; until then it
                        // carries the element picture set below. The test relies on kNoNode
                        // converting to false.
                        if (found)
                            memory.setPicture(found, catalog::kGroupPicture);
                        memory.setPicture(node, catalog::kElementPicture);
                    });
            });
            std::printf("  literal linear search      %8.3f s   %.1fx the indexed build\n", literal,
                        literal / indexed);
            // Guards the comparison itself: a faster build means something only if both give the
            // same tree. The text compared is that of the last indexed run.
            std::printf("  trees identical: %s\n", memory.dump() == indexedDump ? "yes" : "NO");
        }
        if (sink == 1)
            std::puts("");
    }

    // --- the export ---
    if (exportElements) {
        const std::string dir = tmp + "/export";
        // Generating and connecting are timed apart and reported on their own, so neither enters
        // the ratios of the exports.
        double genTime = seconds([&] { bench::generateInfobase(dir, {exportElements, seed}); });
        // Declared before the timed lambda and assigned inside it, since the connection is needed
        // for the rest of the section.
        ConnectedApp s;
        const double connectTime = seconds([&] { s = connect(dir); });
        const char* name = "Номенклатура";
        const std::vector<catalog::ExportRow> rows = {
            {"Код", ""}, {"Наименование", ""}, {"Артикул", "Строка"}, {"Цена", "Число"}};
        std::size_t sink = 0;
        // The floor: the same member calls, the results only looked at, nothing copied.
        auto bareWalk = [&] {
            const Variant selection = s.catalogs.get(name).call("Выбрать");
            while (selection.call("Следующий").toBool())
                for (const auto& r : rows) {
                    // The conversion to text goes through the application's own String call. The
                    // result is only measured for its length, and toText is used just when the
                    // call did not return a string.
                    const Variant text = s.app.call("String", selection.get(r.name));
                    sink += text.kind() == Variant::Kind::String ? text.getString().size()
                                                                 : text.toText().size();
                }
        };
        // Built once, outside the timed runs, and shared by the text and the CSV export, so both
        // read the fields through the same prepared builder.
        const catalog::ExportLineBuilder builder(s.app, rows);
        const std::string outPath = tmp + "/export.txt";
        // Each run opens its own Output on the same path and commits it after the last write, so
        // the cost of finishing the file is part of the time. The line buffer is cleared for each
        // element but keeps its memory.
        auto exportRun = [&] {
            cli::Output out(outPath);
            catalog::ElementWalk walk;
            std::string line;
            walk.exportElements(s.catalogs, name, [&](const Variant& selection) {
                line.clear();
                builder.appendLine(line, selection, "\t");
                line += '\n';
                out.write(line);
            });
            out.commit();
        };
        // The CSV form: the fields apart, quoted where needed, through the record writer.
        auto csvRun = [&] {
            cli::Output out(outPath);
            cli::RecordWriter writer(out, true, ";", cli::Encoding::Utf8);
            catalog::ElementWalk walk;
            // One vector serves all elements: readFields fills it and the record writer takes it
            // before the next element comes.
            std::vector<catalog::ExportField> fields;
            walk.exportElements(s.catalogs, name, [&](const Variant& selection) {
                builder.readFields(selection, fields);
                writer.writeRecord(fields);
            });
            out.commit();
        };
        // Interleaved, best of three each, so that none gains from running later.
        double bare = 1e100, exported = 1e100, csv = 1e100;
        for (int i = 0; i < 3; ++i) {
            bare = std::min(bare, seconds(bareWalk));
            exported = std::min(exported, seconds(exportRun));
            csv = std::min(csv, seconds(csvRun));
        }
        // The formats side by side in process, with typed fields, so that loading the
        // infobase does not blur the ratios.
        const catalog::ExportLineBuilder typedBuilder(s.app,
                                                      {{"Код", ""},
                                                       {"Наименование", ""},
                                                       {"Артикул", "Строка"},
                                                       {"Цена", "Число"},
                                                       {"ДатаПоступления", "Дата"},
                                                       {"Весовой", "Булево"},
                                                       {"ОсновнойСклад", "Справочник.Склады"}});
        // Taken from the builder's rows and not written out again, so the headings keep the order
        // and number of the fields.
        std::vector<std::string> typedNames;
        for (const auto& r : typedBuilder.rows())
            typedNames.push_back(r.name);
        // Opening the output, writing and committing are timed together, which makes the three
        // formats pay for the same steps. `write` must have finished with the file when it
        // returns, because the commit follows at once.
        auto typedRun = [&](const std::function<void(cli::Output&)>& write) {
            return seconds([&] {
                cli::Output out(outPath);
                write(out);
                out.commit();
            });
        };
        // Hands the callback the same vector for every element, refilled each time, so a callback
        // must use the fields before it returns and not keep a reference to them.
        auto eachElement = [&](const std::function<void(std::vector<catalog::ExportField>&)>& f) {
            catalog::ElementWalk walk;
            std::vector<catalog::ExportField> fields;
            walk.exportElements(s.catalogs, name, [&](const Variant& selection) {
                typedBuilder.readFields(selection, fields);
                f(fields);
            });
        };
        double csvTyped = 1e100, jsonl = 1e100, xlsx = 1e100;
        for (int i = 0; i < 3; ++i) {
            csvTyped = std::min(csvTyped, typedRun([&](cli::Output& out) {
                                    cli::RecordWriter writer(out, true, ";", cli::Encoding::Utf8);
                                    writer.writeHeader(typedNames);
                                    eachElement([&](auto& fields) { writer.writeRecord(fields); });
                                }));
            jsonl = std::min(jsonl, typedRun([&](cli::Output& out) {
                                 cli::JsonLinesWriter writer(out, typedNames);
                                 eachElement([&](auto& fields) { writer.writeRecord(fields); });
                             }));
            // The workbook writer is given the path of the temporary file, not the Output itself.
            // It has to be closed before the lambda returns, because typedRun then commits that
            // file to outPath. This format also stays last in the loop, so that outPath holds a
            // workbook for the read-back below.
            xlsx = std::min(xlsx, typedRun([&](cli::Output& out) {
                                cli::XlsxWriter writer(out.temporaryPath(), "Номенклатура",
                                                       typedNames, true);
                                eachElement([&](auto& fields) { writer.writeRecord(fields); });
                                writer.close();
                            }));
        }

        std::printf("export, %llu elements, four fields (Код, Наименование, Артикул, Цена):\n",
                    static_cast<unsigned long long>(exportElements));
        std::printf("  generate %.1f s (%llu MB), connect and load %.1f s\n", genTime,
                    static_cast<unsigned long long>(
                        std::filesystem::file_size(dir + "/infobase.json") >> 20),
                    connectTime);
        std::printf("  bare walk reading the fields %8.3f s\n", bare);
        std::printf("  export to a file             %8.3f s   %.2fx the bare walk (goal 1.5x)\n",
                    exported, exported / bare);
        std::printf("  export as CSV to a file      %8.3f s   %.2fx the bare walk\n", csv,
                    csv / bare);
        std::printf("typed formats, seven fields (%s):\n", "Код … ОсновнойСклад");
        std::printf("  CSV   %8.3f s\n", csvTyped);
        std::printf("  jsonl %8.3f s   %.2fx CSV (goal 1.5x)\n", jsonl, jsonl / csvTyped);
        std::printf("  xlsx  %8.3f s   %.2fx CSV (goal 3x)\n", xlsx, xlsx / csvTyped);
        // The last workbook is at outPath: its read-back alone, which the xlsx run includes.
        double readBack = 1e100;
        for (int i = 0; i < 3; ++i)
            readBack = std::min(readBack, seconds([&] {
                                    // An empty result means that the archive passed. The expected
                                    // count is one above the number of elements, for the header
                                    // row: 1000000 elements make 1000001 rows.
                                    if (!cli::checkZipArchive(outPath, "xl/worksheets/sheet1.xml",
                                                              exportElements + 1)
                                             .empty())
                                        std::printf("  (the workbook's read-back failed)\n");
                                }));
        std::printf("  of it the workbook's read-back %6.3f s   %.2fx the xlsx export\n", readBack,
                    readBack / xlsx);
        s = ConnectedApp();  // release the in-process infobase before measuring the program's

        // The structure command loads the same infobase without exporting, so its peak serves as
        // the base that is subtracted from the export's peak below.
        double wallExport = 0, wallConnect = 0;
        const long connectKb =
            peakKb({TARNEL_CLI_PATH, "--infobase", dir, "structure", name}, &wallConnect);
        const long exportKb =
            peakKb({TARNEL_CLI_PATH, "--infobase", dir, "export", name, "--fields",
                    "Код,Наименование,Артикул,Цена", "--output", outPath},
                   &wallExport);
        std::printf(
            "  tarnel-cli export: %.1f s wall, peak %ld MB; connect and structure "
            "alone: %.1f s, peak %ld MB\n",
            wallExport, exportKb >> 10, wallConnect, connectKb >> 10);
        // Both peaks are in KiB, so the shift by 10 turns their difference into MB. File sizes
        // elsewhere are in bytes and are shifted by 20.
        std::printf("  the export's own memory above the loaded infobase: %ld MB\n",
                    (exportKb - connectKb) >> 10);

        // The formats side by side, with typed fields; interleaved, best of three each.
        const std::string typedFields =
            "Код,Наименование,Артикул,Цена,ДатаПоступления,Весовой,ОсновнойСклад";
        // One output format with the options it adds to the common command line. Over the repeated
        // runs `wall` keeps the lowest time and `kb` the highest peak, hence their opposite
        // starting values.
        struct Format {
            const char* name;
            std::vector<std::string> args;
            double wall = 1e100;
            long kb = 0;
        };
        std::vector<Format> formats = {
            {"csv", {"--csv", "--header"}},
            {"jsonl", {"--format", "jsonl"}},
            {"xlsx", {"--format", "xlsx", "--header"}},
        };
        // The lowest time of a run that only connects and prints the structure. It is measured
        // within the same loop as the formats, so that all of them meet similar conditions.
        double connectOnly = 1e100;
        for (int i = 0; i < 3; ++i) {
            double wall = 0;
            peakKb({TARNEL_CLI_PATH, "--infobase", dir, "structure", name}, &wall);
            connectOnly = std::min(connectOnly, wall);
            for (Format& f : formats) {
                // The format's name is added to the output path, giving each format a file of its
                // own; their sizes are read after the loop, when all three must still exist.
                std::vector<std::string> args = {
                    TARNEL_CLI_PATH, "--infobase", dir,
                    "export",        name,         "--fields",
                    typedFields,     "--output",   outPath + "." + f.name};
                args.insert(args.end(), f.args.begin(), f.args.end());
                double wall = 0;
                const long kb = peakKb(args, &wall);
                f.wall = std::min(f.wall, wall);
                f.kb = std::max(f.kb, kb);
            }
        }
        std::printf("tarnel-cli export by format, %s:\n", typedFields.c_str());
        // The ratios are taken against the first entry, so CSV has to stay at the head of the
        // list.
        const Format& csvFormat = formats[0];
        for (const Format& f : formats) {
            // Loading the infobase costs every format the same and pulls the plain ratio towards
            // 1. With 4 s for connecting, 12 s against 8 s is 1.5x by wall time but 8 s against 4
            // s, so 2x, for the export itself.
            const double own = f.wall - connectOnly, csvOwn = csvFormat.wall - connectOnly;
            std::printf(
                "  %-5s %6.1f s wall (%.2fx CSV), %6.1f s past connecting (%.2fx CSV), "
                "peak %ld MB (%.2fx CSV), %llu MB written\n",
                f.name, f.wall, f.wall / csvFormat.wall, own, own / csvOwn, f.kb >> 10,
                double(f.kb) / double(csvFormat.kb),
                static_cast<unsigned long long>(
                    std::filesystem::file_size(outPath + "." + f.name) >> 20));
        }
        std::printf("  goals: xlsx within 3x of CSV, jsonl within 1.5x, peak memory as CSV's\n");
        if (sink == 1)
            std::puts("");
    }
    // --- whitespace before the document ---
    if (whitespaceMb) {
        const std::string plain = tmp + "/plain", padded = tmp + "/padded";
        // A small infobase, so that its own data adds little and any growth in the second figure
        // comes from the padding.
        bench::generateInfobase(plain, {1000, seed});
        std::filesystem::create_directories(padded);
        {
            // The streams live in a block of their own, so the padded file is flushed and closed
            // before the program is started on it.
            std::ofstream out(padded + "/infobase.json", std::ios::binary);
            const std::string block(1 << 20, ' ');
            // Writes one block of 1 MB per step, newlines on even steps and spaces on odd ones, so
            // the padding holds both kinds and is never built in memory as a whole.
            for (std::uint64_t i = 0; i < whitespaceMb; ++i)
                out << (i % 2 ? block : std::string(block.size(), '\n'));
            std::ifstream in(plain + "/infobase.json", std::ios::binary);
            // Appends the generated document unchanged; the two infobases differ in nothing but
            // the whitespace in front.
            out << in.rdbuf();
        }
        double wall = 0;
        const long plainKb = peakKb({TARNEL_CLI_PATH, "--infobase", plain, "catalogs"}, &wall);
        const long paddedKb = peakKb({TARNEL_CLI_PATH, "--infobase", padded, "catalogs"}, &wall);
        std::printf("whitespace, %llu MB before a 1000-element infobase:\n",
                    static_cast<unsigned long long>(whitespaceMb));
        // A ratio near 1 means that the whitespace is not held in memory; keeping all of it would
        // show as roughly its full size on top.
        std::printf("  tarnel-cli catalogs: peak %ld MB, without the whitespace %ld MB: %.2fx\n",
                    paddedKb >> 10, plainKb >> 10, double(paddedKb) / double(plainKb));
    }
    // --- a large value storage ---
    if (storageMb) {
        const std::string dir = tmp + "/storage";
        std::filesystem::create_directories(dir);
        std::string bytes("\x01\x01", 2);
        // Grows the value to its full size, the two leading bytes included; the loop below starts
        // at index 2 to leave them as they are.
        bytes.resize(storageMb << 20);
        std::uint32_t x = static_cast<std::uint32_t>(seed);
        // A linear congruential generator fills the rest, wrapping modulo 2^32 as unsigned
        // arithmetic does. The top byte of the state is used because the low bits of such a
        // generator repeat after short periods. The same seed gives the same bytes.
        for (std::size_t i = 2; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
        // The stream is a temporary that is closed at the end of this statement, so the file is
        // complete before a child reads it. Base64 writes four characters for three bytes, so a
        // value of 32 MB takes about 43 MB in the document.
        std::ofstream(dir + "/infobase.json", std::ios::binary)
            << R"({"configuration": {"name": "Т"}, "catalogs": [{"name": "Файлы", )"
            << R"("attributes": [{"name": "Данные", "type": "ХранилищеЗначения"}], )"
            << R"("elements": [{"ref": "f", "code": "1", "description": "ф", )"
            << R"("attributes": {"Данные": ")" << enterprise::base64Encode(bytes) << R"("}}]}]})";
        // Assigning an empty string gives the large buffer back, where clear would keep its
        // capacity.
        bytes = std::string();
        const std::vector<std::string> base = {TARNEL_CLI_PATH,
                                               "--infobase",
                                               dir,
                                               "export",
                                               "Файлы",
                                               "--format",
                                               "jsonl",
                                               "--fields",
                                               "Код,Данные",
                                               "--output",
                                               tmp + "/storage.jsonl"};
        // Differs from the base command only in the added option, so the gap between the two runs
        // is the cost of writing the bytes. Both write to the same output file, the second
        // replacing the first.
        std::vector<std::string> raw = base;
        raw.insert(raw.end(), {"--values", "raw"});
        double load = 0, plain = 0, withBytes = 0, dump = 0;
        // Loading alone is measured first, to show how much of the later peaks belongs to the
        // infobase itself.
        const long loadKb = peakKb({TARNEL_CLI_PATH, "--infobase", dir, "catalogs"}, &load);
        const long plainKb = peakKb(base, &plain);
        const long rawKb = peakKb(raw, &withBytes);
        const long dumpKb = peakKb(
            {TARNEL_CLI_PATH, "--infobase", dir, "dump", "--sqlite", tmp + "/storage.sqlite"},
            &dump);
        std::printf("a value storage of %llu MB, one element:\n",
                    static_cast<unsigned long long>(storageMb));
        std::printf("  loading alone (catalogs)  %6.3f s  peak %ld MB\n", load, loadKb >> 10);
        std::printf("  jsonl, its type only      %6.3f s  peak %ld MB\n", plain, plainKb >> 10);
        // The last figure divides the extra memory by the size of the value: 65536 KiB more for a
        // value of 32 MB is 64 / 32, so 2 MB per MB.
        std::printf(
            "  jsonl --values raw        %6.3f s  peak %ld MB: %.2fx the time, %.2fx "
            "the memory, %.2f MB more per MB of the value\n",
            withBytes, rawKb >> 10, withBytes / plain, double(rawKb) / double(plainKb),
            double(rawKb - plainKb) / 1024.0 / double(storageMb));
        std::printf(
            "  dump                      %6.3f s  peak %ld MB: %.2fx the time, %.2fx "
            "the memory of the type-only jsonl\n",
            dump, dumpKb >> 10, dump / plain, double(dumpKb) / double(plainKb));
    }
    // Every section puts its infobases and outputs under this folder, so one call removes them
    // all.
    std::filesystem::remove_all(tmp);
    return 0;
}
