// The windows under a real window manager: a private Xvfb display with openbox on it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <memory>

#include "FormsTestSupport.h"
#include "automation/AutomationError.h"
#include "automation/CreateObject.h"
#include "controls/MessageSeam.h"
#include "enterprise/Application.h"
#include "enterprise/store/Cancel.h"
#include "forms/Seams.h"
#include "forms/UnShowCatalog.h"
#include "forms/Unit1C.h"
#include "forms/UnitVirtTree.h"

// The X11 platform's D-Bus connection (accessibility, themes) keeps buffers for the life of
// the process; they are the library's, not the program's. Read by the leak checker when the
// test runs under it.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the name the leak checker looks for
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

namespace {

QString skipReason;

class WindowManagerEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "openbox", "xdotool"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                skipReason = QStringLiteral("%1 is not installed").arg(QLatin1String(tool));
                return;
            }
        // Xvfb picks a free display and writes its number to the descriptor named.
        xvfb_.start(QStringLiteral("Xvfb"),
                    {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                     QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                     QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QByteArray number;
        while (!number.contains('\n') && xvfb_.waitForReadyRead(10000))
            number += xvfb_.readAllStandardOutput();
        if (!number.contains('\n')) {
            skipReason = QStringLiteral("Xvfb did not start");
            return;
        }
        const QByteArray display = ":" + number.trimmed();
        qputenv("DISPLAY", display);
        qputenv("QT_QPA_PLATFORM", "xcb");
        // openbox runs its start-up command once it manages the screen; a window shown before
        // that is never framed, which a fixed pause cannot promise on a loaded machine.
        const QString ready = ready_.filePath(QStringLiteral("openbox-ready"));
        openbox_.start(QStringLiteral("openbox"),
                       {QStringLiteral("--startup"), QStringLiteral("touch ") + ready});
        if (!openbox_.waitForStarted()) {
            skipReason = QStringLiteral("openbox did not start");
            return;
        }
        QElapsedTimer clock;
        clock.start();
        while (!QFileInfo::exists(ready) && clock.elapsed() < 30000)
            QThread::msleep(20);
        QThread::msleep(200);  // the start-up command runs just before openbox's event loop
        static int argc = 1;
        static char name[] = "forms_wm_tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
        enterprise::registerV82Application();
    }
    void TearDown() override {
        app_.reset();
        for (QProcess* p : {&openbox_, &xvfb_}) {
            p->terminate();
            p->waitForFinished(3000);
        }
    }

private:
    QTemporaryDir ready_;
    QProcess xvfb_;
    QProcess openbox_;
    std::unique_ptr<QApplication> app_;
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new WindowManagerEnvironment);

// Generous: on a loaded machine a window manager may take seconds to frame a window.
bool waitFor(const std::function<bool()>& done, int ms = 30000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

void settle(int ms = 400) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Moves the window's frame as the operator does, through the window manager.
void moveByHand(QWidget* window, int x, int y) {
    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("windowmove"), QString::number(window->winId()),
                       QString::number(x), QString::number(y)});
}

class Placement : public ::testing::Test {
protected:
    void SetUp() override {
        if (!skipReason.isEmpty())
            GTEST_SKIP() << skipReason.toStdString();
    }
    // Shown, framed by the manager without any move, then moved and maximised by hand:
    // the frame is counted once, and nothing the operator did is undone.
    void check(QWidget* window, QSize outer) {
        window->show();
        ASSERT_TRUE(waitFor([&] { return window->frameGeometry().size() != window->size(); }));
        ASSERT_TRUE(waitFor([&] { return window->frameGeometry().size() == outer; }))
            << window->frameGeometry().width() << "x" << window->frameGeometry().height();
        const QSize client = window->size();
        const QPoint before = window->frameGeometry().topLeft();
        moveByHand(window, 60, 70);
        ASSERT_TRUE(waitFor([&] { return window->frameGeometry().topLeft() != before; }));
        settle();
        // Where the manager puts the frame for a client moved to (60, 70) is its own affair.
        const QPoint moved = window->frameGeometry().topLeft();
        EXPECT_LT((moved - QPoint(60, 70)).manhattanLength(), 40) << moved.x() << "," << moved.y();
        settle();
        EXPECT_EQ(window->frameGeometry().topLeft(), moved);
        EXPECT_EQ(window->size(), client);
        window->showMaximized();
        ASSERT_TRUE(waitFor([&] { return window->frameGeometry().width() > outer.width(); }));
        settle();
        EXPECT_TRUE(window->isMaximized());
        EXPECT_GT(window->frameGeometry().width(), outer.width());
        window->hide();
    }
};

