#include "forms/Unit1C.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include "forms/FontSizes.h"
#include "forms/Seams.h"
#include "forms/UnShowCatalog.h"
#include "forms/UnitVirtTree.h"
#include "virtualtrees/Colors.h"

static void initTarnelResources() {
    Q_INIT_RESOURCE(tarnel);
}

automation::Variant CatalogSelection;

namespace {

constexpr unsigned kWindowColor = 13030313;    // RGB 169, 211, 198
constexpr unsigned kPaneColor = 15133654;      // RGB 214, 235, 230
constexpr unsigned kSelectionColor = 7438655;  // RGB 63, 129, 113
constexpr int kDesignWidth = 774;
constexpr int kDesignHeight = 560;

QStringList pictures(const QString& folder, int count) {
    QStringList files;
    for (int i = 0; i < count; ++i)
        files << QStringLiteral(":/%1/%2.svg").arg(folder).arg(i, 2, 10, QLatin1Char('0'));
    return files;
}

void setLeft(QWidget* w, int left) {
    w->move(left, w->y());
}
void setTop(QWidget* w, int top) {
    w->move(w->x(), top);
}
void setWidth(QWidget* w, int width) {
    w->resize(width, w->height());
}
void setHeight(QWidget* w, int height) {
    w->resize(w->width(), height);
}

}  // namespace

TForm1C::TForm1C(QWidget* parent) : QWidget(parent) {
    initTarnelResources();
    ImageList1 = TImageList::fromFiles(pictures(QStringLiteral("ImageList1"), 12));
    ImageDetal = TImageList::fromFiles(pictures(QStringLiteral("ImageDetal"), 5));
    setupUi(this);
    forms::useWindowsFontSizes(this);
    setUpCatalogList();
    setUpDetailsGrid();
    setUpElementTree();
    // A user name or separator is sent as typed: completing "Админ" into "Администратор"
    // would log in as another user, "З" into "Знак табуляции" export with a tab.
    CBoxName->setCompleter(nullptr);
    CBoxRazd->setCompleter(nullptr);

    connect(BitBtn1, &QPushButton::clicked, this,
            [this] { forms::runGuarded([this] { BitBtn1Click(BitBtn1); }); });
    connect(Button1, &QPushButton::clicked, this,
            [this] { forms::runGuarded([this] { Button1Click(Button1); }); });
    connect(ButSet, &QPushButton::clicked, this,
            [this] { forms::runGuarded([this] { ButSetClick(ButSet); }); });
    connect(qApp, &QGuiApplication::focusWindowChanged, this,
            [this](QWindow* window) { focusWindowChanged(window); });
}

TForm1C::~TForm1C() {
    closing_ = true;
    // The trees call back into this window and show its image lists: they go first. The
    // catalog list's handlers also fit the details grid, so none may run once either is
    // going, and the list goes before the grid it refers to.
    for (TVirtualStringTree* t : {TrVCatalogs, TrVDetails}) {
        t->OnGetText = nullptr;
        t->OnGetImageIndexEx = nullptr;
        t->OnScroll = nullptr;
        t->OnChange = nullptr;
        t->OnHeaderClick = nullptr;
        t->OnCompareNodes = nullptr;
        t->OnChecked = nullptr;
    }
    delete TrVCatalogs;
    delete TrVDetails;
    ClearElementTree();
}

template <class Handler>
auto TForm1C::guard(Handler handler) {
    return
        [this, handler](auto&&... args) { forms::runGuarded([&] { (this->*handler)(args...); }); };
}

