// Figures for the main window, each a ratio measured in one run:
//  - per store (the JSON file and the 1Cv8.1CD file) and size, the window run as a child
//    process: its connect (OK in the folder browser until the catalog list is usable) against
//    `tarnel-cli catalogs`, and its tree build (selecting the catalog until the tree is
//    complete and shown) against `tarnel-cli tree`, with both processes' peak memory;
//  - the element-tree build over N elements as the window does it (structure reading,
//    walk, placement, the message loop), against inserting the same nodes into the same
//    tree view with their parents already known;
//  - the export of M elements with four ticked fields into the hidden preview, against
//    tarnel-cli exporting the same;
//  - appending L lines in batches of 4096 to the line editor the preview uses, to Qt's
//    plain-text and rich-text edits, then showing the end of the text.
// Data is generated into a temporary folder and removed at the end.
//
//   forms_bench [--window-elements N,N...] [--window-stores json,1cd] [--tree-elements N]
//               [--export-elements M] [--text-lines L]
//   forms_bench --write-1cd DIR N            (writes the 1Cv8.1CD file of N elements)
//   forms_bench --window-child DIR CATALOG   (one window run, as the figures start it)

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Generator.h"
#include "catalog/ElementWalk.h"
#include "catalog/ExportLine.h"
#include "cli/Output.h"
#include "controls/MessageSeam.h"
#include "enterprise/Application.h"
#include "forms/Seams.h"
#include "forms/UnShowCatalog.h"
#include "forms/Unit1C.h"
#include "textedit/LargeTextEdit.h"

#ifdef TARNEL_FORMS_BENCH_ONECD
#include "../support/Child.h"
#include "Builder.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;

