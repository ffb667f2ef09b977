/*
 * Drives a real TForm1C window through its named child widgets and checks what the operator would
 * see: geometry, texts, the catalog list, the error report. The MainWindow fixture gives each test
 * a fresh, active form, recorded messages and a queue of folder answers; a connection test
 * describes a base in JSON, queues its folder and clicks the connection button. That click returns
 * only when the connection has ended, so anything meant to happen during it is scheduled
 * beforehand with a timer. Tests that replace the process-wide server registration or folder
 * browser put the usual one back before they finish.
 */
#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include "FormsTestSupport.h"
#include "enterprise/store/Cancel.h"
#include "forms/UnShowCatalog.h"
#include "forms/Unit1C.h"

namespace {

using formstest::q;

// The title before a connection. A successful one appends a space and the synonym, so tests build
// the expected title from this constant.
const QString kTitle = q("Интеграция с 1C: Предприятие 8.2");

// Builds the JSON of a base with numbered catalogs: ("Т", 1) gives the synonym "Т" and one catalog
// "Кат0" shown as "Справочник 0". The arguments are pasted in unescaped, so the synonym must be
// valid inside a JSON string, and users must be one or more complete JSON objects without the
// enclosing brackets.
std::string catalogsJson(const std::string& synonym, int count, const std::string& users = "") {
    std::string s = R"({"configuration": {"name": "Т", "synonym": ")" + synonym + R"("},)";
    // With no users the key is left out altogether instead of being written as an empty array.
    if (!users.empty())
        s += R"("users": [)" + users + "],";
    s += R"("catalogs": [)";
    for (int i = 0; i < count; ++i) {
        // The comma goes before every item but the first, so a count of 0 yields a valid empty
        // array.
        if (i)
            s += ',';
        s += R"({"name": "Кат)" + std::to_string(i) + R"(", "synonym": "Справочник )" +
             std::to_string(i) + R"("})";
    }
    return s + "]}";
}

// Holds the form with the recorders it reports to. Test bodies reach widgets by object name, so
// renaming a widget in the form breaks these tests at run time, not at compile time.
class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        form = std::make_unique<TForm1C>();
        form->show();
        // Keyboard and activation tests depend on the window being active. A fatal failure here
        // makes the framework skip the test body.
        ASSERT_TRUE(formstest::waitFor([&] { return form->isActiveWindow(); }));
    }
    template <class T>
    T* find(const char* name) {
        // Yields null when no descendant has both this name and this type. The busy panel checks
        // rely on that to prove the panel is gone; other callers dereference the result directly.
        return form->findChild<T*>(QString::fromLatin1(name));
    }
    TVirtualStringTree* list() { return find<TVirtualStringTree>("TrVCatalogs"); }
    QStringList listTexts() {
        QStringList out;
        // Walks the nodes and asks the model for their text, so rows scrolled out of view are
        // included.
        for (PVirtualNode n = list()->GetFirst(); n; n = list()->GetNext(n))
            out << list()->model()->data(list()->indexOfNode(n)).toString();
        return out;
    }
    // Queues one answer for the one folder request the click makes. A null string stands for a
    // cancelled dialog. The slot runs inside click(), so the outcome can be checked as soon as
    // this returns.
    void connectTo(const QString& folder) {
        folders.answers.push_back(folder);
        find<QPushButton>("BitBtn1")->click();
    }

    controls::RecordedMessages messages;
    formstest::QueuedFolders folders;
    // Declared last so that it is destroyed first, while the message recorder and the folder queue
    // are still in place.
    std::unique_ptr<TForm1C> form;
};

