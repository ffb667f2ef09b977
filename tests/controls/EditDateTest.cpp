/*
 * Drives a TEditDate with Qt key, mouse, input method and focus events and checks its text, caret,
 * messages and handler calls. The fixture places it between two line edits in an active form,
 * records what the handlers receive and reads the reported texts from RecordedMessages. Table
 * tests set text and caret anew for each row, because what a key does depends on the caret
 * position. Two modes are covered: by default a key pulls the text into the range, while with
 * SetAlarmMessage(true) leaving the control reports a bad date and restores the default. The date
 * conversions are tested at the end without a control.
 */
#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "controls/EditDate.h"
#include "controls/MessageSeam.h"
#include "tests/controls/ContextMenu.h"
#include "tests/controls/QtPrinters.h"

namespace {

using controls::encodeDate;

// For dates that exist: encodeDate gives an empty result for a date such as 29.02.2001, and it is
// dereferenced here unchecked.
TDateTime date(int y, int m, int d) {
    return *encodeDate(y, m, d);
}

// A small form: the date edit between two named siblings, shown and active so that the
// focus moves as it does for a user.
struct EditDateTest : testing::Test {
    // Declared before the form, so it is there when the controls are created and is destroyed
    // after them.
    controls::RecordedMessages messages;
    QWidget form;
    // The form owns and deletes the three edits. Their creation order is also the tab order, which
    // the Tab test relies on.
    QLineEdit* prior = new QLineEdit(&form);
    TEditDate* edit = new TEditDate(&form);
    QLineEdit* next = new QLineEdit(&form);
    // Key codes as OnEditDateKeyDown receives them, 37 for Left for instance. A key that the
    // control clears does not appear here.
    QList<quint16> keys;
    int exits = 0;

    void SetUp() override {
        // The control looks up its neighbours by these names once SetNextFocusCompName or
        // SetPriorFocusCompName is given one.
        prior->setObjectName(QStringLiteral("Prior"));
        edit->setObjectName(QStringLiteral("EditDate1"));
        next->setObjectName(QStringLiteral("Next"));
        auto* layout = new QVBoxLayout(&form);
        layout->addWidget(prior);
        layout->addWidget(edit);
        layout->addWidget(next);
        edit->OnEditDateKeyDown = [this](QObject* sender, quint16& key, Qt::KeyboardModifiers) {
            EXPECT_EQ(sender, edit);
            keys.append(key);
        };
        edit->OnEditDateExit = [this](QObject* sender) {
            EXPECT_EQ(sender, edit);
            ++exits;
        };
        form.show();
        form.activateWindow();
        // Focus events need an active window. Without it the tests would fail later in places that
        // have nothing to do with the cause.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        edit->setFocus();
        ASSERT_TRUE(edit->hasFocus());
    }

    // The text goes first, because setText moves the caret to the end. It also resets the modified
    // flag, so isModified() afterwards tells whether a key changed the text.
    void place(const QString& text, int caret) {
        edit->setText(text);
        edit->setCursorPosition(caret);
    }