double seconds(const std::function<void()>& f) {
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

class FixedFolder : public forms::FolderBrowser {
public:
    QString folder;
    QString browse(QWidget*, const QString&) override { return folder; }
};

class NoModal : public forms::ModalShower {
public:
    void showModal(QDialog*) override {}
};

// The window's seams for a run without an operator: the folder given, no modal dialogs,
// error reports recorded; in place while this lives.
struct WindowSeams {
    controls::RecordedMessages messages;
    FixedFolder folder;
    NoModal modal;
    WindowSeams() {
        forms::setFolderBrowser(&folder);
        forms::setModalShower(&modal);
    }
    ~WindowSeams() {
        forms::setFolderBrowser(nullptr);
        forms::setModalShower(nullptr);
    }
    WindowSeams(const WindowSeams&) = delete;
    WindowSeams& operator=(const WindowSeams&) = delete;
};

struct Window {
    TForm1C form;
    TFormShow preview;
    Window() {
        form.setPreviewWindow(&preview);
        form.show();
        QCoreApplication::processEvents();
    }
    template <class T>
    T* find(const char* name) {
        return form.findChild<T*>(QString::fromLatin1(name));
    }
    TVirtualStringTree* list() { return find<TVirtualStringTree>("TrVCatalogs"); }
    void select(const char* catalog) {
        for (PVirtualNode n = list()->GetFirst(); n; n = list()->GetNext(n))
            if (list()->GetNodeData<TCatalogNodeData>(n)->Name == catalog) {
                list()->setFocusedNode(nullptr);
                list()->setFocusedNode(n);
            }
    }
};

struct FlatNode {
    int parent;  // index into the list, -1 at the top
    QString text;
    bool group;
};

std::vector<FlatNode> flatten(QTreeWidget* tree) {
    std::vector<FlatNode> out;
    std::function<void(QTreeWidgetItem*, int)> visit = [&](QTreeWidgetItem* item, int parent) {
        const int self = static_cast<int>(out.size());
        out.push_back({parent, item->text(0), item->childCount() > 0});
        for (int i = 0; i < item->childCount(); ++i)
            visit(item->child(i), self);
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        visit(tree->topLevelItem(i), -1);
    return out;
}

double runProcess(const std::vector<std::string>& args) {
    const bench::ChildRun r = bench::runChild(args);
    if (!r.ok())
        std::printf("  (tarnel-cli failed)\n");
    return r.seconds;
}

void treeFigures(const QString& tmp, std::uint64_t elements, FixedFolder& folder) {
    const QString dir = tmp + QStringLiteral("/tree");
    bench::generateInfobase(dir.toStdString(), {elements, 1});
    Window w;
    folder.folder = dir;
    w.find<QPushButton>("BitBtn1")->click();
    // Best of two: selecting the catalog again reads and builds it anew.
    double build = 1e100;
    for (int run = 0; run < 2; ++run)
        build = std::min(build, seconds([&] { w.select("Номенклатура"); }));
    auto* tree = w.find<QTreeWidget>("TrViewCatalog");
    const std::vector<FlatNode> nodes = flatten(tree);

    // The same nodes into the same view, parents known, pictures as the build leaves them.
    const QIcon element(QStringLiteral(":/ImageList1/05.svg"));
    const QIcon group(QStringLiteral(":/ImageList1/06.svg"));
    const QSignalBlocker quiet(tree);  // these nodes are not the window's own
    double insert = 1e100;
    for (int run = 0; run < 2; ++run) {
        tree->clear();
        QCoreApplication::processEvents();
        insert =
            std::min(insert, seconds([&] {
                         std::vector<QTreeWidgetItem*> items(nodes.size());
                         for (std::size_t i = 0; i < nodes.size(); ++i) {
                             auto* item = new QTreeWidgetItem(QStringList{nodes[i].text});
                             item->setFlags(item->flags() | Qt::ItemIsEditable);
                             item->setIcon(0, nodes[i].group ? group : element);
                             if (nodes[i].parent < 0)
                                 tree->addTopLevelItem(item);
                             else
                                 items[static_cast<std::size_t>(nodes[i].parent)]->addChild(item);
                             items[i] = item;
                         }
                         QCoreApplication::processEvents();
                     }));
    }
    // The same walk (the same six member calls per element) inserting each node under a
    // parent known in advance: what the build costs without finding the parent.
    automation::Variant app = w.form.v8App();
    auto selection = [&] {
        return w.form.catalogs().get("Номенклатура").call("ВыбратьИерархически");
    };
    std::vector<int> parentOf;  // per element in walk order: walk index of its parent node
    std::vector<char> isGroup;  // per element in walk order: something is placed under it
    {
        std::unordered_map<std::string, int> first;
        const automation::Variant s = selection();
        for (int i = 0; s.call("Следующий").toBool(); ++i) {
            const automation::Variant p = s.get("Родитель");
            const std::string parent = p.get("Код").toText() + ' ' + p.get("Наименование").toText();
            const std::string text = s.get("Код").toText() + ' ' + s.get("Наименование").toText();
            const auto found = first.find(parent);
            parentOf.push_back(found == first.end() ? -1 : found->second);
            isGroup.push_back(0);
            if (found != first.end())
                isGroup[static_cast<std::size_t>(found->second)] = 1;
            first.emplace(text, i);
        }
    }
    double walked = 1e100;
    for (int run = 0; run < 2; ++run) {
        tree->clear();
        QCoreApplication::processEvents();
        walked = std::min(walked, seconds([&] {
                              std::vector<QTreeWidgetItem*> items;
                              items.reserve(parentOf.size());
                              const automation::Variant s = selection();
                              std::string code, description;
                              for (std::size_t i = 0; s.call("Следующий").toBool(); ++i) {
                                  const automation::Variant p = s.get("Родитель");
                                  description = p.get("Наименование").toText();
                                  code = p.get("Код").toText();
                                  description = s.get("Наименование").toText();
                                  code = s.get("Код").toText();
                                  auto* item = new QTreeWidgetItem(QStringList{
                                      QString::fromStdString(code + ' ' + description)});
                                  item->setFlags(item->flags() | Qt::ItemIsEditable);
                                  item->setIcon(0, isGroup[i] ? group : element);
                                  if (parentOf[i] < 0)
                                      tree->addTopLevelItem(item);
                                  else
                                      items[static_cast<std::size_t>(parentOf[i])]->addChild(item);
                                  items.push_back(item);
                              }
                              QCoreApplication::processEvents();
                          }));
    }
    std::printf("tree build, %llu elements (hierarchical selection), offscreen:\n",
                static_cast<unsigned long long>(elements));
    std::printf("  window: select the catalog (structure, walk, tree)  %8.3f s\n", build);
    std::printf("  the same %zu nodes inserted with parents known    %8.3f s\n", nodes.size(),
                insert);
    std::printf("  the same walk inserting with parents known         %8.3f s\n", walked);
    std::printf(
        "  ratio to the walk with parents known %.2fx (goal 1.5x); to the bare "
        "insertion %.2fx\n\n",
        build / walked, build / insert);
}

// A plain catalog: every node at the top level, the case where a view that lays out all
// its rows at every step would cost the square of the count.
void flatFigures(const QString& tmp, std::uint64_t elements, FixedFolder& folder) {
    std::printf("tree build, plain catalog (every node at the top level), offscreen:\n");
    for (std::uint64_t n : {elements / 2, elements}) {
        const QString dir = tmp + QStringLiteral("/flat%1").arg(n);
        QDir().mkpath(dir);
        std::string json = R"({"catalogs": [{"name": "Плоский", "elements": [)";
        for (std::uint64_t i = 0; i < n; ++i)
            json += (i ? ",{\"ref\":\"" : "{\"ref\":\"") + std::to_string(i) + "\",\"code\":\"" +
                    std::to_string(i) + "\",\"description\":\"Элемент " + std::to_string(i) + "\"}";
        json += "]}]}";
        QFile file(dir + QStringLiteral("/infobase.json"));
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(json.data(), static_cast<qint64>(json.size()));
        file.close();
        Window w;
        folder.folder = dir;
        w.find<QPushButton>("BitBtn1")->click();
        const double build = seconds([&] { w.select("Плоский"); });
        std::printf("  %8llu elements  %8.3f s  (%.2f us per element)\n",
                    static_cast<unsigned long long>(n), build,
                    build * 1e6 / static_cast<double>(n));
    }
    std::puts("");
}

void exportFigures(const QString& tmp, std::uint64_t elements, FixedFolder& folder) {
    const QString dir = tmp + QStringLiteral("/export");
    bench::generateInfobase(dir.toStdString(), {elements, 1});
    Window w;
    folder.folder = dir;
    w.find<QPushButton>("BitBtn1")->click();
    // Read the structure; the tree build that follows is stopped at once by closing the
    // window (it is not what is measured here).
    QTimer::singleShot(0, &w.form, [&] { w.form.close(); });
    w.select("Номенклатура");
    w.form.show();
    TVirtualStringTree* grid = w.find<TVirtualStringTree>("TrVDetails");
    for (PVirtualNode n = grid->GetFirst(); n; n = grid->GetNextSibling(n)) {
        const std::string& name = grid->GetNodeData<TDetailNodeData>(n)->Name;
        const bool on =
            name == "Код" || name == "Наименование" || name == "Артикул" || name == "Цена";
        n->CheckState = on ? csCheckedNormal : csUncheckedNormal;
    }
    grid->model()->layoutChanged();  // the export's rules follow the grid
    auto* button = w.find<QPushButton>("ButSet");
    double window = 1e100;
    for (int run = 0; run < 2; ++run)
        window = std::min(window, seconds([&] { button->click(); }));
    const int lines = w.preview.lineCount();

    // What tarnel-cli's export does once the infobase is loaded, in this process: the same
    // walk and line builder, the lines written to a file.
    std::vector<catalog::ExportRow> rows;
    for (PVirtualNode n = grid->GetFirst(); n; n = grid->GetNext(n))
        if (n->CheckState != csUncheckedNormal) {
            const TDetailNodeData* d = grid->GetNodeData<TDetailNodeData>(n);
            rows.push_back({d->Name, d->TypeName});
        }
    const catalog::ExportLineBuilder builder(w.form.v8App(), rows);
    const std::string outFile = (tmp + QStringLiteral("/inprocess.txt")).toStdString();
    double inProcess = 1e100;
    for (int run = 0; run < 2; ++run)
        inProcess = std::min(inProcess, seconds([&] {
                                 cli::Output out(outFile);
                                 catalog::ElementWalk walk;
                                 std::string line;
                                 walk.exportElements(w.form.catalogs(), "Номенклатура",
                                                     [&](const automation::Variant& selection) {
                                                         line.clear();
                                                         builder.appendLine(line, selection, "\t");
                                                         line += '\n';
                                                         out.write(line);
                                                     });
                                 out.commit();
                             }));

    double cli = 0, cliConnect = 0;
#ifdef TARNEL_CLI_PATH
    const std::string out = (tmp + QStringLiteral("/export.txt")).toStdString();
    cliConnect =
        runProcess({TARNEL_CLI_PATH, "--infobase", dir.toStdString(), "structure", "Номенклатура"});
    cli = runProcess({TARNEL_CLI_PATH, "--infobase", dir.toStdString(), "export", "Номенклатура",
                      "--fields", "Код,Наименование,Артикул,Цена", "--output", out});
#endif
    std::printf("export, %llu elements, four ticked fields, offscreen:\n",
                static_cast<unsigned long long>(elements));
    std::printf("  window: ButSetClick into the hidden preview (%d lines)  %8.3f s\n", lines,
                window);
    std::printf(
        "  tarnel-cli's export code in process (loaded infobase)  %8.3f s   ratio %.2fx "
        "(goal 2x)\n",
        inProcess, window / inProcess);
    if (cli > 0) {
        std::printf("  tarnel-cli export (wall, with loading the infobase)   %8.3f s\n", cli);
        std::printf("  tarnel-cli structure (wall: loading alone)            %8.3f s\n",
                    cliConnect);
        std::printf("  ratio to the cli's whole export command %.2fx\n", window / cli);
    }
    std::puts("");
}

// ---- the window on a large infobase, each side in a process of its own ----

using bench::ChildRun;

ChildRun runChild(const std::vector<std::string>& args, bool capture) {
    bench::ChildOutput output;
    output.capture = capture;
    return bench::runChild(args, output);
}

double ownCpu() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long ownPeakKiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The child: the window connects to `dir` and builds the tree of `catalog`, and prints
// "<connect s> <build s> <peak after connect KiB> <nodes> <error reports> <connect cpu s>
// <build cpu s>".
int windowChild(int argc, char** argv, const QString& dir, const QString& catalog) {
    QApplication app(argc, argv);
    enterprise::registerV82Application();
    WindowSeams seams;
    {
        Window w;
        seams.folder.folder = dir;
        double connectCpu = 1e100;
        auto connect = [&] {
            const double cpu = ownCpu();
            const double wall = seconds([&] {
                w.find<QPushButton>("BitBtn1")->click();
                QCoreApplication::processEvents();
            });
            connectCpu = std::min(connectCpu, ownCpu() - cpu);
            return wall;
        };
        double connected = connect();
        // A connect that is over at once is taken as the best of three; a long one once, as
        // a second one would hold two infobases for a moment.
        if (connected < 1.0)
            for (int i = 0; i < 2; ++i)
                connected = std::min(connected, connect());
        const long peakConnected = ownPeakKiB();
        auto* tree = w.find<QTreeWidget>("TrViewCatalog");
        const double buildCpu0 = ownCpu();
        const double build = seconds([&] {
            w.select(catalog.toUtf8().constData());
            QCoreApplication::processEvents();
            tree->viewport()->repaint();
        });
        const double buildCpu = ownCpu() - buildCpu0;
        std::size_t nodes = 0;
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            ++nodes;
        std::printf("%.6f %.6f %ld %zu %zu %.6f %.6f\n", connected, build, peakConnected, nodes,
                    static_cast<std::size_t>(seams.messages.errors.size()), connectCpu, buildCpu);
        for (const QString& e : seams.messages.errors)
            std::fprintf(stderr, "error report: %s\n", qPrintable(e));
    }
    return 0;
}

#ifdef TARNEL_FORMS_BENCH_ONECD
// A 1Cv8.1CD file of n elements under 1000 groups, written in a child process so that the
// building leaves this one as it was.
void writeOneCd(const std::string& dir, std::uint64_t n) {
    bench::inChild([&] {
        onecd_test::writeInfobase(dir, onecd_test::buildInfobase(onecd_test::largeCatalogSpec(n)));
    });
}
#endif

double ratio(double a, double b) {
    return b > 0 ? a / b : 0;
}

void storeFigures(const std::string& tmp, const std::vector<std::uint64_t>& sizes,
                  const std::vector<std::string>& stores) {
#ifdef TARNEL_CLI_PATH
    const std::string cli = TARNEL_CLI_PATH;
    std::printf(
        "the window on large infobases (window and tarnel-cli each in a process of its own;\n"
        "wall time, peak memory from wait4; the window's connect and build timed inside it):\n");
    for (const std::string& store : stores)
        for (const std::uint64_t n : sizes) {
            const std::string dir = tmp + "/window-" + store + '-' + std::to_string(n);
            std::filesystem::create_directories(dir);
            std::string catalog = "Номенклатура";
            if (store == "json") {
                bench::generateInfobase(dir, {n, 1});
            } else if (store == "1cd") {
#ifdef TARNEL_FORMS_BENCH_ONECD
                writeOneCd(dir, n);
#else
                std::printf("  1cd: the test writer of 1Cv8.1CD files is not built\n");
                continue;
#endif
            } else {
                std::printf("  unknown store %s (json, 1cd)\n", store.c_str());
                continue;
            }
            std::uintmax_t bytes = 0;
            for (const auto& f : std::filesystem::directory_iterator(dir))
                bytes += f.is_regular_file() ? f.file_size() : 0;

            // `catalogs` is run three times where it is quick, its best taken.
            ChildRun catalogs = runChild({cli, "--infobase", dir, "catalogs"}, true);
            for (int i = 0; i < 2 && catalogs.seconds < 1.0; ++i) {
                ChildRun again = runChild({cli, "--infobase", dir, "catalogs"}, true);
                if (again.seconds < catalogs.seconds)
                    catalogs = again;
            }
            if (store != "json")
                catalog = catalogs.out.substr(0, catalogs.out.find('\t'));
            const ChildRun tree = runChild({cli, "--infobase", dir, "tree", catalog}, false);
            const ChildRun window =
                runChild({"/proc/self/exe", "--window-child", dir, catalog}, true);
            double connect = 0, build = 0, connectCpu = 0, buildCpu = 0;
            long connectedKiB = 0;
            std::size_t nodes = 0, errors = 0;
            const bool parsed =
                std::sscanf(window.out.c_str(), "%lf %lf %ld %zu %zu %lf %lf", &connect, &build,
                            &connectedKiB, &nodes, &errors, &connectCpu, &buildCpu) == 7;
            const bool ok = catalogs.ok() && tree.ok() && window.ok() && parsed && errors == 0;
            const double mib = 1024;
            std::printf("  %-4s %8llu elements (%6.1f MB)%s\n", store.c_str(),
                        static_cast<unsigned long long>(n), double(bytes) / 1e6,
                        ok ? "" : "  FAILED");
            std::printf(
                "    connect     window %8.3f s   cli catalogs %8.3f s   ratio %5.2fx (goal "
                "1.5x)\n",
                connect, catalogs.seconds, ratio(connect, catalogs.seconds));
            std::printf("                cpu %8.3f s                cpu %8.3f s   ratio %5.2fx\n",
                        connectCpu, catalogs.cpu, ratio(connectCpu, catalogs.cpu));
            std::printf(
                "    tree build  window %8.3f s   cli tree     %8.3f s   ratio %5.2fx (goal 1.5x)"
                "; %zu nodes\n",
                build, tree.seconds, ratio(build, tree.seconds), nodes);
            std::printf("                cpu %8.3f s                cpu %8.3f s   ratio %5.2fx\n",
                        buildCpu, tree.cpu, ratio(buildCpu, tree.cpu));
            // The load is what both do before: tarnel-cli's tree less its catalogs, in CPU
            // time, which other load on the machine moves less than the wall time.
            std::printf(
                "      apart from the load: cli tree - cli catalogs cpu %8.3f s   window build "
                "cpu %8.3f s   ratio %5.2fx\n",
                tree.cpu - catalogs.cpu, buildCpu, ratio(buildCpu, tree.cpu - catalogs.cpu));
            std::printf(
                "    peak        window %8.1f MiB cli tree     %8.1f MiB ratio %5.2fx (goal "
                "2x)\n",
                double(window.peakKiB) / mib, double(tree.peakKiB) / mib,
                ratio(double(window.peakKiB), double(tree.peakKiB)));
            std::printf(
                "      apart from the load: window beyond its connect %8.1f MiB, cli tree beyond "
                "catalogs %8.1f MiB   ratio %5.2fx\n",
                double(window.peakKiB - connectedKiB) / mib,
                double(tree.peakKiB - catalogs.peakKiB) / mib,
                ratio(double(window.peakKiB - connectedKiB),
                      double(tree.peakKiB - catalogs.peakKiB)));
            std::fflush(stdout);
            std::filesystem::remove_all(dir);
        }
    std::puts("");
#else
    (void)tmp;
    (void)sizes;
    (void)stores;
    std::printf("the window on large infobases: tarnel-cli is not built\n\n");
#endif
}

std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        if (comma > start)
            out.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return out;
}

template <class Edit, class Append>
void textFigure(const char* name, int lines, Append append) {
    Edit edit;
    edit.resize(746, 405);
    edit.show();
    // The lines are made beforehand: what is timed is the widget taking them.
    std::vector<QString> chunks;
    QString chunk;
    for (int i = 0, n = 0; i < lines; ++i) {
        if (n)
            chunk += u'\n';
        chunk += QStringLiteral("%1\tНаименование элемента номер %1\tАРТ-%1\t12,50\t").arg(i);
        if (++n == 4096 || i + 1 == lines) {
            chunks.push_back(std::exchange(chunk, QString()));
            n = 0;
        }
    }
    const double fill = seconds([&] {
        for (const QString& c : chunks)
            append(edit, c);
    });
    const double show = seconds([&] {
        edit.verticalScrollBar()->setValue(edit.verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        (void)edit.grab();
    });
    std::printf("  %-16s %8d lines: append %7.3f s, show the end %7.3f s\n", name, lines, fill,
                show);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 4 && std::string(argv[1]) == "--window-child") {
        int qtArgc = 1;
        return windowChild(qtArgc, argv, QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]));
    }
