/*
 * Exercises the main window once a catalog is picked: the element tree it builds and the text
 * export it shows in the preview dialog. The fixture connects in SetUp; select() then fills the
 * grid and builds the tree, and exported() presses the export button and returns the lines seen
 * while the preview was up. Both walks run the event loop between elements, so a zero timer queued
 * just before one fires in its midst, which is how the tests edit, click, close or press Escape
 * halfway. The later fixture adds a server that keeps calls waiting, and the last test checks the
 * preview dialog alone.
 */
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "FormsTestSupport.h"
#include "enterprise/store/Cancel.h"
#include "forms/UnShowCatalog.h"
#include "forms/Unit1C.h"
#include "textedit/LargeTextEdit.h"

namespace {

using formstest::q;

// "Товары" has eight elements chosen for the tree's edge cases: a group with a child, an empty
// group, two groups with the same text, and a group whose description is blank. "Правка" holds one
// group and one element below it, for changes made in mid-build.
const char* const kJson = R"json({
  "catalogs": [
    {"name": "Товары", "synonym": "Товары", "hierarchical": true,
     "attributes": [{"name": "Цвет", "type": "Строка(10)"},
                    {"name": "Склад", "type": "СправочникСсылка.Склады"}],
     "tabularSections": [{"name": "Состав", "attributes": [
        {"name": "Кол", "type": "Число(5)"},
        {"name": "Место", "type": "СправочникСсылка.Склады"}]}],
     "elements": [
       {"ref": "g1", "code": "001", "description": "Материалы", "isGroup": true},
       {"ref": "e1", "code": "002", "description": "Болты", "parent": "g1",
        "attributes": {"Цвет": "серый", "Склад": "s1"}},
       {"ref": "g2", "code": "003", "description": "Пустая группа", "isGroup": true},
       {"ref": "g3", "code": "005", "description": "Дубль", "isGroup": true},
       {"ref": "g4", "code": "005", "description": "Дубль", "isGroup": true},
       {"ref": "e3", "code": "006", "description": "Шайбы", "parent": "g4"},
       {"ref": "g5", "code": "007", "description": "   ", "isGroup": true},
       {"ref": "e4", "code": "008", "description": "Винты", "parent": "g5"}]},
    {"name": "Склады", "synonym": "Склады",
     "elements": [{"ref": "s1", "code": "01", "description": "Главный"},
                  {"ref": "s2", "code": "02", "description": "Дальний"}]},
    {"name": "Пустой", "synonym": "Пустой"},
    {"name": "Правка", "synonym": "Правка", "hierarchical": true,
     "elements": [{"ref": "g", "code": "001", "description": "Группа", "isGroup": true},
                  {"ref": "e", "code": "002", "description": "Элемент", "parent": "g"}]}
  ]})json";

