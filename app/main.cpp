// The program entry: the application object, its title, the windows, the message loop.
// Of the command line only --help and --version are read, and answered on the terminal
// without a window; Qt sees the program name only, so that none of its own options change
// the windows. The exit code is 0, or 1 when the program could not start.

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include "automation/AutomationError.h"
#include "enterprise/Application.h"
#include "forms/Seams.h"
#include "forms/UnShowCatalog.h"
#include "forms/Unit1C.h"
#include "forms/UnitVirtTree.h"

#ifdef _WIN32
#include <windows.h>

#include "automation/com/ComObject.h"
#endif

#ifndef TARNEL_VERSION
#define TARNEL_VERSION "unknown"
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

const char* const kHelp =
    "Использование: tarnel [--help | --version]\n"
    "\n"
    "Tarnel показывает справочники информационной базы 1С:Предприятия и выгружает их\n"
    "элементы: файловой базы 8.2 и 8.3 (каталог с 1Cv8.1CD), базы на PostgreSQL или\n"
    "каталога с infobase.json. Без параметров открывается окно программы; база\n"
    "выбирается в нём кнопкой подключения.\n"
    "Выгрузка в файл из командной строки: tarnel-cli (tarnel-cli --help).\n"
    "\n"
    "  -h, --help     эта справка\n"
    "  --version      версия программы\n";

const char* const kVersion = "tarnel " TARNEL_VERSION "\n";

// The answer to --help or --version, on the terminal the program was started from.
void printAnswer(const char* utf8) {
#ifdef _WIN32
    // A windowed program has no console of its own: it writes to its parent's, if any.
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        const QString text = QString::fromUtf8(utf8);
        DWORD written = 0;
        WriteConsoleW(GetStdHandle(STD_OUTPUT_HANDLE), text.utf16(),
                      static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
#endif
    std::fputs(utf8, stdout);
    std::fflush(stdout);
}

QtMessageHandler qtMessages = nullptr;

// The messages Qt gives while the application object is made, held back: when it then
// fails to start, they are its diagnostics, not the operator's.
struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};
std::vector<HeldMessage> heldMessages;

// Qt ends the process with a fatal message (and SIGABRT) when there is no display or no
// window system to use; that is a failure to start, said as such and only so.
void startupMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        heldMessages.push_back({type, QByteArray(context.category), text});
        return;
    }
    std::fprintf(stderr, "%s\n",
                 QStringLiteral("Программа не может запуститься: нет дисплея или оконной системы, "
                                "на которой можно показать её окна.")
                     .toLocal8Bit()
                     .constData());
    std::fflush(stderr);
    std::_Exit(1);
}

// Once the application has started, the messages held back go where Qt's go.
void releaseHeldMessages() {
    qInstallMessageHandler(qtMessages);
    for (const HeldMessage& m : heldMessages) {
        const QMessageLogContext context(nullptr, 0, nullptr, m.category.constData());
        qt_message_output(m.type, context, m.text);
    }
    heldMessages.clear();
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
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            printAnswer(kHelp);
            return 0;
        }
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            printAnswer(kVersion);
            return 0;
        }
    }
    static int qtArgc = 1;
    static char* qtArgv[] = {argc > 0 ? argv[0] : nullptr, nullptr};
    static char fallbackName[] = "tarnel";
    if (!qtArgv[0])
        qtArgv[0] = fallbackName;
    qtMessages = qInstallMessageHandler(startupMessages);
    TApplication app(qtArgc, qtArgv);
    releaseHeldMessages();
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
