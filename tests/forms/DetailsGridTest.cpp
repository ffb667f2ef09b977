/*
 * Drives the main window's attribute grid and a small trial window through their real widgets,
 * against catalogs described in JSON. In the grid tests connect() queues a folder and presses the
 * connect button, select() then focuses a catalog so that the window refills the grid, and rows(),
 * names() or row() read the result back from the tree nodes. A select() is meant to follow
 * connect(), since without a connection the change handler leaves the grid alone. Header clicks
 * are sent as signals, and the sort direction they flip is kept between clicks and between fills.
 * The trial window needs no connection: its first button fills the list.
 */
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>

#include "FormsTestSupport.h"
#include "forms/Unit1C.h"
#include "forms/UnitVirtTree.h"

namespace {

using formstest::q;

// Catalogs for the structure reading: a plain one with every kind of attribute type, a
// hierarchical one with an owner, one without attributes, one whose names exercise the
// byte order of the sort.
const char* const kStructureJson = R"json({
  "configuration": {"name": "Т", "synonym": "Т"},
  "enums": [{"name": "Виды"}],
  "documents": [{"name": "Поступление"}],
  "catalogs": [
    {"name": "Простой", "synonym": "Простой",
     "attributes": [
       {"name": "Артикул", "type": "Строка(25)"},
       {"name": "Склад", "type": "СправочникСсылка.Склады"},
       {"name": "Вид", "type": "ПеречислениеСсылка.Виды"},
       {"name": "Основание", "type": "ДокументСсылка.Поступление"},
       {"name": "СоставнойСтрока", "type": ["Строка(10)", "СправочникСсылка.Склады"]},
       {"name": "СоставнойСклад", "type": ["СправочникСсылка.Склады", "Строка(10)"]}],
     "tabularSections": [
       {"name": "Товары", "attributes": [
         {"name": "Склад", "type": "СправочникСсылка.Склады"},
         {"name": "Вид", "type": "ПеречислениеСсылка.Виды"},
         {"name": "Количество", "type": "Число(10)"}]},
       {"name": "Пустая"}]},
    {"name": "Склады", "synonym": "Склады", "hierarchical": true, "owners": ["Простой"]},
    {"name": "Пустой", "synonym": "Пустой"},
    {"name": "Порядок", "synonym": "Порядок", "hierarchical": true, "owners": ["Простой"],
     "attributes": [
       {"name": "ёж", "type": "Строка"}, {"name": "Ёлка", "type": "Число(5)"},
       {"name": "арбуз", "type": "Строка"}, {"name": "Альфа", "type": "Строка"},
       {"name": "Zeta", "type": "Булево"}, {"name": "beta", "type": "Строка"}],
     "tabularSections": [
       {"name": "Часть", "attributes": [
         {"name": "Я", "type": "Строка"}, {"name": "А", "type": "Строка"}]}]}
  ]})json";

// A copy of what a grid node shows, taken so that a whole fill can be compared by value. The level
// is 0 for a top row and 1 for an attribute inside a tabular section.
struct Row {
    QString name;
    int kind;
    bool checked;
    int level;
};