TEST_F(MainWindow, LayoutFollowsTheOuterSize) {
    // The outer size and first column width that go in, and the geometry that must come out.
    struct Case {
        int w, h, column;
        QRect catalogs, details, tree;
        int editTop, butTop, labelTop, boxTop;
    };
    // The list takes the column width plus 21, up to half the outer width less 14: 200 gives 221,
    // while 600 at width 1000 is held to 486. The details grid starts at 7 plus the list width and
    // is the outer width less that width less 23: 774 - 221 - 23 = 530. Vertically, height 560
    // gives 560 / 2 - 75 = 205 for the upper pair and 560 / 2 - 65 = 215 for the tree.
    const Case cases[] = {
        {774,
         560,
         200,
         {7, 80, 221, 205},
         {228, 80, 530, 205},
         {7, 285, 751, 215},
         506,
         503,
         508,
         506},
        {1000,
         700,
         600,
         {7, 80, 486, 275},
         {493, 80, 491, 275},
         {7, 355, 977, 285},
         646,
         643,
         648,
         646},
        {500,
         400,
         10,
         {7, 80, 31, 125},
         {38, 80, 446, 125},
         {7, 205, 477, 135},
         346,
         343,
         348,
         346},
    };
    for (const Case& c : cases) {
        // Set before the resize, because the layout that the resize triggers reads the column
        // width.
        list()->Header().column(0).setWidth(c.column);
        // The arithmetic works on the outer size, frame included.
        const QSize frame = form->frameGeometry().size() - form->size();
        form->resize(c.w - frame.width(), c.h - frame.height());
        // If the outer size is off, the expected rectangles mean nothing, so the test stops here.
        ASSERT_EQ(form->outerWidth(), c.w);
        ASSERT_EQ(form->outerHeight(), c.h);
        EXPECT_EQ(list()->geometry(), c.catalogs) << c.w;
        EXPECT_EQ(find<QWidget>("TrVDetails")->geometry(), c.details) << c.w;
        EXPECT_EQ(find<QWidget>("TrViewCatalog")->geometry(), c.tree) << c.w;
        EXPECT_EQ(find<QWidget>("EditNameCat")->y(), c.editTop);
        EXPECT_EQ(find<QWidget>("ButSet")->y(), c.butTop);
        EXPECT_EQ(find<QWidget>("Label3")->y(), c.labelTop);
        EXPECT_EQ(find<QWidget>("CBoxRazd")->y(), c.boxTop);
        // The connection button keeps its place at every size.
        EXPECT_EQ(find<QWidget>("BitBtn1")->geometry(), QRect(8, 51, 145, 25));
    }
}

TEST_F(MainWindow, BusyPanelSitsAboveTheMiddleLineAndGoesWithItsOperation) {
    struct Case {
        const char* text;
        int width, left;
    };
    // The panel is centred on the outer width of 774: (774 - 350) / 2 = 212 and (774 - 400) / 2 =
    // 187. Its bottom edge lies on the middle line: 560 / 2 - 150 = 130.
    for (const Case& c : {Case{"Идет подключение к 1С 8.2...", 350, 212},
                          Case{"Идет построение справочника...", 400, 187}}) {
        {
            // The caller owns the panel, though it is also a child of the form. Leaving the inner
            // block deletes it, which takes it off the form, and the lookup after the block
            // confirms that.
            std::unique_ptr<QLabel> panel = form->ShowBusyPanel(q(c.text), c.width);
            EXPECT_EQ(panel->geometry(), QRect(c.left, 130, c.width, 150));
            EXPECT_EQ(panel->text(), q(c.text));
            EXPECT_TRUE(panel->isVisible());
            EXPECT_EQ(panel->font().pixelSize(), 21);
            EXPECT_FALSE(panel->font().bold());
        }
        EXPECT_EQ(find<QLabel>("BusyPanel"), nullptr);
    }
}

