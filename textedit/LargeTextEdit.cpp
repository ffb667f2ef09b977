/*
 * User input and program calls end in an edit or a caret move on doc_, after which edited() or
 * caretMoved() scrolls the caret into view and repaints. The vertical scroll bar counts lines and
 * the horizontal one pixels, and painting, hit testing and caret placement all convert through
 * their values. Text x positions start at 0 at the line's left edge, before the margin and scroll
 * are applied. columnX, columnAt and drawLine must agree on tabs and measurement, or the caret and
 * selection drift off the glyphs. maxWidth_ grows as wider lines turn up and falls back only in
 * setPlainText and updateMetrics.
 */
#include "textedit/LargeTextEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace {

constexpr int kMargin = 4;             // between the frame and the text, as in Qt's text edits
constexpr char16_t kTableEnd = 0x500;  // Latin and Cyrillic: the estimate's exact range
// Half an inch at 96 dpi, the rich edit's default stop; the lines use tabs as separators.
constexpr qreal kDefaultTabStop = 48;

// A view of part of a line as a QString without copying, for the font metrics' calls.
QString segment(const QString& line, qsizetype from, qsizetype to) {
    // The result points into line's own buffer, so it must not outlive line or be kept across a
    // change to it.
    return QString::fromRawData(line.constData() + from, to - from);
}

}  // namespace

LargeTextEdit::LargeTextEdit(QWidget* parent)
    : QAbstractScrollArea(parent), tabStop_(kDefaultTabStop), metrics_(font()) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    // Fills the advance table and line height, which the estimates and the row arithmetic need
    // before any text arrives.
    updateMetrics();
}

// --- the text ---------------------------------------------------------------------------

void LargeTextEdit::appendLines(const QString& text) {
    // The document returns the index of the first line it wrote, so the estimates below cover the
    // new lines alone. The caret and the scroll position are left as they are, and a reader
    // further up keeps their place.
    const int first = doc_.appendLines(text);
    qreal widest = maxWidth_;
    for (int i = first; i < lineCount(); ++i)
        widest = std::max(widest, estimateWidth(line(i)));
    maxWidth_ = widest;
    updateScrollBars();
    viewport()->update();
    emit textChanged();
}

void LargeTextEdit::setPlainText(const QString& text) {
    doc_.setPlainText(text);
    // The old text's widest line no longer counts, so the maximum is rebuilt from zero over the
    // whole new text.
    maxWidth_ = 0;
    for (int i = 0; i < lineCount(); ++i)
        maxWidth_ = std::max(maxWidth_, estimateWidth(line(i)));
    preferredX_ = -1;
    updateScrollBars();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
    emit textChanged();
}

void LargeTextEdit::clear() {
    setPlainText(QString());
}

QString LargeTextEdit::toPlainText() const {
    return doc_.toPlainText();
}

void LargeTextEdit::setReadOnly(bool readOnly) {
    readOnly_ = readOnly;
}

void LargeTextEdit::setTabStopDistance(qreal distance) {
    // nextTabStop divides by this distance, so it is kept at 1 or more. Every line with a tab may
    // change width, hence the full re-estimate.
    tabStop_ = std::max<qreal>(distance, 1);
    updateMetrics();
}

void LargeTextEdit::replaceSelection(const QString& text, bool typed) {
    // Typing and single-character deletes pass typed as true; pastes, cuts, input method commits
    // and the removal of an existing selection pass false. readOnly_ is not looked at here: the
    // handlers of user input test it first, and insertText called from a program works on a
    // read-only edit too.
    edited(doc_.replaceSelection(text, typed));
}

void LargeTextEdit::insertText(const QString& text) {
    replaceSelection(text, false);
}

void LargeTextEdit::deleteChar(bool forward) {
    if (hasSelection())
        return replaceSelection(QString(), false);
    const Position at = cursorPosition();
    // With no selection, one is made by moving the caret one step with the anchor kept, and then
    // it is replaced by nothing.
    move(forward ? Motion::Right : Motion::Left, true);
    if (cursorPosition() != at)  // else at either end of the text
        replaceSelection(QString(), true);
}

