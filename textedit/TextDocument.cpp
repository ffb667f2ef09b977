/*
 * Keeps the text as a list of lines and applies edits to it so that they can be undone. An edit
 * runs through replaceSelection(): record() first notes what the selection held, then replace()
 * swaps it for the new text and gives the caret's new place. undo() and redo() run the same
 * replace() with the two texts of a Change exchanged, and find the span to replace with endOf().
 * Between calls the list holds at least one line, which the clamping of positions relies on, and
 * no line contains a '\n'.
 */
#include "textedit/TextDocument.h"

#include <algorithm>
#include <iterator>

namespace {

enum class CharClass { Space, Word, Other };

// Judges one UTF-16 unit at a time, so both halves of a surrogate pair come out as Other and stay
// in one run.
CharClass classOf(QChar c) {
    if (c.isSpace())
        return CharClass::Space;
    if (c.isLetterOrNumber() || c == u'_')
        return CharClass::Word;
    return CharClass::Other;
}

}  // namespace

// --- the text ---------------------------------------------------------------------------

void TextDocument::addLines(QStringView text) {
    const std::size_t needed = lines_.size() + static_cast<std::size_t>(text.count(u'\n')) + 1;
    // Reserving just the exact count would reallocate on every small append; at least doubling
    // keeps a series of them cheap. With a capacity of 100 and 101 needed, 200 are reserved.
    if (needed > lines_.capacity())
        lines_.reserve(std::max(needed, lines_.capacity() * 2));
    qsizetype start = 0;
    for (;;) {
        // A text with n breaks gives n + 1 lines: an empty text adds one empty line, and "a\n"
        // adds "a" and an empty one.
        const qsizetype nl = text.indexOf(u'\n', start);
        const qsizetype end = nl < 0 ? text.size() : nl;
        lines_.emplace_back(text.mid(start, end - start).toString());
        if (nl < 0)
            return;
        start = nl + 1;
    }
}

int TextDocument::appendLines(QStringView text) {
    if (lines_.size() == 1 && lines_.front().isEmpty()) {
        lines_.clear();  // the caret at 0, 0 stays valid: at least one line comes
        undo_.clear();
        redo_.clear();
    }
    // Taken after the clearing above, so it is 0 when the lone empty line was replaced.
    const int first = lineCount();
    addLines(text);
    return first;
}

void TextDocument::setPlainText(QStringView text) {
    lines_.clear();
    // Asks for the old list's capacity to be given back, which clear() alone keeps.
    lines_.shrink_to_fit();
    undo_.clear();
    redo_.clear();
    addLines(text);
    cursor_ = anchor_ = {};
}

QString TextDocument::toPlainText() const {
    // n lines need n - 1 breaks between them; with the exact size reserved, the appends below need
    // not reallocate.
    qsizetype size = static_cast<qsizetype>(lines_.size()) - 1;
    for (const QString& l : lines_)
        size += l.size();
    QString text;
    text.reserve(size);
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (i)
            text += u'\n';
        text += lines_[i];
    }
    return text;
}

QString TextDocument::selectedText() const {
    const auto [from, to] = selection();
    if (from.line == to.line)
        return line(from.line).mid(from.column, to.column - from.column);
    QString text = line(from.line).mid(from.column);
    for (int i = from.line + 1; i < to.line; ++i) {
        text += u'\n';
        text += line(i);
    }
    text += u'\n';
    text += QStringView(line(to.line)).left(to.column);
    return text;
}

// --- edits and their history ----------------------------------------------------------------

TextDocument::Position TextDocument::endOf(Position from, const QString& text) {
    // Finds where the text ends if it starts at `from`, without reading the lines. "ab\ncd" at 2,
    // 5 ends at 3, 2: after a break the start column no longer counts.
    const auto breaks = static_cast<int>(text.count(u'\n'));
    if (breaks == 0)
        return {from.line, from.column + static_cast<int>(text.size())};
    return {from.line + breaks, static_cast<int>(text.size() - text.lastIndexOf(u'\n') - 1)};
}