TEST_F(MainWindow, StartsWithItsDesignValues) {
    EXPECT_EQ(form->windowTitle(), kTitle);
    EXPECT_EQ(find<QComboBox>("CBoxName")->currentText(), q("Администратор"));
    EXPECT_EQ(find<QComboBox>("CBoxRazd")->currentText(), q("Знак табуляции"));
    EXPECT_EQ(find<QLabel>("Directory")->text(), q("Каталог не выбран!"));
    EXPECT_EQ(find<QLineEdit>("EditPass")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(find<QLabel>("Label1")->font().pixelSize(), 13);
    EXPECT_TRUE(find<QLabel>("Label1")->font().bold());
    EXPECT_EQ(find<QWidget>("EditNameCat")->font().pixelSize(), 11);
    EXPECT_FALSE(find<QPushButton>("Button1")->font().bold());
    EXPECT_EQ(form->palette().color(QPalette::Window), QColor(169, 211, 198));
    EXPECT_EQ(find<QLabel>("Directory")->palette().color(QPalette::WindowText), QColor(0, 0, 128));
    EXPECT_EQ(list()->Header().column(0).Text(), q("Справочники"));
    EXPECT_EQ(list()->width(), 221);
    EXPECT_FALSE(find<QPushButton>("Button1")->isVisible());
}

TEST_F(MainWindow, ActivationHandedBackByAnotherWindowResetsTheLoginControls) {
    auto* name = find<QComboBox>("CBoxName");
    auto* separator = find<QComboBox>("CBoxRazd");
    auto* password = find<QLineEdit>("EditPass");
    // Moves all three controls off their design values, so that a reset and the lack of one can be
    // told apart. It is run again for the second half because the first half ends with the
    // controls reset.
    auto change = [&] {
        name->setCurrentIndex(2);
        separator->setCurrentIndex(2);
        password->setText(q("секрет"));
    };
    change();
    formstest::InstantModal modal;
    modal.returnTo = form.get();
    TFormShow preview;
    modal.showModal(&preview);
    EXPECT_EQ(name->currentText(), q("Администратор"));
    EXPECT_EQ(separator->currentText(), q("Знак табуляции"));
    EXPECT_TRUE(password->text().isEmpty());

    // A message box, or a window that is not one of the program's forms, keeps what the
    // operator chose.
    change();
    QMessageBox box;
    modal.showModal(&box);
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    // The form must really lose activation first; otherwise activating it again would change
    // nothing and the check would pass without testing anything.
    ASSERT_TRUE(formstest::waitFor([&] { return !form->isActiveWindow(); }));
    form->activateWindow();
    ASSERT_TRUE(formstest::waitFor([&] { return form->isActiveWindow(); }));
    EXPECT_EQ(name->currentIndex(), 2);
    EXPECT_EQ(password->text(), q("секрет"));
}

TEST_F(MainWindow, CancellingTheFolderChoiceStopsQuietly) {
    connectTo(QString());
    EXPECT_EQ(folders.titles, QStringList{q("Выберите каталог")});
    // The empty answer replaces the design text "Каталог не выбран!", so the label ends up blank.
    EXPECT_TRUE(find<QLabel>("Directory")->text().isEmpty());
    // Cancelling ends the operation before a server object is created.
    EXPECT_TRUE(form->v8App().isEmpty());
    EXPECT_TRUE(messages.errors.isEmpty());
    EXPECT_TRUE(messages.shown.isEmpty());
    EXPECT_EQ(list()->RootNodeCount(), 0);
}

TEST_F(MainWindow, ConnectingTwiceListsEachCatalogOnceAndShowsTheSynonym) {
    formstest::Infobase base(catalogsJson("Торговля", 3));
    connectTo(base.path());
    connectTo(base.path());
    EXPECT_TRUE(messages.errors.isEmpty()) << messages.errors.join(u'\n').toStdString();
    // Three rows, not six: the second connection replaces the rows of the first. The title
    // likewise carries the synonym once.
    EXPECT_EQ(listTexts(), (QStringList{q("Справочник 0"), q("Справочник 1"), q("Справочник 2")}));
    EXPECT_EQ(form->windowTitle(), kTitle + q(" Торговля"));
    EXPECT_EQ(find<QLabel>("Directory")->text(), base.path());
    EXPECT_FALSE(form->catalogs().isEmpty());
    EXPECT_FALSE(form->catalogsMeta().isEmpty());
    EXPECT_EQ(find<QLabel>("BusyPanel"), nullptr);
    EXPECT_FALSE(find<QPushButton>("Button1")->isVisible());
}

TEST_F(MainWindow, ABaseWithoutCatalogsOrSynonymNarrowsTheList) {
    formstest::Infobase base(catalogsJson("", 0));
    connectTo(base.path());
    EXPECT_TRUE(messages.errors.isEmpty());
    // The space is appended even when the synonym is empty, so the title ends with it.
    EXPECT_EQ(form->windowTitle(), kTitle + u' ');
    // With no rows to measure the column falls to 10, and the list to 10 + 21 = 31.
    EXPECT_EQ(list()->Header().column(0).Width(), 10);
    EXPECT_EQ(list()->width(), 31);
    EXPECT_EQ(find<QLabel>("BusyPanel"), nullptr);
}

TEST_F(MainWindow, ConnectionStringQuotesItsValues) {
    // The folder name and the password both contain ";Usr=", which would start a new parameter if
    // the values were not quoted. The stored hash is that of the full password, so the connection
    // succeeds only if the value comes back out of the string whole.
    const std::string users = R"({"name": "Иванов", "passwordHash": ")" +
                              formstest::passwordHash("pa\"ss;Usr=x") + R"("})";
    formstest::Infobase base(catalogsJson("Т", 1, users), q("база;Usr=Админ"));
    find<QComboBox>("CBoxName")->setEditText(q("Иванов"));  // typed, not picked
    find<QLineEdit>("EditPass")->setText(q("pa\"ss;Usr=x"));
    connectTo(base.path());
    // Each value stands in quotes and a quote inside it is doubled: pa"ss becomes pa""ss.
    EXPECT_EQ(form->connectString(),
              q("File=\"") + base.path() + q("\";Usr=\"Иванов\";Pwd=\"pa\"\"ss;Usr=x\""));
    EXPECT_TRUE(messages.errors.isEmpty()) << messages.errors.join(u'\n').toStdString();
    EXPECT_EQ(list()->RootNodeCount(), 1);
}