void LargeTextEdit::undo() {
    if (readOnly_ || !doc_.canUndo())
        return;
    edited(doc_.undo());
}

void LargeTextEdit::redo() {
    if (readOnly_ || !doc_.canRedo())
        return;
    edited(doc_.redo());
}

void LargeTextEdit::edited(TextDocument::Lines written) {
    // An edit changes where the caret stands, so the next up or down move must take its x afresh.
    preferredX_ = -1;
    noteLines(written.first, written.last);
    // The ranges have to be current before the caret is scrolled to, because a scroll bar clamps
    // setValue to its range: a caret on a line just added at the end would otherwise stay below
    // the view. noteLines refreshes them only when the width grows, not when the line count
    // changes.
    updateScrollBars();
    ensureCursorVisible();
    restartCaret();
    emit textChanged();
}

// --- caret and selection ------------------------------------------------------------------

void LargeTextEdit::caretMoved() {
    preferredX_ = -1;
    ensureCursorVisible();
    restartCaret();
}

void LargeTextEdit::setCursorPosition(Position position, bool keepAnchor) {
    doc_.setCursor(position, keepAnchor);
    caretMoved();
}

void LargeTextEdit::selectAll() {
    doc_.selectAll();
    ensureCursorVisible();
    restartCaret();
}

void LargeTextEdit::move(Motion motion, bool keepAnchor) {
    using M = TextDocument::Motion;
    // Horizontal moves are the document's, but vertical ones need pixel widths, which are known
    // here. A page is the number of whole lines in view.
    int lines = 0;           // a vertical move's distance
    std::optional<M> along;  // a move within the text, the document's own
    switch (motion) {
        case Motion::Left:
            along = M::Left;
            break;
        case Motion::Right:
            along = M::Right;
            break;
        case Motion::WordLeft:
            along = M::WordLeft;
            break;
        case Motion::WordRight:
            along = M::WordRight;
            break;
        case Motion::LineStart:
            along = M::LineStart;
            break;
        case Motion::LineEnd:
            along = M::LineEnd;
            break;
        case Motion::TextStart:
            along = M::TextStart;
            break;
        case Motion::TextEnd:
            along = M::TextEnd;
            break;
        case Motion::Up:
            lines = -1;
            break;
        case Motion::Down:
            lines = 1;
            break;
        case Motion::PageUp:
            lines = -visibleLines();
            break;
        case Motion::PageDown:
            lines = visibleLines();
            break;
    }
    if (along) {
        doc_.move(*along, keepAnchor);
        return caretMoved();
    }
    // Up and down keep the caret's x, not its column, through lines of any length.
    Position p = doc_.cursor();
    const qreal x = preferredX_ >= 0 ? preferredX_ : columnX(line(p.line), p.column);
    p.line = std::clamp(p.line + lines, 0, lineCount() - 1);
    p.column = columnAt(line(p.line), x);
    // Scrolling by the same distance as the caret keeps it on the same row of the view, except
    // where the bar reaches its end.
    if (motion == Motion::PageUp || motion == Motion::PageDown)
        verticalScrollBar()->setValue(verticalScrollBar()->value() + lines);
    setCursorPosition(p, keepAnchor);
    // This must follow setCursorPosition, which resets preferredX_ through caretMoved.
    preferredX_ = x;
}