// Needs both places inside the text and in order, and returns the place after the new text. With
// the lines "abc" and "def", putting "X\nY" in place of 0, 1 to 1, 2 leaves "aX" and "Yf" and
// returns 1, 1.
TextDocument::Position TextDocument::replace(Position from, Position to, const QString& text) {
    const auto at = static_cast<std::size_t>(from.line);
    if (from.line == to.line) {
        lines_[at].remove(from.column, to.column - from.column);
    } else {
        lines_[at].truncate(from.column);
        // The rest of the last line is joined on before the erase takes that line away.
        lines_[at] += QStringView(line(to.line)).mid(to.column);
        lines_.erase(lines_.begin() + from.line + 1, lines_.begin() + to.line + 1);
    }
    const qsizetype nl = text.indexOf(u'\n');
    if (nl < 0) {
        lines_[at].insert(from.column, text);
        return {from.line, from.column + static_cast<int>(text.size())};
    }
    // The lines after the first break are gathered and go in with one insert, so the lines below
    // shift once.
    std::vector<QString> pieces;
    for (qsizetype start = nl + 1;;) {
        const qsizetype next = text.indexOf(u'\n', start);
        pieces.push_back(text.mid(start, next < 0 ? -1 : next - start));
        if (next < 0)
            break;
        start = next + 1;
    }
    // Read before the old rest of the line is joined on, since the caret belongs between the two.
    const int column = static_cast<int>(pieces.back().size());
    pieces.back() += QStringView(lines_[at]).mid(from.column);
    lines_[at].truncate(from.column);
    lines_[at] += QStringView(text).left(nl);
    const auto added = static_cast<int>(pieces.size());
    lines_.insert(lines_.begin() + from.line + 1, std::make_move_iterator(pieces.begin()),
                  std::make_move_iterator(pieces.end()));
    return {from.line + added, column};
}

void TextDocument::record(Change change) {
    // The undone steps fit the text as it was before this edit; redone after it they would hit the
    // wrong places.
    redo_.clear();
    // Keystrokes within a line make one step: typing on, or deleting on either side.
    if (change.typed && !undo_.empty() && undo_.back().typed && !change.inserted.contains(u'\n') &&
        !change.removed.contains(u'\n')) {
        Change& last = undo_.back();
        // Typing on: after "a" at column 3, a "b" at column 4 meets the end of the last insert,
        // and the step becomes "ab".
        if (change.removed.isEmpty() && change.from == endOf(last.from, last.inserted)) {
            last.inserted += change.inserted;
            return;
        }
        if (last.inserted.isEmpty() && change.inserted.isEmpty()) {
            // Deleting forwards: the start stays, and what is removed now stood after what went
            // before.
            if (change.from == last.from) {
                last.removed += change.removed;
                return;
            }
            // Deleting backwards: with the last step at column 4, removing 3 to 4 ends where that
            // step begins, so its start becomes 3 and the text goes in front.
            if (endOf(change.from, change.removed) == last.from) {
                last.from = change.from;
                last.removed.prepend(change.removed);
                return;
            }
        }
    }
    undo_.push_back(std::move(change));
}

TextDocument::Lines TextDocument::replaceSelection(const QString& text, bool typed) {
    const auto [from, to] = selection();
    // Must come before replace(), as selectedText() reads what is about to go.
    record({from, selectedText(), text, typed});
    cursor_ = anchor_ = replace(from, to, text);
    return {from.line, cursor_.line};
}

TextDocument::Lines TextDocument::undo() {
    if (undo_.empty())
        return {};
    Change change = std::move(undo_.back());
    undo_.pop_back();
    // The text now holds `inserted`, so the span is measured by it and `removed` goes back in.
    cursor_ = anchor_ = replace(change.from, endOf(change.from, change.inserted), change.removed);
    const Lines written{change.from.line, cursor_.line};
    change.typed = false;  // what is redone is a step of its own
    redo_.push_back(std::move(change));
    return written;
}

TextDocument::Lines TextDocument::redo() {
    if (redo_.empty())
        return {};
    Change change = std::move(redo_.back());
    redo_.pop_back();
    cursor_ = anchor_ = replace(change.from, endOf(change.from, change.removed), change.inserted);
    const Lines written{change.from.line, cursor_.line};
    // Goes back directly and not through record(), which would clear the steps still to be redone.
    undo_.push_back(std::move(change));
    return written;
}

// --- caret and selection ------------------------------------------------------------------