// Members are destroyed in reverse order of declaration, so the form, declared last, goes first
// while the infobase, the queued folders and the message recorder still exist.
class DetailsGrid : public ::testing::Test {
protected:
    // The form is shown and must become active before a test goes on. The infobase is only created
    // here; connecting is left to the tests, so that one can run unconnected and another can put
    // in its own catalogs first.
    void SetUp() override {
        form = std::make_unique<TForm1C>();
        form->show();
        ASSERT_TRUE(formstest::waitFor([&] { return form->isActiveWindow(); }));
        base = std::make_unique<formstest::Infobase>(kStructureJson);
    }
    // Looks a child up by object name at any depth and gives null when there is none, which is how
    // the tests check that the busy panel has gone.
    template <class T>
    T* find(const char* name) {
        return form->findChild<T*>(QString::fromLatin1(name));
    }
    TVirtualStringTree* grid() { return find<TVirtualStringTree>("TrVDetails"); }
    TVirtualStringTree* list() { return find<TVirtualStringTree>("TrVCatalogs"); }
    // The folder answer has to be queued before the click, because the click itself asks for it.
    // An ASSERT that fails in here leaves this helper, not the test that called it.
    void connect() {
        folders.answers.push_back(base->path());
        find<QPushButton>("BitBtn1")->click();
        ASSERT_TRUE(messages.errors.isEmpty()) << messages.errors.join(u'\n').toStdString();
    }
    // Picks a catalog by moving the list's focus, which makes the window refill the grid before
    // the call returns. It has to return void because FAIL() returns from the function it stands
    // in.
    void select(const char* catalog) {
        for (PVirtualNode n = list()->GetFirst(); n; n = list()->GetNext(n))
            if (list()->GetNodeData<TCatalogNodeData>(n)->Name == catalog) {
                // Clearing the focus first makes the next line a real change even when the catalog
                // is already focused; without it, selecting the same catalog twice would not
                // refill the grid.
                list()->setFocusedNode(nullptr);
                list()->setFocusedNode(n);
                return;
            }
        FAIL() << catalog;
    }
    // GetNext goes down into children as well as along siblings, so section attributes appear
    // right after their section, told apart by the level.
    std::vector<Row> rows() {
        std::vector<Row> out;
        for (PVirtualNode n = grid()->GetFirst(); n; n = grid()->GetNext(n)) {
            const auto* d = grid()->GetNodeData<TDetailNodeData>(n);
            // A box in a state other than plainly ticked is reported as false.
            out.push_back({QString::fromStdString(d->Name), d->Kind,
                           n->CheckState == csCheckedNormal, grid()->GetNodeLevel(n)});
        }
        return out;
    }
    QStringList names() {
        QStringList out;
        for (const Row& r : rows())
            out << r.name;
        return out;
    }
    // The level is needed because names repeat: "Склад" is an attribute of the catalog at level 0
    // and of the section "Товары" at level 1. The result points into the grid's node data and is
    // null when no row matches both.
    const TDetailNodeData* row(const QString& name, int level = 0) {
        for (PVirtualNode n = grid()->GetFirst(); n; n = grid()->GetNext(n)) {
            const auto* d = grid()->GetNodeData<TDetailNodeData>(n);
            if (QString::fromStdString(d->Name) == name && grid()->GetNodeLevel(n) == level)
                return d;
        }
        return nullptr;
    }
    // Emits the header's signal directly, so the handler runs without a mouse event and without
    // the header's own reaction to one.
    void clickHeader(int column) {
        QHeaderView* header = grid()->header();
        header->sectionClicked(column);
    }

    controls::RecordedMessages messages;
    formstest::QueuedFolders folders;
    // Held by pointer so that a test can replace it with an infobase of its own before connect()
    // passes on the path.
    std::unique_ptr<formstest::Infobase> base;
    std::unique_ptr<TForm1C> form;
};

// A plain catalog gets two fixed rows. Being hierarchical adds "Родитель", ticked, and having
// owners adds "Владелец", which starts unticked and has its own kind.
TEST_F(DetailsGrid, FixedRowsFollowHierarchyAndOwners) {
    connect();
    select("Пустой");
    EXPECT_EQ(names(), (QStringList{q("Код"), q("Наименование")}));
    select("Склады");
    const std::vector<Row> r = rows();
    ASSERT_EQ(r.size(), 4u);
    const Row expected[] = {{q("Код"), dkPlain, true, 0},
                            {q("Наименование"), dkPlain, true, 0},
                            {q("Родитель"), dkPlain, true, 0},
                            {q("Владелец"), dkOwner, false, 0}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(r[i].name, expected[i].name);
        EXPECT_EQ(r[i].kind, expected[i].kind) << i;
        EXPECT_EQ(r[i].checked, expected[i].checked) << i;
    }
    EXPECT_EQ(find<QLineEdit>("EditNameCat")->text(), q("Склады"));
    EXPECT_EQ(find<QLabel>("BusyPanel"), nullptr);
    // Compares the complete option set, so an extra option left on would fail here too.
    EXPECT_TRUE(grid()->MiscOptions() == TVTMiscOptions(toCheckSupport));
}