void LargeTextEdit::copy() {
    // Without a selection the clipboard keeps what it holds.
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

void LargeTextEdit::cut() {
    if (readOnly_ || !hasSelection())
        return;
    // The copy has to come first, since the replacement removes the selected text.
    copy();
    replaceSelection(QString(), false);
}

void LargeTextEdit::paste() {
    if (readOnly_)
        return;
    QString text = QGuiApplication::clipboard()->text();
    if (text.isEmpty())
        return;
    // Pairs go first: with the single '\r' replaced before them, "a\r\nb" would become "a\n\nb"
    // and gain an empty line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    insertText(text);
}

QMenu* LargeTextEdit::createStandardContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    auto add = [&](const QString& text, QKeySequence::StandardKey key, bool enabled,
                   void (LargeTextEdit::*slot)()) {
        QAction* action = menu->addAction(text, this, slot);
        action->setShortcut(key);
        action->setEnabled(enabled);
    };
    // The enabled states are a snapshot taken when the menu is built, so a menu kept for later use
    // does not follow changes to the selection or clipboard.
    const bool canPaste = !readOnly_ && !QGuiApplication::clipboard()->text().isEmpty();
    add(tr("&Undo"), QKeySequence::Undo, !readOnly_ && doc_.canUndo(), &LargeTextEdit::undo);
    add(tr("&Redo"), QKeySequence::Redo, !readOnly_ && doc_.canRedo(), &LargeTextEdit::redo);
    menu->addSeparator();
    add(tr("Cu&t"), QKeySequence::Cut, !readOnly_ && hasSelection(), &LargeTextEdit::cut);
    add(tr("&Copy"), QKeySequence::Copy, hasSelection(), &LargeTextEdit::copy);
    add(tr("&Paste"), QKeySequence::Paste, canPaste, &LargeTextEdit::paste);
    menu->addSeparator();
    add(tr("Select All"), QKeySequence::SelectAll, true, &LargeTextEdit::selectAll);
    return menu;
}

// --- geometry -------------------------------------------------------------------------------

void LargeTextEdit::updateMetrics() {
    metrics_ = QFontMetricsF(font());
    // Rounded up so that rows start on whole pixels, and at least 1 because the row calculations
    // divide by it.
    lineHeight_ = std::max<qreal>(1, std::ceil(metrics_.lineSpacing()));
    advances_.resize(kTableEnd);
    for (char16_t c = 0; c < kTableEnd; ++c)
        advances_[c] = static_cast<float>(metrics_.horizontalAdvance(QChar(c)));
    fallbackAdvance_ = metrics_.maxWidth();
    // A smaller font or tab distance can narrow the text, so the maximum restarts from estimates.
    // Widths measured exactly before are dropped and found again on painting.
    maxWidth_ = 0;
    for (int i = 0; i < lineCount(); ++i)
        maxWidth_ = std::max(maxWidth_, estimateWidth(line(i)));
    updateScrollBars();
    viewport()->update();
}

qreal LargeTextEdit::nextTabStop(qreal x) const {
    // A tab at a stop goes on to the next one: with stops every 48, x = 30 gives 48 and x = 48
    // gives 96. The small addend covers sums of advances that fall a rounding error short of a
    // stop; without it, such a tab would have almost no width.
    return (std::floor(x / tabStop_ + 1e-9) + 1) * tabStop_;
}

// Adds up single UTF-16 units, so kerning is ignored and a surrogate pair counts as two fallback
// widths.
qreal LargeTextEdit::estimateWidth(QStringView l) const {
    qreal x = 0;
    for (const QChar ch : l) {
        const char16_t c = ch.unicode();
        if (c == u'\t')
            x = nextTabStop(x);
        else
            x += c < kTableEnd ? advances_[c] : fallbackAdvance_;
    }
    return x;
}

qreal LargeTextEdit::columnX(const QString& l, int column) const {
    qreal x = 0;
    for (qsizetype start = 0;;) {
        const qsizetype tab = l.indexOf(u'\t', start);
        // Measures run by run between tabs and stops at column; a tab at column itself lies to the
        // right and is not counted. With letters 10 wide and stops every 48, column 4 of "ab\tc"
        // is 20, then 48 after the tab, then 58, while column 2 is 20.
        const qsizetype end = tab < 0 || tab >= column ? column : tab;
        if (end > start)
            x += metrics_.horizontalAdvance(segment(l, start, end));
        if (end == column)
            return x;
        x = nextTabStop(x);
        start = tab + 1;
    }
}