#ifdef TARNEL_FORMS_BENCH_ONECD
    // The 1Cv8.1CD file alone, for a profiler run of the window child on it.
    if (argc == 4 && std::string(argv[1]) == "--write-1cd") {
        std::filesystem::create_directories(argv[2]);
        writeOneCd(argv[2], std::strtoull(argv[3], nullptr, 10));
        return 0;
    }
#endif
    std::uint64_t treeElements = 100000, exportElements = 1000000;
    int textLines = 1000000;
    std::vector<std::uint64_t> windowElements{100000, 1000000};
    std::vector<std::string> windowStores{"json", "1cd"};
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--window-elements") {
            windowElements.clear();
            for (const std::string& n : splitList(argv[i + 1]))
                if (const std::uint64_t v = std::strtoull(n.c_str(), nullptr, 10))
                    windowElements.push_back(v);
        }
        if (a == "--window-stores")
            windowStores = splitList(argv[i + 1]);
        if (a == "--tree-elements")
            treeElements = std::strtoull(argv[i + 1], nullptr, 10);
        if (a == "--export-elements")
            exportElements = std::strtoull(argv[i + 1], nullptr, 10);
        if (a == "--text-lines")
            textLines = std::atoi(argv[i + 1]);
    }
    // Before this process starts Qt: the figures fork and run children.
    if (!windowElements.empty() && !windowStores.empty()) {
        const QTemporaryDir scratch;
        storeFigures(scratch.path().toStdString(), windowElements, windowStores);
    }
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    enterprise::registerV82Application();
    WindowSeams seams;
    QTemporaryDir tmp;

    if (textLines > 0) {
        std::printf("preview text widget:\n");
        textFigure<QPlainTextEdit>(
            "plain, batches", textLines,
            [](QPlainTextEdit& e, const QString& c) { e.appendPlainText(c); });
        textFigure<QPlainTextEdit>("plain, at once", textLines,
                                   [](QPlainTextEdit& e, const QString& c) {
                                       // Collected while hidden, handed over in one piece.
                                       static QString all;
                                       if (!all.isEmpty())
                                           all += u'\n';
                                       all += c;
                                       if (c.count(u'\n') < 4095) {
                                           e.setPlainText(all);
                                           all.clear();
                                       }
                                   });
        textFigure<LargeTextEdit>("large, batches", textLines,
                                  [](LargeTextEdit& e, const QString& c) { e.appendLines(c); });
        const int richLines = std::min(textLines, 100000);
        textFigure<QTextEdit>("rich-text edit", richLines,
                              [](QTextEdit& e, const QString& c) { e.append(c); });
        std::puts("");
    }
    if (treeElements)
        treeFigures(tmp.path(), treeElements, seams.folder);
    if (treeElements)
        flatFigures(tmp.path(), treeElements, seams.folder);
    if (exportElements)
        exportFigures(tmp.path(), exportElements, seams.folder);
    for (const QString& e : seams.messages.errors)
        std::printf("error report: %s\n", qPrintable(e));
    return 0;
}
