/*
 * Drives LargeTextEdit through its public calls and through Qt key, mouse and wheel events, then
 * checks the text, caret, selection, clipboard, undo history, scroll ranges and painted picture.
 * The first test needs no window; the others use a fixture that shows a small edit and waits for
 * focus before any input. Positions are zero-based line and column pairs. The clipboard is shared
 * by the whole process, so its content can carry over from one test to the next.
 */
#include <QAction>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <memory>

#include "FormsTestSupport.h"
#include "textedit/LargeTextEdit.h"

namespace {

using formstest::q;
using Pos = LargeTextEdit::Position;

// Looks an action up by its shortcut, which does not depend on the menu's wording. A miss marks
// the test failed but still returns a valid pointer, so callers can dereference the result.
QAction* action(const QMenu& menu, QKeySequence::StandardKey key) {
    for (QAction* a : menu.actions())
        if (a->shortcut() == QKeySequence(key))
            return a;
    ADD_FAILURE() << "no action for " << QKeySequence(key).toString().toStdString();
    // Static so that it outlives the call; nothing is connected to it, so triggering it has no
    // effect.
    static QAction none;
    return &none;
}

// GoogleTest builds a new fixture for each test, so text, history and scroll position start fresh.
class Edit : public ::testing::Test {
protected:
    void SetUp() override {
        // The size matters to the tests: a click at (290, 190) must fall below two lines, three
        // lines must fit without vertical scrolling, and a page must hold more than 3 lines.
        edit.resize(300, 200);
        edit.show();
        edit.activateWindow();
        edit.setFocus();
        // A fatal failure in SetUp keeps the test body from running, so a missing focus is
        // reported once and not as many wrong texts.
        ASSERT_TRUE(formstest::waitFor([&] { return edit.hasFocus(); }));
    }
    // Typed characters, Cyrillic ones too (QTest's key clicks know ASCII only).
    void keys(const QString& text) {
        for (const QChar c : text) {
            // The key code is 0, so the edit has only the event's text to go by. One event goes
            // out per UTF-16 unit.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(&edit, &press);
        }
    }
    void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(&edit, k, m); }
    // The point before column `column` of line `index`, tabs aside (the edit's margin is 4).
    QPoint at(int index, int column) {
        const QFontMetricsF fm(edit.font());
        const int lineHeight = static_cast<int>(std::ceil(fm.lineSpacing()));
        const qreal x = 4 + fm.horizontalAdvance(edit.line(index).left(column));
        return QPoint(static_cast<int>(x), 4 + lineHeight * index + lineHeight / 2);
    }

    LargeTextEdit edit;
};

TEST(LargeTextEditText, AppendSetAndClearCountLinesAsBlocks) {
    LargeTextEdit edit;
    EXPECT_EQ(edit.lineCount(), 1);  // an empty text is one empty line
    EXPECT_EQ(edit.toPlainText(), QString());
    edit.appendLines(q("один\tдва"));  // replaces the empty line
    EXPECT_EQ(edit.lineCount(), 1);
    // Text with a break in it adds two lines here, so with the empty one appended next the count
    // is 1 + 2 + 1 = 4.
    edit.appendLines(q("три\nчетыре"));
    edit.appendLines(QString());  // an empty line after the last
    EXPECT_EQ(edit.lineCount(), 4);
    EXPECT_EQ(edit.toPlainText(), q("один\tдва\nтри\nчетыре\n"));
    EXPECT_EQ(edit.line(2), q("четыре"));
    // Three breaks make four lines, the last one empty.
    edit.setPlainText(q("\n\nx\n"));
    EXPECT_EQ(edit.lineCount(), 4);
    EXPECT_EQ(edit.toPlainText(), q("\n\nx\n"));
    edit.clear();
    EXPECT_EQ(edit.lineCount(), 1);
    EXPECT_TRUE(edit.toPlainText().isEmpty());

    QString many;
    // No break after the last number, since it would add an empty line to each block. The first
    // append replaces the lone empty line and the second adds to it, giving exactly 200000 lines.
    for (int i = 0; i < 100000; ++i)
        many += QString::number(i) + (i + 1 < 100000 ? q("\n") : QString());
    edit.appendLines(many);
    edit.appendLines(many);
    EXPECT_EQ(edit.lineCount(), 200000);
    EXPECT_EQ(edit.line(199999), q("99999"));
    EXPECT_EQ(edit.toPlainText(), many + u'\n' + many);
}