TEST_F(MainWindow, RefusedConnectionsReachTheErrorReport) {
    const std::string users = R"({"name": "Администратор", "passwordHash": ")" +
                              formstest::passwordHash("верный") + R"("})";
    formstest::Infobase base(catalogsJson("Т", 2, users));
    // The base knows the user but with another password, so the server object is created and the
    // refusal comes from connecting.
    find<QLineEdit>("EditPass")->setText(q("неверный"));
    connectTo(base.path());
    ASSERT_EQ(messages.errors.size(), 1);
    EXPECT_TRUE(messages.errors[0].endsWith(u'.') || messages.errors[0].endsWith(u'!'));
    EXPECT_FALSE(form->v8App().isEmpty());  // the new server object stays
    EXPECT_TRUE(form->catalogs().isEmpty());
    EXPECT_EQ(form->windowTitle(), kTitle);
    EXPECT_EQ(find<QLabel>("BusyPanel"), nullptr);

    // The second refusal comes earlier: with no server registered under the name, there is no
    // object to connect with.
    automation::unregisterServer("V82.Application");
    connectTo(base.path());
    // Put back before the assertions, since a failing ASSERT leaves the test at once and later
    // tests need the registration.
    enterprise::registerV82Application();
    // The recorder accumulates, so this counts the first refusal as well.
    ASSERT_EQ(messages.errors.size(), 2);
    EXPECT_FALSE(messages.errors[1].isEmpty());
    EXPECT_EQ(find<QLabel>("BusyPanel"), nullptr);
}

TEST_F(MainWindow, AFailureWhileListingKeepsTheRowsSoFar) {
    formstest::Infobase base(catalogsJson("Т", 4));
    // The third call of "Получить" fails, so of the four catalogs two are already listed when the
    // error arrives.
    formstest::FaultyServer faulty("Получить", 3);
    connectTo(base.path());
    ASSERT_EQ(messages.errors.size(), 1);
    EXPECT_EQ(messages.errors[0], q("Сбой сервера."));
    EXPECT_EQ(list()->RootNodeCount(), 2);
    EXPECT_EQ(form->windowTitle(), kTitle + q(" Т"));
}

TEST_F(MainWindow, ListWidthFollowsTheWidestRowInView) {
    std::string json = catalogsJson("Т", 80);
    const std::string longName = "Длинное наименование внизу";
    // The last row gets a much longer text. With 80 rows it starts out below the visible part, so
    // it must not affect the width until the list is scrolled down.
    json.replace(json.rfind("Справочник 79"), std::string("Справочник 79").size(), longName);
    formstest::Infobase base(json);
    connectTo(base.path());
    const int narrow = list()->width();
    // The 21 is what the list adds to its column, as in the layout test.
    EXPECT_EQ(narrow, list()->Header().column(0).Width() + 21);
    list()->verticalScrollBar()->setValue(list()->verticalScrollBar()->maximum());
    const int wide = list()->width();
    EXPECT_GT(wide, narrow + 80);
    EXPECT_EQ(wide, list()->Header().column(0).Width() + 21);
    // The details grid must follow the list at once: its left edge moves to 7 plus the new width
    // and its own width shrinks by the same amount.
    EXPECT_EQ(find<QWidget>("TrVDetails")->x(), 7 + wide);
    EXPECT_EQ(find<QWidget>("TrVDetails")->width(), form->outerWidth() - wide - 23);
    list()->verticalScrollBar()->setValue(0);
    EXPECT_EQ(list()->width(), narrow);
}