// A binary search that relies on columnX not decreasing along the line. With letters 10 wide and x
// = 24 in "abcd", it ends at column 3 (x = 30); column 2 (x = 20) is nearer, so 2 is returned. An
// x left of the line gives 0, one past its end gives the line's size, and a tie goes to the right.
int LargeTextEdit::columnAt(const QString& l, qreal x) const {
    // The first column at or right of x, then whichever neighbour is nearer.
    int low = 0, high = static_cast<int>(l.size());
    while (low < high) {
        const int mid = (low + high) / 2;
        if (columnX(l, mid) < x)
            low = mid + 1;
        else
            high = mid;
    }
    if (low > 0 && x - columnX(l, low - 1) < columnX(l, low) - x)
        --low;
    // A column between the halves of a surrogate pair would let an edit split the character, so
    // the caret goes before the pair.
    if (low > 0 && low < l.size() && l[low].isLowSurrogate())
        --low;
    return low;
}

int LargeTextEdit::visibleLines() const {
    // Counts lines that fit whole: a height of 204 with lines of 20 gives 10. The minimum of 1
    // keeps paging moving in a very low widget.
    return std::max(1, static_cast<int>((viewport()->height() - kMargin) / lineHeight_));
}

LargeTextEdit::Position LargeTextEdit::positionAt(QPointF point) const {
    // floor, unlike a plain cast, gives negative rows above the text. A drag above the viewport
    // thus reaches earlier lines, and moving the caret there scrolls the view up.
    const int row = static_cast<int>(std::floor((point.y() - kMargin) / lineHeight_));
    const int index = std::clamp(verticalScrollBar()->value() + row, 0, lineCount() - 1);
    const qreal x = point.x() - kMargin + horizontalScrollBar()->value();
    return {index, columnAt(line(index), x)};
}

void LargeTextEdit::noteLines(int first, int last) {
    qreal widest = 0;
    // Both ends are included, and these are estimates; ensureCursorVisible measures the caret's
    // line exactly.
    for (int i = first; i <= last; ++i)
        widest = std::max(widest, estimateWidth(line(i)));
    noteWidth(widest);
}

void LargeTextEdit::noteWidth(qreal width) {
    // Narrower widths are ignored, so shortening the widest line leaves the horizontal range as it
    // was. Finding the new maximum would take a pass over all lines.
    if (width <= maxWidth_)
        return;
    maxWidth_ = width;
    updateScrollBars();
}

void LargeTextEdit::updateScrollBars() {
    const int visible = visibleLines();
    QScrollBar* v = verticalScrollBar();
    // The last value shows a full final page: 100 lines with 10 visible give 0 to 90.
    v->setRange(0, std::max(0, lineCount() - visible));
    v->setPageStep(visible);
    v->setSingleStep(1);
    QScrollBar* h = horizontalScrollBar();
    // A widest line of 500 gives 509 with both margins and the caret. In a viewport 400 wide the
    // range is then 0 to 109.
    const int content = static_cast<int>(std::ceil(maxWidth_)) + 2 * kMargin + 1;  // and caret
    const int room = viewport()->width();
    h->setRange(0, std::max(0, content - room));
    h->setPageStep(room);
    h->setSingleStep(std::max(1, static_cast<int>(lineHeight_)));
}

void LargeTextEdit::ensureCursorVisible() {
    const Position cursor = doc_.cursor();
    QScrollBar* v = verticalScrollBar();
    const int visible = visibleLines();
    if (cursor.line < v->value())
        v->setValue(cursor.line);
    else if (cursor.line >= v->value() + visible)
        v->setValue(cursor.line - visible + 1);
    const QString& l = line(cursor.line);
    // The estimate may have been too small, so the line's exact width is noted first; otherwise
    // the range could stop setValue short of the caret.
    noteWidth(columnX(l, static_cast<int>(l.size())));
    const qreal x = columnX(l, cursor.column);
    QScrollBar* h = horizontalScrollBar();
    // Leaves out the same margins and caret pixel that updateScrollBars adds. In a viewport 400
    // wide the room is 391, so a caret at x = 500 scrolls to 109, the end of the range for a line
    // of that width.
    const int room = viewport()->width() - 2 * kMargin - 1;
    if (x < h->value())
        h->setValue(static_cast<int>(x));
    else if (x > h->value() + room)
        h->setValue(static_cast<int>(std::ceil(x)) - room);
}