void TextDocument::setCursor(Position position, bool keepAnchor) {
    // The line is settled first, because the column's limit is the length of that line.
    position.line = std::clamp(position.line, 0, lineCount() - 1);
    position.column = std::clamp(position.column, 0, static_cast<int>(line(position.line).size()));
    cursor_ = position;
    if (!keepAnchor)
        anchor_ = position;
}

void TextDocument::selectAll() {
    anchor_ = {};
    const int last = lineCount() - 1;
    cursor_ = {last, static_cast<int>(line(last).size())};
}

std::pair<TextDocument::Position, TextDocument::Position> TextDocument::wordAt(
    Position position) const {
    position.line = std::clamp(position.line, 0, lineCount() - 1);
    const QString& l = line(position.line);
    position.column = std::clamp(position.column, 0, static_cast<int>(l.size()));
    if (l.isEmpty())
        return {position, position};
    // A place at the line's end takes the character before it, otherwise the one after it counts.
    // In "foo  bar" column 4 lies in the spaces and gives 3 to 5.
    const int at = std::min(position.column, static_cast<int>(l.size()) - 1);
    const CharClass kind = classOf(l[at]);
    int from = at, to = at + 1;
    while (from > 0 && classOf(l[from - 1]) == kind)
        --from;
    while (to < l.size() && classOf(l[to]) == kind)
        ++to;
    return {{position.line, from}, {position.line, to}};
}

void TextDocument::move(Motion motion, bool keepAnchor) {
    Position p = cursor_;
    // The caret's line before the move; cases that end on another line read that line's length
    // themselves.
    const QString& l = line(p.line);
    const int length = static_cast<int>(l.size());
    switch (motion) {
        case Motion::Left:
            // Without keepAnchor a selection collapses to its start, and the caret goes no
            // further.
            if (!keepAnchor && hasSelection()) {
                p = selection().first;
            } else if (p.column > 0) {
                // Steps over both halves of a surrogate pair, so the caret does not stop inside a
                // character.
                p.column -= p.column > 1 && l[p.column - 1].isLowSurrogate() &&
                                    l[p.column - 2].isHighSurrogate()
                                ? 2
                                : 1;
            } else if (p.line > 0) {
                --p.line;
                p.column = static_cast<int>(line(p.line).size());
            }
            break;
        case Motion::Right:
            if (!keepAnchor && hasSelection()) {
                p = selection().second;
            } else if (p.column < length) {
                p.column += p.column + 1 < length && l[p.column].isHighSurrogate() &&
                                    l[p.column + 1].isLowSurrogate()
                                ? 2
                                : 1;
            } else if (p.line + 1 < lineCount()) {
                p = {p.line + 1, 0};
            }
            break;
        case Motion::WordLeft:
            if (p.column == 0) {
                if (p.line > 0)
                    p = {p.line - 1, static_cast<int>(line(p.line - 1).size())};
                break;
            }
            // Spaces first, then the run before them: in "foo  bar" column 5 goes to 3 and then to
            // 0.
            while (p.column > 0 && classOf(l[p.column - 1]) == CharClass::Space)
                --p.column;
            if (p.column > 0)
                for (const CharClass kind = classOf(l[p.column - 1]);
                     p.column > 0 && classOf(l[p.column - 1]) == kind;)
                    --p.column;
            break;
        case Motion::WordRight:
            if (p.column == length) {
                if (p.line + 1 < lineCount())
                    p = {p.line + 1, 0};
                break;
            }
            // The run at the caret, then the spaces after it: in "foo  bar" column 0 goes to 3 and
            // then to 5. When the caret starts among spaces, this loop takes them and the next
            // finds none.
            for (const CharClass kind = classOf(l[p.column]);
                 p.column < length && classOf(l[p.column]) == kind;)
                ++p.column;
            while (p.column < length && classOf(l[p.column]) == CharClass::Space)
                ++p.column;
            break;
        case Motion::LineStart:
            p.column = 0;
            break;
        case Motion::LineEnd:
            p.column = length;
            break;
        case Motion::TextStart:
            p = {};
            break;
        case Motion::TextEnd:
            p.line = lineCount() - 1;
            p.column = static_cast<int>(line(p.line).size());
            break;
    }
    setCursor(p, keepAnchor);
}