// A composite type is classified by its first entry: a string followed by a catalog reference
// gives a plain row, the same two types the other way round give a catalog reference.
TEST_F(DetailsGrid, AttributesAreTypedAndClassifiedByTheirFirstType) {
    connect();
    select("Простой");
    struct Case {
        const char* name;
        int level;
        int kind;
        const char* type;  // nullptr: the server's string form of a primitive type
    };
    const Case cases[] = {
        {"Артикул", 0, dkPlain, nullptr},
        {"Склад", 0, dkCatalogRef, "Справочник.Склады"},
        {"Вид", 0, dkEnumRef, "Перечисление.Виды"},
        {"Основание", 0, dkPlain, "Документ.Поступление"},
        {"СоставнойСтрока", 0, dkPlain, nullptr},
        {"СоставнойСклад", 0, dkCatalogRef, "Справочник.Склады"},
        {"Товары", 0, dkTabularSection, "Табличная Часть"},
        {"Пустая", 0, dkTabularSection, "Табличная Часть"},
        {"Склад", 1, dkCatalogRef, "Справочник.Склады"},
        {"Вид", 1, dkPlain, "Перечисление.Виды"},  // no enumeration kind under a section
        {"Количество", 1, dkPlain, nullptr},
    };
    for (const Case& c : cases) {
        const TDetailNodeData* d = row(q(c.name), c.level);
        ASSERT_NE(d, nullptr) << c.name;
        EXPECT_EQ(d->Kind, c.kind) << c.name;
        if (c.type) {
            EXPECT_EQ(d->TypeName, c.type) << c.name;
        } else {
            EXPECT_FALSE(d->TypeName.empty()) << c.name;
            // Reference types read as "Справочник.Склады", with a dot, so a text without one shows
            // that a primitive type was not taken for a reference.
            EXPECT_EQ(d->TypeName.find('.'), std::string::npos) << d->TypeName;
        }
    }
    PVirtualNode empty = nullptr;
    // Walking siblings keeps to the top level, where the sections are. The section without
    // attributes must still get a row, only with no children.
    for (PVirtualNode n = grid()->GetFirst(); n; n = grid()->GetNextSibling(n))
        if (grid()->GetNodeData<TDetailNodeData>(n)->Name == "Пустая")
            empty = n;
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->ChildCount(), 0);
    EXPECT_EQ(grid()->GetNodeData<TDetailNodeData>(grid()->GetFirst())->Name, "Код");
}

TEST_F(DetailsGrid, SelectingAgainResetsTheTicksAndSectionBoxesAreIndependent) {
    connect();
    select("Простой");
    PVirtualNode code = grid()->GetFirst();
    PVirtualNode section = nullptr;
    // "Пустая" has no children, so the node left in the variable is "Товары".
    for (PVirtualNode n = code; n; n = grid()->GetNextSibling(n))
        if (n->ChildCount() > 0)
            section = n;
    ASSERT_NE(section, nullptr);
    QAbstractItemModel* m = grid()->model();
    // Goes through the model's check role, the way a click on the box does. Both boxes are set to
    // the opposite of their starting state, so the second fill has something to reset.
    m->setData(grid()->indexOfNode(code), Qt::Unchecked, Qt::CheckStateRole);
    m->setData(grid()->indexOfNode(section), Qt::Checked, Qt::CheckStateRole);
    // Ticking a section must not tick the attributes below it.
    EXPECT_EQ(grid()->GetFirstChild(section)->CheckState, csUncheckedNormal);
    EXPECT_FALSE(grid()->expandsOnDoubleClick());
    select("Простой");
    // Reads the nodes afresh, because the pointers taken above belong to the earlier fill.
    EXPECT_EQ(grid()->GetFirst()->CheckState, csCheckedNormal);
    for (PVirtualNode n = grid()->GetFirst(); n; n = grid()->GetNext(n)) {
        if (n->ChildCount() > 0) {
            EXPECT_EQ(n->CheckState, csUncheckedNormal);
        }
    }
}