// The form holds a pointer to the preview, so the preview is declared before it and outlives it;
// the infobase and the recorders do too.
class Elements : public ::testing::Test {
protected:
    void SetUp() override {
        form = std::make_unique<TForm1C>();
        form->setPreviewWindow(&preview);
        form->show();
        ASSERT_TRUE(formstest::waitFor([&] { return form->isActiveWindow(); }));
        modal.returnTo = form.get();
        // Copies the text while the dialog is up, so a test sees what the operator saw and not
        // what the preview holds after closing.
        modal.whileShown = [this](QDialog*) { shownText = preview.text(); };
        folders.answers.push_back(base.path());
        button("BitBtn1")->click();
        ASSERT_TRUE(messages.errors.isEmpty()) << messages.errors.join(u'\n').toStdString();
    }
    template <class T>
    T* find(const char* name) {
        return form->findChild<T*>(QString::fromLatin1(name));
    }
    QPushButton* button(const char* name) { return find<QPushButton>(name); }
    QTreeWidget* tree() { return find<QTreeWidget>("TrViewCatalog"); }
    TVirtualStringTree* grid() { return find<TVirtualStringTree>("TrVDetails"); }
    // Dropping the focus before setting it forces a change, so picking the catalog already shown
    // builds it again. The build runs inside this call, and timers queued earlier fire before it
    // returns.
    void select(const char* catalog) {
        auto* list = find<TVirtualStringTree>("TrVCatalogs");
        for (PVirtualNode n = list->GetFirst(); n; n = list->GetNext(n))
            if (list->GetNodeData<TCatalogNodeData>(n)->Name == catalog) {
                list->setFocusedNode(nullptr);
                list->setFocusedNode(n);
                return;
            }
        FAIL() << catalog;
    }
    // Sets the box through the model for the rows that match both name and level. A field inside a
    // tabular section needs level 1; with no match nothing happens.
    void tick(const char* name, bool on, int level = 0) {
        for (PVirtualNode n = grid()->GetFirst(); n; n = grid()->GetNext(n))
            if (grid()->GetNodeData<TDetailNodeData>(n)->Name == name &&
                grid()->GetNodeLevel(n) == level)
                grid()->model()->setData(grid()->indexOfNode(n), on ? Qt::Checked : Qt::Unchecked,
                                         Qt::CheckStateRole);
    }
    // Tells an export that never reached the preview from one that showed empty text: the first
    // gives the marker, the second a list with an empty string. The old text is cleared first so
    // that it cannot pass for a new result.
    QStringList exported() {
        shownText.clear();
        const int before = modal.shown;
        button("ButSet")->click();
        if (modal.shown == before)
            return {q("<not shown>")};
        return shownText.split(u'\n');
    }

    controls::RecordedMessages messages;
    formstest::QueuedFolders folders;
    formstest::InstantModal modal;
    formstest::Infobase base{kJson};
    TFormShow preview;
    QString shownText;
    std::unique_ptr<TForm1C> form;
};

// A parent is looked up by its node text, code and description together, not by its reference.
// "006 Шайбы" belongs to the second "005 Дубль" but lands under the first, as the two read alike.
TEST_F(Elements, TreePlacesElementsUnderTheFirstNodeWithTheParentsText) {
    select("Пустой");
    EXPECT_EQ(tree()->topLevelItemCount(), 0);
    select("Товары");
    ASSERT_TRUE(messages.errors.isEmpty()) << messages.errors.join(u'\n').toStdString();
    QTreeWidgetItem* group = form->FindElementNode(q("001 Материалы"));
    QTreeWidgetItem* bolt = form->FindElementNode(q("002 Болты"));
    QTreeWidgetItem* empty = form->FindElementNode(q("003 Пустая группа"));
    ASSERT_TRUE(group && bolt && empty);
    EXPECT_EQ(group->parent(), nullptr);
    EXPECT_EQ(bolt->parent(), group);
    // Equal cache keys mean the same picture, so this compares icons without looking at pixels.
    EXPECT_NE(group->icon(0).cacheKey(), bolt->icon(0).cacheKey());
    EXPECT_EQ(empty->icon(0).cacheKey(), bolt->icon(0).cacheKey());  // empty group: element
    QTreeWidgetItem* first = form->FindElementNode(q("005 Дубль"));
    QTreeWidgetItem* washers = form->FindElementNode(q("006 Шайбы"));
    ASSERT_TRUE(first && washers);
    EXPECT_EQ(washers->parent(), first);
    // The parent's description is three spaces; such a parent counts as none and the element goes
    // to the top level.
    EXPECT_EQ(form->FindElementNode(q("008 Винты"))->parent(), nullptr);  // blank parent
    EXPECT_EQ(form->FindElementNode(q("нет такого")), nullptr);
    EXPECT_EQ(find<QLabel>("BusyPanel"), nullptr);
}

TEST_F(Elements, ALongNodeTextIsReachableByScrolling) {
    const QString text = q("001 ") + QString(300, u'Ж');
    select("Склады");
    tree()->insertTopLevelItem(0, new QTreeWidgetItem(QStringList{text}));
    // Inserting the item does not by itself show the refit, so a change of one pixel in width
    // calls for it, and the events are then processed before measuring.
    tree()->resize(tree()->width() - 1, tree()->height());  // refitted with the rows in view
    QCoreApplication::processEvents();
    // Covers the text alone, without indent and picture, hence a lower bound for the column and
    // not an exact width.
    const int needed = tree()->fontMetrics().horizontalAdvance(text);
    EXPECT_GE(tree()->columnWidth(0), needed);
    EXPECT_GT(tree()->horizontalScrollBar()->maximum(), 0);
}