void LargeTextEdit::restartCaret() {
    // The caret shows at once after each move or edit, and its blink starts over from there. A
    // flash time of 0 or less means no blinking, so it stays on. The repaint at the end also
    // serves edited() and caretMoved(), which request none themselves.
    caretOn_ = true;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (hasFocus() && flash > 0)
        blink_.start(flash / 2, this);
    else
        blink_.stop();
    viewport()->update();
}

// --- painting -------------------------------------------------------------------------------

qreal LargeTextEdit::drawLine(QPainter& painter, const QString& l, QPointF origin) const {
    // Walks the same runs and tab stops as columnX, drawing on the way, and returns the line's
    // exact width. origin is on the baseline.
    qreal x = 0;
    for (qsizetype start = 0;;) {
        const qsizetype tab = l.indexOf(u'\t', start);
        const qsizetype end = tab < 0 ? l.size() : tab;
        if (end > start) {
            const QString piece = segment(l, start, end);
            painter.drawText(origin + QPointF(x, 0), piece);
            x += metrics_.horizontalAdvance(piece);
        }
        if (tab < 0)
            return x;
        x = nextTabStop(x);
        start = tab + 1;
    }
}

void LargeTextEdit::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.setFont(font());
    const QPalette& colours = palette();
    const int top = verticalScrollBar()->value();
    const qreal left = kMargin - horizontalScrollBar()->value();
    // One line beyond the whole rows is included, for the row cut off at the bottom edge.
    const int last =
        std::min(lineCount() - 1, top + static_cast<int>(viewport()->height() / lineHeight_) + 1);
    const auto [from, to] = doc_.selection();
    qreal widest = maxWidth_;
    for (int i = top; i <= last; ++i) {
        const QString& l = line(i);
        const qreal y = kMargin + (i - top) * lineHeight_;
        const QPointF origin(left, y + metrics_.ascent());
        painter.setPen(colours.color(QPalette::Text));
        widest = std::max(widest, drawLine(painter, l, origin));
        // The line is already drawn in the normal colour. The band covers the selected part, and
        // the whole line is drawn again clipped to it, so the glyphs stay in place even where the
        // selection cuts through a shaped run.
        if (hasSelection() && i >= from.line && i <= to.line) {
            const qreal start = i == from.line ? columnX(l, from.column) : 0;
            // A selected line break shows as a space's width after the line.
            const qreal end = i == to.line ? columnX(l, to.column)
                                           : columnX(l, static_cast<int>(l.size())) +
                                                 metrics_.horizontalAdvance(u' ');
            const QRectF band(left + start, y, end - start, lineHeight_);
            painter.fillRect(band, colours.brush(QPalette::Highlight));
            painter.save();
            painter.setClipRect(band);
            painter.setPen(colours.color(QPalette::HighlightedText));
            drawLine(painter, l, origin);
            painter.restore();
        }
    }
    const Position cursor = doc_.cursor();
    if (hasFocus() && caretOn_ && cursor.line >= top && cursor.line <= last) {
        const qreal x = left + columnX(line(cursor.line), cursor.column);
        const qreal y = kMargin + (cursor.line - top) * lineHeight_;
        painter.fillRect(QRectF(x, y, 1, lineHeight_), colours.brush(QPalette::Text));
    }
    // The widths drawn are exact, so an estimate that was too small is corrected here, once for
    // the whole pass. The range can only grow, which leaves the current scroll value valid.
    noteWidth(widest);
}