TEST_F(Edit, TypingBackspaceDeleteEnterAndTab) {
    keys(q("Привет мир"));
    EXPECT_EQ(edit.toPlainText(), q("Привет мир"));
    // Three steps left from column 10 put the caret at column 7, before "мир", so Backspace takes
    // the space at column 6.
    key(Qt::Key_Left);
    key(Qt::Key_Left);
    key(Qt::Key_Left);
    key(Qt::Key_Backspace);  // the space
    key(Qt::Key_Return);
    EXPECT_EQ(edit.toPlainText(), q("Привет\nмир"));
    EXPECT_EQ(edit.cursorPosition(), (Pos{1, 0}));
    key(Qt::Key_Backspace);  // joins the lines
    EXPECT_EQ(edit.toPlainText(), q("Приветмир"));
    key(Qt::Key_Tab);
    EXPECT_EQ(edit.toPlainText(), q("Привет\tмир"));
    EXPECT_TRUE(edit.hasFocus());  // Tab typed, not a focus move
    key(Qt::Key_End);
    key(Qt::Key_Delete);  // nothing after the end of the text
    key(Qt::Key_Home);
    key(Qt::Key_Delete);
    EXPECT_EQ(edit.toPlainText(), q("ривет\tмир"));
    key(Qt::Key_Up);  // first line: stays
    key(Qt::Key_Return);
    key(Qt::Key_Return);
    key(Qt::Key_Up);
    key(Qt::Key_Delete);  // the empty line goes
    EXPECT_EQ(edit.toPlainText(), q("\nривет\tмир"));
    key(Qt::Key_Home, Qt::ControlModifier);
    key(Qt::Key_Backspace);  // nothing before the start
    key(Qt::Key_End, Qt::ControlModifier);
    // Five letters, a tab and three letters make column 9; a tab counts as one column.
    EXPECT_EQ(edit.cursorPosition(), (Pos{1, 9}));
    EXPECT_EQ(edit.lineCount(), 2);
    key(Qt::Key_Backspace, Qt::ControlModifier);  // the word before the caret
    EXPECT_EQ(edit.toPlainText(), q("\nривет\t"));
}

TEST_F(Edit, VerticalMovesKeepTheColumnAndPagesMoveByTheView) {
    QString text;
    for (int i = 0; i < 1000; ++i)
        text += (i == 1 ? q("ab") : q("abcdef")) + (i < 999 ? q("\n") : QString());
    edit.setPlainText(text);
    edit.setCursorPosition({0, 5});
    key(Qt::Key_Down);
    EXPECT_EQ(edit.cursorPosition(), (Pos{1, 2}));  // the short line's end
    key(Qt::Key_Down);
    EXPECT_EQ(edit.cursorPosition(), (Pos{2, 5}));  // back at the column it had
    QScrollBar* v = edit.verticalScrollBar();
    // The vertical bar counts in lines, not pixels, which lets the page step be added to a line
    // number below.
    const int page = v->pageStep();
    ASSERT_GT(page, 3);
    key(Qt::Key_PageDown);
    EXPECT_EQ(edit.cursorPosition().line, 2 + page);
    // The view moves by the same page as the caret, from 0 to page.
    EXPECT_EQ(v->value(), page);
    key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(edit.cursorPosition(), (Pos{999, 6}));
    EXPECT_EQ(v->value(), v->maximum());
    EXPECT_EQ(v->maximum(), 1000 - page);  // the last line fits in the view at the bottom
    key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(v->value(), 0);
    const QPointF inside(10, 10);
    // An angle delta of 120 is one notch of a common wheel, and the minus sign turns it towards
    // the user.
    QWheelEvent wheel(inside, edit.viewport()->mapToGlobal(inside), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(edit.viewport(), &wheel);
    EXPECT_EQ(v->value(), QApplication::wheelScrollLines());  // a notch down scrolls lines
}

TEST_F(Edit, KeyboardSelectionCopyCutPaste) {
    edit.setPlainText(q("первая\nвторая\nтретья"));
    edit.setCursorPosition({0, 2});
    // Down goes from (0, 2) to (1, 2) and Right to (1, 3), so the selection spans the break
    // between the lines.
    key(Qt::Key_Down, Qt::ShiftModifier);
    key(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(edit.selectedText(), q("рвая\nвто"));
    key(Qt::Key_C, Qt::ControlModifier);
    QClipboard* clipboard = QGuiApplication::clipboard();
    EXPECT_EQ(clipboard->text(), q("рвая\nвто"));
    key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(edit.toPlainText(), q("перая\nтретья"));
    EXPECT_EQ(clipboard->text(), q("рвая\nвто"));
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit.toPlainText(), q("первая\nвторая\nтретья"));
    EXPECT_EQ(edit.cursorPosition(), (Pos{1, 3}));
    // CR LF and a lone CR must each become a single break, so the paste makes three lines and not
    // four.
    clipboard->setText(q("a\r\nb\rc"));  // from another program's lines
    // Selects the "р" at column 3, which the paste then replaces, leaving "вто" before it and "ая"
    // after.
    key(Qt::Key_Right, Qt::ShiftModifier);
    key(Qt::Key_V, Qt::ControlModifier);  // replaces the selection
    EXPECT_EQ(edit.toPlainText(), q("первая\nвтоa\nb\ncая\nтретья"));

    key(Qt::Key_A, Qt::ControlModifier);
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), edit.toPlainText());
    // With a selection, Left goes to its start instead of one character back from the caret.
    key(Qt::Key_Left);  // collapses to the start
    EXPECT_FALSE(edit.hasSelection());
    EXPECT_EQ(edit.cursorPosition(), (Pos{0, 0}));
}