// Calls the change handler directly, with no connection made, and compares the options with those
// saved beforehand, since the handler must return before touching the grid or the name box.
TEST_F(DetailsGrid, NotConnectedChangesNothing) {
    const TVTMiscOptions before = grid()->MiscOptions();
    form->TrVCatalogsChange(list(), nullptr);
    EXPECT_EQ(grid()->RootNodeCount(), 0);
    EXPECT_TRUE(grid()->MiscOptions() == before);
    EXPECT_TRUE(find<QLineEdit>("EditNameCat")->text().isEmpty());
}

TEST_F(DetailsGrid, AServerErrorMidwayKeepsTheRowsSoFar) {
    auto* tree = find<QTreeWidget>("TrViewCatalog");
    // A marker item in the element tree: it must still be there afterwards, because the failed
    // structure read ends the work before the tree is rebuilt.
    tree->addTopLevelItem(new QTreeWidgetItem(QStringList{q("прежний")}));
    formstest::FaultyServer faulty("Тип", 3);  // the third attribute's type
    connect();
    select("Простой");
    ASSERT_EQ(messages.errors.size(), 1);
    EXPECT_EQ(messages.errors[0], q("Сбой сервера."));
    // The first two types were read and their rows stay; the third attribute, "Вид", fails on its
    // type and gets no row.
    EXPECT_EQ(names(), (QStringList{q("Код"), q("Наименование"), q("Артикул"), q("Склад")}));
    EXPECT_EQ(find<QLineEdit>("EditNameCat")->text(), q("Простой"));
    EXPECT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_EQ(find<QLabel>("BusyPanel"), nullptr);
}

// Names compare by their Windows-1251 bytes: Latin letters lie below 0x80, "Ё" is 0xA8, "ё" is
// 0xB8, capitals run from 0xC0 and small letters from 0xE0. That puts "арбуз" after "Часть" when
// ascending. The section's children are sorted among themselves and stay under it.
TEST_F(DetailsGrid, SortingIsStableOrdinalOnWindows1251PerSiblingList) {
    connect();
    select("Порядок");
    // Reading order: Код, Наименование, Родитель, Владелец, ёж, Ёлка, арбуз, Альфа, Zeta,
    // beta, Часть (Я, А).
    struct Case {
        int column;
        QStringList top;       // top-level order after the click
        QStringList children;  // the section's children
    };
    const Case cases[] = {
        // First click: descending.
        {0,
         {q("арбуз"), q("Часть"), q("Родитель"), q("Наименование"), q("Код"), q("Владелец"),
          q("Альфа"), q("ёж"), q("Ёлка"), q("beta"), q("Zeta")},
         {q("Я"), q("А")}},
        // Then ascending: Latin first, "Ё" and "ё" before the other letters, upper case
        // before lower.
        {0,
         {q("Zeta"), q("beta"), q("Ёлка"), q("ёж"), q("Альфа"), q("Владелец"), q("Код"),
          q("Наименование"), q("Родитель"), q("Часть"), q("арбуз")},
         {q("А"), q("Я")}},
        // Type column, descending: empty type texts last, in their previous order.
        {1, {}, {}},
    };
    // The clicks build on one another, as each starts from the order and direction the previous
    // one left. An empty expected list means that the click is made here and checked after the
    // loop.
    for (const Case& c : cases) {
        clickHeader(c.column);
        if (c.top.isEmpty())
            continue;
        QStringList top, children;
        for (PVirtualNode n = grid()->GetFirst(); n; n = grid()->GetNextSibling(n)) {
            top << QString::fromStdString(grid()->GetNodeData<TDetailNodeData>(n)->Name);
            for (PVirtualNode ch = grid()->GetFirstChild(n); ch; ch = grid()->GetNextSibling(ch))
                children << QString::fromStdString(grid()->GetNodeData<TDetailNodeData>(ch)->Name);
        }
        EXPECT_EQ(top, c.top) << c.column;
        EXPECT_EQ(children, c.children);
    }
    EXPECT_EQ(grid()->Header().SortDirection(), sdDescending);
    QStringList tail;
    PVirtualNode n = grid()->GetFirst();
    for (int i = 0; n; n = grid()->GetNextSibling(n), ++i)
        if (i >= 7)
            tail << QString::fromStdString(grid()->GetNodeData<TDetailNodeData>(n)->Name);
    // Alphabetical because the click before sorted the names ascending, and a stable sort keeps
    // that order among equal, empty types.
    const QStringList blanks{q("Владелец"), q("Код"), q("Наименование"), q("Родитель")};
    EXPECT_EQ(tail, blanks);
    clickHeader(1);  // ascending: the empty ones first, same order
    EXPECT_EQ(names().mid(0, 4), blanks);

    // A refill is shown in reading order while the header keeps its mark.
    select("Порядок");
    EXPECT_EQ(names().mid(0, 5),
              (QStringList{q("Код"), q("Наименование"), q("Родитель"), q("Владелец"), q("ёж")}));
    EXPECT_EQ(grid()->Header().SortColumn(), 1);
    EXPECT_EQ(grid()->header()->sortIndicatorSection(), 1);
}

