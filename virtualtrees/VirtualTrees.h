#pragma once

#include <QColor>
#include <QFlags>
#include <QTreeView>

#include <any>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

#include "virtualtrees/ImageList.h"
#include "virtualtrees/VirtualNode.h"

// A virtual string tree on Qt model/view: every node carries a record whose type the owner
// chooses, and the owner's handlers supply text, pictures and comparisons on demand, so
// the tree stores no cell text at all and a view of 100 000 rows asks only for what it
// paints.

enum TCheckImageKind { ckLightCheck, ckDarkCheck, ckFlat, ckXP, ckSystemDefault };
enum TSortDirection { sdAscending, sdDescending };
enum TVTImageKind { ikNormal, ikSelected, ikState, ikOverlay };
enum TVSTTextType { ttNormal, ttStatic };
enum TSmartAutoFitType { smaAllColumns, smaNoColumn, smaUseColumnOption };
enum TVTHeaderStyle { hsThickButtons, hsFlatButtons, hsPlates };

// Each option takes one bit so that a set fits in one integer. The defaults below use bits 0, 3,
// 5, 7, 8 and 11, which is 1 + 8 + 32 + 128 + 256 + 2048 = 2473. A new option needs an unused bit;
// sharing one would make two options impossible to tell apart.
enum TVTMiscOption : unsigned {
    toAcceptOLEDrop = 1u << 0,
    toCheckSupport = 1u << 1,
    toEditable = 1u << 2,
    toFullRepaintOnResize = 1u << 3,
    toGridExtensions = 1u << 4,
    toInitOnSave = 1u << 5,
    toReportMode = 1u << 6,
    toToggleOnDblClick = 1u << 7,
    toWheelPanning = 1u << 8,
    toReadOnly = 1u << 9,
    toFullRowDrag = 1u << 10,
    toEditOnClick = 1u << 11,
    toEditOnDblClick = 1u << 12,
};
Q_DECLARE_FLAGS(TVTMiscOptions, TVTMiscOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TVTMiscOptions)

enum TVTPaintOption : unsigned {
    toHideFocusRect = 1u << 0,
    toHideSelection = 1u << 1,
    toHotTrack = 1u << 2,
    toShowBackground = 1u << 3,
    toShowButtons = 1u << 4,
    toShowDropmark = 1u << 5,
    toShowHorzGridLines = 1u << 6,
    toShowRoot = 1u << 7,
    toShowTreeLines = 1u << 8,
    toShowVertGridLines = 1u << 9,
    toThemeAware = 1u << 10,
    toUseBlendedImages = 1u << 11,
};
Q_DECLARE_FLAGS(TVTPaintOptions, TVTPaintOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TVTPaintOptions)

enum TVTHeaderOption : unsigned {
    hoAutoResize = 1u << 0,
    hoColumnResize = 1u << 1,
    hoDblClickResize = 1u << 2,
    hoDrag = 1u << 3,
    hoHotTrack = 1u << 4,
    hoShowSortGlyphs = 1u << 5,
    hoVisible = 1u << 6,
};
Q_DECLARE_FLAGS(TVTHeaderOptions, TVTHeaderOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TVTHeaderOptions)

enum TVTColumnOption : unsigned {
    coAllowClick = 1u << 0,
    coDraggable = 1u << 1,
    coEnabled = 1u << 2,
    coParentBidiMode = 1u << 3,
    coParentColor = 1u << 4,
    coResizable = 1u << 5,
    coShowDropMark = 1u << 6,
    coVisible = 1u << 7,
    coAutoSpring = 1u << 8,
    coFixed = 1u << 9,
    coSmartResize = 1u << 10,
    coAllowFocus = 1u << 11,
};
Q_DECLARE_FLAGS(TVTColumnOptions, TVTColumnOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TVTColumnOptions)

inline constexpr TVTMiscOptions DefaultMiscOptions =
    TVTMiscOptions(toAcceptOLEDrop | toFullRepaintOnResize | toInitOnSave | toToggleOnDblClick |
                   toWheelPanning | toEditOnClick);
inline constexpr TVTPaintOptions DefaultPaintOptions =
    TVTPaintOptions(toShowButtons | toShowDropmark | toShowTreeLines | toShowRoot | toThemeAware |
                    toUseBlendedImages);