    void leave() {
        next->setFocus();
        QCoreApplication::processEvents();  // the control calls the focus back queued
    }
};

TEST_F(EditDateTest, StartsWithTheDefaultDateAndRange) {
    TEditDate fresh;
    EXPECT_EQ(fresh.text(), QStringLiteral("01.01.2001"));
    // 61 pixels, or wider where the font would clip the ten characters.
    EXPECT_GE(fresh.width(), 61);
    EXPECT_GE(fresh.width(), fresh.fontMetrics().horizontalAdvance(fresh.text()) + 4);
    EXPECT_EQ(fresh.ZDefaultValue(), date(2001, 1, 1));
    EXPECT_EQ(fresh.ZSDateValue(), date(1800, 1, 1));
    EXPECT_EQ(fresh.ZEDateValue(), date(3000, 12, 31));
    EXPECT_FALSE(fresh.ZAlarmMessage() || fresh.ZSelectHighLight() || fresh.ZUpDownExit());
    EXPECT_TRUE(messages.shown.isEmpty());

    // At 6 pixels the ten characters need less than 61, so the minimum width shows. The
    // application font is shared by the whole test program and has to be put back.
    const QFont font = QApplication::font();
    QFont small = font;
    small.setPixelSize(6);
    QApplication::setFont(small);
    EXPECT_EQ(TEditDate().width(), 61);
    QApplication::setFont(font);
}

// Text and caret before, the characters typed one after another, and text and caret expected
// afterwards. A refused character leaves both as they were.
struct TypingCase {
    const char* text;
    int caret;
    const char* typed;
    const char* result;
    int caretAfter;
};

// Clamping mode, default range unless a case says otherwise.
const TypingCase kTyping[] = {
    {"15.06.2001", 0, "3", "31.06.2001", 1},  // 35 becomes 31; June 31 is kept
    {"10.03.2001", 0, "0", "01.03.2001", 1},  // 00 becomes 01
    {"15.06.2001", 0, "4", "15.06.2001", 0},  // no day starts with 4
    {"31.06.2001", 1, "5", "31.06.2001", 1},  // after 3 only 0 or 1
    {"31.06.2001", 1, "0", "30.06.2001", 3},  // and the caret jumps the dot
    {"05.06.2001", 1, "0", "05.06.2001", 1},  // after 0 no 0
    {"15.06.2001", 3, "1", "15.12.2001", 4},  // 16 becomes 12
    {"15.10.2001", 3, "0", "15.01.2001", 4},  // 00 becomes 01
    {"15.06.2001", 3, "2", "15.06.2001", 3},
    {"15.12.2001", 4, "3", "15.12.2001", 4},  // after 1 only 0-2
    {"15.12.2001", 4, "1", "15.11.2001", 6},
    {"15.06.2001", 6, "3", "15.06.3000", 7},  // year 3 becomes 3000
    {"15.06.3000", 7, "1", "15.06.3000", 7},  // then only zeros
    {"15.06.3000", 8, "0", "15.06.3000", 9},
    {"15.06.2001", 6, "0", "15.06.2001", 6},
    {"15.06.2001", 6, "1", "15.06.1801", 7},  // 1001: the year after the start year
    {"15.06.2001", 9, "7", "15.06.2007", 10},
    {"15.06.2001", 2, "5", "15.06.2001", 2},  // nothing at the dots or the end
    {"15.06.2001", 5, "5", "15.06.2001", 5},
    {"15.06.2001", 10, "5", "15.06.2001", 10},
    {"15.06.2001", 0, "a.-", "15.06.2001", 0},
    {"15.06.2001", 4, "\b", "15.06.2001", 4},
    {"15.06.2001", 0, "2907", "29.07.2001", 6},
};

TEST_F(EditDateTest, KeyPressOverwritesByCaretPosition) {
    // The last row, "2907" at caret 0, shows a whole walk: 2 gives 25 with the caret at 1, 9 gives
    // 29 and the caret jumps the dot to 3, 0 keeps month 06 with the caret at 4, and 7 gives 07
    // with the caret at 6.
    for (const auto& c : kTyping) {
        SCOPED_TRACE(testing::Message() << c.text << " caret " << c.caret << " typed " << c.typed);
        place(QString::fromLatin1(c.text), c.caret);
        QTest::keyClicks(edit, QString::fromLatin1(c.typed));
        EXPECT_EQ(edit->text(), QString::fromLatin1(c.result));
        EXPECT_EQ(edit->cursorPosition(), c.caretAfter);
        // An accepted key need not be a change: typing 0 over the 0 at caret 8 of 15.06.3000 moves
        // the caret to 9 but leaves the flag off.
        EXPECT_EQ(edit->isModified(), std::strcmp(c.text, c.result) != 0);
    }
    EXPECT_TRUE(messages.shown.isEmpty());
}

TEST_F(EditDateTest, DeleteAndReadOnlyChangeNothing) {
    place(QStringLiteral("15.06.2001"), 4);
    QTest::keyClick(edit, Qt::Key_Delete);
    EXPECT_EQ(edit->text(), QStringLiteral("15.06.2001"));
    // Delete leaves the text alone and is not passed on to the handler either.
    EXPECT_TRUE(keys.isEmpty());

    // Read-only stops the keys but not setText, so place() still works here.
    edit->setReadOnly(true);
    place(QStringLiteral("15.06.2001"), 0);
    QTest::keyClicks(edit, QStringLiteral("29"));
    EXPECT_EQ(edit->text(), QStringLiteral("15.06.2001"));
    EXPECT_EQ(edit->cursorPosition(), 0);
    EXPECT_TRUE(keys.isEmpty());  // digit key codes are cleared too
}

// Committed text takes the same path as typed characters: 2 gives 25, 9 gives 29 and moves the
// caret to 3, then 4 and 7 are refused because no month starts with them. The caret therefore
// stays at 3.
TEST_F(EditDateTest, InputMethodTextFollowsTheKeyRules) {
    place(QStringLiteral("15.06.2001"), 0);
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("2947"));
    QApplication::sendEvent(edit, &commit);
    EXPECT_EQ(edit->text(), QStringLiteral("29.06.2001"));
    EXPECT_EQ(edit->cursorPosition(), 3);
}