TEST_F(Placement, MainWindow) {
    TForm1C form;
    check(&form, QSize(774, 560));
    // The layout follows the outer width, frame included, also where the manager changed the
    // frame after the last resize.
    const QWidget* list = form.findChild<QWidget*>(QStringLiteral("TrViewCatalog"));
    EXPECT_TRUE(waitFor([&] { return list->width() == form.outerWidth() - 23; }, 2000))
        << list->width() << " for the outer width " << form.outerWidth();
}

TEST_F(Placement, PreviewAndTrialWindows) {
    TFormShow preview;
    check(&preview, QSize(767, 478));
    TFormVTrV trial;
    check(&trial, QSize(701, 422));
}

// A connection that waits as a store waits on a server that never answers: the wait hook
// and the stop flag every 10 ms, for 10 s at most.
class WaitingServer final : public automation::Dispatch {
public:
    explicit WaitingServer(bool& stopped) : stopped_(stopped) {}
    automation::Variant get(std::string_view) const override { return {}; }
    automation::Variant call(std::string_view name,
                             std::span<const automation::Variant>) const override {
        if (name != "Connect")
            return {};
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000) {
            enterprise::runLoadWaitHook();
            try {
                enterprise::checkLoadCancelled();
            } catch (const enterprise::LoadCancelled&) {
                stopped_ = true;
                throw;
            }
            QThread::msleep(10);
        }
        throw automation::AutomationError::server("Сервер не отвечает");
    }

private:
    bool& stopped_;
};

class FixedFolder final : public forms::FolderBrowser {
public:
    explicit FixedFolder(QString folder)
        : folder_(std::move(folder)), previous_(forms::setFolderBrowser(this)) {}
    ~FixedFolder() override { forms::setFolderBrowser(previous_); }
    QString browse(QWidget*, const QString&) override { return folder_; }

private:
    QString folder_;
    forms::FolderBrowser* previous_;
};

// The window manager's close (openbox: Alt+F4) while a connection waits: the wait stops
// and the window closes, rather than the request being lost.
TEST_F(Placement, TheManagersCloseDuringAConnectionIsHonoured) {
    bool stopped = false;
    automation::registerServer("V82.Application", [&stopped] {
        return std::static_pointer_cast<automation::Dispatch>(
            std::make_shared<WaitingServer>(stopped));
    });
    QTemporaryDir folder;
    const FixedFolder browser(folder.path());
    controls::RecordedMessages messages;
    TForm1C form;
    form.show();
    ASSERT_TRUE(waitFor([&] { return form.isActiveWindow(); }));
    settle();
    // Pressed by the operator once the wait has begun; the manager turns it into a close.
    QTimer::singleShot(500, &form, [] {
        QProcess::startDetached(QStringLiteral("xdotool"),
                                {QStringLiteral("key"), QStringLiteral("alt+F4")});
    });
    form.findChild<QPushButton*>(QStringLiteral("BitBtn1"))->click();
    enterprise::registerV82Application();
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(form.connectionCancelled());
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(messages.errors.isEmpty()) << messages.errors.join(u'|').toStdString();
}