// coSmartResize is not in this set, and AutoFitColumns defaults to smaUseColumnOption. A column
// left at these defaults is therefore passed over by a plain AutoFitColumns() call; set the
// option, or pass smaAllColumns.
inline constexpr TVTColumnOptions DefaultColumnOptions =
    TVTColumnOptions(coAllowClick | coDraggable | coEnabled | coParentColor | coParentBidiMode |
                     coResizable | coShowDropMark | coVisible | coAllowFocus);

class TVirtualStringTree;
class VirtualTreeModel;

class TVTHeader;

class TVirtualTreeColumn {
public:
    QString Text() const;
    void setText(const QString& text);
    int Width() const;
    void setWidth(int width);
    int MinWidth() const { return minWidth_; }
    void setMinWidth(int width);
    int MaxWidth() const { return maxWidth_; }
    void setMaxWidth(int width);
    TVTColumnOptions Options() const { return options_; }
    void setOptions(TVTColumnOptions options);
    TColumnIndex Index() const { return index_; }
    // Where the operator has dragged the column to; the index stays the logical one.
    int Position() const;

private:
    friend class TVTHeader;
    // Private, so that only the header, as a friend, makes columns. std::make_unique cannot reach
    // this constructor; the object has to be created with new inside the header's own code and
    // then handed to a unique_ptr.
    TVirtualTreeColumn(TVTHeader* header, TColumnIndex index) : header_(header), index_(index) {}
    TVTHeader* header_;
    TColumnIndex index_;
    int minWidth_ = 10;
    int maxWidth_ = 10000;
    TVTColumnOptions options_ = DefaultColumnOptions;
};

class TVTHeader {
public:
    // The returned reference stays good while more columns are added: the vector may move its
    // unique_ptrs when it grows, but the column objects themselves stay where they are.
    TVirtualTreeColumn& addColumn();
    int columnCount() const { return static_cast<int>(columns_.size()); }
    // Uses at(), so an index without a column throws std::out_of_range instead of giving a null or
    // dangling reference. Indexes run from 0 to columnCount() - 1 and are logical, so dragging a
    // column does not change which one is returned.
    TVirtualTreeColumn& column(TColumnIndex index) { return *columns_.at(index); }

    TVTHeaderOptions Options() const { return options_; }
    void setOptions(TVTHeaderOptions options);
    TVTHeaderStyle Style() const { return style_; }
    void setStyle(TVTHeaderStyle style) { style_ = style; }
    int Height() const { return height_; }
    void setHeight(int height);
    TColumnIndex AutoSizeIndex() const { return autoSizeIndex_; }
    void setAutoSizeIndex(TColumnIndex index);
    void setFont(const QFont& font);
    void setBackground(const QColor& color);

    TColumnIndex SortColumn() const { return sortColumn_; }
    void setSortColumn(TColumnIndex column);
    TSortDirection SortDirection() const { return sortDirection_; }
    void setSortDirection(TSortDirection direction);

    // Fits the columns rangeStart..rangeEnd (all when rangeEnd is NoColumn) to the widest
    // cell among the rows in view, each clamped to its minimum and maximum width. Only
    // resizable, visible columns are fitted; with smaUseColumnOption only those with
    // coSmartResize.
    void AutoFitColumns(bool animated = false, TSmartAutoFitType type = smaUseColumnOption,
                        TColumnIndex rangeStart = 0, TColumnIndex rangeEnd = NoColumn);

    TVirtualStringTree* Treeview() const { return tree_; }

private:
    friend class TVirtualStringTree;
    friend class TVirtualTreeColumn;
    TVTHeader(TVirtualStringTree* tree, VirtualTreeModel* model) : tree_(tree), model_(model) {}
    void applyColumns();
    void applySortIndicator();

    TVirtualStringTree* tree_;
    VirtualTreeModel* model_;
    std::vector<std::unique_ptr<TVirtualTreeColumn>> columns_;
    // hoVisible is not among the starting options; an owner that wants that bit has to include it
    // in setOptions.
    TVTHeaderOptions options_ = hoColumnResize | hoDrag | hoShowSortGlyphs;
    TVTHeaderStyle style_ = hsThickButtons;
    int height_ = 17;
    TColumnIndex autoSizeIndex_ = NoColumn;
    // NoColumn means that no sort column has been chosen yet; sortDirection_ holds a value even
    // then, so test this field first.
    TColumnIndex sortColumn_ = NoColumn;
    TSortDirection sortDirection_ = sdAscending;
};