TEST_F(MainWindow, DestroyedWhileShownWithTheListScrolled) {
    // A session logout destroys the window as it stands: the scrolled list must not fit
    // the details grid that is already gone (an invalid read under the sanitizers).
    formstest::Infobase base(catalogsJson("Т", 80));
    connectTo(base.path());
    list()->verticalScrollBar()->setValue(list()->verticalScrollBar()->maximum());
    // Makes sure the list really scrolled; at position 0 the case under test would not arise.
    ASSERT_GT(list()->verticalScrollBar()->value(), 0);
    form.reset();
    EXPECT_TRUE(messages.errors.isEmpty());
}

TEST_F(MainWindow, ExpandAllOnADeepChainStopsAtABound) {
    auto* tree = find<QTreeWidget>("TrViewCatalog");
    constexpr int kDepth = 200000;
    auto* top = new QTreeWidgetItem(QStringList{q("0")});
    QTreeWidgetItem* last = top;
    // Each item becomes the only child of the one before it. The chain is linked in a loop and
    // joins the tree only when complete.
    for (int i = 1; i < kDepth; ++i) {
        auto* next = new QTreeWidgetItem(QStringList{QString::number(i)});
        last->addChild(next);
        last = next;
    }
    tree->addTopLevelItem(top);
    tree->setFocus();
    tree->setCurrentItem(top);
    QTest::keyClick(tree, Qt::Key_Asterisk);  // the view's own expand-all overflows here
    // The resize and the event round make the view lay out the expanded nodes, so an expansion
    // that went too deep would show up here.
    tree->resize(tree->width() + 10, tree->height());
    QCoreApplication::processEvents();
    int depth = 0;
    // Follows the single chain down to the first shut node. The limits leave the exact bound open
    // and only demand that it is useful and far below the 200000 levels.
    for (QTreeWidgetItem* i = top; i->isExpanded(); i = i->child(0))
        ++depth;
    EXPECT_GT(depth, 100);
    EXPECT_LT(depth, 10000);
    // Opening the first shut node by hand keeps it shut: the bound holds either way.
    QTreeWidgetItem* shut = top;
    // This ends because the previous checks found a shut node well before the end of the chain.
    while (shut->isExpanded())
        shut = shut->child(0);
    shut->setExpanded(true);
    EXPECT_FALSE(shut->isExpanded());
    // A wide, shallow tree opens entirely; the chain goes without a recursion.
    form->ClearElementTree();
    EXPECT_EQ(tree->topLevelItemCount(), 0);
    auto* root = new QTreeWidgetItem(QStringList{q("r")});
    // Three branches of the form child, "x", "y". Only levels with children can open, so the loop
    // at the end checks each child and its "x" but not the leaf "y".
    for (int i = 0; i < 3; ++i) {
        auto* child = new QTreeWidgetItem(root, QStringList{QString::number(i)});
        new QTreeWidgetItem(new QTreeWidgetItem(child, QStringList{q("x")}), QStringList{q("y")});
    }
    tree->addTopLevelItem(root);
    tree->setCurrentItem(root);
    QTest::keyClick(tree, Qt::Key_Asterisk);
    EXPECT_TRUE(root->isExpanded());
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(root->child(i)->isExpanded() && root->child(i)->child(0)->isExpanded());
}