void LargeTextEdit::scrollContentsBy(int, int) {
    // The deltas are lines vertically and pixels horizontally, so nothing is shifted by them;
    // painting reads the bars' values again.
    viewport()->update();
}

void LargeTextEdit::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The page steps and both ranges depend on the viewport's size.
    updateScrollBars();
}

void LargeTextEdit::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateMetrics();
}

void LargeTextEdit::timerEvent(QTimerEvent* event) {
    // Timers other than the caret's belong to the base class.
    if (event->timerId() != blink_.timerId())
        return QAbstractScrollArea::timerEvent(event);
    caretOn_ = !caretOn_;
    viewport()->update();
}

// --- input ----------------------------------------------------------------------------------

bool LargeTextEdit::event(QEvent* event) {
    // The editing keys are the edit's own, not shortcuts of the window around it.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Accepting the override makes Qt deliver the key as an ordinary press. A window shortcut
        // on a plain letter therefore doesn't swallow typing, while Ctrl+S still reaches the
        // window.
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Cut) ||
            key->matches(QKeySequence::Paste) || key->matches(QKeySequence::SelectAll) ||
            key->matches(QKeySequence::MoveToStartOfDocument) ||
            key->matches(QKeySequence::MoveToEndOfDocument) ||
            (!key->text().isEmpty() && key->text().at(0).isPrint() &&
             !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

bool LargeTextEdit::focusNextPrevChild(bool next) {
    // Tab types a tab while the text can be edited, unless it is to move the focus.
    return readOnly_ || tabChangesFocus_ ? QAbstractScrollArea::focusNextPrevChild(next) : false;
}

void LargeTextEdit::keyPressEvent(QKeyEvent* event) {
    struct Move {
        QKeySequence::StandardKey key;
        Motion motion;
        bool select;
    };
    static const Move moves[] = {
        {QKeySequence::MoveToPreviousChar, Motion::Left, false},
        {QKeySequence::SelectPreviousChar, Motion::Left, true},
        {QKeySequence::MoveToNextChar, Motion::Right, false},
        {QKeySequence::SelectNextChar, Motion::Right, true},
        {QKeySequence::MoveToPreviousWord, Motion::WordLeft, false},
        {QKeySequence::SelectPreviousWord, Motion::WordLeft, true},
        {QKeySequence::MoveToNextWord, Motion::WordRight, false},
        {QKeySequence::SelectNextWord, Motion::WordRight, true},
        {QKeySequence::MoveToPreviousLine, Motion::Up, false},
        {QKeySequence::SelectPreviousLine, Motion::Up, true},
        {QKeySequence::MoveToNextLine, Motion::Down, false},
        {QKeySequence::SelectNextLine, Motion::Down, true},
        {QKeySequence::MoveToPreviousPage, Motion::PageUp, false},
        {QKeySequence::SelectPreviousPage, Motion::PageUp, true},
        {QKeySequence::MoveToNextPage, Motion::PageDown, false},
        {QKeySequence::SelectNextPage, Motion::PageDown, true},
        {QKeySequence::MoveToStartOfLine, Motion::LineStart, false},
        {QKeySequence::SelectStartOfLine, Motion::LineStart, true},
        {QKeySequence::MoveToEndOfLine, Motion::LineEnd, false},
        {QKeySequence::SelectEndOfLine, Motion::LineEnd, true},
        {QKeySequence::MoveToStartOfDocument, Motion::TextStart, false},
        {QKeySequence::SelectStartOfDocument, Motion::TextStart, true},
        {QKeySequence::MoveToEndOfDocument, Motion::TextEnd, false},
        {QKeySequence::SelectEndOfDocument, Motion::TextEnd, true},
    };
    // Caret moves, Select All and Copy come before the read-only test because they leave the text
    // unchanged.
    for (const Move& m : moves)
        if (event->matches(m.key))
            return move(m.motion, m.select);
    if (event->matches(QKeySequence::SelectAll))
        return selectAll();
    if (event->matches(QKeySequence::Copy))
        return copy();
    if (!readOnly_) {
        if (event->matches(QKeySequence::Undo))
            return undo();
        if (event->matches(QKeySequence::Redo))
            return redo();
        if (event->matches(QKeySequence::Cut))
            return cut();
        if (event->matches(QKeySequence::Paste))
            return paste();
        // Tested before plain Backspace: Ctrl+Backspace, where it deletes a word, has the same key
        // code and would otherwise remove one character. An existing selection is deleted as it
        // is, without extending it to a word.
        const bool wordBack = event->matches(QKeySequence::DeleteStartOfWord);
        if (wordBack || event->matches(QKeySequence::DeleteEndOfWord)) {
            if (!hasSelection())
                move(wordBack ? Motion::WordLeft : Motion::WordRight, true);
            return deleteChar(!wordBack);
        }
        if (event->key() == Qt::Key_Backspace)
            return deleteChar(false);
        if (event->matches(QKeySequence::Delete))
            return deleteChar(true);
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            return replaceSelection(QStringLiteral("\n"), true);
        if (event->key() == Qt::Key_Tab && event->modifiers() == Qt::NoModifier &&
            !tabChangesFocus_)
            return replaceSelection(QStringLiteral("\t"), true);
        const QString text = event->text();
        // Control characters and combinations with Ctrl or Alt are not text to type.
        if (!text.isEmpty() && text.at(0).isPrint() &&
            !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
            return replaceSelection(text, true);
    }
    // Keys not used here, including the editing keys of a read-only edit, go on to the parent
    // widget.
    event->ignore();
}

void LargeTextEdit::inputMethodEvent(QInputMethodEvent* event) {
    // Only committed text enters the document.
    if (!readOnly_ && !event->commitString().isEmpty())
        insertText(event->commitString());
    event->accept();
}

void LargeTextEdit::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    // A plain click drops the old selection and sets a new anchor; with Shift the anchor stays and
    // the selection runs to the click.
    setCursorPosition(positionAt(event->position()),
                      event->modifiers().testFlag(Qt::ShiftModifier));
    dragging_ = true;
}

void LargeTextEdit::mouseMoveEvent(QMouseEvent* event) {
    // The button is checked as well as the flag, so a release that did not arrive here cannot
    // leave the selection following the mouse.
    if (dragging_ && (event->buttons() & Qt::LeftButton))
        setCursorPosition(positionAt(event->position()), true);
}

void LargeTextEdit::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        dragging_ = false;
}

