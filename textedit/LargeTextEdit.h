#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QFontMetricsF>
#include <QString>

#include <compare>
#include <utility>
#include <vector>

class QMenu;
class QPainter;

// A plain-text editor made for a million lines: the text is one QString per line and only
// the lines in view are measured and painted, so appending costs the length of the text and
// no layout. No wrapping; tabs advance to fixed stops. The widest line sets the horizontal
// range: on append it is estimated from per-character advances (no shaping), and each line
// is measured exactly when it is painted or the caret is on it.
class LargeTextEdit : public QAbstractScrollArea {
    Q_OBJECT
    Q_PROPERTY(bool readOnly READ isReadOnly WRITE setReadOnly)
    Q_PROPERTY(qreal tabStopDistance READ tabStopDistance WRITE setTabStopDistance)

public:
    // A place between characters: line and column index, both from 0 (UTF-16 units).
    struct Position {
        int line = 0;
        int column = 0;
        friend auto operator<=>(const Position&, const Position&) = default;
    };

    explicit LargeTextEdit(QWidget* parent = nullptr);

    // Appends '\n'-separated lines after the last one; an empty text (one empty line) is
    // replaced by them, as the plain-text edit's append does.
    void appendLines(const QString& text);
    void setPlainText(const QString& text);
    void clear();
    QString toPlainText() const;
    // Never below 1: an empty text is one empty line.
    int lineCount() const { return static_cast<int>(lines_.size()); }
    const QString& line(int index) const { return lines_[static_cast<std::size_t>(index)]; }

    bool isReadOnly() const { return readOnly_; }
    void setReadOnly(bool readOnly);
    // With it on, Tab and Shift+Tab move the focus instead of typing a tab.
    bool tabChangesFocus() const { return tabChangesFocus_; }
    void setTabChangesFocus(bool on) { tabChangesFocus_ = on; }
    qreal tabStopDistance() const { return tabStop_; }
    void setTabStopDistance(qreal distance);

    Position cursorPosition() const { return cursor_; }
    // Moves the caret (clamped into the text); with keepAnchor the selection follows it.
    void setCursorPosition(Position position, bool keepAnchor = false);
    bool hasSelection() const { return anchor_ != cursor_; }
    QString selectedText() const;
    // Replaces the selection, if any, with text ('\n' splits lines) and puts the caret after.
    void insertText(const QString& text);
    // Undo, Redo, Cut, Copy, Paste and Select All, enabled as they apply now; the caller owns the
    // menu.
    QMenu* createStandardContextMenu(QWidget* parent = nullptr);

public slots:
    void undo();
    void redo();
    void selectAll();
    void copy();
    void cut();
    void paste();

signals:
    void textChanged();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void changeEvent(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool focusNextPrevChild(bool next) override;

private:
    enum class Motion {
        Left,
        Right,
        WordLeft,
        WordRight,
        Up,
        Down,
        PageUp,
        PageDown,
        LineStart,
        LineEnd,
        TextStart,
        TextEnd
    };

    void addLines(QStringView text);
    void updateMetrics();
    void updateScrollBars();
    void edited();
    void ensureCursorVisible();
    void restartCaret();
    void move(Motion motion, bool keepAnchor);
    // An edit as the undo history keeps it: at `from`, `removed` was replaced by `inserted`.
    struct Change {
        Position from;
        QString removed;
        QString inserted;
        bool typed = false;  // a keystroke's, which may join the step before it
    };

    static Position endOf(Position from, const QString& text);
    Position replace(Position from, Position to, const QString& text);
    void replaceSelection(const QString& text, bool typed);
    void record(Change change);
    void deleteChar(bool forward);
    void selectWordAt(Position position);
    std::pair<Position, Position> selection() const;
    int visibleLines() const;
    Position positionAt(QPointF point) const;
    int columnAt(const QString& line, qreal x) const;
    qreal columnX(const QString& line, int column) const;
    qreal estimateWidth(QStringView line) const;
    qreal drawLine(QPainter& painter, const QString& line, QPointF origin) const;
    qreal nextTabStop(qreal x) const;
    void noteWidth(qreal width);

    std::vector<QString> lines_ = std::vector<QString>(1);
    Position cursor_;
    Position anchor_;
    bool readOnly_ = false;
    bool tabChangesFocus_ = false;
    qreal tabStop_;
    QFontMetricsF metrics_;
    std::vector<float> advances_;  // of the characters below the table's end, for estimates
    qreal fallbackAdvance_ = 0;    // any other character, taken wide
    qreal lineHeight_ = 1;
    qreal maxWidth_ = 0;     // the widest line known
    qreal preferredX_ = -1;  // the caret's x kept through up and down moves
    bool caretOn_ = true;
    bool dragging_ = false;
    QBasicTimer blink_;
    std::vector<Change> undo_;
    std::vector<Change> redo_;
};