// The manager's close while a catalog pick waits on the server: the same, and the window
// closes without a word.
TEST_F(Placement, TheManagersCloseDuringACatalogPickIsHonoured) {
    formstest::SlowServer slow;
    formstest::Infobase base(R"({"catalogs": [{"name": "Склады", "synonym": "Склады",
        "elements": [{"ref": "s", "code": "01", "description": "Главный"}]}]})");
    const FixedFolder browser(base.path());
    controls::RecordedMessages messages;
    TForm1C form;
    form.show();
    ASSERT_TRUE(waitFor([&] { return form.isActiveWindow(); }));
    settle();
    form.findChild<QPushButton*>(QStringLiteral("BitBtn1"))->click();
    auto* list = form.findChild<TVirtualStringTree*>(QStringLiteral("TrVCatalogs"));
    ASSERT_EQ(list->RootNodeCount(), 1) << messages.errors.join(u'|').toStdString();
    slow.slowMember("Выбрать");
    QTimer::singleShot(500, &form, [] {
        QProcess::startDetached(QStringLiteral("xdotool"),
                                {QStringLiteral("key"), QStringLiteral("alt+F4")});
    });
    list->setFocusedNode(list->GetFirst());
    EXPECT_EQ(slow.stops(), 1);
    EXPECT_FALSE(slow.timedOut());
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(messages.errors.isEmpty()) << messages.errors.join(u'|').toStdString();
}

// The program itself, started with Qt's own options: they change nothing.
TEST_F(Placement, TheProgramIgnoresItsCommandLine) {
    QProcess program;
    program.start(
        QStringLiteral(TARNEL_PROGRAM),
        {QStringLiteral("-qwindowtitle"), QStringLiteral("Чужой"), QStringLiteral("-reverse"),
         QStringLiteral("-style"), QStringLiteral("Windows")});
    ASSERT_TRUE(program.waitForStarted());
    auto windowNamed = [](const QString& name) {
        QProcess search;
        search.start(QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--name"), name});
        search.waitForFinished();
        return !search.readAllStandardOutput().trimmed().isEmpty();
    };
    EXPECT_TRUE(waitFor([&] { return windowNamed(QStringLiteral("^Интеграция с 1C")); }, 10000));
    EXPECT_FALSE(windowNamed(QStringLiteral("Чужой")));
    program.terminate();
    program.waitForFinished(5000);
}

// The environment with no display to open, and the platform that would need one.
QProcessEnvironment withoutDisplay() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return env;
}

// Without a display the program says so and fails, rather than aborting.
TEST(Program, WithoutADisplayFailsWithAMessage) {
    QProcess program;
    program.setProcessEnvironment(withoutDisplay());
    program.start(QStringLiteral(TARNEL_PROGRAM), QStringList());
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    // Only our line: not Qt's own advice to reinstall, nor its plugin diagnostics.
    const QString error = QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_TRUE(error.contains(QStringLiteral("нет дисплея"))) << error.toStdString();
    EXPECT_FALSE(error.contains(QStringLiteral("Reinstalling"))) << error.toStdString();
    EXPECT_FALSE(error.contains(QStringLiteral("qt.qpa"))) << error.toStdString();
    EXPECT_EQ(error.trimmed().count(u'\n'), 0) << error.toStdString();
}

// --help and --version answer on the terminal, in Russian, without a window (and so
// without a display).
TEST(Program, HelpAndVersionAnswerOnTheTerminal) {
    struct Case {
        const char* option;
        const char* says;
    };
    for (const Case& c : {Case{"--help", "Использование: tarnel"}, Case{"-h", "Использование"},
                          Case{"--version", "tarnel "}}) {
        QProcess program;
        program.setProcessEnvironment(withoutDisplay());
        program.start(QStringLiteral(TARNEL_PROGRAM), {QString::fromLatin1(c.option)});
        ASSERT_TRUE(program.waitForFinished(20000)) << c.option;
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << c.option;
        EXPECT_EQ(program.exitCode(), 0) << c.option;
        const QString out = QString::fromUtf8(program.readAllStandardOutput());
        EXPECT_TRUE(out.startsWith(QString::fromUtf8(c.says)))
            << c.option << ": " << out.toStdString();
        EXPECT_TRUE(program.readAllStandardError().isEmpty()) << c.option;
    }
}

}  // namespace
