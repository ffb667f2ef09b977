#include <gtest/gtest.h>

#include <QString>

#include "textedit/TextDocument.h"

namespace {

using Pos = TextDocument::Position;
using Motion = TextDocument::Motion;

std::string str(const QString& s) {
    return s.toStdString();
}

TextDocument withText(QStringView text) {
    TextDocument doc;
    doc.setPlainText(text);
    return doc;
}

TEST(TextDocumentText, AppendReplacesOnlyTheEmptyTextAndKeepsLinesApart) {
    TextDocument doc;
    EXPECT_EQ(doc.lineCount(), 1);
    EXPECT_EQ(doc.appendLines(u"a\nб"), 0);  // the one empty line goes
    EXPECT_EQ(doc.appendLines(u"\nc"), 2);
    EXPECT_EQ(str(doc.toPlainText()), "a\nб\n\nc");
    EXPECT_EQ(doc.lineCount(), 4);
    EXPECT_EQ(str(doc.line(2)), "");

    doc.setCursor({3, 1});
    doc.replaceSelection(QStringLiteral("x"));
    doc.appendLines(u"d");  // the text is not empty: the history stays
    EXPECT_TRUE(doc.canUndo());
    doc.setPlainText(u"z");
    EXPECT_FALSE(doc.canUndo());
    EXPECT_EQ(doc.cursor(), (Pos{0, 0}));
    EXPECT_EQ(doc.lineCount(), 1);
}

// Each edit on "one\ntwo\nthree" from anchor to caret, then undone and redone.
TEST(TextDocumentEdits, ReplaceUndoAndRedoRestoreTextAndCaret) {
    struct Case {
        Pos anchor, cursor;
        const char16_t* inserted;
        std::string after;
        Pos caret;
        int firstWritten, lastWritten;
        Pos undoneCaret;  // after the text put back
    };
    const Case cases[] = {
        {{0, 1}, {0, 1}, u"X", "oXne\ntwo\nthree", {0, 2}, 0, 0, {0, 1}},
        {{0, 3}, {0, 3}, u"\nA\nB", "one\nA\nB\ntwo\nthree", {2, 1}, 0, 2, {0, 3}},
        {{2, 2}, {0, 1}, u"-", "o-ree", {0, 2}, 0, 0, {2, 2}},  // selected backwards
        {{1, 3}, {2, 0}, u"", "one\ntwothree", {1, 3}, 1, 1, {2, 0}},
        {{1, 1}, {1, 2}, u"a\nb", "one\nta\nbo\nthree", {2, 1}, 1, 2, {1, 2}},
    };
    const QString before = QStringLiteral("one\ntwo\nthree");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        TextDocument doc = withText(before);
        doc.setCursor(c.anchor);
        doc.setCursor(c.cursor, true);
        const TextDocument::Lines written = doc.replaceSelection(QString::fromUtf16(c.inserted));
        EXPECT_EQ(str(doc.toPlainText()), c.after);
        EXPECT_EQ(doc.cursor(), c.caret);
        EXPECT_FALSE(doc.hasSelection());
        EXPECT_EQ(written.first, c.firstWritten);
        EXPECT_EQ(written.last, c.lastWritten);

        doc.undo();
        EXPECT_EQ(doc.toPlainText(), before);
        EXPECT_EQ(doc.cursor(), c.undoneCaret);
        EXPECT_FALSE(doc.canUndo());
        doc.redo();
        EXPECT_EQ(str(doc.toPlainText()), c.after);
        EXPECT_EQ(doc.cursor(), c.caret);
        EXPECT_FALSE(doc.canRedo());
    }
}

// Backspace and Delete as the editor does them: the caret moves with the anchor kept,
// then the selection goes.
void erase(TextDocument& doc, bool forward) {
    doc.move(forward ? Motion::Right : Motion::Left, true);
    doc.replaceSelection(QString(), true);
}