// A null bound leaves the control's default, 01.01.1800 or 31.12.3000, in force. The caret matters
// as much as the text, since it decides which part of the date gives way.
struct ClampCase {
    const char* start;  // nullptr: the default
    const char* end;
    const char* text;
    int caret;
    const char* typed;  // nullptr: CheckDiapazon called directly
    const char* result;
};

// At the lower bound the text is pulled upwards. With start 10.05.2000, month 03 becomes 06, the
// month after the start month, and year 1999 becomes 2001. A start in December has no following
// month in its year, so 01.03.2000 becomes the start 10.12.2000 itself. A day too early within the
// start month also becomes the start.
const ClampCase kClamp[] = {
    // The month before the end month (the key changed the text, the clamp sees caret 0).
    {nullptr, "15.05.2012", "10.05.2012", 0, "2", "20.04.2012"},
    // Changed text: caret 0 lets step 2 put the year back.
    {nullptr, "15.05.2012", "20.06.2011", 9, "2", "20.06.2011"},
    // Unchanged text: the clamp sees caret 10 and pulls the month back instead.
    {nullptr, "15.05.2012", "20.06.2012", 9, "2", "20.04.2012"},
    // Unchanged text, the clamp at the caret after the advance: 6 and 3.
    {nullptr, "15.05.2012", "10.06.2012", 4, "6", "10.04.2012"},
    {nullptr, "15.05.2012", "20.05.2012", 1, "0", "15.05.2012"},
    {nullptr, "15.05.2012", "20.05.2012", 4, nullptr, "15.05.2012"},
    {nullptr, "15.05.2012", "10.10.2099", 0, nullptr, "10.10.2011"},  // the year before the end
    {"10.05.2000", nullptr, "01.03.2000", 0, nullptr, "01.06.2000"},
    {"10.05.2000", nullptr, "01.05.2000", 0, nullptr, "10.05.2000"},
    {"10.05.2000", nullptr, "01.07.1999", 0, nullptr, "01.07.2001"},
    {"10.12.2000", nullptr, "01.03.2000", 0, nullptr, "10.12.2000"},
    {"01.01.0500", nullptr, "15.06.0999", 0, nullptr, "15.06.0999"},
    {nullptr, nullptr, "31.02.2001", 0, nullptr, "31.02.2001"},  // no month lengths
};

TEST_F(EditDateTest, ClampPullsTheTextIntoRange) {
    for (const auto& c : kClamp) {
        SCOPED_TRACE(testing::Message() << c.text << " caret " << c.caret);
        // Each row gets its own control, so bounds set for one row do not carry over to the next.
        TEditDate control(&form);
        if (c.end != nullptr) {
            control.SetEDateValue(controls::strToDate(QString::fromLatin1(c.end)));
        }
        if (c.start != nullptr) {
            control.SetSDateValue(controls::strToDate(QString::fromLatin1(c.start)));
        }
        // Text before caret again, as setText would move the caret to the end and so change which
        // part is clamped.
        control.setText(QString::fromLatin1(c.text));
        control.setCursorPosition(c.caret);
        if (c.typed != nullptr) {
            QTest::keyClicks(&control, QString::fromLatin1(c.typed));
        } else {
            control.CheckDiapazon();
        }
        EXPECT_EQ(control.text(), QString::fromLatin1(c.result));
    }
    EXPECT_TRUE(messages.shown.isEmpty());
}

