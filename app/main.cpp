// The program entry: the application object, its title, the windows, the message loop.
// The command line is not read: Qt sees the program name only, so that none of its own
// options change the windows. The exit code is 0, or 1 when the program could not start.

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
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

QtMessageHandler qtMessages = nullptr;

// Qt ends the process with a fatal message (and SIGABRT) when there is no display or no
// window system to use; that is a failure to start, said as such.
void startupMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        if (qtMessages)
            qtMessages(type, context, text);
        return;
    }
    std::fprintf(stderr, "%s\n%s\n", text.toLocal8Bit().constData(),
                 QStringLiteral("Программа не может запуститься: нет дисплея или оконной системы, "
                                "на которой можно показать её окна.")
                     .toLocal8Bit()
                     .constData());
    std::fflush(stderr);
    std::_Exit(1);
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
    static int qtArgc = 1;
    static char* qtArgv[] = {argc > 0 ? argv[0] : nullptr, nullptr};
    static char fallbackName[] = "tarnel";
    if (!qtArgv[0])
        qtArgv[0] = fallbackName;
    qtMessages = qInstallMessageHandler(startupMessages);
    TApplication app(qtArgc, qtArgv);
    qInstallMessageHandler(qtMessages);
    int exitCode = 0;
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
        exitCode = 1;
    }
    CatalogSelection = automation::Variant();
    return exitCode;
}