void TForm1C::setUpCatalogList() {
    TVirtualStringTree* t = TrVCatalogs;
    t->setNodeDataSize<TCatalogNodeData>();
    TVirtualTreeColumn& column = t->Header().addColumn();
    column.setText(QStringLiteral("Справочники"));
    column.setMinWidth(10);
    column.setMaxWidth(10000);
    column.setWidth(200);
    t->Header().setOptions(hoVisible | hoColumnResize | hoDrag);
    t->Header().setStyle(hsFlatButtons);
    t->Header().setBackground(vclColor(kPaneColor));
    t->Header().setFont(t->font());
    t->setImages(&ImageDetal);
    t->setColor(vclColor(kPaneColor));
    t->setFocusedSelectionColor(vclColor(kSelectionColor));
    t->setFocusedSelectionBorderColor(vclColor(kSelectionColor));
    t->setPaintOptions(toShowHorzGridLines | toShowVertGridLines | toShowTreeLines | toShowRoot |
                       toShowButtons | toShowDropmark | toThemeAware | toUseBlendedImages);
    t->OnGetText = guard(&TForm1C::TrVCatalogsGetText);
    t->OnGetImageIndexEx = guard(&TForm1C::TrVCatalogsGetImageIndexEx);
    t->OnScroll = guard(&TForm1C::TrVCatalogsScroll);
    t->OnChange = guard(&TForm1C::TrVCatalogsChange);
}

void TForm1C::setUpDetailsGrid() {
    TVirtualStringTree* t = TrVDetails;
    TVirtualTreeColumn& name = t->Header().addColumn();
    name.setText(QStringLiteral("Выводить.   Наименование реквизита"));
    name.setOptions(coAllowClick | coDraggable | coEnabled | coParentBidiMode | coParentColor |
                    coResizable | coShowDropMark | coVisible | coSmartResize | coAllowFocus);
    name.setWidth(250);
    TVirtualTreeColumn& type = t->Header().addColumn();
    type.setText(QStringLiteral("Тип данных"));
    type.setWidth(100);
    t->Header().setOptions(hoColumnResize | hoDblClickResize | hoDrag | hoShowSortGlyphs |
                           hoVisible);
    t->Header().setStyle(hsFlatButtons);
    t->Header().setHeight(17);
    t->Header().setBackground(vclColor(kPaneColor));
    t->Header().setFont(t->font());
    t->setPaintOptions(toShowButtons | toShowDropmark | toShowHorzGridLines | toShowRoot |
                       toShowTreeLines | toShowVertGridLines | toThemeAware | toUseBlendedImages);
    t->setCheckImageKind(ckXP);
    t->setImages(&ImageDetal);
    t->setColor(vclColor(kPaneColor));
    t->setFocusedSelectionColor(vclColor(kSelectionColor));
    t->setFocusedSelectionBorderColor(vclColor(kSelectionColor));
    t->OnGetText = guard(&TForm1C::TrVDetailsGetText);
    t->OnGetImageIndexEx = guard(&TForm1C::TrVDetailsGetImageIndexEx);
    t->OnHeaderClick = guard(&TForm1C::TrVDetailsHeaderClick);
    t->OnCompareNodes = guard(&TForm1C::TrVDetailsCompareNodes);
    t->OnScroll = guard(&TForm1C::TrVDetailsScroll);
    QAbstractItemModel* m = t->model();
    auto changed = [this] { ++detailsVersion_; };
    connect(m, &QAbstractItemModel::dataChanged, this, changed);
    connect(m, &QAbstractItemModel::layoutChanged, this, changed);
    connect(m, &QAbstractItemModel::modelReset, this, changed);
    connect(m, &QAbstractItemModel::rowsInserted, this, changed);
    connect(m, &QAbstractItemModel::rowsRemoved, this, changed);
}

// ---- window ----

int TForm1C::outerWidth() const {
    return frameGeometry().width();
}
int TForm1C::outerHeight() const {
    return frameGeometry().height();
}

void TForm1C::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    closing_ = false;
    if (shownOnce_)
        return;
    shownOnce_ = true;
    // Centred on the screen at its design size, which is the outer one.
    QRect outer(0, 0, kDesignWidth, kDesignHeight);
    if (const QScreen* s = screen())
        outer.moveCenter(s->availableGeometry().center());
    placement_.setOuter(outer);
    placement_.shown(this);
    forms::runGuarded([this] { FormActivate(this); });
}