// Tab has to move the focus to the button instead of entering a tab character, so the text must
// still be empty afterwards. Escape is then tried from the button and from the editor.
TEST_F(Elements, PreviewKeysTabToTheButtonAndEscapeKeepsItOpen) {
    preview.show();
    ASSERT_TRUE(formstest::waitFor([&] { return preview.isActiveWindow(); }));
    preview.editor()->setFocus();
    QTest::keyClick(preview.editor(), Qt::Key_Tab);
    EXPECT_EQ(preview.text(), QString());
    EXPECT_EQ(QApplication::focusWidget(),
              preview.findChild<QPushButton*>(QStringLiteral("ButSave")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTest::keyClick(preview.editor(), Qt::Key_Escape);
    EXPECT_TRUE(preview.isVisible());
    preview.hide();
}

TEST_F(Elements, AnEditedNodeIsFoundByItsNewText) {
    select("Товары");
    QTreeWidgetItem* group = form->FindElementNode(q("001 Материалы"));
    ASSERT_NE(group, nullptr);
    group->setText(0, q("001 Сырьё"));  // as an edit in place does
    // The lookup must follow the text now in the node, so the new text finds the same item and the
    // old one finds nothing.
    EXPECT_EQ(form->FindElementNode(q("001 Сырьё")), group);
    EXPECT_EQ(form->FindElementNode(q("001 Материалы")), nullptr);

    // Edited while the build runs (the loop runs after the first element): the element
    // under it no longer finds its parent and goes to the top level.
    QTimer::singleShot(0, form.get(), [&] {
        // Runs inside the build started by the next select(), when the group has been placed but
        // its element has not.
        if (QTreeWidgetItem* g = form->FindElementNode(q("001 Группа")))
            g->setText(0, q("001 Другая"));
    });
    select("Правка");
    QTreeWidgetItem* edited = form->FindElementNode(q("001 Другая"));
    QTreeWidgetItem* element = form->FindElementNode(q("002 Элемент"));
    ASSERT_TRUE(edited && element);
    EXPECT_EQ(element->parent(), nullptr);
    EXPECT_EQ(edited->childCount(), 0);
    // With its child gone to the top level the group ended up empty, so it carries the same
    // picture as an element.
    EXPECT_EQ(edited->icon(0).cacheKey(), element->icon(0).cacheKey());
}

TEST_F(Elements, SelectedNodeIsDrawnWhiteOnTheAccentColour) {
    QStyleOptionViewItem canvas;
    const QPalette before = canvas.palette;
    bool defaultDraw = true;
    // Without the selected state the handler must leave the palette as it was; with it, the
    // highlight colours are replaced. Default drawing stays on, since it is what paints with the
    // changed palette.
    form->TrViewCatalogCustomDrawItem(tree(), nullptr, QStyle::State_None, canvas, defaultDraw);
    EXPECT_EQ(canvas.palette, before);
    form->TrViewCatalogCustomDrawItem(tree(), nullptr, QStyle::State_Selected, canvas, defaultDraw);
    EXPECT_EQ(canvas.palette.color(QPalette::Active, QPalette::Highlight), QColor(63, 129, 113));
    EXPECT_EQ(canvas.palette.color(QPalette::Active, QPalette::HighlightedText), QColor(Qt::white));
    EXPECT_TRUE(defaultDraw);
    EXPECT_EQ(tree()->palette().color(QPalette::Base), QColor(214, 235, 230));
}

TEST_F(Elements, ASelectedNodeShowsItsPictureUntinted) {
    select("Склады");
    QTreeWidgetItem* node = form->FindElementNode(q("01 Главный"));
    ASSERT_NE(node, nullptr);
    // A plain red picture makes a tint easy to detect, as even a slight blend with the highlight
    // changes the colour.
    QPixmap red(16, 16);
    red.fill(Qt::red);
    node->setIcon(0, QIcon(red));
    auto pictureColour = [&] {
        QCoreApplication::processEvents();
        const QRect cell = tree()->visualItemRect(node);
        const QImage shot = tree()->viewport()->grab().toImage();
        // The picture is the first red-ish run along the row's middle.
        for (int x = cell.left(); x < cell.right(); ++x) {
            const QColor c = shot.pixelColor(x, cell.center().y());
            // The limits let a tinted red through, so a tint shows up as a different colour and
            // not as a missing picture. The tree's own colours fail them: the highlight has red
            // 63, the background green 235, and white text green 255.
            if (c.red() > 150 && c.green() < 120)
                return c;
        }
        // An invalid colour, which equals neither red nor a tint, when the row shows no picture.
        return QColor();
    };
    tree()->clearSelection();
    const QColor normal = pictureColour();
    ASSERT_EQ(normal, QColor(Qt::red));
    tree()->setFocus();
    tree()->setCurrentItem(node);
    ASSERT_TRUE(node->isSelected());
    EXPECT_EQ(pictureColour(), normal);
}

TEST_F(Elements, AServerErrorDuringTheBuildKeepsTheNodesSoFar) {
    // The third read of a parent fails, which leaves the first two elements in the tree. SetUp has
    // already connected, so the connection is made again with the faulty server in place.
    formstest::FaultyServer faulty("Родитель", 3);
    folders.answers.push_back(base.path());
    button("BitBtn1")->click();
    select("Товары");
    ASSERT_EQ(messages.errors.size(), 1);
    EXPECT_EQ(messages.errors[0], q("Сбой сервера."));
    int nodes = 0;
    // The iterator visits nested items too; a count of top-level items would miss "002 Болты",
    // which sits under its group.
    for (QTreeWidgetItemIterator it(tree()); *it; ++it)
        ++nodes;
    EXPECT_EQ(nodes, 2);
    EXPECT_EQ(find<QLabel>("BusyPanel"), nullptr);
}

TEST_F(Elements, TheNodesPlacedSoFarAreInTheViewWhenTheLoopRuns) {
    // The loop runs after the first element: what the operator then sees (and may click)
    // is the node placed, where the index finds it.
    QList<QTreeWidgetItem*> seen;
    // Holds what the text lookup returns for the nodes seen; equal lists mean that the view and
    // the lookup agree in mid-build.
    QList<QTreeWidgetItem*> found;
    QTimer::singleShot(0, form.get(), [&] {
        for (QTreeWidgetItemIterator it(tree()); *it; ++it) {
            seen.append(*it);
            found.append(form->FindElementNode((*it)->text(0)));
        }
    });
    select("Товары");
    EXPECT_EQ(seen.size(), 1);
    EXPECT_EQ(found, seen);
}

TEST_F(Elements, ExportWritesTheTickedFieldsInTheGridsOrder) {
    select("Склады");
    // The separator follows each field, the last one included, so two fields give two tabs.
    EXPECT_EQ(exported(), (QStringList{q("01\tГлавный\t"), q("02\tДальний\t")}));
    select("Товары");
    const QStringList lines = exported();
    // "Родитель" is a single row in the grid but writes two fields, the parent's code and
    // description. An element at the top level still writes both, empty, which keeps the columns
    // aligned.
    EXPECT_TRUE(lines.contains(q("002\tБолты\t001\tМатериалы\t")))
        << lines.join(u'|').toStdString();
    EXPECT_TRUE(lines.contains(q("001\tМатериалы\t\t\t")));  // top level: an empty parent
    grid()->header()->sectionClicked(0);                     // descending by name
    tick("Цвет", true);
    const QStringList sorted = exported();
    // Descending by name the ticked rows are "Цвет", "Родитель", "Наименование", "Код", and the
    // fields come out in that order, the parent's two staying together.
    EXPECT_TRUE(sorted.contains(q("серый\t001\tМатериалы\tБолты\t002\t")))
        << sorted.join(u'|').toStdString();
}

// Text typed into the box is used exactly as it stands, be it one character, several or none.
TEST_F(Elements, TheSeparatorIsReadAsTheBoxShowsIt) {
    select("Склады");
    auto* box = find<QComboBox>("CBoxRazd");
    struct Case {
        const char* text;
        const char* firstLine;
    };
    for (const Case& c : {Case{";", "01;Главный;"}, Case{"|", "01|Главный|"},
                          Case{"##", "01##Главный##"}, Case{"", "01Главный"}}) {
        // Set anew for each case, because closing the preview after an export puts the box back to
        // its default.
        box->setEditText(q(c.text));
        EXPECT_EQ(exported().value(0), q(c.firstLine)) << c.text;
    }
}

TEST_F(Elements, ChangingTheSeparatorOrFieldsDuringAnExportKeepsItsLinesAlike) {
    select("Склады");
    // Changed at the first turn of the loop, after the first line.
    QTimer::singleShot(0, form.get(), [&] {
        // Both changes arrive after the first line is written. The second line must still use the
        // tab and the name field, so the export has to take its separator and fields once, at the
        // start.
        find<QComboBox>("CBoxRazd")->setEditText(q(";"));
        tick("Наименование", false);
    });
    EXPECT_EQ(exported(), (QStringList{q("01\tГлавный\t"), q("02\tДальний\t")}));
    // The next export has the field gone (the preview's closing reset the separator).
    EXPECT_EQ(exported(), (QStringList{q("01\t"), q("02\t")}));
}

// Two ways of reading a field are told apart: a guarded read that fails drops its field and lets
// the export go on, while a plain read that fails ends it with one message and no preview.
TEST_F(Elements, GuardedReadsDropTheirFieldAndPlainOnesEndTheExport) {
    select("Склады");
    select("Товары");
    tick("Состав", true);    // a section row: read by its own name under guard
    tick("Место", true, 1);  // no such member of the selection: the field is dropped
    tick("Родитель", false);
    QStringList lines = exported();
    lines = lines.filter(q("002\tБолты\t"));
    ASSERT_EQ(lines.size(), 1);
    // Three tabs stand for code, description and the section's own field. The dropped "Место"
    // leaves no separator behind, and "Родитель" has been unticked.
    EXPECT_EQ(lines[0].count(u'\t'), 3) << lines[0].toStdString();
    EXPECT_TRUE(messages.errors.isEmpty());
    tick("Кол", true, 1);  // a plain type under the section: the read fails
    EXPECT_EQ(exported(), QStringList{q("<not shown>")});
    ASSERT_EQ(messages.errors.size(), 1);
    EXPECT_TRUE(preview.text().isEmpty());  // the first element already failed
}

TEST_F(Elements, AnEmptyGridGivesEmptyLinesAndNoConnectionGivesNothing) {
    // Only the name box is filled and no catalog is picked, so the grid has no rows. The export
    // still goes by the name in the box and writes one empty line for each of the two elements.
    find<QLineEdit>("EditNameCat")->setText(q("Склады"));
    EXPECT_EQ(exported(), (QStringList{QString(), QString()}));

    // A second form that was never connected but shares the preview; its button must neither show
    // the dialog nor report an error.
    TForm1C unconnected;
    unconnected.setPreviewWindow(&preview);
    const int before = modal.shown;
    unconnected.findChild<QPushButton*>(q("ButSet"))->click();
    EXPECT_EQ(modal.shown, before);
    EXPECT_TRUE(messages.errors.isEmpty());
}

TEST_F(Elements, ClosingThePreviewResetsTheLoginControls) {
    select("Склады");
    find<QComboBox>("CBoxRazd")->setCurrentIndex(2);
    find<QLineEdit>("EditPass")->setText(q("x"));
    // The lines do not matter here; the call is made so that the preview is shown and closed.
    exported();
    EXPECT_EQ(find<QComboBox>("CBoxRazd")->currentText(), q("Знак табуляции"));
    EXPECT_TRUE(find<QLineEdit>("EditPass")->text().isEmpty());
}

TEST_F(Elements, WalksThatMeet) {
    // A build replaced by a newer one stops and adds nothing more.
    QTimer::singleShot(0, form.get(), [&] { select("Склады"); });
    select("Товары");
    // The two items are the elements of "Склады". The build of "Товары", interrupted by the inner
    // pick, must see that it has been replaced and add nothing once control returns to it.
    EXPECT_EQ(tree()->topLevelItemCount(), 2);
    EXPECT_NE(form->FindElementNode(q("01 Главный")), nullptr);
    EXPECT_EQ(form->FindElementNode(q("001 Материалы")), nullptr);

    // An export runs to its end with its own selection while a catalog is selected, and
    // the button does nothing while it runs.
    QTimer::singleShot(0, form.get(), [&] {
        select("Товары");
        button("ButSet")->click();
    });
    const QStringList lines = exported();
    // Still the two lines of "Склады", although the window has moved on to "Товары" meanwhile: the
    // export keeps the selection it began with.
    EXPECT_EQ(lines.size(), 2);
    // One dialog in all, so the second press, made while the export was running, started no export
    // of its own.
    EXPECT_EQ(modal.shown, 1);
    EXPECT_EQ(find<QLineEdit>("EditNameCat")->text(), q("Товары"));
    EXPECT_TRUE(messages.errors.isEmpty());
}

TEST_F(Elements, APickWhileTheTreeIsBuiltIsTheOneTheListAndTheWindowShow) {
    auto* list = find<TVirtualStringTree>("TrVCatalogs");
    // Sends a real mouse click, unlike select(), so that the list's own handling of selection and
    // focus takes part.
    auto clickOn = [&](const char* catalog) {
        for (PVirtualNode n = list->GetFirst(); n; n = list->GetNext(n))
            if (list->GetNodeData<TCatalogNodeData>(n)->Name == catalog)
                QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                                  list->visualRect(list->indexOfNode(n)).center());
    };
    // The second click comes at the first turn of the loop in the first catalog's build.
    QTimer::singleShot(0, form.get(), [&] { clickOn("Правка"); });
    clickOn("Товары");
    const QModelIndexList selected = list->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    PVirtualNode shown = list->nodeOfIndex(selected.first());
    // The highlighted row and the focused node are kept separately by the view and the list, and
    // an interrupted first click could leave them on different catalogs.
    EXPECT_EQ(shown, list->FocusedNode());
    EXPECT_EQ(list->GetNodeData<TCatalogNodeData>(shown)->Name, "Правка");
    EXPECT_EQ(find<QLineEdit>("EditNameCat")->text(), q("Правка"));
    EXPECT_NE(form->FindElementNode(q("002 Элемент")), nullptr);
    EXPECT_EQ(form->FindElementNode(q("001 Материалы")), nullptr);
    EXPECT_TRUE(messages.errors.isEmpty());
}

TEST_F(Elements, AnExportShowsTheBusyPanelWithItsLinesAndEscapeStopsIt) {
    select("Товары");
    QString panelText;
    bool panelGoneWhenShown = false;
    // Replaces the fixture's callback for this test, so it has to copy the text itself as well. It
    // also notes whether the busy panel had gone by the time the dialog came up.
    modal.whileShown = [&](QDialog*) {
        shownText = preview.text();
        panelGoneWhenShown = find<QLabel>("BusyPanel") == nullptr;
    };
    // At the first turn of the loop, after the first line.
    QTimer::singleShot(0, form.get(), [&] {
        if (auto* panel = find<QLabel>("BusyPanel"))
            panelText = panel->text();
    });
    // One line for each of the eight elements, groups included. The timer fires after the first of
    // them, hence the count of 1 in the panel.
    EXPECT_EQ(exported().size(), 8);
    EXPECT_TRUE(panelText.contains(q("Выгружено строк: 1"))) << panelText.toStdString();
    EXPECT_TRUE(panelGoneWhenShown);

    struct Case {
        const char* key;
        std::function<void()> press;
    };
    const Case cases[] = {
        {"Escape in the window",
         [&] { QTest::keyClick(find<QLineEdit>("EditNameCat"), Qt::Key_Escape); }},
        {"Escape in the tree", [&] { QTest::keyClick(tree(), Qt::Key_Escape); }},
    };
    for (const Case& c : cases) {
        // Queued before the export starts, so the key arrives while the walk is under way, through
        // a different control in each case.
        QTimer::singleShot(0, form.get(), c.press);
        EXPECT_EQ(exported(), QStringList{q("<not shown>")}) << c.key;
        EXPECT_TRUE(preview.text().isEmpty()) << c.key;  // nothing half written waits there
        EXPECT_EQ(find<QLabel>("BusyPanel"), nullptr) << c.key;
    }
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(messages.errors.isEmpty());
    EXPECT_EQ(exported().size(), 8);  // the next one runs to its end
}

TEST_F(Elements, ClosingTheWindowEndsAWalkCleanly) {
    QTimer::singleShot(0, form.get(), [&] { form->close(); });
    select("Товары");
    int nodes = 0;
    for (QTreeWidgetItemIterator it(tree()); *it; ++it)
        ++nodes;
    // Eight would be the complete tree of "Товары"; fewer shows that closing the window ended the
    // build early.
    EXPECT_LT(nodes, 8);
    form->show();
    select("Склады");
    QTimer::singleShot(0, form.get(), [&] { form->close(); });
    EXPECT_EQ(exported(), QStringList{q("<not shown>")});
    EXPECT_TRUE(preview.text().isEmpty());
    EXPECT_EQ(find<QLabel>("BusyPanel"), nullptr);
    EXPECT_TRUE(messages.errors.isEmpty());
}

// The server keeps a catalog pick or an export waiting, as a silent PostgreSQL server keeps
// the store's statement: the window stays in, drops the operator's clicks meanwhile, and a
// close request stops the wait and closes it (the export's Escape stops the export alone);
// shown again, it works as before.
class ElementsOnASlowServer : public Elements {
protected:
    // Constructed before SetUp runs, so the connection is already made with this server in place.
    // No member is slow until a test names one.
    formstest::SlowServer slow;
};

TEST_F(ElementsOnASlowServer, AClosingRequestStopsTheWaitOfAPickOrAnExport) {
    // Names the server member that is to hang, whether it is reached by an export or by a pick,
    // and how the wait is ended.
    struct Case {
        const char* what;
        const char* member;
        bool exports;
        bool escape;  // stopped by Escape rather than by a close
    };
    const Case cases[] = {
        {"the structure read", "Реквизиты", false, false},
        {"the tree build", "ВыбратьИерархически", false, false},
        {"an element of the tree", "Родитель", false, false},
        {"the export", "Выбрать", true, false},
        {"the export, by Escape", "Выбрать", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The starting catalog is picked before a member is made slow, so this step does not wait.
        // An export needs elements to write; a pick starts from a catalog without any.
        select(c.exports ? "Склады" : "Пустой");
        ASSERT_TRUE(messages.errors.isEmpty());
        slow.slowMember(c.member);
        // The counters run on from case to case, so the checks compare with the values taken here.
        const int waits = slow.waits(), stops = slow.stops();
        // A click meanwhile starts nothing: the connection button would ask for a folder.
        QTimer::singleShot(50, form.get(), [&] {
            // Sent at 50 ms, before the stop at 100 ms, so it falls into the wait and has to be
            // dropped.
            QTest::mouseClick(button("BitBtn1"), Qt::LeftButton, Qt::NoModifier,
                              button("BitBtn1")->rect().center());
        });
        QTimer::singleShot(100, form.get(), [&] {
            if (c.escape)
                QTest::keyClick(find<QLineEdit>("EditNameCat"), Qt::Key_Escape);
            else
                form->close();
        });
        if (c.exports)
            EXPECT_EQ(exported(), QStringList{q("<not shown>")});
        else
            select("Товары");
        slow.slowMember("");
        EXPECT_GT(slow.waits(), waits);
        // Exactly one stop: a single close or Escape must end the wait without a second request.
        EXPECT_EQ(slow.stops(), stops + 1);
        EXPECT_FALSE(slow.timedOut());
        // Closing hides the window, while Escape stops the export and leaves it open.
        EXPECT_EQ(form->isVisible(), c.escape);
        EXPECT_TRUE(messages.errors.isEmpty()) << messages.errors.join(u'|').toStdString();
        // The one folder request is that of SetUp; a second would mean that the click made during
        // the wait got through.
        EXPECT_EQ(folders.titles.size(), 1);
        EXPECT_EQ(find<QLabel>("BusyPanel"), nullptr);
        // The wait hook and the cancel flag are shared beyond this window, so both must be taken
        // down when the wait ends, however it was stopped.
        EXPECT_EQ(enterprise::loadWaitHook.load(), nullptr);
        EXPECT_EQ(enterprise::loadCancelFlag.load(), nullptr);
        if (c.exports) {
            EXPECT_TRUE(preview.text().isEmpty());  // nothing half written waits there
        } else {                                    // the catalog stopped on the way is not shown
            EXPECT_EQ(tree()->topLevelItemCount(), 0);
            EXPECT_EQ(grid()->RootNodeCount(), 0);
            EXPECT_TRUE(find<QLineEdit>("EditNameCat")->text().isEmpty());
        }

        // Brings the window back after a close, so that each case also proves a full pick and
        // export still work and the next case starts from a visible form.
        form->show();
        ASSERT_TRUE(formstest::waitFor([&] { return form->isActiveWindow(); }));
        select("Склады");
        EXPECT_EQ(tree()->topLevelItemCount(), 2);
        EXPECT_EQ(exported(), (QStringList{q("01\tГлавный\t"), q("02\tДальний\t")}));
        EXPECT_TRUE(messages.errors.isEmpty()) << messages.errors.join(u'|').toStdString();
    }
}

}  // namespace

namespace {

TEST(Preview, DesignValuesAndResizeArithmetic) {
    TFormShow preview;
    EXPECT_EQ(preview.windowTitle(), q("Сохранение в текстовый документ"));
    EXPECT_EQ(preview.lineCount(), 1);  // one empty line until the first export
    EXPECT_TRUE(preview.text().isEmpty());
    auto* edit = preview.findChild<LargeTextEdit*>(q("REditCatalog"));
    auto* save = preview.findChild<QPushButton*>(q("ButSave"));
    preview.appendLines(QString(300, u'Ж'));  // no wrap: wider than the edit, still one line
    EXPECT_EQ(preview.lineCount(), 1);
    EXPECT_GT(edit->horizontalScrollBar()->maximum(), 0);
    preview.clearLines();
    EXPECT_EQ(edit->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(edit->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_FALSE(edit->isReadOnly());
    EXPECT_TRUE(edit->font().bold());
    EXPECT_EQ(edit->font().pixelSize(), 11);
    preview.show();
    struct Case {
        // The outer size of the window with its frame; the rectangle and the button's top are
        // positions inside it.
        int w, h;
        QRect edit;
        int buttonTop;
    };
    // The editor is 24 narrower and 75 lower than the outer size, and the button's top lies 62
    // above the outer height: 767 by 478 gives 743 by 403 and 416, and 400 by 200 gives 376 by 125
    // and 138.
    for (const Case& c :
         {Case{767, 478, {7, 7, 743, 403}, 416}, Case{400, 200, {7, 7, 376, 125}, 138}}) {
        // resize() takes the size without the frame, so the frame is measured and subtracted to
        // reach the outer size wanted. This needs the window to be shown already.
        const QSize frame = preview.frameGeometry().size() - preview.size();
        preview.resize(c.w - frame.width(), c.h - frame.height());
        EXPECT_EQ(edit->geometry(), c.edit);
        EXPECT_EQ(save->geometry(), QRect(8, c.buttonTop, 121, 25));
    }
    save->click();  // bound to nothing
    EXPECT_TRUE(preview.isVisible());
}

}  // namespace
