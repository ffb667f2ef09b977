// Figures for the main window, each a ratio measured in one run:
//  - the element-tree build over N elements as the window does it (structure reading,
//    walk, placement, the message loop), against inserting the same nodes into the same
//    tree view with their parents already known;
//  - the export of M elements with four ticked fields into the hidden preview, against
//    tarnel-cli exporting the same;
//  - appending L lines in batches of 4096 to the line editor the preview uses, to Qt's
//    plain-text and rich-text edits, then showing the end of the text.
// Data is generated into a temporary folder and removed at the end.
//
//   forms_bench [--tree-elements N] [--export-elements M] [--text-lines L]

#include <fcntl.h>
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
    const auto t0 = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<std::string> copy = args;
        std::vector<char*> argv;
        for (auto& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::printf("  (tarnel-cli failed)\n");
    return std::chrono::duration<double>(Clock::now() - t0).count();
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
            chunks.push_back(std::move(chunk));
            chunk.clear();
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
    std::uint64_t treeElements = 100000, exportElements = 1000000;
    int textLines = 1000000;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--tree-elements")
            treeElements = std::strtoull(argv[i + 1], nullptr, 10);
        if (a == "--export-elements")
            exportElements = std::strtoull(argv[i + 1], nullptr, 10);
        if (a == "--text-lines")
            textLines = std::atoi(argv[i + 1]);
    }
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    enterprise::registerV82Application();
    controls::RecordedMessages messages;
    FixedFolder folder;
    forms::setFolderBrowser(&folder);
    NoModal modal;
    forms::setModalShower(&modal);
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
        treeFigures(tmp.path(), treeElements, folder);
    if (treeElements)
        flatFigures(tmp.path(), treeElements, folder);
    if (exportElements)
        exportFigures(tmp.path(), exportElements, folder);
    for (const QString& e : messages.errors)
        std::printf("error report: %s\n", qPrintable(e));
    forms::setFolderBrowser(nullptr);
    forms::setModalShower(nullptr);
    return 0;
}
