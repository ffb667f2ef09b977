/*
 * Drives a TGetPanel, a row of label, code edit, name edit and button, and checks its geometry,
 * texts, focus and handler calls. Set() commits an entry. Text typed later is a draft: Escape or
 * leaving the panel brings the committed text back, while Enter keeps the draft and calls
 * OnSelect. The fixture adds one edit outside the panel, because colour, keyboard layout and
 * OnPanelExit depend on the focus crossing the panel's border. RecordedLayouts lists the layouts
 * that were activated, in order. Child widgets are found by object name, so the tests depend on
 * those names.
 */
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "controls/GetPanel.h"
#include "controls/KeyboardLayout.h"
#include "tests/controls/ContextMenu.h"
#include "tests/controls/QtPrinters.h"

namespace {

const QString kEnglish = QStringLiteral("00000409");
const QString kRussian = QStringLiteral("00000419");

// The child must exist, as the result of findChild is used unchecked. The rectangle is relative to
// the panel, not to the form.
QRect geometryOf(const TGetPanel& panel, const char* name) {
    return panel.findChild<QWidget*>(QString::fromLatin1(name))->geometry();
}

// Types text as a keyboard would, letters of any alphabet included.
void typeText(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        // QTest::keyClicks goes through Latin-1 and cannot send Cyrillic, hence the hand-made
        // presses. An edit inserts the text of the event, so one letter key code serves for any
        // letter.
        QKeyEvent press(QEvent::KeyPress, c.isLetter() ? Qt::Key_A : 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
    }
}

// A form with the panel and one control outside it, shown and active.
struct GetPanelTest : testing::Test {
    // Declared before the form, so it exists before the panel does and outlives it.
    controls::RecordedLayouts layouts;
    QWidget form;
    QLineEdit* outside = new QLineEdit(&form);
    TGetPanel* panel = new TGetPanel(&form);
    // These are children of the panel, found by name. The pointers are good for as long as the
    // panel lives.
    QLineEdit* cod = panel->findChild<QLineEdit*>(QStringLiteral("EditCod"));
    QLineEdit* name = panel->findChild<QLineEdit*>(QStringLiteral("EditName"));
    QPushButton* button = panel->findChild<QPushButton*>(QStringLiteral("ButtonList"));
    QStringList selected;  // OnSelect senders by name
    int exits = 0;

    void SetUp() override {
        panel->setObjectName(QStringLiteral("GetPanel1"));
        outside->setObjectName(QStringLiteral("Outside"));
        outside->setGeometry(10, 120, 100, 21);
        form.resize(450, 160);
        panel->OnSelect = [this](QObject* sender) { selected.append(sender->objectName()); };
        panel->OnPanelExit = [this](QObject* sender) {
            EXPECT_EQ(sender, panel);
            ++exits;
        };
        form.show();
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        // The focus starts outside, so the first focus in the panel counts as an entry. Layouts
        // activated while the form came up are then dropped, which lets the tests compare the list
        // from the start.
        outside->setFocus();
        layouts.activated.clear();
    }

    // Gives an empty string when no widget has the focus, so a comparison fails instead of
    // crashing.
    QString focused() const {
        return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
    }
};

TEST(GetPanel, StartsWithTheDefaultRow) {
    TGetPanel panel;
    // The parts stand 5 pixels apart: the label ends at 55 and the code edit starts at 60, the
    // code edit ends at 140 and the name edit starts at 145. Nothing has been fitted to the
    // panel's width yet, so the button ends at 370 of 400.
    EXPECT_EQ(panel.geometry(), QRect(10, 20, 400, 80));
    EXPECT_EQ(geometryOf(panel, "Label"), QRect(5, 5, 50, 14));
    EXPECT_EQ(geometryOf(panel, "EditCod"), QRect(60, 5, 80, 21));
    EXPECT_EQ(geometryOf(panel, "EditName"), QRect(145, 5, 140, 21));
    EXPECT_EQ(geometryOf(panel, "ButtonList"), QRect(290, 5, 80, 21));
    // children() returns the parts in the order they were created, and the order is checked along
    // with the names.
    QStringList names;
    for (QObject* child : panel.children()) {
        names.append(child->objectName());
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("Label"), QStringLiteral("EditCod"),
                                  QStringLiteral("EditName"), QStringLiteral("ButtonList")}));
    EXPECT_EQ(panel.findChild<QLabel*>(QStringLiteral("Label"))->text(),
              QStringLiteral("GetPanel"));
    EXPECT_EQ(panel.findChild<QPushButton*>()->text(), QStringLiteral("ButtonList"));
    EXPECT_EQ(panel.focusPolicy(), Qt::StrongFocus);
    // The panel is a single tab stop. Its parts can be focused, but Tab must not stop at them one
    // by one.
    for (auto* child : panel.findChildren<QWidget*>()) {
        EXPECT_FALSE(child->focusPolicy() & Qt::TabFocus) << child->objectName().toStdString();
    }
    EXPECT_EQ(panel.ZFocusColor(), QColor(Qt::black));
    // Before any entry the id is empty. That differs from a cleared panel, whose id is "0".
    EXPECT_TRUE(panel.IdValue().isEmpty());
    EXPECT_FALSE(panel.Assigned());
}

