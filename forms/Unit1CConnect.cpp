// TForm1C: the connection (BitBtn1Click) and the catalog list.

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QScopeGuard>
#include <QWindow>

#include "automation/CreateObject.h"
#include "catalog/CatalogList.h"
#include "catalog/ConnectionString.h"
#include "enterprise/store/Cancel.h"
#include "forms/Seams.h"
#include "forms/Unit1C.h"

namespace {

const QString kTitle = QStringLiteral("Интеграция с 1C: Предприятие 8.2");

QString fromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

// Notes an event of one type reaching a window while it lives.
class WindowEvents final : public QObject {
public:
    WindowEvents(QWindow* window, QEvent::Type type) : window_(window), type_(type) {
        if (window_)
            window_->installEventFilter(this);
    }
    ~WindowEvents() override {
        if (window_)
            window_->removeEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        seen = seen || event->type() == type_;
        return false;
    }
    bool seen = false;

private:
    QPointer<QWindow> window_;
    QEvent::Type type_;
};

// Notes a window other than `self` being shown while it lives.
class WindowShown final : public QObject {
public:
    WindowShown(QWidget* self, bool& shown) : self_(self), shown_(shown) {
        qApp->installEventFilter(this);
    }
    ~WindowShown() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched != self_ && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow())
            shown_ = true;
        return false;
    }

private:
    QWidget* self_;
    bool& shown_;
};

// The operator's input, dropped while a store waits on a server (see letTheWindowIn). It is
// installed once for the outermost operation, so that a filter an operation installs later
// (the export's Escape) sees the input first.
class InputDropped final : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (!active)
            return false;
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseMove:
            case QEvent::Wheel:
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::ShortcutOverride:
            case QEvent::Shortcut:
            case QEvent::TouchBegin:
            case QEvent::TouchUpdate:
            case QEvent::TouchEnd:
            case QEvent::ContextMenu:
                return true;
            default:
                return false;
        }
    }
    bool active = false;
};

// Made on first use, once the application exists, and kept for the life of the process.
InputDropped& inputDropped() {
    static InputDropped* const filter = new InputDropped;
    return *filter;
}

// While a store waits on a server during one of the window's operations, the window's
// events run now and then, so that it stays painted and a close request reaches closeEvent,
// which stops the wait. The window system counts the manager's close as input (X11 does), so
// no event type is held back; the operator's clicks and keys are dropped instead, and nothing
// starts another operation meanwhile. The loop never runs inside itself.
void letTheWindowIn() {
    InputDropped& dropped = inputDropped();
    if (dropped.active)
        return;
    dropped.active = true;
    QCoreApplication::processEvents();
    dropped.active = false;
}

// The store's wait hook and stop flag for the length of one operation on the infobase.
class ServerWait {
public:
    explicit ServerWait(const std::atomic<bool>& stop)
        : hook_(enterprise::loadWaitHook.exchange(&letTheWindowIn)),
          flag_(enterprise::loadCancelFlag.exchange(&stop)) {
        if (depth_++ == 0)
            qApp->installEventFilter(&inputDropped());
    }
    ~ServerWait() {
        if (--depth_ == 0)
            qApp->removeEventFilter(&inputDropped());
        enterprise::loadWaitHook.store(hook_);
        enterprise::loadCancelFlag.store(flag_);
    }
    ServerWait(const ServerWait&) = delete;
    ServerWait& operator=(const ServerWait&) = delete;

private:
    static inline int depth_ = 0;
    void (*hook_)();
    const std::atomic<bool>* flag_;
};

}  // namespace

// ---- connection ----

bool TForm1C::runOnServer(const std::function<void()>& operation) {
    if (serverStops_.empty())
        closeRequested_ = false;
    // Its own flag, so that the export's Escape stops the export alone; a close sets them all.
    std::atomic<bool> stop{closeRequested_};
    bool stopped = false;
    {
        const ServerWait wait(stop);
        serverStops_.push_back(&stop);
        const auto left = qScopeGuard([this] { serverStops_.pop_back(); });
        try {
            operation();
        } catch (const enterprise::LoadCancelled&) {
            stopped = true;  // the store gave up when asked: nothing to report
        } catch (...) {
            if (!closeRequested_)
                throw;  // the operator is still there to read why
            stopped = true;
        }
    }
    if (!closeRequested_)
        return !stopped;
    // The close asked for meanwhile, honoured once the outermost operation has let go.
    if (serverStops_.empty())
        close();
    return false;
}