// End on a node deep in a chain, Home back at the top: the node picked is where its text
// is seen, and the view keeps its place when the node's text is already in view.
TEST_F(MainWindow, KeysThatPickANodeScrollItsTextIntoView) {
    auto* tree = find<QTreeWidget>("TrViewCatalog");
    auto* top = new QTreeWidgetItem(QStringList{q("000001 Верх")});
    QTreeWidgetItem* deepest = top;
    // Every level is indented further, so at 60 levels the deepest text lies to the right of the
    // viewport unless the view scrolls sideways.
    for (int i = 2; i <= 60; ++i) {
        auto* next = new QTreeWidgetItem(QStringList{QString::number(i) + q(" Звено цепи")});
        deepest->addChild(next);
        deepest = next;
    }
    tree->addTopLevelItem(top);
    tree->setFocus();
    tree->setCurrentItem(top);
    QTest::keyClick(tree, Qt::Key_Asterisk);
    QCoreApplication::processEvents();
    // Both edges count: the text must start at or after the left edge, and its full hinted width
    // must fit before the right one. The cell rectangle alone would not tell how wide the text is.
    auto textSeen = [&](QTreeWidgetItem* item) {
        const QRect cell = tree->visualItemRect(item);
        const int width = tree->sizeHintForIndex(tree->indexFromItem(item)).width();
        return cell.left() >= 0 && cell.left() + width <= tree->viewport()->width();
    };
    struct Case {
        Qt::Key key;
        QTreeWidgetItem* picked;
    };
    // End and Home force the view to scroll right, back left and right again. Up then picks the
    // parent of the deepest node, which sets the position the last check starts from.
    for (const Case& c : {Case{Qt::Key_End, deepest}, Case{Qt::Key_Home, top},
                          Case{Qt::Key_End, deepest}, Case{Qt::Key_Up, deepest->parent()}}) {
        QTest::keyClick(tree, c.key);
        ASSERT_EQ(tree->currentItem(), c.picked) << c.key;
        EXPECT_TRUE(textSeen(c.picked)) << c.key << " at " << tree->visualItemRect(c.picked).x();
    }
    const int kept = tree->horizontalScrollBar()->value();
    // An offset of 0 would mean the view had not scrolled, and the comparison below would prove
    // little.
    EXPECT_GT(kept, 0);
    QTest::keyClick(tree, Qt::Key_Down);  // the deepest text is in view too: no move
    EXPECT_EQ(tree->horizontalScrollBar()->value(), kept);
}

TEST_F(MainWindow, RepaintsOnceTheFolderDialogHasClosedBeforeConnecting) {
    // The connection blocks the loop: what the dialog covered is painted before it starts.
    // Counts the window's paints until the busy panel comes.
    struct PaintCounter : QObject {
        int paints = 0;
        bool panel = false;
        bool eventFilter(QObject*, QEvent* e) override {
            // Qt sends ChildAdded while the child may still be under construction, so only its
            // widget flag is read, not its name or class.
            if (e->type() == QEvent::ChildAdded &&
                static_cast<QChildEvent*>(e)->child()->isWidgetType())
                panel = true;
            // Adds 1 for a paint that comes before the panel and 0 for anything else.
            paints += e->type() == QEvent::Paint && !panel;
            // Returning false lets the event go on to the form, so watching does not alter its
            // behaviour.
            return false;
        }
    } counter;
    formstest::Infobase base(catalogsJson("Т", 1));
    // Flushes paints still pending from showing the form, which would otherwise be counted as the
    // repaint under test.
    QCoreApplication::processEvents();
    form->installEventFilter(&counter);
    connectTo(base.path());
    EXPECT_GE(counter.paints, 1);
    EXPECT_TRUE(counter.panel);
    counter.paints = 0;
    connectTo(QString());  // cancelled: nothing blocks, nothing to hurry
    EXPECT_EQ(counter.paints, 0);
    form->removeEventFilter(&counter);
}

