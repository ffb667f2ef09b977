// The program entry: the application object, its title, the windows, the message loop.
// The command line is not read and the exit code is always 0.

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <exception>

#include "automation/AutomationError.h"
#include "enterprise/Application.h"
#include "forms/Seams.h"
#include "forms/UnShowCatalog.h"
#include "forms/Unit1C.h"
#include "forms/UnitVirtTree.h"

#ifdef _WIN32
#include "automation/com/ComObject.h"
#endif

namespace {

QString errorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const automation::AutomationError& e) {
        return QString::fromStdString(e.text());
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return {};  // not an error the program knows: reported without a text
    }
}

// Handlers are guarded one by one; this catches whatever a Qt event still lets through,
// so that nothing unwinds through the event dispatch.
class TApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            forms::showErrorReport(errorText(std::current_exception()));
            return false;
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // The real 1C server is a COM object of this thread: its apartment outlives every window.
    automation::com::ComApartment apartment;
#endif
    TApplication app(argc, argv);
    try {
        const QString title = QStringLiteral("Интеграция с 1C: Предприятие 8.2");
        forms::setApplicationTitle(title);
        QGuiApplication::setApplicationName(QStringLiteral("tarnel"));
        QGuiApplication::setDesktopFileName(QStringLiteral("org.tarnel.Tarnel"));
        // Qt's own buttons and dialogs speak Russian like the rest of the program.
        QTranslator qtTexts;
        if (qtTexts.load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QCoreApplication::installTranslator(&qtTexts);
        forms::installTitledMessageBoxes();
        // The built-in server answers "V82.Application" where no 1C is installed.
        enterprise::registerV82Application();

        TForm1C form1C;  // the first window: closing it ends the program
        TFormShow formShow;
        TFormVTrV formVTrV;
        form1C.setPreviewWindow(&formShow);
        form1C.setTrialWindow(&formVTrV);
        QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/org.tarnel.Tarnel.svg")));
        form1C.show();
        QApplication::exec();
    } catch (...) {
        forms::showErrorReport(errorText(std::current_exception()));
    }
    CatalogSelection = automation::Variant();
    return 0;
}
