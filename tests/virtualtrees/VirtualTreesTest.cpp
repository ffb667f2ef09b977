#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleOptionHeader>
#include <QTest>

#include "virtualtrees/VirtualTrees.h"

namespace {

QStringList names(std::initializer_list<const char*> items) {
    QStringList out;
    for (const char* item : items)
        out << QString::fromUtf8(item);
    return out;
}

// The QString makes this more than plain bytes, so the tree has to construct and destroy the
// record properly for each node.
struct Row {
    int key = 0;
    QString text;
};

// A tree over Row records: column 0 shows the text, comparisons use the key.
class Fixture : public ::testing::Test {
protected:
    // The record type is set before any node exists, because add and the compare handler
    // dereference GetNodeData<Row> without a check.
    void SetUp() override {
        tree.Header().addColumn().setText(QStringLiteral("A"));
        tree.Header().addColumn().setText(QStringLiteral("B"));
        tree.setNodeDataSize<Row>();
        tree.OnGetText = [this](TVirtualStringTree* t, PVirtualNode n, TColumnIndex c, TVSTTextType,
                                QString& text) {
            // Counts requests for both columns, also those for column 1, where the text is left as
            // it came.
            ++textCalls;
            if (auto* r = t->GetNodeData<Row>(n); r && c == 0)
                text = r->text;
        };
        tree.OnCompareNodes = [](TVirtualStringTree* t, PVirtualNode a, PVirtualNode b,
                                 TColumnIndex, int& result) {
            const int x = t->GetNodeData<Row>(a)->key, y = t->GetNodeData<Row>(b)->key;
            // Comparing twice instead of subtracting cannot overflow, and equal keys give 0, which
            // the stability test relies on.
            result = x < y ? -1 : (x > y ? 1 : 0);
        };
    }
    // The node is in the tree before its record is filled, so a handler called from AddChild would
    // still see the record without key and text.
    PVirtualNode add(PVirtualNode parent, int key, const QString& text) {
        PVirtualNode n = tree.AddChild(parent);
        *tree.GetNodeData<Row>(n) = {key, text};
        return n;
    }
    // Walks one sibling list only; nullptr means the top-level rows, and children are not entered.
    QStringList order(PVirtualNode parent = nullptr) {
        QStringList out;
        for (PVirtualNode n = tree.GetFirstChild(parent); n; n = tree.GetNextSibling(n))
            out << tree.GetNodeData<Row>(n)->text;
        return out;
    }