// One direction serves both columns: the first click makes it descending, and a click on another
// column flips it to ascending instead of starting over.
TEST_F(DetailsGrid, HeaderClickOnTheEmptyGridOnlyFlipsTheDirection) {
    clickHeader(0);
    EXPECT_EQ(grid()->Header().SortColumn(), 0);
    EXPECT_EQ(grid()->Header().SortDirection(), sdDescending);
    clickHeader(1);
    EXPECT_EQ(grid()->Header().SortColumn(), 1);
    EXPECT_EQ(grid()->Header().SortDirection(), sdAscending);
}

// Column widths follow the rows in view, not the whole list. The one long name is placed last, so
// it counts only once the grid is scrolled to its end.
TEST_F(DetailsGrid, ColumnsFitTheRowsInViewAfterAScroll) {
    std::string json = R"({"catalogs": [{"name": "Много", "attributes": [)";
    for (int i = 0; i < 60; ++i)
        json += (i ? "," : "") + std::string(R"({"name": "Р)") + std::to_string(i) +
                R"(", "type": "Строка"})";
    json += R"(, {"name": "ОченьДлинноеИмяРеквизитаВКонцеСписка", "type": "Строка"}]}]})";
    base = std::make_unique<formstest::Infobase>(json);
    connect();
    select("Много");
    // Works out the expected width independently: the widest measured cell among the visible rows,
    // but at least 10.
    auto widest = [&](int column) {
        int w = 0;
        for (PVirtualNode n : grid()->rowsInView())
            w = std::max(w, grid()->measureCell(n, column));
        return std::max(w, 10);
    };
    const int top = grid()->Header().column(0).Width();
    EXPECT_EQ(top, widest(0));
    // Moving the scroll bar is enough to bring about the refit; nothing is selected or refilled.
    grid()->verticalScrollBar()->setValue(grid()->verticalScrollBar()->maximum());
    EXPECT_GT(grid()->Header().column(0).Width(), top);
    EXPECT_EQ(grid()->Header().column(0).Width(), widest(0));
    EXPECT_EQ(grid()->Header().column(1).Width(), widest(1));
}

// ---- trial window ----