void TForm1C::focusWindowChanged(QWindow* window) {
    // The application losing the focus (another application active) is no change here, so
    // the window that had it before the main window is the one that hands activation back.
    const QPointer<QWindow> previous = lastFocus_;
    if (!window)
        return;
    lastFocus_ = window;
    if (window != windowHandle() || !previous || previous == window)
        return;
    // Only the program's own forms do; message boxes and the folder browser are not forms,
    // and switching in from another application finds the main window itself before.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->windowHandle() != previous)
            continue;
        if (qobject_cast<TFormShow*>(w) || qobject_cast<TFormVTrV*>(w))
            forms::runGuarded([this] { FormActivate(this); });
        return;
    }
}

void TForm1C::closeEvent(QCloseEvent* event) {
    if (!serverStops_.empty()) {
        // The window stays until the store has given up its wait, then closes; a walk
        // meanwhile ends at its next step.
        closeRequested_ = true;
        for (std::atomic<bool>* stop : serverStops_)
            *stop = true;
        closing_ = true;
        event->ignore();
        return;
    }
    // A walk running under this handler ends at its next step; the program then ends.
    closing_ = true;
    QWidget::closeEvent(event);
}

void TForm1C::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    forms::runGuarded([this] { FormResize(this); });
    // The layout follows the outer size, frame included, and a window manager may change
    // the frame after the resize (openbox drops the border of a maximised window), which
    // raises no event of its own: the outer size is looked at once more shortly after.
    const QSize outer(outerWidth(), outerHeight());
    QTimer::singleShot(250, this, [this, outer] {
        if (QSize(outerWidth(), outerHeight()) != outer)
            forms::runGuarded([this] { FormResize(this); });
    });
}

void TForm1C::FormActivate(QObject*) {
    CBoxName->setCurrentIndex(0);
    CBoxRazd->setCurrentIndex(1);
    EditPass->clear();
}

void TForm1C::FormResize(QObject*) {
    const int H = outerHeight();
    update();
    FitCatalogListWidth();
    setWidth(TrViewCatalog, outerWidth() - 23);
    setHeight(TrVCatalogs, H / 2 - 75);
    setHeight(TrVDetails, H / 2 - 75);
    setHeight(TrViewCatalog, H / 2 - 65);
    setTop(TrViewCatalog, TrVCatalogs->y() + TrVCatalogs->height());
    const int B = TrViewCatalog->y() + TrViewCatalog->height();
    setTop(EditNameCat, B + 6);
    setTop(ButSet, B + 3);
    setTop(Label3, B + 8);
    setTop(CBoxRazd, B + 6);
}

void TForm1C::FitCatalogListWidth() {
    const int W = outerWidth();
    const int limit = W / 2 - 14;
    const int fitted = TrVCatalogs->Header().column(0).Width() + 21;
    setWidth(TrVCatalogs, fitted < limit ? fitted : limit);
    setLeft(TrVDetails, TrVCatalogs->x() + TrVCatalogs->width());
    setWidth(TrVDetails, W - TrVCatalogs->width() - 23);
}

std::unique_ptr<QLabel> TForm1C::ShowBusyPanel(const QString& Text, int Width) {
    auto panel = std::make_unique<QLabel>(Text, this);
    panel->setObjectName(QStringLiteral("BusyPanel"));
    panel->setAlignment(Qt::AlignCenter);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setAutoFillBackground(true);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, vclColor(kWindowColor));
    palette.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::WindowText));
    panel->setPalette(palette);
    QFont f = font();  // the window's own font: regular weight
    f.setFamilies({QStringLiteral("Arial")});
    f.setPixelSize(forms::windowsPixelSize(16));
    panel->setFont(f);
    panel->setGeometry(outerWidth() / 2 - Width / 2, outerHeight() / 2 - 150, Width, 150);
    panel->show();
    panel->raise();
    // The operations that show it do not return to the message loop until they end.
    panel->repaint();
    return panel;
}

void TForm1C::Button1Click(QObject*) {
    if (trialWindow_)
        forms::modalShower().showModal(trialWindow_);
}