void LargeTextEdit::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const auto [from, to] = doc_.wordAt(positionAt(event->position()));
    // The first call puts the anchor at the word's start, the second extends the selection to its
    // end; in the other order the selection would be lost.
    setCursorPosition(from);
    setCursorPosition(to, true);
    // Otherwise a small movement before the button is released would pull the selection's end away
    // from the word.
    dragging_ = false;
}

void LargeTextEdit::contextMenuEvent(QContextMenuEvent* event) {
    // exec returns after the menu closes, and the menu is then deleted here.
    const std::unique_ptr<QMenu> menu(createStandardContextMenu(this));
    QPoint at = event->globalPos();
    if (event->reason() == QContextMenuEvent::Keyboard) {  // the menu key: at the caret
        const Position cursor = doc_.cursor();
        const int row = cursor.line - verticalScrollBar()->value();
        const qreal x =
            kMargin - horizontalScrollBar()->value() + columnX(line(cursor.line), cursor.column);
        // The lower edge of the caret's row, so that the menu does not cover the line.
        at = viewport()->mapToGlobal(QPointF(x, kMargin + (row + 1) * lineHeight_).toPoint());
    }
    menu->exec(at);
}

void LargeTextEdit::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    restartCaret();
}

void LargeTextEdit::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    blink_.stop();
    // The caret is painted only with focus, so this repaint removes it.
    viewport()->update();
}