TEST_F(EditDateTest, ClampRaisesOnPartsThatAreNoNumbers) {
    // Called directly, CheckDiapazon lets ConvertError out to its caller. A key press must not,
    // since Qt does not support exceptions that pass through its event delivery.
    edit->setText(QStringLiteral("ab.cd.efgh"));
    EXPECT_THROW(edit->CheckDiapazon(), controls::ConvertError);
    // From a key the error goes to the standard error report.
    edit->setCursorPosition(0);
    QTest::keyClick(edit, Qt::Key_1);
    EXPECT_EQ(messages.errors.size(), 1);
}

TEST_F(EditDateTest, BoundSettersRefuseWithTheirMessages) {
    const QString endBeforeStart =
        QStringLiteral("Дата конца диапазона меньше даты начала, необходимо исправить дату конца");
    const QString startAfterEnd =
        QStringLiteral("Дата начала диапазона больше даты конца, необходимо исправить дату начала");
    const QString startAfterValue = QStringLiteral(
        "Дата начала диапазона больше текущей даты, необходимо исправить дату начала");
    const QString endBeforeValue =
        QStringLiteral("Дата конца диапазона меньше текущей даты, необходимо исправить дату конца");
    // Setter and getter are member pointers, so one loop can run different properties and read
    // back the one that was set.
    struct Case {
        void (TEditDate::*setter)(TDateTime);
        TDateTime value;
        QString message;  // empty: stored
        TDateTime (TEditDate::*getter)() const;
    };
    // Start and end must differ: setting one equal to the other is refused. The start setter words
    // its refusal in terms of the end, and the end setter in terms of the start. A default may
    // equal the end, as 31.12.3000 is stored. A start of 2500 is stored without a message although
    // the default 01.01.2001 then lies before it.
    const Case cases[] = {
        {&TEditDate::SetSDateValue, date(3000, 12, 31), endBeforeStart, &TEditDate::ZSDateValue},
        {&TEditDate::SetSDateValue, date(3100, 1, 1), endBeforeStart, &TEditDate::ZSDateValue},
        {&TEditDate::SetSDateValue, date(2500, 1, 1), {}, &TEditDate::ZSDateValue},
        {&TEditDate::SetEDateValue, date(1800, 1, 1), startAfterEnd, &TEditDate::ZEDateValue},
        {&TEditDate::SetEDateValue, date(1900, 1, 1), {}, &TEditDate::ZEDateValue},
        {&TEditDate::SetDefaultValue, date(1799, 12, 31), startAfterValue,
         &TEditDate::ZDefaultValue},
        {&TEditDate::SetDefaultValue, date(3001, 1, 1), endBeforeValue, &TEditDate::ZDefaultValue},
        {&TEditDate::SetDefaultValue, date(3000, 12, 31), {}, &TEditDate::ZDefaultValue},
        {&TEditDate::SetDefaultValue, date(1900, 1, 1), {}, &TEditDate::ZDefaultValue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        TEditDate control;
        // Read from the new control, so a refused value can be compared with what was there before
        // the call.
        const TDateTime before = (control.*c.getter)();
        // The record belongs to the fixture and collects the messages of each control made in this
        // loop.
        messages.shown.clear();
        (control.*c.setter)(c.value);
        if (c.message.isEmpty()) {
            EXPECT_TRUE(messages.shown.isEmpty());
            EXPECT_EQ((control.*c.getter)(), c.value);
        } else {
            EXPECT_EQ(messages.shown, QStringList{c.message});
            EXPECT_EQ((control.*c.getter)(), before);
        }
    }
    // Only the default writes the text.
    TEditDate control;
    // Moving the start afterwards leaves the text alone, even though SetDefaultValue has just
    // written it.
    control.SetDefaultValue(date(2012, 3, 5));
    EXPECT_EQ(control.text(), QStringLiteral("05.03.2012"));
    control.SetSDateValue(date(2000, 1, 1));
    EXPECT_EQ(control.text(), QStringLiteral("05.03.2012"));
}

TEST_F(EditDateTest, DefaultBelowOneIsShownAsATime) {
    // Days count from 30.12.1899, so 15.06.1850 is a negative number. Numbers below one are shown
    // as a time without the date, and a whole day has no fraction, which gives 0:00:00.
    edit->SetDefaultValue(date(1850, 6, 15));
    EXPECT_EQ(edit->text(), QStringLiteral("0:00:00"));
}

TEST_F(EditDateTest, ExitCheckReportsAndRestoresTheDefault) {
    struct Case {
        const char* text;
        QString message;  // empty: accepted
    };
    // The first date does not exist, the next two lie outside the default range, and the last is
    // its final day, which still counts as inside. The range message quotes the refused text and
    // both bounds, with a carriage return in between.
    const Case cases[] = {
        {"31.06.2001", QStringLiteral("Введенное значение даты некорректно")},
        {"10.10.1700", QStringLiteral("Значение <10.10.1700> не попадает в диапазон допустимых "
                                      "значений - \r< 01.01.1800 - 31.12.3000 >")},
        {"01.01.3001", QStringLiteral("Значение <01.01.3001> не попадает в диапазон допустимых "
                                      "значений - \r< 01.01.1800 - 31.12.3000 >")},
        {"31.12.3000", {}},
    };
    // Without this the exit check is off and such a date would be accepted, as the next test
    // shows.
    edit->SetAlarmMessage(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        messages.shown.clear();
        exits = 0;
        // After an accepted row the focus is in the next edit and has to come back. After a
        // refused one the control has it already and this call changes nothing.
        edit->setFocus();
        edit->setText(QString::fromLatin1(c.text));
        // Any place but 0 will do: a refusal has to bring the caret back to 0 together with the
        // default text.
        edit->setCursorPosition(5);
        leave();
        if (c.message.isEmpty()) {
            EXPECT_TRUE(messages.shown.isEmpty());
            EXPECT_EQ(exits, 1);
            EXPECT_TRUE(next->hasFocus());
            EXPECT_EQ(edit->text(), QString::fromLatin1(c.text));
        } else {
            EXPECT_EQ(messages.shown, QStringList{c.message});
            // OnEditDateExit runs for an accepted date and stays silent for a refused one, so a
            // host can take its call as a sign that the user has left.
            EXPECT_EQ(exits, 0);
            EXPECT_TRUE(edit->hasFocus());
            EXPECT_EQ(edit->text(), QStringLiteral("01.01.2001"));
            EXPECT_EQ(edit->cursorPosition(), 0);
        }
    }
}

TEST_F(EditDateTest, TypedInvalidDayIsKeptWhileClampingAndRefusedOnExitWhenChecking) {
    // Typing 3 over the 1 of 15 gives 35, which is clamped to 31. June has no 31st, but clamping
    // does not look at month lengths, so in the default mode the control can be left with it.
    place(QStringLiteral("15.06.2001"), 0);
    QTest::keyClick(edit, Qt::Key_3);
    leave();
    EXPECT_EQ(edit->text(), QStringLiteral("31.06.2001"));
    EXPECT_EQ(exits, 1);
    EXPECT_TRUE(messages.shown.isEmpty());

    edit->SetAlarmMessage(true);
    // The first leave() moved the focus away, and a second exit needs the control to have it
    // again.
    edit->setFocus();
    place(QStringLiteral("15.06.2001"), 0);
    QTest::keyClick(edit, Qt::Key_3);
    // Typing behaves the same with the check on: 35 still becomes 31, and the impossible date is
    // refused on leaving.
    EXPECT_EQ(edit->text(), QStringLiteral("31.06.2001"));
    leave();
    EXPECT_EQ(messages.shown, QStringList{QStringLiteral("Введенное значение даты некорректно")});
    EXPECT_EQ(edit->text(), QStringLiteral("01.01.2001"));
    EXPECT_TRUE(edit->hasFocus());
}

TEST_F(EditDateTest, LeftAndRightSkipTheDots) {
    // The dots follow positions 2 and 5, where no digit can be typed. Left from 3 therefore goes
    // to 1 and Right from 4 to 6, while steps inside a field move by one.
    const struct {
        Qt::Key key;
        int from;
        int to;
    } cases[] = {
        {Qt::Key_Left, 3, 1},  {Qt::Key_Left, 6, 4},  {Qt::Key_Left, 4, 3}, {Qt::Key_Right, 1, 3},
        {Qt::Key_Right, 4, 6}, {Qt::Key_Right, 0, 1}, {Qt::Key_Home, 7, 0}, {Qt::Key_End, 3, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " from " << c.from);
        place(QStringLiteral("15.06.2001"), c.from);
        QTest::keyClick(edit, c.key);
        EXPECT_EQ(edit->cursorPosition(), c.to);
        EXPECT_FALSE(edit->hasSelectedText());
    }
    // These are virtual key codes as on Windows, not Qt::Key values: 37 Left, 39 Right, 36 Home,
    // 35 End. Outside the highlight mode they all reach the handler.
    EXPECT_EQ(keys, (QList<quint16>{37, 37, 37, 39, 39, 39, 36, 35}));
}

TEST_F(EditDateTest, HighlightModeKeepsOneCharacterSelected) {
    edit->SetSelectHighLight(true);
    EXPECT_FALSE(edit->hasSelectedText());  // setting the mode selects nothing
    // Here selected is where the one-character selection starts, which is the next place to be
    // typed over. Right from 1 selects 3 beyond the dot, 1 typed at 1 gives 11 and selects 3 as
    // well, and a refused A leaves 4 selected.
    const struct {
        Qt::Key key;
        int from;
        int selected;
    } cases[] = {
        {Qt::Key_Left, 3, 1},  {Qt::Key_Left, 7, 6}, {Qt::Key_Right, 1, 3},
        {Qt::Key_Right, 3, 4}, {Qt::Key_Home, 8, 0}, {Qt::Key_2, 0, 1},
        {Qt::Key_1, 1, 3},     {Qt::Key_A, 4, 4},    {Qt::Key_Left, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " from " << c.from);
        place(QStringLiteral("15.06.2001"), c.from);
        QTest::keyClick(edit, c.key);
        EXPECT_EQ(edit->selectionStart(), c.selected);
        EXPECT_EQ(edit->selectedText().size(), 1);
    }
    // Left, Right and Home are cleared in this mode: only the digits reach the host.
    EXPECT_EQ(keys, (QList<quint16>{'2', '1'}));

    // A click just before a dot lands on the next field.
    edit->setText(QStringLiteral("15.06.2001"));
    // The caret is put before the dot just to find the pixel position of that place, then moved to
    // 7, so that only the click can account for the selection found at 3.
    edit->setCursorPosition(2);
    const QPoint beforeDot = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
    edit->setCursorPosition(7);
    QTest::mouseClick(edit, Qt::LeftButton, {}, beforeDot);
    EXPECT_EQ(edit->selectionStart(), 3);
    EXPECT_EQ(edit->selectedText(), QStringLiteral("0"));
}

TEST_F(EditDateTest, UpAndDownMoveTheFocusByName) {
    QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_TRUE(edit->hasFocus());  // ZUpDownExit off

    edit->SetUpDownExit(true);
    edit->SetNextFocusCompName(QStringLiteral("Next"));
    // No sibling has this name, so Up finds no target and the focus stays where it is.
    edit->SetPriorFocusCompName(QStringLiteral("Nobody"));
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_TRUE(edit->hasFocus());
    QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_TRUE(next->hasFocus());
    // The handler sees each arrow key whether or not it moves the focus: the first Down with the
    // mode off, the Up without a target, and the Down that left.
    EXPECT_EQ(keys, (QList<quint16>{40, 38, 40}));
    EXPECT_EQ(exits, 1);

    edit->setFocus();
    // The widget is called Prior, so this also shows that the name is matched without regard to
    // case.
    edit->SetPriorFocusCompName(QStringLiteral("prior"));
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_TRUE(prior->hasFocus());

    // Tab moves on as usual and reaches the host once.
    keys.clear();
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_TRUE(next->hasFocus());
    // A key that the control passes on must not be reported a second time: 9 is Tab, once.
    EXPECT_EQ(keys, QList<quint16>{9});
}

TEST_F(EditDateTest, OnlyTheKeysChangeTheText) {
    place(QStringLiteral("15.06.2001"), 2);
    edit->selectAll();
    // contextMenuOffers lists disabled actions too, so Cut, Paste and the like must be absent from
    // the menu, not just greyed out.
    EXPECT_EQ(contextMenuOffers(edit),
              (QStringList{QStringLiteral("Copy"), QStringLiteral("Select All")}));
    // On X11 a line edit pastes the primary selection when the middle button is released. Press
    // and release are both sent, and neither may change the text.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent middle(type, QPointF(5, 5), edit->mapToGlobal(QPointF(5, 5)), Qt::MiddleButton,
                           type == QEvent::MouseButtonPress ? Qt::MiddleButton : Qt::NoButton,
                           Qt::NoModifier);
        QApplication::sendEvent(edit, &middle);
    }
    EXPECT_EQ(edit->text(), QStringLiteral("15.06.2001"));
}