TEST_F(Edit, MouseDragAndDoubleClickSelect) {
    edit.setPlainText(q("код\tНаименование\tцена\nвторая строка"));
    QTest::mousePress(edit.viewport(), Qt::LeftButton, {}, at(0, 1));
    QTest::mouseMove(edit.viewport(), at(1, 3));
    QTest::mouseRelease(edit.viewport(), Qt::LeftButton, {}, at(1, 3));
    EXPECT_EQ(edit.selectedText(), q("од\tНаименование\tцена\nвто"));
    // A click with Shift keeps the anchor of the drag and moves only the other end, here to the
    // end of "вторая".
    QTest::mouseClick(edit.viewport(), Qt::LeftButton, Qt::ShiftModifier, at(1, 6));
    EXPECT_EQ(edit.selectedText(), q("од\tНаименование\tцена\nвторая"));
    // Column 9 lies inside "строка", which covers columns 7 to 12.
    QTest::mouseDClick(edit.viewport(), Qt::LeftButton, {}, at(1, 9));
    EXPECT_EQ(edit.selectedText(), q("строка"));
    QTest::mouseClick(edit.viewport(), Qt::LeftButton, {}, QPoint(290, 190));  // below the end
    // A click under the last line goes to its end: 6 + 1 + 6 = 13.
    EXPECT_EQ(edit.cursorPosition(), (Pos{1, 13}));
    EXPECT_FALSE(edit.hasSelection());
}

TEST_F(Edit, ReadOnlyCopiesButDoesNotChange) {
    edit.setPlainText(q("текст"));
    edit.setReadOnly(true);
    keys(q("x"));
    key(Qt::Key_Backspace);
    key(Qt::Key_Return);
    // Gives Cut something to remove, so the unchanged text shows that the read-only state stopped
    // it.
    edit.selectAll();
    key(Qt::Key_X, Qt::ControlModifier);
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit.toPlainText(), q("текст"));
    const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList enabled;
    // Shortcuts are gathered in menu order, so the comparison also fixes Copy before Select All.
    for (QAction* a : menu->actions())
        if (a->isEnabled() && !a->isSeparator())
            enabled << a->shortcut().toString();
    EXPECT_EQ(enabled, (QStringList{QKeySequence(QKeySequence::Copy).toString(),
                                    QKeySequence(QKeySequence::SelectAll).toString()}));
    // Emptied so that the text found below can only have come from the menu's Copy.
    QGuiApplication::clipboard()->clear();
    action(*menu, QKeySequence::Copy)->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), q("текст"));
}

TEST_F(Edit, ContextMenuEditsWhenEditable) {
    edit.setPlainText(q("раз два"));
    edit.setCursorPosition({0, 4});
    // The second argument keeps the anchor at column 4, which selects "два".
    edit.setCursorPosition({0, 7}, true);
    const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    EXPECT_FALSE(action(*menu, QKeySequence::Undo)->isEnabled());  // nothing done yet
    action(*menu, QKeySequence::Cut)->trigger();
    EXPECT_EQ(edit.toPlainText(), q("раз "));
    edit.setCursorPosition({0, 0});
    // A menu enables Paste by what the clipboard held when it opened: a new one after the cut.
    const std::unique_ptr<QMenu> afterCut(edit.createStandardContextMenu());
    action(*afterCut, QKeySequence::Paste)->trigger();
    EXPECT_EQ(edit.toPlainText(), q("двараз "));
    // The first menu still works on the edit as it is now, so it selects the pasted text too.
    action(*menu, QKeySequence::SelectAll)->trigger();
    EXPECT_EQ(edit.selectedText(), q("двараз "));
    // Undo was disabled in the first menu, so a menu opened after the edits is needed.
    const std::unique_ptr<QMenu> later(edit.createStandardContextMenu());
    action(*later, QKeySequence::Undo)->trigger();
    // One undo takes back only the paste; the cut before it stays.
    EXPECT_EQ(edit.toPlainText(), q("раз "));
}