TEST(TextDocumentEdits, KeystrokesWithinALineJoinIntoOneStep) {
    TextDocument doc = withText(u"ab");
    doc.setCursor({0, 1});
    for (const QChar key : QStringView(u"xyz"))
        doc.replaceSelection(QString(key), true);
    EXPECT_EQ(str(doc.toPlainText()), "axyzb");
    doc.undo();
    EXPECT_EQ(str(doc.toPlainText()), "ab");
    EXPECT_FALSE(doc.canUndo());
    doc.redo();

    // Deleting on either side of the caret joins too, but not onto the typing.
    erase(doc, false);
    erase(doc, false);
    erase(doc, true);
    EXPECT_EQ(str(doc.toPlainText()), "ax");
    doc.undo();
    EXPECT_EQ(str(doc.toPlainText()), "axyzb");
    EXPECT_EQ(doc.cursor(), (Pos{0, 5}));
    EXPECT_TRUE(doc.canUndo());

    // A line break starts a step (the typing after it joins it), and a new edit drops what
    // could be redone.
    doc.replaceSelection(QStringLiteral("\n"), true);
    doc.replaceSelection(QStringLiteral("q"), true);
    doc.undo();
    EXPECT_EQ(str(doc.toPlainText()), "axyzb");
    EXPECT_TRUE(doc.canUndo());
    EXPECT_TRUE(doc.canRedo());
    doc.replaceSelection(QStringLiteral("w"));
    EXPECT_FALSE(doc.canRedo());
    // Nor does a keystroke join an edit that was none.
    doc.replaceSelection(QStringLiteral("v"), true);
    doc.undo();
    EXPECT_EQ(str(doc.toPlainText()), "axyzbw");
}

TEST(TextDocumentCaret, MotionsStepOverPairsWordsAndLineEnds) {
    // "a😀b" keeps the emoji as two UTF-16 units; "x  y.z" has runs of each kind.
    const QString text = QStringLiteral("a\U0001F600b\nx  y.z\n");
    struct Case {
        Pos from;
        Motion motion;
        Pos to;
    };
    const Case cases[] = {
        {{0, 1}, Motion::Right, {0, 3}},     {{0, 3}, Motion::Left, {0, 1}},
        {{0, 4}, Motion::Right, {1, 0}},     {{1, 0}, Motion::Left, {0, 4}},
        {{0, 0}, Motion::Left, {0, 0}},      {{2, 0}, Motion::Right, {2, 0}},
        {{1, 0}, Motion::WordRight, {1, 3}}, {{1, 3}, Motion::WordRight, {1, 4}},
        {{1, 6}, Motion::WordRight, {2, 0}}, {{1, 3}, Motion::WordLeft, {1, 0}},
        {{1, 0}, Motion::WordLeft, {0, 4}},  {{1, 2}, Motion::LineEnd, {1, 6}},
        {{1, 2}, Motion::LineStart, {1, 0}}, {{1, 2}, Motion::TextEnd, {2, 0}},
        {{1, 2}, Motion::TextStart, {0, 0}},
    };
    TextDocument doc = withText(text);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from.line << ':' << c.from.column << " motion "
                                        << static_cast<int>(c.motion));
        doc.setCursor(c.from);
        doc.move(c.motion, false);
        EXPECT_EQ(doc.cursor(), c.to);
        EXPECT_FALSE(doc.hasSelection());
    }

    // A plain move off a selection lands on its edge; a kept anchor extends it.
    doc.setCursor({1, 1});
    doc.setCursor({1, 4}, true);
    doc.move(Motion::Left, false);
    EXPECT_EQ(doc.cursor(), (Pos{1, 1}));
    doc.move(Motion::LineEnd, true);
    EXPECT_EQ(str(doc.selectedText()), "  y.z");
    doc.setCursor({0, 1}, true);
    EXPECT_EQ(doc.selectedText(), QStringLiteral("\U0001F600b\nx"));
    doc.selectAll();
    EXPECT_EQ(doc.selectedText(), text);
}

TEST(TextDocumentCaret, PositionsAreClampedAndWordsFoundByKind) {
    TextDocument doc = withText(u"ab_1  +-\n");
    doc.setCursor({5, 40});
    EXPECT_EQ(doc.cursor(), (Pos{1, 0}));
    doc.setCursor({-1, -3});
    EXPECT_EQ(doc.cursor(), (Pos{0, 0}));

    using Span = std::pair<Pos, Pos>;
    EXPECT_EQ(doc.wordAt({0, 2}), (Span{{0, 0}, {0, 4}}));
    EXPECT_EQ(doc.wordAt({0, 5}), (Span{{0, 4}, {0, 6}}));
    EXPECT_EQ(doc.wordAt({0, 8}), (Span{{0, 6}, {0, 8}}));  // the line's end: its last run
    EXPECT_EQ(doc.wordAt({1, 0}), (Span{{1, 0}, {1, 0}}));  // an empty line
}

}  // namespace