TEST_F(EditDateTest, AButtonPressedToLeaveAnInvalidDateIsDrawnUpAgain) {
    auto* button = new QPushButton(QStringLiteral("OK"), &form);
    button->show();
    edit->SetAlarmMessage(true);
    // A date before the range, so the press on the button makes the exit check refuse it.
    place(QStringLiteral("10.10.1700"), 0);
    // The message box takes the release: the press alone reaches the button.
    QTest::mousePress(button, Qt::LeftButton);
    // The focus comes back by a queued call, so the events have to run before the checks. As no
    // release follows, the button would stay drawn pressed if it were not raised.
    QCoreApplication::processEvents();
    EXPECT_EQ(messages.shown.size(), 1);
    EXPECT_FALSE(button->isDown());
    EXPECT_TRUE(edit->hasFocus());
    delete button;
}

// A form made in a form editor sets the three values in an order of its own.
TEST_F(EditDateTest, ADesignedRangeComesUpAsDesignedInAnyOrder) {
    // The whole range lies beyond the default end of 31.12.3000. Set on its own through
    // SetSDateValue, a start of 3100 would be refused, so the properties cannot be checked one by
    // one as they arrive.
    const QDate start(3100, 1, 1), end(3200, 12, 31), value(3150, 6, 15);
    // Each letter is one property: S the start, E the end, D the default.
    const char* const orders[] = {"EDS", "DSE", "SED", "ESD"};
    for (const char* order : orders) {
        SCOPED_TRACE(order);
        TEditDate control(&form);
        for (const char* c = order; *c; ++c) {
            const char* name = *c == 'S'   ? "ZSDateValue"
                               : *c == 'E' ? "ZEDateValue"
                                           : "ZDefaultValue";
            control.setProperty(name, *c == 'S' ? start : *c == 'E' ? end : value);
        }
        // The three values are read back after the event loop has run, when the whole set is known
        // and the order no longer counts.
        QCoreApplication::processEvents();
        EXPECT_EQ(control.ZSDateValue(), date(3100, 1, 1));
        EXPECT_EQ(control.ZEDateValue(), date(3200, 12, 31));
        EXPECT_EQ(control.ZDefaultValue(), date(3150, 6, 15));
        EXPECT_EQ(control.text(), QStringLiteral("15.06.3150"));
        EXPECT_EQ(control.property("ZDefaultValue").toDate(), value);
    }
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.shown.join(u'|').toStdString();
    // The generated code calls the writers directly; an invalid design is still refused.
    TEditDate control(&form);
    // The start lies after the end, so no order of setting can make this pair valid. A message
    // must appear, and the bounds that remain must still be in order.
    control.setZSDateValue(QDate(2500, 1, 1));
    control.setZEDateValue(QDate(2400, 1, 1));
    QCoreApplication::processEvents();
    EXPECT_FALSE(messages.shown.isEmpty());
    EXPECT_LT(control.ZSDateValue(), control.ZEDateValue());
    // A form editor picks its input field by the declared property type, so the property has to be
    // a QDate and not a day number.
    EXPECT_EQ(
        QString::fromLatin1(control.metaObject()
                                ->property(control.metaObject()->indexOfProperty("ZSDateValue"))
                                .typeName()),
        QStringLiteral("QDate"));
}