bool TForm1C::connectServer() {
    connectionCancelled_ = false;
    return runOnServer([this] {
        try {
            FV8App.callVoid("Connect", automation::Variant(FConnectString.toStdString()));
        } catch (const enterprise::LoadCancelled&) {
            connectionCancelled_ = true;
            throw;
        }
    });
}

QString TForm1C::BrowseForInfobaseFolder() {
    return forms::folderBrowser().browse(this, QStringLiteral("Выберите каталог"));
}

void TForm1C::repaintAfterDialog(bool dialogShown) {
    // The connection blocks the loop; a dialog just closed would stay painted on the window
    // until it ends. The window manager takes the dialog off on its own time and the window
    // is then exposed where the dialog was, so the window's events run until that has come
    // (50 ms at most, the operator's input waiting) and it is painted.
    if (dialogShown) {
        WindowEvents exposed(windowHandle(), QEvent::Expose);
        QElapsedTimer clock;
        clock.start();
        do
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
        while (!exposed.seen && clock.elapsed() < 50);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    repaint();
}

void TForm1C::BitBtn1Click(QObject*) {
    TrVCatalogs->setRootNodeCount(0);
    TrVCatalogs->setNodeDataSize<TCatalogNodeData>();
    bool dialogShown = false;
    {
        // Whether another window of the program came up while the folder was chosen.
        WindowShown shown(this, dialogShown);
        Directory->setText(BrowseForInfobaseFolder());
    }
    if (Directory->text().isEmpty())
        return;
    repaintAfterDialog(dialogShown);
    const std::unique_ptr<QLabel> panel =
        ShowBusyPanel(QStringLiteral("Идет подключение к 1С 8.2..."), 350);
    FV8App = automation::createObject("V82.Application");
    // Each value is quoted so that a ';' or '"' in it cannot add or change a parameter.
    FConnectString = QString::fromStdString(catalog::buildConnectionString(
        Directory->text().toStdString(), CBoxName->currentText().toStdString(),
        EditPass->text().toStdString()));
    if (!connectServer())
        return;
    if (FV8App.isEmpty()) {
        forms::showPlainMessage(QStringLiteral("Не удалось подключится!"));
        return;
    }
    runOnServer([this] { listServerCatalogs(); });
}

void TForm1C::listServerCatalogs() {
    FCatalogs = FV8App.get("Справочники");
    QString synonym;
    try {
        synonym = fromUtf8(FV8App.get("Метаданные").get("Синоним").toText());
    } catch (const enterprise::LoadCancelled&) {
        throw;
    } catch (const std::exception&) {
        synonym.clear();  // a configuration without a readable synonym is no failure
    }
    setWindowTitle(kTitle + QLatin1Char(' ') + synonym);
    FCatalogsMeta = FV8App.get("Метаданные").get("Справочники");
    catalog::listCatalogs(FCatalogsMeta, [this](const catalog::CatalogEntry& entry) {
        PVirtualNode node = TrVCatalogs->AddChild(nullptr);
        TCatalogNodeData* data = TrVCatalogs->GetNodeData<TCatalogNodeData>(node);
        data->Name = entry.name;
        data->Synonym = entry.synonym;
        data->ImageIndex = 1;
    });
    fitCatalogColumn();
    FitCatalogListWidth();
}

// ---- catalog list ----

void TForm1C::fitCatalogColumn() {
    TrVCatalogs->BeginUpdate();
    TrVCatalogs->Header().AutoFitColumns(false, smaAllColumns, 0, 0);
    TrVCatalogs->EndUpdate();
}

void TForm1C::TrVCatalogsGetText(TVirtualStringTree* Sender, PVirtualNode Node, TColumnIndex Column,
                                 TVSTTextType, QString& CellText) {
    const TCatalogNodeData* data = Sender->GetNodeData<TCatalogNodeData>(Node);
    if (data && Column == 0)
        CellText = fromUtf8(data->Synonym);
}

void TForm1C::TrVCatalogsGetImageIndexEx(TVirtualStringTree* Sender, PVirtualNode Node,
                                         TVTImageKind, TColumnIndex Column, bool&, int& ImageIndex,
                                         TImageList*&) {
    const TCatalogNodeData* data = Sender->GetNodeData<TCatalogNodeData>(Node);
    if (data && Column == 0)
        ImageIndex = data->ImageIndex;
}

void TForm1C::TrVCatalogsScroll(TVirtualStringTree*, int, int) {
    fitCatalogColumn();
    FitCatalogListWidth();
}