class TVirtualStringTree : public QTreeView {
    Q_OBJECT

public:
    using TVSTGetTextEvent =
        std::function<void(TVirtualStringTree* sender, PVirtualNode node, TColumnIndex column,
                           TVSTTextType textType, QString& cellText)>;
    using TVTGetImageExEvent = std::function<void(
        TVirtualStringTree* sender, PVirtualNode node, TVTImageKind kind, TColumnIndex column,
        bool& ghosted, int& imageIndex, TImageList*& imageList)>;
    using TVTCompareEvent =
        std::function<void(TVirtualStringTree* sender, PVirtualNode node1, PVirtualNode node2,
                           TColumnIndex column, int& result)>;
    using TVTHeaderClickEvent =
        std::function<void(TVTHeader* sender, TColumnIndex column, Qt::MouseButton button,
                           Qt::KeyboardModifiers shift, int x, int y)>;
    using TVTScrollEvent = std::function<void(TVirtualStringTree* sender, int deltaX, int deltaY)>;
    using TVTChangeEvent = std::function<void(TVirtualStringTree* sender, PVirtualNode node)>;

    explicit TVirtualStringTree(QWidget* parent = nullptr);
    ~TVirtualStringTree() override;

    // The record every new node gets, value-initialised (zero-filled). `size` is the node
    // data size the owner asks for; it must hold the record.
    template <class T>
    void setNodeDataSize(int size = static_cast<int>(sizeof(T))) {
        // std::any can hold only copy-constructible types. Checking here reports an unsuitable
        // record at the owner's call and not deep inside the library.
        static_assert(std::is_copy_constructible_v<T>);
        // The size can be raised but never falls below the record: for a 24-byte T, asking for 8
        // gives 24 and asking for 40 gives 40. The factory builds a plain T in either case, so a
        // larger size does not enlarge the record.
        nodeDataSize_ = size < static_cast<int>(sizeof(T)) ? static_cast<int>(sizeof(T)) : size;
        // Keeps the type T alive after the template call returns, as a function that makes a fresh
        // record on each call. Calling again with another type replaces the factory but converts
        // no record already made.
        recordFactory_ = [] { return std::any(T{}); };
    }
    int NodeDataSize() const { return nodeDataSize_; }
    template <class T>
    T* GetNodeData(PVirtualNode node) const {
        // The cast succeeds only for the exact type stored, so asking for a base class or another
        // struct yields null, as does a node without a record. The pointer leads into the record
        // itself: writes through it change the node's data, and it must not be kept once the node
        // is gone.
        std::any* record = recordOf(node);
        return record ? std::any_cast<T>(record) : nullptr;
    }

    // Root node count: 0 empties the tree; the focus and selection go with the nodes and
    // no change event is raised.
    int RootNodeCount() const;
    void setRootNodeCount(int count);
    // Goes through setRootNodeCount, so OnChange stays silent here too; an owner that shows
    // details of the focused node must reset them itself.
    void Clear() { setRootNodeCount(0); }
    PVirtualNode AddChild(PVirtualNode parent);
    PVirtualNode RootNode() const;

    PVirtualNode GetFirst() const;
    PVirtualNode GetNext(PVirtualNode node) const;  // depth-first, collapsed nodes included
    PVirtualNode GetFirstChild(PVirtualNode node) const;
    PVirtualNode GetLastChild(PVirtualNode node) const;
    PVirtualNode GetNextSibling(PVirtualNode node) const;
    int GetNodeLevel(PVirtualNode node) const;
    PVirtualNode FocusedNode() const;
    void setFocusedNode(PVirtualNode node);
    bool Selected(PVirtualNode node) const;
    bool Expanded(PVirtualNode node) const;
    void setExpanded(PVirtualNode node, bool expanded);
    void setCheckState(PVirtualNode node, TCheckState state);  // as the operator does
    // Compares with a single value, so every state other than csUncheckedNormal counts as checked,
    // including any state added to TCheckState later.
    static bool isChecked(TCheckState state) { return state != csUncheckedNormal; }