TEST_F(EditDateTest, GettersReadTheTextParts) {
    edit->setText(QStringLiteral("05.03.2012"));
    EXPECT_EQ(edit->GetDay(), QStringLiteral("05"));
    EXPECT_EQ(edit->GetMonth(), QStringLiteral("03"));
    EXPECT_EQ(edit->GetYear(), QStringLiteral("2012"));
    EXPECT_EQ(edit->GetMySQLDate(), QStringLiteral("2012.03.05"));
    EXPECT_EQ(edit->GetDate(), date(2012, 3, 5));
    // The part getters and GetDate differ here: parts are cut from the text as it stands, whereas
    // a full date must exist, so 31 June raises ConvertError.
    edit->setText(QStringLiteral("31.06.2001"));
    EXPECT_THROW(edit->GetDate(), controls::ConvertError);
}

TEST(DateTimeText, ConvertsLikeThePlatform) {
    // The whole part counts days from 30.12.1899 and the fraction is the time of day. That makes
    // 01.01.1900 day 2 and the day before the origin -1.
    EXPECT_EQ(date(1899, 12, 30), 0.0);
    EXPECT_EQ(date(1900, 1, 1), 2.0);
    EXPECT_EQ(date(1899, 12, 29), -1.0);
    EXPECT_EQ(date(2001, 1, 1), 36892.0);
    EXPECT_FALSE(encodeDate(2001, 2, 29));
    EXPECT_TRUE(encodeDate(2000, 2, 29));

    EXPECT_EQ(controls::dateTimeToText(36892.0), QStringLiteral("01.01.2001"));
    // The fraction .75 is three quarters of a day, 18:00. A whole number is shown without a time,
    // as in the line before.
    EXPECT_EQ(controls::dateTimeToText(36892.75), QStringLiteral("01.01.2001 18:00:00"));
    EXPECT_EQ(controls::dateTimeToText(0.5), QStringLiteral("12:00:00"));
    // In a negative number the fraction still counts forwards by its size: -1.25 is a quarter of a
    // day, 6:00, and the date is left out as for 0.5.
    EXPECT_EQ(controls::dateTimeToText(-1.25), QStringLiteral("6:00:00"));
    EXPECT_EQ(controls::dateToText(date(1800, 1, 1)), QStringLiteral("01.01.1800"));
    EXPECT_EQ(controls::dateToText(date(999, 3, 4)), QStringLiteral("04.03.0999"));

    // Reading accepts parts without leading zeros, although dateToText writes them. textToDate
    // refuses a text with a time in it, which textToDateTime takes.
    EXPECT_EQ(controls::textToDate(QStringLiteral("5.3.2012")), date(2012, 3, 5));
    EXPECT_FALSE(controls::textToDate(QStringLiteral("31.06.2001")));
    EXPECT_FALSE(controls::textToDate(QStringLiteral("01.01.2001 1:00")));
    EXPECT_EQ(controls::textToDateTime(QStringLiteral("01.01.2001 18:00")), 36892.75);
    EXPECT_EQ(controls::textToDateTime(QStringLiteral("12:00:00")), 0.5);
    // A leading blank is accepted, but a character after the digits raises ConvertError.
    EXPECT_EQ(controls::strToInt(QStringLiteral(" 12")), 12);
    EXPECT_THROW(controls::strToInt(QStringLiteral("1:")), controls::ConvertError);
}

}  // namespace