// Keystrokes within a line undo as one step; a paste, a line break and a cut as one each.
TEST_F(Edit, UndoAndRedoStepByStep) {
    edit.setPlainText(q("начало"));
    edit.setCursorPosition({0, 6});
    keys(q(" слово"));
    key(Qt::Key_Backspace);
    key(Qt::Key_Backspace);
    key(Qt::Key_Return);
    QGuiApplication::clipboard()->setText(q("a\nb"));
    key(Qt::Key_V, Qt::ControlModifier);
    edit.setCursorPosition({0, 0});
    edit.setCursorPosition({0, 3}, true);
    key(Qt::Key_X, Qt::ControlModifier);
    // States run from newest to oldest: six texts for five steps, namely the cut, the paste, the
    // line break, the two Backspaces together and the typed word. Typing and deleting are separate
    // steps.
    const QStringList states = {q("ало сло\na\nb"), q("начало сло\na\nb"), q("начало сло\n"),
                                q("начало сло"),    q("начало слово"),     q("начало")};
    EXPECT_EQ(edit.toPlainText(), states.front());
    for (int i = 1; i < states.size(); ++i) {
        key(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(edit.toPlainText(), states[i]) << i;
    }
    key(Qt::Key_Z, Qt::ControlModifier);  // nothing before the first step
    EXPECT_EQ(edit.toPlainText(), states.back());
    // Redo walks the same list backwards, starting one before the oldest state, which is the text
    // now shown.
    for (int i = static_cast<int>(states.size()) - 2; i >= 0; --i) {
        key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(edit.toPlainText(), states[i]) << i;
    }
    // Takes back the cut, which leaves the caret after the restored "нач", where the "x" then goes
    // in.
    key(Qt::Key_Z, Qt::ControlModifier);
    keys(q("x"));  // after the restored text; a new edit ends what could be redone
    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(edit.toPlainText(), q("начxало сло\na\nb"));
    edit.setPlainText(q("новый"));  // a new text has no history
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(edit.toPlainText(), q("новый"));
}

// The horizontal range follows the widest line; tabs advance to stops 48 pixels apart, so a
// line of tabs is as wide as its stops whatever the text between them.
TEST_F(Edit, ScrollRangesFollowLongLinesAndTabStops) {
    QScrollBar* h = edit.horizontalScrollBar();
    // The range is the content's width less this, so the expected values hold whatever a scroll
    // bar or frame takes from the 300 pixels.
    const int room = edit.viewport()->width();
    EXPECT_EQ(h->maximum(), 0);
    struct Case {
        const char* line;
        int width;
    };
    // Ten tabs end at 10 * 48 = 480, also with short text before some of them as long as each
    // piece stays within its stop; twenty end at 960.
    for (const Case& c :
         {Case{"\t\t\t\t\t\t\t\t\t\t", 480}, Case{"a\tbb\tccc\t\t\t\t\t\t\t\t", 480},
          Case{"\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t", 960}}) {
        edit.clear();
        edit.appendLines(q(c.line));
        // Margins of 4 on both sides and the caret's pixel.
        EXPECT_EQ(h->maximum(), c.width + 9 - room) << c.line;
    }
    edit.clear();
    edit.appendLines(q("short\n") + QString(400, u'Ж') + q("\nshort"));
    const qreal wide = QFontMetricsF(edit.font()).horizontalAdvance(QString(400, u'Ж'));
    // Font advances can be fractional while the bar holds whole pixels, hence the tolerance.
    EXPECT_NEAR(h->maximum(), wide + 9 - room, 2);
    // Moving the caret to the end of the wide line must bring it into view, and column 0 of the
    // next line must bring the view back.
    edit.setCursorPosition({1, 400});
    EXPECT_NEAR(h->value(), h->maximum(), 2);
    edit.setCursorPosition({2, 0});
    EXPECT_EQ(h->value(), 0);
    EXPECT_EQ(edit.verticalScrollBar()->maximum(), 0);
}

TEST_F(Edit, ShowsTheEndOfManyLinesAndTheSelection) {
    QString text;
    // Each line begins with its own number, so the pictures of the top and the bottom cannot match
    // if the right lines are painted.
    for (int i = 0; i < 200000; ++i)
        text += q("%1\tСтрока\t").arg(i) + (i + 1 < 200000 ? q("\n") : QString());
    edit.setPlainText(text);
    edit.verticalScrollBar()->setValue(edit.verticalScrollBar()->maximum());
    // grab() renders the widget at once, so no paint event has to be waited for after the scroll.
    const QImage end = edit.grab().toImage();
    edit.verticalScrollBar()->setValue(0);
    const QImage start = edit.grab().toImage();
    EXPECT_NE(end, start);
    edit.selectAll();
    EXPECT_NE(edit.grab().toImage(), start);  // the selection shows
}

}  // namespace