TEST_F(MainWindow, LetsTheWindowEventsInBeforeConnectingOnlyAfterADialog) {
    // After a dialog the window manager still has to take it off: the window's events run
    // before the connection blocks the loop. Without one nothing waits.
    struct DialogFolders : forms::FolderBrowser {
        QString folder;
        bool dialog = false;
        std::function<void()> chosen;
        QString browse(QWidget*, const QString&) override {
            if (dialog) {
                QDialog d;
                d.show();
                QCoreApplication::processEvents();
            }
            chosen();
            return folder;
        }
    } browser;
    struct PanelWatch : QObject {
        bool panel = false;
        bool eventFilter(QObject*, QEvent* e) override {
            panel = panel || (e->type() == QEvent::ChildAdded &&
                              static_cast<QChildEvent*>(e)->child()->isWidgetType());
            return false;
        }
    } watch;
    formstest::Infobase base(catalogsJson("Т", 1));
    browser.folder = base.path();
    // The browser is shared by the whole process, so the previous one is kept and set again at the
    // end; this one lives only as long as the test.
    forms::FolderBrowser* previous = forms::setFolderBrowser(&browser);
    form->installEventFilter(&watch);
    for (const bool dialog : {true, false}) {
        browser.dialog = dialog;
        // The panel flag only ever turns true in the filter, so each round has to clear it.
        watch.panel = false;
        bool ran = false, beforePanel = false;
        browser.chosen = [&] {
            // A zero timer fires on the next round of events. After a dialog that round comes
            // before the panel appears, so beforePanel is true; without one the timer has to wait
            // until the connection is over, and beforePanel is false.
            QTimer::singleShot(0, form.get(), [&] {
                ran = true;
                beforePanel = !watch.panel;
            });
        };
        find<QPushButton>("BitBtn1")->click();
        // Without a dialog the timer is still pending after the click. Waiting here lets it fire
        // while the locals it refers to still exist.
        EXPECT_TRUE(formstest::waitFor([&] { return ran; }));
        EXPECT_TRUE(watch.panel);
        EXPECT_EQ(beforePanel, dialog) << dialog;
        EXPECT_EQ(listTexts(), QStringList{q("Справочник 0")});
    }
    form->removeEventFilter(&watch);
    forms::setFolderBrowser(previous);
}

TEST_F(MainWindow, EnterInTheUserAndSeparatorBoxesAddsNoItem) {
    for (const char* name : {"CBoxName", "CBoxRazd"}) {
        auto* box = find<QComboBox>(name);
        // An editable combo box by default inserts the typed text as a new item on Enter; the
        // count taken beforehand shows that this does not happen.
        const int items = box->count();
        box->lineEdit()->setFocus();
        box->setEditText(q("новое"));
        QTest::keyClick(box->lineEdit(), Qt::Key_Return);
        EXPECT_EQ(box->count(), items) << name;
        EXPECT_EQ(box->currentText(), q("новое")) << name;
    }
}

// Typed text is sent as typed: "Админ" is a user of its own, "З" a separator of its own.
TEST_F(MainWindow, TypedTextInTheUserAndSeparatorBoxesIsNotCompleted) {
    struct Case {
        const char* box;
        const char* typed;
    };
    // "Админ" is the beginning of "Администратор", and "З" and "Знак" of "Знак табуляции", so
    // automatic completion would lengthen them.
    for (const Case& c : {Case{"CBoxName", "Админ"}, Case{"CBoxName", "Бух"}, Case{"CBoxRazd", "З"},
                          Case{"CBoxRazd", "Знак"}}) {
        auto* box = find<QComboBox>(c.box);
        box->lineEdit()->setFocus();
        box->lineEdit()->clear();
        for (QChar ch : q(c.typed))  // keyClicks takes Latin-1 only
            QTest::sendKeyEvent(QTest::Click, box->lineEdit(), Qt::Key_unknown, QString(ch),
                                Qt::NoModifier);
        EXPECT_EQ(box->currentText(), q(c.typed)) << c.box << " " << c.typed;
        EXPECT_EQ(box->lineEdit()->text(), q(c.typed)) << c.box << " " << c.typed;
    }
}

// A server whose connection waits as a store waits on a server that never answers: it
// calls the wait hook and looks at the stop flag every 10 ms, for 3 s at most.
class WaitingServer final : public automation::Dispatch {
public:
    // Shared between the server and the test, so the outcome can still be read after the server
    // object is gone.
    struct Record {
        bool stopped = false;
        bool timedOut = false;
        int hookCalls = 0;
    };
    explicit WaitingServer(std::shared_ptr<Record> record) : record_(std::move(record)) {}
    automation::Variant get(std::string_view) const override { return {}; }
    automation::Variant call(std::string_view name,
                             std::span<const automation::Variant>) const override {
        // Only Connect waits; other calls return an empty value at once.
        if (name != "Connect")
            return {};
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 3000) {
            // The click blocks the event loop, so this hook is what lets the test's timers run and
            // the close request arrive during the wait.
            enterprise::runLoadWaitHook();
            ++record_->hookCalls;
            try {
                enterprise::checkLoadCancelled();
            } catch (const enterprise::LoadCancelled&) {
                // Notes the stop and rethrows, so the form receives the cancellation just as it
                // would from a store.
                record_->stopped = true;
                throw;
            }
            QThread::msleep(10);
        }
        // Reached only when no stop came within the 3 seconds, which lets the test tell a honoured
        // request from a wait that merely ran out.
        record_->timedOut = true;
        throw automation::AutomationError::server("Сервер не отвечает");
    }