TEST_F(GetPanelTest, LaidOutAt400TheNameEditFillsTheRow) {
    // The button moves to the right border, 400 - 5 - 80 = 315, and the name edit takes what is
    // left before it, 315 - 5 - 145 = 165.
    EXPECT_EQ(geometryOf(*panel, "EditName"), QRect(145, 5, 165, 21));
    EXPECT_EQ(geometryOf(*panel, "ButtonList"), QRect(315, 5, 80, 21));
    EXPECT_EQ(panel->ZEditNameWidth(), 165);
}

TEST_F(GetPanelTest, SettersMoveTheRow) {
    // The four rectangles are the whole row after the change, so a part that moves when it should
    // not is noticed as well.
    struct Case {
        const char* what;
        std::function<void(TGetPanel&)> change;
        QRect label, editCod, editName, buttonList;
    };
    // A setter shifts the parts to the right of the changed one but does not fit the row to the
    // panel again. With label width 70 the code edit starts at 80, the name edit keeps its 165
    // pixels, and the button runs from 335 to 415, beyond the panel's 400.
    const Case cases[] = {
        {"height 25",
         [](TGetPanel& p) { p.SetAllComponentsHeight(25); },
         {5, 5, 50, 25},
         {60, 5, 80, 25},
         {145, 5, 165, 25},
         {315, 5, 80, 28}},
        {"button width: nothing moves",
         [](TGetPanel& p) { p.SetButtonListWidth(100); },
         {5, 5, 50, 14},
         {60, 5, 80, 21},
         {145, 5, 165, 21},
         {315, 5, 100, 21}},
        {"button width, then a resize",
         [](TGetPanel& p) {
             // The width alone leaves the button at 315. The resize fits the row again: the button
             // goes to 500 - 5 - 100 = 395 and the name edit gets 395 - 5 - 145 = 245.
             p.SetButtonListWidth(100);
             p.resize(500, 80);
         },
         {5, 5, 50, 14},
         {60, 5, 80, 21},
         {145, 5, 245, 21},
         {395, 5, 100, 21}},
        {"label width",
         [](TGetPanel& p) { p.SetLabelWidth(70); },
         {5, 5, 70, 14},
         {80, 5, 80, 21},
         {165, 5, 165, 21},
         {335, 5, 80, 21}},
        {"code width",
         [](TGetPanel& p) { p.SetEditCodWidth(100); },
         {5, 5, 50, 14},
         {60, 5, 100, 21},
         {165, 5, 165, 21},
         {335, 5, 80, 21}},
        {"name width",
         [](TGetPanel& p) { p.SetEditNameWidth(100); },
         {5, 5, 50, 14},
         {60, 5, 80, 21},
         {145, 5, 100, 21},
         {250, 5, 80, 21}},
        {"left",
         [](TGetPanel& p) { p.SetAllComponentsLeft(10); },
         {10, 5, 50, 14},
         {65, 5, 80, 21},
         {150, 5, 165, 21},
         {320, 5, 80, 21}},
        {"top",
         [](TGetPanel& p) { p.SetAllComponentsTop(8); },
         {5, 8, 50, 14},
         {60, 8, 80, 21},
         {145, 8, 165, 21},
         {315, 8, 80, 21}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new panel for each case keeps one change from adding to the next.
        TGetPanel fresh(&form);
        QCoreApplication::processEvents();  // laid out at 400
        c.change(fresh);
        EXPECT_EQ(geometryOf(fresh, "Label"), c.label);
        EXPECT_EQ(geometryOf(fresh, "EditCod"), c.editCod);
        EXPECT_EQ(geometryOf(fresh, "EditName"), c.editName);
        EXPECT_EQ(geometryOf(fresh, "ButtonList"), c.buttonList);
    }

    // A new caption resizes the label to it, and the row follows.
    panel->SetLabelText(QStringLiteral("Номенклатура поставщика"));
    // The width depends on the font, so the expected position is worked out from the label.
    // QRect::right() is the last pixel inside, hence the 1 before the gap of 5.
    const QRect label = geometryOf(*panel, "Label");
    EXPECT_GT(label.width(), 50);
    EXPECT_EQ(geometryOf(*panel, "EditCod").x(), label.right() + 1 + 5);
    panel->SetButtonListText(QStringLiteral("..."));
    EXPECT_EQ(button->text(), QStringLiteral("..."));
}

TEST_F(GetPanelTest, CodeEditAcceptsOnlyTheCodeForm) {
    // With 0 a dot needs a letter and two digits before it, so "12." and "A1." lose theirs. With 1
    // two digits alone are enough, but one or three are not. Letters become capitals, a second
    // letter is dropped, and so is a second dot: "A12.3.4" ends as "A12.34".
    const struct {
        int zcod;
        const char* typed;
        const char* result;
    } cases[] = {
        {0, "a12.3", "A12.3"}, {0, "12.", "12"},         {0, "a1b2", "A12"}, {0, ".", ""},
        {0, "A1.", "A1"},      {0, "A12.3.4", "A12.34"}, {0, "1/ +", "1"},   {1, "12.3", "12.3"},
        {1, "a1.", "A1"},      {1, "1.", "1"},           {1, "123.", "123"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.zcod << " " << c.typed);
        panel->SetCod(c.zcod);
        cod->clear();
        QTest::keyClicks(cod, QString::fromLatin1(c.typed));
        EXPECT_EQ(cod->text(), QString::fromLatin1(c.result));
    }
    // The last row left "123" in the edit, so one Backspace gives "12".
    QTest::keyClick(cod, Qt::Key_Backspace);  // the edit deletes as usual
    EXPECT_EQ(cod->text(), QStringLiteral("12"));
    cod->clear();
    // A Cyrillic letter is no code letter, while the name edit takes the same kind of text, dot
    // and blank included.
    typeText(cod, QStringLiteral("1ы"));
    EXPECT_EQ(cod->text(), QStringLiteral("1"));
    typeText(name, QStringLiteral("Гвозди 1.5"));
    EXPECT_EQ(name->text(), QStringLiteral("Гвозди 1.5"));
    EXPECT_TRUE(selected.isEmpty());
}

TEST_F(GetPanelTest, PanelRoutesKeysToTheEdits) {
    // A digit or letter starts a new code in place of the old one, Backspace shortens the old one,
    // and Space goes to the start of the name. Return empties the edits and asks as the button
    // does, '-' empties them without asking, and '*' does nothing.
    const struct {
        Qt::Key key;
        const char* cod;     // EditCod afterwards
        const char* focus;   // the focused control afterwards
        int caret;           // in the focused edit; -1 for none
        const char* select;  // OnSelect's sender, if any
    } cases[] = {
        {Qt::Key_7, "7", "EditCod", 1, ""},
        {Qt::Key_B, "B", "EditCod", 1, ""},
        {Qt::Key_Backspace, "A1", "EditCod", 2, ""},
        {Qt::Key_Space, "A12", "EditName", 0, ""},
        {Qt::Key_Return, "", "GetPanel1", -1, "ButtonList"},
        {Qt::Key_Minus, "", "GetPanel1", -1, ""},
        {Qt::Key_Asterisk, "A12", "GetPanel1", -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key);
        selected.clear();
        // The previous row may have left the focus in an edit, and the key has to meet a focused
        // panel.
        panel->setFocus();
        cod->setText(QStringLiteral("A12"));
        name->setText(QStringLiteral("Гвозди"));
        QTest::keyClick(panel, c.key);
        EXPECT_EQ(cod->text(), QString::fromLatin1(c.cod));
        EXPECT_EQ(focused(), QString::fromLatin1(c.focus));
        // Rows with -1 leave the focus on the panel, which is no QLineEdit, so the cast is not
        // made for them.
        if (c.caret >= 0) {
            EXPECT_EQ(static_cast<QLineEdit*>(QApplication::focusWidget())->cursorPosition(),
                      c.caret);
        }
        EXPECT_EQ(selected.join(QString()), QString::fromLatin1(c.select));
    }
    // '-' committed "no entry".
    EXPECT_EQ(panel->IdValue(), QStringLiteral("0"));
}

TEST_F(GetPanelTest, EnterAndEscapeInTheEdits) {
    // The committed entry that Escape goes back to. The rows build on it: 4 is typed at the end of
    // the text, Escape drops it again and Return keeps it.
    panel->Set(QStringLiteral("15"), QStringLiteral("A12.3"), QStringLiteral("Гвозди"));
    const struct {
        QLineEdit* edit;
        Qt::Key key;
        const char* select;
        QString after;
    } cases[] = {
        {cod, Qt::Key_Escape, "", QStringLiteral("A12.3")},
        {cod, Qt::Key_Return, "EditCod", QStringLiteral("A12.34")},
        {name, Qt::Key_Escape, "", QStringLiteral("Гвозди")},
        {name, Qt::Key_Return, "EditName", QStringLiteral("Гвозди4")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.edit->objectName().toStdString() << " " << c.key);
        selected.clear();
        c.edit->setFocus();
        QTest::keyClick(c.edit, Qt::Key_4);
        // Cleared after the focus change and the digit, so what is recorded comes from Escape or
        // Return alone.
        layouts.activated.clear();
        QTest::keyClick(c.edit, c.key);
        EXPECT_EQ(c.edit->text(), c.after);
        EXPECT_EQ(focused(), QStringLiteral("GetPanel1"));
        EXPECT_EQ(selected.join(QString()), QString::fromLatin1(c.select));
        // Escape hands the focus back to the panel with the English layout. Return also goes back
        // to the panel but does not activate it.
        EXPECT_EQ(layouts.activated.contains(kEnglish), c.key == Qt::Key_Escape);
    }
}

TEST_F(GetPanelTest, SelectTellsTheRequestBySender) {
    panel->setObjectName(QStringLiteral("GetPanel1"));
    // The panel itself counts as the button: both are reported as ButtonList and empty the edits
    // first. A request from an edit keeps the texts, so the handler can search by what was typed.
    const struct {
        QObject* sender;
        const char* received;
        bool emptied;
    } cases[] = {
        {panel, "ButtonList", true},
        {button, "ButtonList", true},
        {cod, "EditCod", false},
        {name, "EditName", false},
    };
    for (const auto& c : cases) {
        selected.clear();
        cod->setText(QStringLiteral("A1"));
        name->setText(QStringLiteral("Гвозди"));
        panel->Select(c.sender);
        EXPECT_EQ(selected, QStringList{QString::fromLatin1(c.received)});
        EXPECT_EQ(cod->text().isEmpty(), c.emptied);
        EXPECT_EQ(name->text().isEmpty(), c.emptied);
    }
    selected.clear();
    // A real click must lead to exactly one call, the same one as Select(button).
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(selected, QStringList{QStringLiteral("ButtonList")});

    panel->OnSelect = nullptr;  // without a handler only the clearing happens
    cod->setText(QStringLiteral("A1"));
    panel->Select(button);
    EXPECT_TRUE(cod->text().isEmpty());
}

TEST_F(GetPanelTest, SetAndClearCommitTheEntry) {
    panel->Set(QStringLiteral("15"), QStringLiteral("A12.3"), QStringLiteral("Гвозди"));
    EXPECT_EQ(cod->text(), QStringLiteral("A12.3"));
    EXPECT_EQ(name->text(), QStringLiteral("Гвозди"));
    EXPECT_EQ(panel->IdValue(), QStringLiteral("15"));
    EXPECT_TRUE(panel->Assigned());

    // Set() with another panel takes over its id, code and name, and the copy then counts as
    // assigned too.
    TGetPanel copy;
    copy.Set(*panel);
    EXPECT_EQ(copy.IdValue(), QStringLiteral("15"));
    EXPECT_EQ(copy.CodValue(), QStringLiteral("A12.3"));
    EXPECT_EQ(copy.findChild<QLineEdit*>(QStringLiteral("EditName"))->text(),
              QStringLiteral("Гвозди"));
    EXPECT_TRUE(copy.Assigned());

    panel->Clear();
    // Clearing commits "no entry", written as "0" like after '-' on the panel, and not as an empty
    // id.
    EXPECT_EQ(panel->IdValue(), QStringLiteral("0"));
    EXPECT_TRUE(panel->CodValue().isEmpty() && panel->NameValue().isEmpty());
    EXPECT_TRUE(cod->text().isEmpty() && name->text().isEmpty());
}

TEST_F(GetPanelTest, FocusColourAndLayoutsFollowTheFocusAcrossThePanelBorder) {
    const QColor own = panel->Color();
    // If the panel were black already, the colour checks below could not tell focused from
    // unfocused.
    ASSERT_NE(own, QColor(Qt::black));
    panel->Set(QStringLiteral("15"), QStringLiteral("A12.3"), QStringLiteral("Гвозди"));

    panel->setFocus();
    EXPECT_EQ(panel->Color(), QColor(Qt::black));  // ZFocusColor left at 0
    EXPECT_EQ(layouts.activated, QStringList{kEnglish});

    // Moves inside the panel are no enter: the saved colour survives them.
    name->setFocus();
    cod->setFocus();
    // One layout for each step: English on entering the panel, Russian for the name edit, English
    // for the code edit.
    EXPECT_EQ(layouts.activated, (QStringList{kEnglish, kRussian, kEnglish}));
    // Both edits now hold drafts that were never confirmed. Leaving the panel has to put "A12.3"
    // and the committed name back.
    QTest::keyClick(cod, Qt::Key_9);
    name->setText(QStringLiteral("typed"));
    EXPECT_EQ(exits, 0);

    outside->setFocus();
    EXPECT_EQ(panel->Color(), own);
    EXPECT_EQ(cod->text(), QStringLiteral("A12.3"));
    EXPECT_EQ(name->text(), QStringLiteral("Гвозди"));
    EXPECT_EQ(exits, 1);

    // Entering the name edit from outside ends with the Russian layout, the code edit with
    // the English one.
    panel->SetFocusColor(Qt::yellow);
    layouts.activated.clear();
    name->setFocus();
    EXPECT_EQ(layouts.activated, (QStringList{kEnglish, kRussian}));
    EXPECT_EQ(panel->Color(), QColor(Qt::yellow));
    // Entering an edit puts the caret at the end, so typing continues the text.
    EXPECT_EQ(name->cursorPosition(), name->text().size());
    outside->setFocus();
    layouts.activated.clear();
    cod->setFocus();
    EXPECT_EQ(layouts.activated, (QStringList{kEnglish, kEnglish}));
    EXPECT_EQ(exits, 2);

    // Another window taking the focus is no exit.
    QWidget dialog;
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    EXPECT_EQ(exits, 2);
    EXPECT_EQ(panel->Color(), QColor(Qt::yellow));
}

TEST_F(GetPanelTest, TabInAnEditMovesTheFocusOnce) {
    // The form has two tab stops, the outside edit and the panel. If both the edit and the panel
    // handled the key, the second move would end on the panel again.
    for (QLineEdit* edit : {cod, name}) {
        SCOPED_TRACE(edit->objectName().toStdString());
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Tab);
        EXPECT_EQ(focused(), QStringLiteral("Outside"));
    }
}