class TrialWindow : public ::testing::Test {
protected:
    // Reads through the model instead of the node data, so it gives the text that the view
    // displays.
    QStringList column0() {
        QStringList out;
        TVirtualStringTree* t = tree();
        for (PVirtualNode n = t->GetFirst(); n; n = t->GetNext(n))
            out << t->model()->data(t->indexOfNode(n)).toString();
        return out;
    }
    // Both ends are included and the direction follows from them: numbers(0, 19) gives twenty
    // values upwards, numbers(19, 0) the same ones downwards.
    static QStringList numbers(int from, int to) {
        QStringList out;
        for (int i = from; from <= to ? i <= to : i >= to; i += from <= to ? 1 : -1)
            out << QString::number(i);
        return out;
    }
    TVirtualStringTree* tree() { return window.findChild<TVirtualStringTree*>(q("VirtTree")); }
    QPushButton* button(const char* name) { return window.findChild<QPushButton*>(q(name)); }

    TFormVTrV window;
};

// The two clicks on the empty list bring the direction back to ascending before the fill. Twenty
// rows are enough to tell numeric order from text order, in which "10" would come before "2".
TEST_F(TrialWindow, FillsTwentyTickedRowsAndSortsByNumber) {
    EXPECT_EQ(window.windowTitle(), q("FormVTrV"));
    EXPECT_EQ(tree()->RootNodeCount(), 0);
    tree()->header()->sectionClicked(0);  // empty: only the header state changes
    EXPECT_EQ(tree()->Header().SortDirection(), sdDescending);
    tree()->header()->sectionClicked(0);
    button("Button1")->click();
    EXPECT_EQ(column0(), numbers(0, 19));
    for (PVirtualNode n = tree()->GetFirst(); n; n = tree()->GetNext(n)) {
        EXPECT_EQ(n->CheckState, csCheckedNormal);
        EXPECT_EQ(tree()->model()->data(tree()->indexOfNode(n, 1)).toString(), q("XXXXXXXXX"));
    }
    struct Case {
        int column;
        QStringList expected;
    };
    const Case cases[] = {
        {0, numbers(19, 0)},  // the direction flips on every click: descending first
        {0, numbers(0, 19)},
        {1, numbers(0, 19)},  // all equal: order kept, direction flipped to descending
        {0, numbers(0, 19)},  // ascending again
    };
    for (const Case& c : cases) {
        tree()->header()->sectionClicked(c.column);
        EXPECT_EQ(column0(), c.expected) << c.column;
    }
    // Leaves the list descending, so the refill can be seen to replace the rows and return to 0 to
    // 19 while the sort column stays marked.
    tree()->header()->sectionClicked(0);
    button("Button1")->click();
    EXPECT_EQ(column0(), numbers(0, 19));
    EXPECT_EQ(tree()->Header().SortColumn(), 0);
    button("Button2")->click();
    EXPECT_EQ(column0(), numbers(0, 19));
}

TEST_F(TrialWindow, MainWindowShowsItModallyAndKeepsButton1Hidden) {
    controls::RecordedMessages messages;
    TForm1C form;
    form.setTrialWindow(&window);
    form.show();
    formstest::InstantModal modal;
    // The button is hidden and cannot be clicked, so its handler is called directly.
    form.Button1Click(nullptr);
    EXPECT_EQ(modal.shown, 1);
    EXPECT_FALSE(form.findChild<QPushButton*>(q("Button1"))->isVisible());
}

TEST_F(TrialWindow, EscapeKeepsItOpenFromAnyControl) {
    window.show();
    ASSERT_TRUE(formstest::waitFor([&] { return window.isActiveWindow(); }));
    button("Button1")->click();
    // The casts give the list one element type, without which the braces could not be deduced. A
    // focused control gets the key first, so it is tried from each of them.
    for (QWidget* w : {static_cast<QWidget*>(tree()), static_cast<QWidget*>(button("Button1")),
                       static_cast<QWidget*>(button("Button2"))}) {
        w->setFocus();
        QTest::keyClick(w, Qt::Key_Escape);
        EXPECT_TRUE(window.isVisible()) << w->objectName().toStdString();
        EXPECT_EQ(window.result(), 0);
    }
    window.hide();
}

}  // namespace
