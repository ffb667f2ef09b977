// Pictures of the windows over the demo infobase, for a look beside the design values:
// run with TARNEL_SCREENSHOT_DIR set to the folder that is to receive them.

#include <QPushButton>
#include <QTreeWidget>

#include "FormsTestSupport.h"
#include "forms/UnShowCatalog.h"
#include "forms/Unit1C.h"
#include "forms/UnitVirtTree.h"

namespace {

// Connects the main window to an infobase, opens one catalog and saves pictures of the main
// window, the details grid and the two windows opened from it. The waits in between let pending
// paints finish before each grab. Without the target folder the test skips itself, so ordinary
// runs do not need the demo.
TEST(Screenshots, MainWindowOverTheDemo) {
    const QString dir = qEnvironmentVariable("TARNEL_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "TARNEL_SCREENSHOT_DIR is not set";
    controls::RecordedMessages messages;
    formstest::QueuedFolders folders;
    // The demo, or another infobase named by TARNEL_SCREENSHOT_INFOBASE.
    QString base = qEnvironmentVariable("TARNEL_SCREENSHOT_INFOBASE");
    if (base.isEmpty())
        base = qEnvironmentVariable("TARNEL_SOURCE_DIR") + QStringLiteral("/examples/demo");
    // Queued ahead of the click that connects, since the folder is asked for during that click.
    folders.answers.push_back(base);
    TForm1C form;
    TFormShow preview;
    TFormVTrV trial;
    form.setPreviewWindow(&preview);
    form.setTrialWindow(&trial);
    formstest::InstantModal modal;
    modal.returnTo = &form;
    // Runs while a window is up. The trial window has its button pressed first so that the picture
    // shows the outcome, and each picture is named after the window's object name.
    modal.whileShown = [&](QDialog* window) {
        if (window == &trial)
            window->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
        // The condition cannot come true, so this is a 200 ms pause with events running.
        formstest::waitFor([] { return false; }, 200);
        window->grab().save(dir + QLatin1Char('/') + window->objectName() + QStringLiteral(".png"));
    };
    form.show();
    formstest::waitFor([&] { return form.isActiveWindow(); });
    form.findChild<QPushButton*>(QStringLiteral("BitBtn1"))->click();
    ASSERT_TRUE(messages.errors.isEmpty()) << messages.errors.join(u'\n').toStdString();
    auto* list = form.findChild<TVirtualStringTree*>(QStringLiteral("TrVCatalogs"));
    // An unset variable reads as 0 and picks the first catalog. If the number exceeds the list,
    // the loop stops at a null node.
    const int pick = qEnvironmentVariableIntValue("TARNEL_SCREENSHOT_CATALOG");
    PVirtualNode node = list->GetFirst();
    for (int i = 0; i < pick && node; ++i)
        node = list->GetNextSibling(node);
    list->setFocus();
    // The error check that follows covers whatever the change of focused row sets off.
    list->setFocusedNode(node);
    ASSERT_TRUE(messages.errors.isEmpty()) << messages.errors.join(u'\n').toStdString();
    auto* tree = form.findChild<QTreeWidget*>(QStringLiteral("TrViewCatalog"));
    tree->expandAll();
    // An empty tree has no top item to select.
    if (tree->topLevelItemCount() > 0)
        tree->setCurrentItem(tree->topLevelItem(0));
    tree->setFocus();
    formstest::waitFor([] { return false; }, 200);
    EXPECT_TRUE(form.grab().save(dir + QStringLiteral("/main.png")));
    auto* grid = form.findChild<TVirtualStringTree*>(QStringLiteral("TrVDetails"));
    grid->expandAll();
    grid->scrollToBottom();
    grid->setFocus();
    formstest::waitFor([] { return false; }, 200);
    EXPECT_TRUE(grid->grab().save(dir + QStringLiteral("/details.png")));
    form.findChild<QPushButton*>(QStringLiteral("ButSet"))->click();
    form.Button1Click(nullptr);
    EXPECT_EQ(modal.shown, 2);
}

}  // namespace
