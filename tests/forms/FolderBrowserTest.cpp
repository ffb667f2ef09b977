/*
 * Runs the real folder browser twice under a fresh configuration directory and drives it from
 * timers, because browse does not return until its dialog closes. Each timer callback notes what
 * the dialog shows, points it at a temporary folder and accepts it; the checks after browse then
 * read those notes. The second round starts after a folder has been accepted once, so a remembered
 * folder would show up there.
 */
#include <QAbstractItemView>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTimer>

#include "FormsTestSupport.h"

namespace {

using formstest::q;

// The platform's folder browser, driven while it is up.
TEST(FolderBrowser, OpensAtTheComputerWithNothingChosenAndWritesNoSettings) {
    QTemporaryDir config;
    QTemporaryDir base;
    ASSERT_TRUE(config.isValid() && base.isValid());
    const QByteArray previousConfig = qgetenv("XDG_CONFIG_HOME");
    // Qt looks for user settings under XDG_CONFIG_HOME, so anything the dialog saved would land in
    // this empty directory, where the test can look for it.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    const auto restore = qScopeGuard([&] { qputenv("XDG_CONFIG_HOME", previousConfig); });
    // The placeholder is not empty, so a callback that misses the dialog or its view fails the
    // empty-string checks below.
    QString rootShown = q("<not shown>");
    QString typed = q("<not shown>");
    QString caption;
    // Armed before browse is called: the dialog's own event loop is what fires it.
    QTimer::singleShot(100, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        caption = dialog->windowTitle();
        auto* view = dialog->findChild<QAbstractItemView*>(QStringLiteral("listView"));
        auto* model = dialog->findChild<QFileSystemModel*>();
        if (view && model)
            rootShown = model->filePath(view->rootIndex());
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            typed = name->text();
        dialog->setDirectory(base.path());
        // accept is a protected slot of QFileDialog, hence the call by name.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    for (int round = 0; round < 2; ++round) {
        const QString chosen = forms::folderBrowser().browse(nullptr, q("Выберите каталог"));
        EXPECT_EQ(QDir(chosen).canonicalPath(), QDir(base.path()).canonicalPath());
        EXPECT_EQ(caption, q("Выберите каталог"));
        EXPECT_EQ(rootShown, QString());  // the computer: the view listing the drives
        EXPECT_EQ(typed, QString());
        // Nothing of the folder, nor any history, is kept for the next time.
        EXPECT_TRUE(
            QDir(config.path())
                .isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
            << QDir(config.path())
                   .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                   .join(u' ')
                   .toStdString();
        if (round == 0)
            QTimer::singleShot(100, [&] {
                if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                    auto* view = dialog->findChild<QAbstractItemView*>(QStringLiteral("listView"));
                    auto* model = dialog->findChild<QFileSystemModel*>();
                    // The question mark plays the same part as the placeholder above, as a missing
                    // view must not pass for the computer.
                    rootShown = view && model ? model->filePath(view->rootIndex()) : q("?");
                    dialog->setDirectory(base.path());
                    QMetaObject::invokeMethod(dialog, "accept");
                }
            });
    }
}

}  // namespace