    // A QModelIndex is meant for immediate use. Keep the node pointer and ask for a new index
    // after the model has changed.
    QModelIndex indexOfNode(PVirtualNode node, int column = 0) const;
    PVirtualNode nodeOfIndex(const QModelIndex& index) const;
    // The rows from the top row in view to the last row in view.
    std::vector<PVirtualNode> rowsInView() const;
    int measureCell(PVirtualNode node, TColumnIndex column) const;

    TVTHeader& Header() { return *header_; }
    TVTMiscOptions MiscOptions() const { return miscOptions_; }
    // Takes the complete set, not a change to it. To add one option and keep the rest, pass
    // MiscOptions() | toCheckSupport.
    void setMiscOptions(TVTMiscOptions options);
    TVTPaintOptions PaintOptions() const { return paintOptions_; }
    void setPaintOptions(TVTPaintOptions options);
    TCheckImageKind CheckImageKind() const { return checkImageKind_; }
    void setCheckImageKind(TCheckImageKind kind) { checkImageKind_ = kind; }
    TImageList* Images() const { return images_; }
    void setImages(TImageList* images);
    // Reads Qt's own indentation and keeps no copy, so a change made through QTreeView shows here
    // as well.
    int Indent() const { return indentation(); }
    void setIndent(int indent) { setIndentation(indent); }
    int DefaultNodeHeight() const { return defaultNodeHeight_; }

    void setColor(const QColor& color);
    void setFocusedSelectionColor(const QColor& color);
    void setFocusedSelectionBorderColor(const QColor& color);
    QColor FocusedSelectionBorderColor() const { return selectionBorder_; }
    void setGridLineColor(const QColor& color) { gridLine_ = color; }

    // Sorts the children of `node` (the root when null) with the compare event: a stable
    // merge sort, descending by reversing the comparison.
    void Sort(PVirtualNode node, TColumnIndex column, TSortDirection direction, bool doInit = true);
    // Because the merge sort is stable and descending order reverses the comparison, not the
    // finished list, ties keep their order both ways: keys 2a, 1, 2b become 1, 2a, 2b ascending
    // and 2a, 2b, 1 descending.
    void SortTree(TColumnIndex column, TSortDirection direction, bool doInit = true);

    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return updateCount_; }

    // Each event holds one handler, so assigning a second replaces the first. They start empty,
    // and calling an empty std::function throws std::bad_function_call, so test a handler before
    // calling it.
    TVSTGetTextEvent OnGetText;
    // The list is passed as a reference to a pointer, which lets the handler choose a different
    // image list for each cell as well as the index within it.
    TVTGetImageExEvent OnGetImageIndexEx;
    TVTCompareEvent OnCompareNodes;
    TVTHeaderClickEvent OnHeaderClick;
    TVTScrollEvent OnScroll;
    TVTChangeEvent OnChange;
    TVTChangeEvent OnChecked;

protected:
    void scrollContentsBy(int dx, int dy) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    void drawBranches(QPainter* painter, const QRect& rect,
                      const QModelIndex& index) const override;

private:
    std::any* recordOf(PVirtualNode node) const;
    void sortChildren(PVirtualNode node, TColumnIndex column, TSortDirection direction,
                      bool recursive);
    void headerSectionClicked(int section);
    void headerSectionResized(int section, int newSize);
    QString cellText(PVirtualNode node, TColumnIndex column);
    QIcon cellImage(PVirtualNode node, TColumnIndex column);

    VirtualTreeModel* model_;  // owns the nodes
    std::unique_ptr<TVTHeader> header_;
    std::function<std::any()> recordFactory_;
    int nodeDataSize_ = 0;
    TVTMiscOptions miscOptions_ = DefaultMiscOptions;
    TVTPaintOptions paintOptions_ = DefaultPaintOptions;
    TCheckImageKind checkImageKind_ = ckSystemDefault;
    TImageList* images_ = nullptr;
    QColor selectionBorder_;
    QColor gridLine_ = QColor(0xF0, 0xF0, 0xF0);
    int defaultNodeHeight_ = 18;
    int updateCount_ = 0;
    bool inFocusIn_ = false;
    bool inScroll_ = false;
    // The operator's input being handled (a mouse or key event), and a change of the focused
    // row seen meanwhile: its event is raised once the view has applied the whole input.
    int inInput_ = 0;
    bool changePending_ = false;
    void inputDone();
};