    TVirtualStringTree tree;
    int textCalls = 0;
};

TEST_F(Fixture, ModelStaysConsistentThroughAddSortAndClear) {
    // Fatal mode aborts the whole program at the first broken model rule. The tester is local, so
    // it goes before the fixture's tree and its model.
    QAbstractItemModelTester tester(tree.model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    PVirtualNode a = add(nullptr, 2, QStringLiteral("a"));
    add(a, 5, QStringLiteral("a1"));
    add(a, 4, QStringLiteral("a2"));
    add(nullptr, 1, QStringLiteral("b"));
    tree.setExpanded(a, true);
    tree.setFocusedNode(a);
    // Both levels are added in falling key order (2, 1 at the top, 5, 4 under a), so each list has
    // to be reversed, while the node pointers stay valid.
    tree.SortTree(0, sdAscending);
    EXPECT_EQ(order(), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_EQ(order(a), (QStringList{QStringLiteral("a2"), QStringLiteral("a1")}));
    EXPECT_EQ(tree.FocusedNode(), a);  // the focus moves with its row
    EXPECT_TRUE(tree.Expanded(a));
    // Removes the focused, expanded row together with its children; the pointer a must not be used
    // from here on.
    tree.setRootNodeCount(0);
    EXPECT_EQ(tree.RootNodeCount(), 0);
    EXPECT_EQ(tree.GetFirst(), nullptr);
    EXPECT_EQ(tree.FocusedNode(), nullptr);
}

TEST_F(Fixture, RecordsAreZeroFilledAndDepthFirstVisitsCollapsedChildren) {
    PVirtualNode a = tree.AddChild(nullptr);
    EXPECT_EQ(tree.GetNodeData<Row>(a)->key, 0);
    EXPECT_TRUE(tree.GetNodeData<Row>(a)->text.isEmpty());
    EXPECT_EQ(tree.GetNodeData<int>(a), nullptr);  // another record type is no record
    PVirtualNode a1 = tree.AddChild(a);
    PVirtualNode b = tree.AddChild(nullptr);
    // The parent was never expanded, yet the walk enters it: a, a1, b, then nullptr.
    EXPECT_EQ(tree.GetNext(a), a1);
    EXPECT_EQ(tree.GetNext(a1), b);
    EXPECT_EQ(tree.GetNext(b), nullptr);
    EXPECT_EQ(tree.GetNodeLevel(a1), 1);
}

// Equal keys must keep the order they were added in, whichever way the sort runs. Descending is
// therefore not the ascending list reversed: that would give x3, y2, x2, y1, x1, while x3, x2, y2,
// x1, y1 is expected.
TEST_F(Fixture, SortIsStableInBothDirectionsPerSiblingList) {
    struct Case {
        TSortDirection direction;
        QStringList expected;
    };
    const Case cases[] = {
        {sdAscending, names({"x1", "y1", "x2", "y2", "x3"})},
        {sdDescending, names({"x3", "x2", "y2", "x1", "y1"})},
    };
    for (const Case& c : cases) {
        // Each direction starts from the same unsorted rows; sorting the previous result would
        // hide an unstable sort.
        tree.Clear();
        add(nullptr, 2, QStringLiteral("x2"));
        add(nullptr, 1, QStringLiteral("x1"));
        add(nullptr, 3, QStringLiteral("x3"));
        add(nullptr, 2, QStringLiteral("y2"));
        PVirtualNode y1 = add(nullptr, 1, QStringLiteral("y1"));
        // The children go in as 9, 8, so ascending must swap them and descending must leave them,
        // which shows that nested lists are sorted too.
        add(y1, 9, QStringLiteral("c9"));
        add(y1, 8, QStringLiteral("c8"));
        tree.SortTree(0, c.direction);
        EXPECT_EQ(order(), c.expected) << c.direction;
        EXPECT_EQ(order(y1).first(),
                  c.direction == sdAscending ? QStringLiteral("c8") : QStringLiteral("c9"));
    }
}

TEST_F(Fixture, ClearingRaisesNoChangeEventButFocusingARowDoes) {
    int changes = 0;
    tree.OnChange = [&](TVirtualStringTree*, PVirtualNode) { ++changes; };
    PVirtualNode a = add(nullptr, 1, QStringLiteral("a"));
    tree.setFocusedNode(a);
    EXPECT_EQ(changes, 1);
    // Takes the focused row away. The count staying at 1 shows that losing the focus this way is
    // not reported as a change.
    tree.setRootNodeCount(0);
    EXPECT_EQ(changes, 1);
}

TEST_F(Fixture, CheckStatesWrittenDirectlyRaiseNothingAndTheOperatorTogglesTwoStates) {
    int checked = 0;
    tree.OnChecked = [&](TVirtualStringTree*, PVirtualNode) { ++checked; };
    tree.setMiscOptions(toCheckSupport);
    PVirtualNode a = add(nullptr, 1, QStringLiteral("a"));
    PVirtualNode a1 = add(a, 1, QStringLiteral("a1"));
    // The child gets a box as well, so that a state passed down from the parent would show up in
    // the check further on.
    a->CheckType = a1->CheckType = ctCheckBox;
    a->CheckState = csCheckedNormal;
    EXPECT_EQ(checked, 0);
    QAbstractItemModel* m = tree.model();
    const QModelIndex ia = tree.indexOfNode(a);
    EXPECT_EQ(m->data(ia, Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_TRUE(m->flags(ia) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(m->flags(ia) & Qt::ItemIsUserTristate);
    // Only column 0 carries the box.
    EXPECT_FALSE(m->flags(tree.indexOfNode(a, 1)) & Qt::ItemIsUserCheckable);
    // Goes through the model, as a click by the operator does; unlike the direct write above, it
    // must raise OnChecked, once.
    m->setData(ia, Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_EQ(a->CheckState, csUncheckedNormal);
    EXPECT_EQ(a1->CheckState, csUncheckedNormal);  // a parent's box leaves its children alone
    EXPECT_EQ(checked, 1);
    // The node still has its CheckType and CheckState, but without the option the model reports no
    // box.
    tree.setMiscOptions({});
    EXPECT_FALSE(m->data(ia, Qt::CheckStateRole).isValid());
}

TEST_F(Fixture, HundredThousandRowsAskOnlyForTheRowsPainted) {
    tree.resize(300, 200);
    tree.show();
    for (int i = 0; i < 100000; ++i)
        add(nullptr, i, QString::number(i));
    // Drops whatever was asked while adding, so that only the two frames below are counted.
    textCalls = 0;
    // grab renders at once, without waiting for a paint event.
    QPixmap frame = tree.grab();
    tree.verticalScrollBar()->setValue(tree.verticalScrollBar()->maximum() / 2);
    frame = tree.grab();
    EXPECT_GT(textCalls, 0);
    // Two frames of two columns leave room for 100 rows a frame, far more than fit in 200 pixels
    // and far fewer than the 100000 present.
    EXPECT_LT(textCalls, 400);
}

TEST_F(Fixture, FittingFollowsTheRowsInViewWithinMinimumAndMaximum) {
    tree.resize(300, 100);
    tree.show();
    tree.Header().AutoFitColumns(false, smaAllColumns, 0, 0);
    EXPECT_EQ(tree.Header().column(0).Width(), 10);  // no rows: the minimum
    for (int i = 0; i < 50; ++i)
        add(nullptr, i, QStringLiteral("n"));
    // The wide text is the 51st row, below the 100-pixel view, so the first fit must not see it
    // and the fit after scrolling down must.
    add(nullptr, 99, QString(60, QLatin1Char('W')));
    tree.Header().AutoFitColumns(false, smaAllColumns, 0, 0);
    const int narrow = tree.Header().column(0).Width();
    tree.scrollToBottom();
    tree.Header().AutoFitColumns(false, smaAllColumns, 0, 0);
    const int wide = tree.Header().column(0).Width();
    EXPECT_GT(wide, narrow + 100);
    // The wide row is still in view, so the fit would go past 120 and is cut to it.
    tree.Header().column(0).setMaxWidth(120);
    tree.Header().AutoFitColumns(false, smaAllColumns, 0, 0);
    EXPECT_EQ(tree.Header().column(0).Width(), 120);
}

TEST_F(Fixture, ScrollingRaisesTheScrollEvent) {
    int scrolls = 0;
    // Adds 1 for a call with vertical movement and 0 for one without, so purely horizontal reports
    // do not count.
    tree.OnScroll = [&](TVirtualStringTree*, int, int dy) { scrolls += dy != 0; };
    tree.resize(200, 100);
    tree.show();
    for (int i = 0; i < 100; ++i)
        add(nullptr, i, QString::number(i));
    QApplication::processEvents();  // the view lays its rows out lazily
    // Needs the layout done above: a scroll bar clamps to its range, and before the rows are laid
    // out that range may not reach 50.
    tree.verticalScrollBar()->setValue(50);
    EXPECT_EQ(scrolls, 1);
}

TEST_F(Fixture, HeaderClickReachesTheHandlerAndTheIndicatorShowsTheHeadersState) {
    tree.Header().setOptions(hoVisible | hoShowSortGlyphs | hoColumnResize);
    TColumnIndex clicked = NoColumn;
    tree.OnHeaderClick = [&](TVTHeader* h, TColumnIndex c, Qt::MouseButton, Qt::KeyboardModifiers,
                             int, int) {
        // The handler itself sets the sort column and direction, so the indicator checked below
        // follows the header's state and not the click.
        clicked = c;
        h->setSortColumn(c);
        h->setSortDirection(sdDescending);
    };
    tree.resize(300, 100);
    tree.show();
    QHeaderView* header = tree.header();
    // Five pixels into column 1, to press the section itself and not the divider beside it.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(1) + 5, header->height() / 2));
    EXPECT_EQ(clicked, 1);
    EXPECT_EQ(header->sortIndicatorSection(), 1);
    // The glyph drawn: descending points down, ascending up.
    struct Peek : QHeaderView {
        // Naming the protected function through a derived class is allowed, and since it is
        // inherited the pointer's type belongs to QHeaderView. It can thus be called on the real
        // header, which is no Peek.
        static auto option() { return &Peek::initStyleOptionForIndex; }
    };
    QStyleOptionHeader glyph;
    (header->*Peek::option())(&glyph, 1);
    EXPECT_EQ(glyph.sortIndicator, QStyleOptionHeader::SortDown);
    tree.Header().setSortDirection(sdAscending);
    // A fresh option, so that the glyph of the previous call cannot be taken for the new one.
    glyph = QStyleOptionHeader();
    (header->*Peek::option())(&glyph, 1);
    EXPECT_EQ(glyph.sortIndicator, QStyleOptionHeader::SortUp);
}

TEST_F(Fixture, DoubleClickTogglesOnlyWithTheOption) {
    EXPECT_TRUE(tree.expandsOnDoubleClick());
    // setMiscOptions replaces the whole set, so naming only toCheckSupport switches the
    // double-click toggling off.
    tree.setMiscOptions(toCheckSupport);
    EXPECT_FALSE(tree.expandsOnDoubleClick());
}

}  // namespace

namespace {

TEST_F(Fixture, DividerDoubleClickFitsOnlyWithTheOption) {
    tree.resize(300, 200);
    tree.show();
    add(nullptr, 1, QString(40, QLatin1Char('W')));
    tree.Header().column(0).setWidth(30);
    // Emitting the header's signal stands in for a double click on the divider after column 0.
    emit tree.header()->sectionHandleDoubleClicked(0);
    EXPECT_EQ(tree.Header().column(0).Width(), 30);
    // Adds to the current options, so the header otherwise stays as it was in the first half.
    tree.Header().setOptions(tree.Header().Options() | hoDblClickResize);
    emit tree.header()->sectionHandleDoubleClicked(0);
    EXPECT_EQ(tree.Header().column(0).Width(), tree.measureCell(tree.GetFirst(), 0));
}

TEST_F(Fixture, TheFirstDownAfterTabbingInPicksTheFirstRow) {
    QWidget window;
    QLineEdit before(&window);
    // The tree is a member of the fixture, while a QWidget deletes its children; it has to be
    // taken out again before window goes.
    tree.setParent(&window);
    window.show();
    for (int i = 0; i < 3; ++i)
        add(nullptr, i, QString::number(i));
    std::vector<PVirtualNode> changes;
    tree.OnChange = [&](TVirtualStringTree*, PVirtualNode n) { changes.push_back(n); };
    before.setFocus();
    // Keyboard focus takes effect only in the active window.
    QApplication::setActiveWindow(&window);
    QTest::keyClick(&before, Qt::Key_Tab);
    ASSERT_TRUE(tree.hasFocus());
    QTest::keyClick(&tree, Qt::Key_Down);
    EXPECT_EQ(tree.FocusedNode(), tree.GetFirst());
    // One change only: gaining the focus by Tab raised none, and Down went to the first row, not
    // past it to the second.
    EXPECT_EQ(changes, std::vector<PVirtualNode>{tree.GetFirst()});
    tree.setParent(nullptr);
}

// A change handler that runs the message loop may see the operator pick another row inside
// it; the pick that raised it must not then apply its own selection over the newer one.
TEST_F(Fixture, APickInsideTheChangeHandlerLeavesOneFocusedAndSelectedRow) {
    tree.resize(300, 200);
    tree.show();
    for (int i = 0; i < 4; ++i)
        add(nullptr, i, QString::number(i));
    PVirtualNode second = tree.GetNext(tree.GetFirst());
    PVirtualNode fourth = tree.GetLastChild(nullptr);
    auto clickOn = [&](PVirtualNode n) {
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier,
                          tree.visualRect(tree.indexOfNode(n)).center());
    };
    struct Case {
        const char* outer;
        std::function<void()> pickSecond;
    };
    const Case cases[] = {
        {"mouse", [&] { clickOn(second); }},
        {"keyboard",
         [&] {
             tree.setFocus();
             tree.setFocusedNode(tree.GetFirst());
             QTest::keyClick(&tree, Qt::Key_Down);
         }},
    };
    for (const Case& c : cases) {
        tree.OnChange = nullptr;
        tree.setFocusedNode(nullptr);
        tree.selectionModel()->clearSelection();
        std::vector<PVirtualNode> changes;
        tree.OnChange = [&](TVirtualStringTree*, PVirtualNode n) {
            changes.push_back(n);
            if (changes.size() == 1)
                clickOn(fourth);  // as the operator would, while the handler runs the loop
        };
        c.pickSecond();
        EXPECT_EQ(tree.FocusedNode(), fourth) << c.outer;
        const QModelIndexList selected = tree.selectionModel()->selectedRows();
        ASSERT_EQ(selected.size(), 1) << c.outer;
        EXPECT_EQ(tree.nodeOfIndex(selected.first()), fourth) << c.outer;
        ASSERT_FALSE(changes.empty()) << c.outer;
        EXPECT_EQ(changes.back(), fourth) << c.outer;
    }
}

TEST_F(Fixture, SpaceTogglesTheFocusedRowsBoxFromAnyColumn) {
    tree.setMiscOptions(toCheckSupport);
    tree.resize(300, 100);
    tree.show();
    PVirtualNode a = add(nullptr, 1, QStringLiteral("a"));
    a->CheckType = ctCheckBox;
    PVirtualNode plain = add(nullptr, 2, QStringLiteral("b"));
    // Column 1 has no box of its own, yet Space there must reach the row's box. Two presses per
    // pass bring the state back to unchecked for the next one.
    for (int column : {1, 0}) {
        tree.setCurrentIndex(tree.indexOfNode(a, column));
        QTest::keyClick(&tree, Qt::Key_Space);
        EXPECT_EQ(a->CheckState, csCheckedNormal) << column;
        QTest::keyClick(&tree, Qt::Key_Space);
        EXPECT_EQ(a->CheckState, csUncheckedNormal) << column;
    }
    tree.setCurrentIndex(tree.indexOfNode(plain, 1));
    QTest::keyClick(&tree, Qt::Key_Space);  // a row without a box: nothing
    EXPECT_EQ(plain->CheckState, csUncheckedNormal);
}

TEST_F(Fixture, IndentationGoesToTheTreeColumnWhereverItIsDragged) {
    tree.resize(300, 100);
    tree.show();
    PVirtualNode a = add(nullptr, 1, QStringLiteral("a"));
    PVirtualNode a1 = add(a, 2, QStringLiteral("a1"));
    const int names = tree.measureCell(a1, 0), types = tree.measureCell(a1, 1);
    // moveSection takes visual positions; the column numbers given to measureCell stay 0 and 1, so
    // both widths must be unchanged.
    tree.header()->moveSection(1, 0);  // the operator drags "B" before "A"
    EXPECT_EQ(tree.measureCell(a1, 0), names);
    EXPECT_EQ(tree.measureCell(a1, 1), types);
    EXPECT_GT(names, tree.measureCell(a, 0));
}

TEST_F(Fixture, ASelectedRowShowsThePictureUntinted) {
    QPixmap red(16, 16);
    red.fill(Qt::red);
    TImageList images;
    images.add(QIcon(red));
    tree.setImages(&images);
    tree.OnGetImageIndexEx = [](TVirtualStringTree*, PVirtualNode, TVTImageKind, TColumnIndex c,
                                bool&, int& index, TImageList*&) {
        if (c == 0)
            index = 0;
    };
    tree.resize(300, 100);
    tree.show();
    PVirtualNode a = add(nullptr, 1, QStringLiteral("a"));
    // Grabs the viewport, whose coordinates visualRect uses. The limits are loose, so that a
    // tinted red is still found and then fails the comparison; with no such pixel the result is an
    // invalid QColor.
    auto pictureColour = [&] {
        const QRect cell = tree.visualRect(tree.indexOfNode(a, 0));
        const QImage shot = tree.viewport()->grab().toImage();
        // The picture is the first red-ish run along the row's middle.
        for (int x = cell.left(); x < cell.right(); ++x) {
            const QColor c = shot.pixelColor(x, cell.center().y());
            if (c.red() > 150 && c.green() < 120)
                return c;
        }
        return QColor();
    };
    const QColor normal = pictureColour();
    // Has to hold first: if no picture were found in either shot, two invalid colours would
    // compare equal below.
    ASSERT_EQ(normal, QColor(Qt::red));
    tree.setFocus();
    tree.setCurrentIndex(tree.indexOfNode(a, 0));
    // Without a real selection the second shot would prove nothing.
    ASSERT_TRUE(tree.Selected(a));
    EXPECT_EQ(pictureColour(), normal);
}

}  // namespace