private:
    std::shared_ptr<Record> record_;
};

TEST_F(MainWindow, AClosingRequestDuringAConnectionStopsItsWaitAndIsHonoured) {
    auto record = std::make_shared<WaitingServer::Record>();
    // Replaces the standard server under the same name. The factory holds its own reference to the
    // record, so each server it creates writes to the same one.
    automation::registerServer("V82.Application", [record] {
        return std::static_pointer_cast<automation::Dispatch>(
            std::make_shared<WaitingServer>(record));
    });
    formstest::Infobase base(catalogsJson("Т", 1));
    // A click meanwhile starts nothing: the connection button would ask for a folder again.
    QTimer::singleShot(50, form.get(), [&] {
        auto* button = find<QPushButton>("BitBtn1");
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    });
    // Asked for while the store waits, as the window manager's close button does.
    QTimer::singleShot(100, form.get(), [&] { form->close(); });
    connectTo(base.path());
    enterprise::registerV82Application();
    // One title means one folder request: the click made at 50 ms was ignored.
    EXPECT_EQ(folders.titles.size(), 1);
    EXPECT_TRUE(record->stopped);
    EXPECT_FALSE(record->timedOut);
    EXPECT_TRUE(form->connectionCancelled());
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(messages.errors.isEmpty()) << messages.errors.join(u'|').toStdString();
    EXPECT_EQ(find<QLabel>("BusyPanel"), nullptr);
    // The hook and the flag are process-wide pointers that must be cleared after a cancelled
    // connection, or a later load would still use them.
    EXPECT_EQ(enterprise::loadWaitHook.load(), nullptr);
    EXPECT_EQ(enterprise::loadCancelFlag.load(), nullptr);

    // The next connection is an ordinary one, and closes as usual.
    form->show();
    formstest::Infobase real(catalogsJson("Т", 2));
    connectTo(real.path());
    EXPECT_EQ(listTexts().size(), 2);
    // The cancelled state belongs to one connection and is cleared by the next.
    EXPECT_FALSE(form->connectionCancelled());
    EXPECT_TRUE(form->close());
}

// A PostgreSQL address where a server accepts and never answers: a close request made while
// the connection waits stops the wait and closes the window.
TEST_F(MainWindow, AClosingRequestStopsTheWaitOnAServerThatNeverAnswers) {
#if !defined(TARNEL_TEST_POSTGRESQL) || defined(_WIN32)
    GTEST_SKIP() << "built without PostgreSQL";
#else
    const int listening = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listening, 0);
    // Runs on every way out, including a failing ASSERT, which returns from the test early.
    const auto closeSocket = qScopeGuard([&] { ::close(listening); });
    // Zeroed, so the port is 0 and the system picks a free one. getsockname then reads back which
    // it was, for the connection line written to the file.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The kernel completes the handshake of every connection in the backlog: accepted,
    // and never read or answered.
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::listen(listening, 8), 0);
    ASSERT_EQ(::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length), 0);
    QTemporaryDir folder;
    QFile pg(folder.path() + QStringLiteral("/infobase.pg"));
    ASSERT_TRUE(pg.open(QIODevice::WriteOnly));
    pg.write(QStringLiteral("postgresql://role@127.0.0.1:%1/base\n")
                 .arg(ntohs(address.sin_port))
                 .toUtf8());
    // Closing writes out the buffered line; the form opens the file during the click that follows.
    pg.close();
    // By 300 ms the connection is expected to be waiting for an answer. The form is the timer's
    // context, so the callback is dropped if the form is destroyed first.
    QTimer::singleShot(300, form.get(), [&] { form->close(); });
    connectTo(folder.path());
    EXPECT_TRUE(form->connectionCancelled());
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(messages.errors.isEmpty()) << messages.errors.join(u'|').toStdString();
#endif
}

}  // namespace
