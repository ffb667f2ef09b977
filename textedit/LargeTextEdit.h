#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QFontMetricsF>
#include <QString>

#include <vector>

#include "textedit/TextDocument.h"

class QMenu;
class QPainter;

// A plain-text editor made for a million lines: the text (a TextDocument) is one QString per
// line and only the lines in view are measured and painted, so appending costs the length of the
// text and no layout. No wrapping; tabs advance to fixed stops. The widest line sets the horizontal
// range: on append it is estimated from per-character advances (no shaping), and each line
// is measured exactly when it is painted or the caret is on it. The widget only paints,
// scrolls and turns keys and the mouse into the document's edits.
class LargeTextEdit : public QAbstractScrollArea {
    Q_OBJECT
    Q_PROPERTY(bool readOnly READ isReadOnly WRITE setReadOnly)
    Q_PROPERTY(qreal tabStopDistance READ tabStopDistance WRITE setTabStopDistance)

public:
    using Position = TextDocument::Position;

    explicit LargeTextEdit(QWidget* parent = nullptr);

    // Appends '\n'-separated lines after the last one; an empty text (one empty line) is
    // replaced by them, as the plain-text edit's append does.
    void appendLines(const QString& text);
    void setPlainText(const QString& text);
    void clear();
    QString toPlainText() const;
    // Never below 1: an empty text is one empty line.
    int lineCount() const { return doc_.lineCount(); }
    const QString& line(int index) const { return doc_.line(index); }
    const TextDocument& document() const { return doc_; }

    bool isReadOnly() const { return readOnly_; }
    void setReadOnly(bool readOnly);
    // With it on, Tab and Shift+Tab move the focus instead of typing a tab.
    bool tabChangesFocus() const { return tabChangesFocus_; }
    void setTabChangesFocus(bool on) { tabChangesFocus_ = on; }
    qreal tabStopDistance() const { return tabStop_; }
    void setTabStopDistance(qreal distance);

    Position cursorPosition() const { return doc_.cursor(); }
    // Moves the caret (clamped into the text); with keepAnchor the selection follows it.
    void setCursorPosition(Position position, bool keepAnchor = false);
    bool hasSelection() const { return doc_.hasSelection(); }
    QString selectedText() const { return doc_.selectedText(); }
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

    void updateMetrics();
    void updateScrollBars();
    // After an edit: the widths of the lines it wrote, the scroll bars, the caret.
    void edited(TextDocument::Lines written);
    // After the caret or the selection has moved.
    void caretMoved();
    void ensureCursorVisible();
    void restartCaret();
    void move(Motion motion, bool keepAnchor);
    void replaceSelection(const QString& text, bool typed);
    void deleteChar(bool forward);
    void noteLines(int first, int last);
    int visibleLines() const;
    Position positionAt(QPointF point) const;
    int columnAt(const QString& line, qreal x) const;
    qreal columnX(const QString& line, int column) const;
    qreal estimateWidth(QStringView line) const;
    qreal drawLine(QPainter& painter, const QString& line, QPointF origin) const;
    qreal nextTabStop(qreal x) const;
    void noteWidth(qreal width);

    TextDocument doc_;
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
};
