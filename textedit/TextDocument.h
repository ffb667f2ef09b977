#pragma once

#include <QString>
#include <QStringView>

#include <compare>
#include <utility>
#include <vector>

// The text of a line editor without its view: one QString per line, the caret and the
// anchor of the selection, and the undo history. Everything here is counted in lines and
// UTF-16 columns; what depends on the font (vertical moves, widths) is the view's.
class TextDocument {
public:
    // A place between characters: line and column index, both from 0 (UTF-16 units).
    struct Position {
        int line = 0;
        int column = 0;
        friend auto operator<=>(const Position&, const Position&) = default;
    };
    // The lines an edit has written, first to last; none when last < first.
    struct Lines {
        int first = 0;
        int last = -1;
        bool empty() const { return last < first; }
    };
    enum class Motion { Left, Right, WordLeft, WordRight, LineStart, LineEnd, TextStart, TextEnd };

    // Never below 1: an empty text is one empty line.
    int lineCount() const { return static_cast<int>(lines_.size()); }
    const QString& line(int index) const { return lines_[static_cast<std::size_t>(index)]; }
    QString toPlainText() const;

    // Appends '\n'-separated lines after the last one; an empty text (one empty line) is
    // replaced by them, and then the history goes with it. Returns the first new line.
    int appendLines(QStringView text);
    // Replaces the text, the history and the caret.
    void setPlainText(QStringView text);

    Position cursor() const { return cursor_; }
    Position anchor() const { return anchor_; }
    // Moves the caret, clamped into the text; with keepAnchor the selection follows it.
    void setCursor(Position position, bool keepAnchor = false);
    bool hasSelection() const { return anchor_ != cursor_; }
    // The selection's start and end, in text order.
    std::pair<Position, Position> selection() const { return std::minmax(anchor_, cursor_); }
    QString selectedText() const;
    void selectAll();
    // The run of word characters, spaces or other marks the position is in; an empty
    // line's position alone.
    std::pair<Position, Position> wordAt(Position position) const;
    void move(Motion motion, bool keepAnchor);

    // Replaces the selection, if any, with text ('\n' splits lines) and puts the caret after.
    // A typed edit joins the typed one before it when both stay within a line.
    Lines replaceSelection(const QString& text, bool typed = false);
    bool canUndo() const { return !undo_.empty(); }
    bool canRedo() const { return !redo_.empty(); }
    Lines undo();
    Lines redo();

private:
    // An edit as the history keeps it: at `from`, `removed` was replaced by `inserted`.
    struct Change {
        Position from;
        QString removed;
        QString inserted;
        bool typed = false;  // a keystroke's, which may join the step before it
    };

    static Position endOf(Position from, const QString& text);
    void addLines(QStringView text);
    Position replace(Position from, Position to, const QString& text);
    void record(Change change);

    std::vector<QString> lines_ = std::vector<QString>(1);
    Position cursor_;
    Position anchor_;
    std::vector<Change> undo_;
    std::vector<Change> redo_;
};