TEST_F(GetPanelTest, KeysAFocusedChildIgnoresAreNotThePanels) {
    cod->setText(QStringLiteral("A12"));
    // Qt hands a key that a widget ignores on to its parent. The panel must not take such a key
    // for its own, or 5 on the button would replace the code with "5".
    button->setFocus();
    QTest::keyClick(button, Qt::Key_5);
    name->setFocus();
    QTest::keyClick(name, Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(cod->text(), QStringLiteral("A12"));
    // Escape on the panel itself is one of the characters it discards.
    panel->setFocus();
    // Accepting the key keeps it from going on to the parent, where a QDialog would close on
    // Escape.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
    QApplication::sendEvent(panel, &escape);
    EXPECT_TRUE(escape.isAccepted());
    EXPECT_EQ(focused(), QStringLiteral("GetPanel1"));
}

TEST_F(GetPanelTest, ReturningFromAnotherWindowIsNoEntry) {
    cod->setFocus();
    cod->setText(QStringLiteral("A12"));
    cod->setCursorPosition(1);
    layouts.activated.clear();
    // A focus that returns with its window or after a popup closes must leave caret and layout
    // alone. An ordinary entry would move the caret from 1 to the end and activate a layout.
    for (Qt::FocusReason reason : {Qt::ActiveWindowFocusReason, Qt::PopupFocusReason}) {
        QFocusEvent back(QEvent::FocusIn, reason);
        QApplication::sendEvent(cod, &back);
    }
    EXPECT_EQ(cod->cursorPosition(), 1);
    EXPECT_TRUE(layouts.activated.isEmpty());
}

TEST_F(GetPanelTest, TheCodeChangesByItsKeysOnly) {
    cod->setFocus();
    cod->setText(QStringLiteral("A12"));
    cod->selectAll();
    EXPECT_EQ(contextMenuOffers(cod),
              (QStringList{QStringLiteral("Copy"), QStringLiteral("Select All")}));
    // On X11 this release would paste the primary selection. The edit accepts the event, which
    // also keeps it from reaching the panel.
    QMouseEvent middle(QEvent::MouseButtonRelease, QPointF(5, 5), cod->mapToGlobal(QPointF(5, 5)),
                       Qt::MiddleButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(cod, &middle);
    EXPECT_TRUE(middle.isAccepted());
    QApplication::clipboard()->setText(QStringLiteral("xyz"));
    // With the caret inside the text, a paste by either shortcut would show up between "A" and
    // "12".
    cod->setCursorPosition(1);
    QTest::keyClick(cod, Qt::Key_Insert, Qt::ShiftModifier);
    QTest::keyClick(cod, Qt::Key_V, Qt::ControlModifier);
    // Shift+Delete cuts the selection, so something has to be selected for the check to mean
    // anything.
    cod->selectAll();
    QTest::keyClick(cod, Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(cod->text(), QStringLiteral("A12"));
}

TEST_F(GetPanelTest, DestroyedWhileItsEditHasTheFocus) {
    name->setFocus();
    // Deleting a focused child makes Qt move the focus, and this must not be reported as an exit
    // by a panel that is going away. The form drops the panel from its children, so it is not
    // deleted twice. The fixture's pointers to the panel and its parts must not be used after
    // this.
    delete panel;
    EXPECT_EQ(exits, 0);
    EXPECT_TRUE(form.isVisible());
}

TEST(KeyboardLayouts, FindTheXkbGroupOfALayout) {
    // The group counts from 0: a layout without a number is group 0, and ":2" means 1. The number
    // decides, not the position, as "us:3" right after "de" is group 2. A variant in brackets is
    // skipped, the name must match in full, so "rus" is not "ru", and a layout that is not listed
    // gives -1.
    const struct {
        const char* symbols;
        const char* layout;
        int group;
    } cases[] = {
        {"pc+us+ru:2+inet(evdev)", "us", 0},
        {"pc+us+ru:2+inet(evdev)", "ru", 1},
        {"pc+ru(winkeys)+us:2+inet(evdev)", "ru", 0},
        {"pc+ru(winkeys)+us:2+inet(evdev)", "us", 1},
        {"pc+de+us:3", "us", 2},
        {"pc+us+inet(evdev)", "ru", -1},
        {"pc+rus+inet(evdev)", "ru", -1},
        {"", "us", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(controls::xkbGroupOf(c.layout, c.symbols), c.group)
            << c.symbols << " " << c.layout;
    }
}

}  // namespace
