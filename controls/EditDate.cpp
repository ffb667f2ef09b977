/*
 * Keeps one date as ten characters that are overwritten digit by digit. A key press is first
 * mapped to a virtual-key code for the caret rules and the host's handler, then its character goes
 * through the digit rules for the place under the caret. After that the text is either pulled back
 * into the range at once or, in alarm mode, left as typed until the focus leaves. The text itself
 * is the current value: the getters cut it up by fixed positions, so each path that writes it must
 * keep the DD.MM.YYYY shape. Bounds and default come in through checking setters or, from a form,
 * through drafts that are adopted together.
 */
#include "controls/EditDate.h"

#include <algorithm>
#include <cmath>

#include <QAbstractButton>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTimer>

#include "controls/MessageSeam.h"
#include "controls/TextGuard.h"

namespace {

// Windows virtual-key codes: the control's key rules and its key event speak them.
enum : quint16 {
    VK_BACK = 8,
    VK_TAB = 9,
    VK_RETURN = 13,
    VK_ESCAPE = 27,
    VK_END = 35,
    VK_HOME = 36,
    VK_LEFT = 37,
    VK_UP = 38,
    VK_RIGHT = 39,
    VK_DOWN = 40,
    VK_DELETE = 46,
    VK_OTHER = 0xFF,  // any key the rules do not name
};

// Qt's codes for the main-row digits equal the characters '0' to '9', so they pass through
// unchanged and KeyDown can test them as such. A keypad digit becomes VK_OTHER, which KeyDown
// zeroes: the host gets no key-down for it, yet keyPressEvent still types its character.
quint16 virtualKey(const QKeyEvent* event) {
    const int key = event->key();
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        // Keypad digits are other keys; their characters still arrive.
        return event->modifiers().testFlag(Qt::KeypadModifier) ? quint16{VK_OTHER}
                                                               : static_cast<quint16>(key);
    }
    switch (key) {
        case Qt::Key_Backspace:
            return VK_BACK;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return VK_TAB;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return VK_RETURN;
        case Qt::Key_Escape:
            return VK_ESCAPE;
        case Qt::Key_End:
            return VK_END;
        case Qt::Key_Home:
            return VK_HOME;
        case Qt::Key_Left:
            return VK_LEFT;
        case Qt::Key_Up:
            return VK_UP;
        case Qt::Key_Right:
            return VK_RIGHT;
        case Qt::Key_Down:
            return VK_DOWN;
        case Qt::Key_Delete:
            return VK_DELETE;
        default:
            return VK_OTHER;
    }
}

bool between(QChar c, char low, char high) {
    return c >= QLatin1Char(low) && c <= QLatin1Char(high);
}

// Character n of the text, counted from 1; a null character past the end.
QChar charAt(const QString& text, int n) {
    // The null character sorts below every digit, so on a text that is too short the "greater
    // than" tests in EditDateKeyPress simply fail instead of reading out of bounds.
    return n >= 1 && n <= text.size() ? text.at(n - 1) : QChar();
}

// Replaces in place and ignores positions outside the text, so the length never changes. Positions
// count from 1, while the caret counts from 0: the digit at caret 3 is character 4.
void putChar(QString& text, int n, QChar c) {
    if (n >= 1 && n <= text.size()) {
        text[n - 1] = c;
    }
}

QString twoDigits(int n) {
    return n < 10 ? u'0' + QString::number(n) : QString::number(n);
}

// Pads to four digits, since the year is later read back from a fixed slice: 987 becomes "0987".
// Zero and negative years become "0001".
QString yearText(int year) {
    if (year <= 0) {
        return QStringLiteral("0001");
    }
    return year < 1000 ? QString::number(year).rightJustified(4, u'0') : QString::number(year);
}

}  // namespace

TEditDate::TEditDate(QWidget* parent) : QLineEdit(parent) {
    FUpDownExit = false;
    FSelectHighLight = false;
    FMySQLDate = QStringLiteral("0000.00.00");
    resize(std::max(61, textFitWidth()), height());
    // The start goes in while the end is still 0, which its check lets pass.
    SetSDateValue(controls::strToDate(QStringLiteral("01.01.1800")));
    SetEDateValue(controls::strToDate(QStringLiteral("31.12.3000")));
    SetDefaultValue(controls::strToDate(QStringLiteral("01.01.2001")));
    assignText(controls::dateTimeToText(FDefaultValue));
    // Nothing but the keys may change the ten characters: no drops, and no input method
    // committing text past the key rules.
    setAcceptDrops(false);
    // Both handlers start as empty functions. A host may also assign a null one, so the places
    // that call them test first.
    setAttribute(Qt::WA_InputMethodEnabled, false);
    OnEditDateKeyDown = [](QObject*, quint16&, Qt::KeyboardModifiers) {};
    OnEditDateExit = [](QObject*) {};
}

TEditDate::~TEditDate() = default;

QSize TEditDate::sizeHint() const {
    return {std::max(61, textFitWidth()), QLineEdit::sizeHint().height()};
}

int TEditDate::textFitWidth() const {
    // The width that shows all ten characters in the control's font and style: frame,
    // margins and the caret's pixel beyond the text.
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QMargins margins = textMargins() + contentsMargins();
    const QSize text(fontMetrics().horizontalAdvance(QStringLiteral("00.00.0000")) + 2 * 2 + 1 +
                         margins.left() + margins.right(),
                     fontMetrics().height());
    return style()->sizeFromContents(QStyle::CT_LineEdit, &option, text, this).width();
}

// Checks only against the end, and strictly: a start equal to the end is refused and the old one
// stays. The default and the shown text are not touched. To move a range from 2001-2005 to
// 2010-2015 the end must be set first, as a start in 2010 would be refused while the end is still
// 2005.
void TEditDate::SetSDateValue(TDateTime value) {
    if (value < FEDateValue) {
        FSDateValue = value;
    } else {
        controls::messages().showMessage(QStringLiteral(
            "Дата конца диапазона меньше даты начала, необходимо исправить дату конца"));
    }
}

// The mirror of SetSDateValue: the end must lie strictly after the start. To move a range to
// earlier years, set the start first.
void TEditDate::SetEDateValue(TDateTime value) {
    if (value > FSDateValue) {
        FEDateValue = value;
    } else {
        controls::messages().showMessage(QStringLiteral(
            "Дата начала диапазона больше даты конца, необходимо исправить дату начала"));
    }
}

// Both bounds are allowed values here. An accepted default also replaces the text at once, so
// whatever the user had typed is lost; a refused one leaves both default and text alone.
void TEditDate::SetDefaultValue(TDateTime value) {
    if (value < FSDateValue) {
        controls::messages().showMessage(QStringLiteral(
            "Дата начала диапазона больше текущей даты, необходимо исправить дату начала"));
    } else if (value > FEDateValue) {
        controls::messages().showMessage(QStringLiteral(
            "Дата конца диапазона меньше текущей даты, необходимо исправить дату конца"));
    } else {
        FDefaultValue = value;
        assignText(controls::dateTimeToText(value));
    }
}

namespace {

// An invalid date, or one that cannot be encoded, becomes 0, which is itself a date value and goes
// through the range checks like any other.
TDateTime fromDate(const QDate& date) {
    return date.isValid() ? controls::encodeDate(date.year(), date.month(), date.day()).value_or(0)
                          : 0;
}

QDate toDate(TDateTime value) {
    int year = 0, month = 0, day = 0;
    controls::decodeDate(value, year, month, day);
    return {year, month, day};
}

}  // namespace

// While drafts are waiting, the three readers return them instead of the values in force, so a
// form editor reads back what it has just written.
QDate TEditDate::designedDefault() const {
    return toDate(FDesignPending ? FDesignDefault : FDefaultValue);
}
QDate TEditDate::designedStart() const {
    return toDate(FDesignPending ? FDesignStart : FSDateValue);
}
QDate TEditDate::designedEnd() const {
    return toDate(FDesignPending ? FDesignEnd : FEDateValue);
}

void TEditDate::setZDefaultValue(const QDate& value) {
    designed(&FDesignDefault, value);
}
void TEditDate::setZSDateValue(const QDate& value) {
    designed(&FDesignStart, value);
}
void TEditDate::setZEDateValue(const QDate& value) {
    designed(&FDesignEnd, value);
}

// Collects the form's values in three drafts. With 1800 to 3000 and default 2001 in force, a start
// in 2010 is invalid against that default and waits; an end in 2020 still waits; a default in 2015
// completes the set and all three take effect.
void TEditDate::designed(TDateTime* field, const QDate& value) {
    // The first write of a batch fills the drafts from the values in force, so properties the form
    // never sets keep theirs. It has to happen before the write through field, which points at one
    // of these drafts and would be overwritten.
    if (!FDesignPending) {
        FDesignStart = FSDateValue;
        FDesignEnd = FEDateValue;
        FDesignDefault = FDefaultValue;
    }
    *field = fromDate(value);
    // The fields are assigned directly rather than through the setters, which compare with the old
    // values one at a time and could refuse a set that is valid as a whole.
    if (FDesignStart < FDesignEnd && FDesignStart <= FDesignDefault &&
        FDesignDefault <= FDesignEnd) {
        FDesignPending = false;
        FSDateValue = FDesignStart;
        FEDateValue = FDesignEnd;
        FDefaultValue = FDesignDefault;
        assignText(controls::dateTimeToText(FDefaultValue));
        return;
    }
    // A timer is already queued for this batch; a second one would not help.
    if (FDesignPending) {
        return;
    }
    FDesignPending = true;
    // A form sets its properties in one go: what is still invalid after that is refused.
    QTimer::singleShot(0, this, [this] {
        // A later write may have completed the set before the timer ran, and then there is nothing
        // left to refuse.
        if (!FDesignPending) {
            return;
        }
        FDesignPending = false;
        // Start, end and default go through the setters in turn, so each is still taken or refused
        // on its own, with a message for each refusal.
        SetSDateValue(FDesignStart);
        SetEDateValue(FDesignEnd);
        SetDefaultValue(FDesignDefault);
    });
}

TDateTime TEditDate::GetDate() const {
    return controls::strToDate(text());
}

// Rearranges slices of the text without checking them, so unlike GetDate it raises nothing when
// the text is no date.
QString TEditDate::GetMySQLDate() {
    FMySQLDate = GetYear() + u'.' + GetMonth() + u'.' + GetDay();
    return FMySQLDate;
}

// With a selection QLineEdit keeps its cursor at one of the ends, after the character when a
// single one is highlighted. The start of the selection is the digit the next key overwrites, so
// the rules ask here and not cursorPosition().
int TEditDate::caret() const {
    return hasSelectedText() ? selectionStart() : cursorPosition();
}

void TEditDate::selectOneAtCaret() {
    setSelection(caret(), 1);
}

void TEditDate::assignText(const QString& value) {
    if (value != text()) {
        setText(value);
        // setText leaves the cursor at the end; CheckDiapazon depends on finding it at 0 after a
        // change.
        setCursorPosition(0);
        setModified(false);
    }
}

// Works on day, month and year as separate numbers and writes the text once at the end. A
// conversion error is therefore raised before anything has changed, and the text stays as it was.
void TEditDate::CheckDiapazon() {
    const QString current = text();
    int y = controls::strToInt(current.mid(6, 4));
    int m = controls::strToInt(current.mid(3, 2));
    int d = controls::strToInt(current.mid(0, 2));
    // The bounds are read back from their date text, the way the typed text is.
    const QString start = controls::dateToText(FSDateValue);
    const QString end = controls::dateToText(FEDateValue);
    const int sy = controls::strToInt(start.mid(6, 4));
    const int sm = controls::strToInt(start.mid(3, 2));
    const int sd = controls::strToInt(start.mid(0, 2));
    const int ey = controls::strToInt(end.mid(6, 4));
    const int em = controls::strToInt(end.mid(3, 2));
    const int ed = controls::strToInt(end.mid(0, 2));
    const int p = caret();

    // A day typed past the end date keeps its digits and gives up the month instead. With the end
    // at 15.06.2020, 20.06.2020 becomes 20.05.2020; if the end month is January, the year steps
    // back.
    if (p < 2 && d > ed && m == em && y == ey) {
        if (m > 1) {
            m = m - 1;
        } else {
            y = y - 1;
        }
    }
    // The same idea for the month: with the end at 15.06.2020, 10.09.2020 becomes 10.09.2019.
    if (p < 5 && m > em && y == ey) {
        y = y - 1;
    }
    // The year lands one inside the bound, not on it, so that in a range of several years the
    // typed day and month can stand. With a start in 1800, the year 1000 becomes 1801; with an end
    // in 2020, 2500 becomes 2019.
    if (y < sy) {
        y = sy + 1;
    }
    if (y > ey) {
        y = ey - 1;
    }
    // In the start year itself the month and then the day are raised. With the start at
    // 15.06.2010, 10.03.2010 becomes 10.07.2010, and 10.06.2010 becomes 15.06.2010. A December
    // start has no later month, so the month stays 12 and the day is compared.
    if (y == sy) {
        if (m < sm) {
            m = sm < 12 ? sm + 1 : 12;
        }
        if (m == sm && d < sd) {
            d = sd;
        }
    }
    if (y == ey) {
        if (m > em) {
            m = em > 1 ? em - 1 : 1;
        }
        if (m == em && d > ed) {
            d = ed;
        }
    }
    assignText(twoDigits(d) + u'.' + twoDigits(m) + u'.' + yearText(y));
}

bool TEditDate::event(QEvent* event) {
    // Nothing but the keys may change the text: no paste by menu or middle button.
    if (controls::guardTextEvent(this, event)) {
        event->accept();
        return true;
    }
    // Tab moves the focus before the key reaches keyPressEvent; the key-down rules and the
    // host still see it first.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            quint16 code = VK_TAB;
            // KeyDown gets a local copy, so a host handler that changes the code does not stop Tab
            // from moving the focus.
            KeyDown(code, key->modifiers());
        }
    }
    return QLineEdit::event(event);
}

void TEditDate::keyPressEvent(QKeyEvent* event) {
    const quint16 original = virtualKey(event);
    if (original == VK_TAB) {
        QLineEdit::keyPressEvent(event);  // its key-down ran in event()
        return;
    }
    quint16 key = original;
    KeyDown(key, event->modifiers());
    const bool navigation =
        original == VK_LEFT || original == VK_RIGHT || original == VK_HOME || original == VK_END;
    // The base class moves the caret only if neither KeyDown nor the host's handler changed the
    // code. Changing it holds back this movement alone: a digit's character is still typed below.
    if (key != 0 && key == original && navigation) {
        QLineEdit::keyPressEvent(event);
    }

    // The character, as the edit would receive it after the key-down.
    const QString typed = event->text();
    // Arrows carry no text, and Tab and Delete are left out by their characters. Backspace, Return
    // and Escape do go on; they change no digit but still run the range check.
    if (!typed.isEmpty() && typed.at(0) != u'\t' && typed.at(0).unicode() != 127) {
        EditDateKeyPress(typed.at(0));
    }

    if (original == VK_RETURN || original == VK_ESCAPE) {
        QLineEdit::keyPressEvent(event);  // lets a dialog see them
    } else {
        // The remaining keys never reach QLineEdit, whose own handling would insert, delete or
        // paste without regard to the digit rules.
        event->accept();
    }
}

void TEditDate::KeyDown(quint16& key, Qt::KeyboardModifiers shift) {
    switch (key) {
        case VK_DELETE:
            key = 0;
            break;
        case VK_LEFT:
        case VK_RIGHT: {
            const bool left = key == VK_LEFT;
            const int skipFrom1 = left ? 3 : 1;
            const int skipFrom2 = left ? 6 : 4;
            // Steps onto the dot first, and the base class then takes the second step: Right at 1
            // goes to 2 here and to 3 there, Left at 6 goes to 5 and then 4.
            if (caret() == skipFrom1) {
                setCursorPosition(skipFrom1 + (left ? -1 : 1));
            } else if (caret() == skipFrom2) {
                setCursorPosition(skipFrom2 + (left ? -1 : 1));
            }
            if (FSelectHighLight) {
                // With highlighting on, the second step is taken here and the code is zeroed,
                // because the base class would move the caret again and drop the one-character
                // selection. The host's handler is not called for these keys.
                key = 0;
                // The caret stays inside the text at either end.
                setCursorPosition(
                    std::clamp(caret() + (left ? -1 : 1), 0, static_cast<int>(text().size())));
                selectOneAtCaret();
            }
            break;
        }
        case VK_END:
            setCursorPosition(static_cast<int>(text().size()));
            break;
        case VK_HOME:
            setCursorPosition(0);
            if (FSelectHighLight) {
                key = 0;
                selectOneAtCaret();
            }
            break;
        case VK_ESCAPE:
        case VK_TAB:
        case VK_RETURN:
            break;
        case VK_UP:
            if (FUpDownExit) {
                // Moving the focus runs this control's exit check before the host sees the
                // key-down, since the code is left unchanged and reaches the handler below.
                focusSibling(FPriorFocusCompName);
            }
            break;
        case VK_DOWN:
            if (FUpDownExit) {
                focusSibling(FNextFocusCompName);
            }
            break;
        default:
            if (key >= '0' && key <= '9') {
                if (isReadOnly()) {
                    key = 0;
                }
            } else {
                key = 0;
            }
            break;
    }
    if (key != 0 && OnEditDateKeyDown) {
        OnEditDateKeyDown(this, key, shift);
    }
}

void TEditDate::focusSibling(const QString& name) {
    QWidget* parent = parentWidget();
    if (name.isEmpty() || parent == nullptr) {
        return;
    }
    // Names are compared here because the match ignores case. The first sibling with the name
    // settles it, even when it cannot take the focus.
    const auto siblings = parent->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* sibling : siblings) {
        if (sibling->objectName().compare(name, Qt::CaseInsensitive) == 0) {
            if (sibling->isEnabled() && sibling->isVisible() &&
                sibling->focusPolicy() != Qt::NoFocus) {
                sibling->setFocus(Qt::OtherFocusReason);
            }
            return;
        }
    }
}

// Caret places 0-1, 3-4 and 6-9 hold digits; on a dot or past the end nothing is typed. An
// accepted digit may correct its neighbours, and advance carries the caret on, by 2 where a dot
// follows.
void TEditDate::EditDateKeyPress(QChar k) {
    if (isReadOnly()) {
        return;
    }
    QString t = text();
    const int p = caret();
    int advance = 0;
    if (k.unicode() != VK_BACK) {
        switch (p) {
            case 0:
                if (between(k, '0', '3')) {
                    putChar(t, 1, k);
                    advance = 1;
                    // The second digit is adjusted so the day stays within 01 to 31: 3 typed over
                    // 25 gives 31, and 0 typed over 20 gives 01.
                    if (k == u'3' && charAt(t, 2) > u'1') {
                        putChar(t, 2, u'1');
                    }
                    if (k == u'0' && charAt(t, 2) == u'0') {
                        putChar(t, 2, u'1');
                    }
                }
                break;
            case 1: {
                const QChar first = charAt(t, 1);
                const bool accepted = first == u'0'   ? between(k, '1', '9')
                                      : first == u'3' ? between(k, '0', '1')
                                                      : between(k, '0', '9');
                if (accepted) {
                    putChar(t, 2, k);
                    advance = 2;
                }
                break;
            }
            case 3:
                if (between(k, '0', '1')) {
                    putChar(t, 4, k);
                    advance = 1;
                    // Likewise for the month: 1 typed over 09 gives 12, and 0 typed over 10 gives
                    // 01.
                    if (k == u'1' && charAt(t, 5) > u'2') {
                        putChar(t, 5, u'2');
                    }
                    if (k == u'0' && charAt(t, 5) == u'0') {
                        putChar(t, 5, u'1');
                    }
                }
                break;
            case 4: {
                const QChar first = charAt(t, 4);
                const bool accepted = first == u'0'   ? between(k, '1', '9')
                                      : first == u'1' ? between(k, '0', '2')
                                                      : between(k, '0', '9');
                if (accepted) {
                    putChar(t, 5, k);
                    advance = 2;
                }
                break;
            }
            case 6:
                if (between(k, '1', '3')) {
                    putChar(t, 7, k);
                    advance = 1;
                    // A year beginning with 3 can only be 3000, so the other digits are zeroed now
                    // and the next case accepts nothing but 0 after a 3.
                    if (k == u'3') {
                        putChar(t, 8, u'0');
                        putChar(t, 9, u'0');
                        putChar(t, 10, u'0');
                    }
                }
                break;
            case 7:
            case 8:
            case 9:
                if (charAt(t, 7) == u'3' ? k == u'0' : between(k, '0', '9')) {
                    putChar(t, p + 1, k);
                    advance = 1;
                }
                break;
            default:
                break;
        }
    }

    const int q = p + advance;
    const QString before = text();
    assignText(t);
    // A different text has put the caret at 0; the same text leaves it where the key moved
    // it, which is what the clamp then sees.
    if (t == before) {
        setCursorPosition(q);
    }
    if (!FAlarmMessage) {
        // An exception must not travel out through Qt's event handling, so a failed conversion
        // ends here as a message.
        try {
            CheckDiapazon();
        } catch (const controls::ConvertError& error) {
            controls::messages().showError(QString::fromUtf8(error.what()));
            return;
        }
    }
    // Either text assignment may have sent the caret to 0, so the place after the typed digit is
    // restored once both are done.
    setCursorPosition(q);
    if (text() != before) {
        setModified(true);
    }
    if (FSelectHighLight) {
        selectOneAtCaret();
    }
}

void TEditDate::inputMethodEvent(QInputMethodEvent* event) {
    // Text an input method commits is typed like keys; nothing is composed in place.
    const QString committed = event->commitString();
    // Each accepted digit moves the caret for the next one: "12" committed at 0 fills the day and
    // ends at 3.
    for (const QChar c : committed) {
        EditDateKeyPress(c);
    }
    event->accept();
}

void TEditDate::mousePressEvent(QMouseEvent* event) {
    // The base class has to place the caret first; only then can it be moved off a dot.
    QLineEdit::mousePressEvent(event);
    EditDateMouseDown();
}

void TEditDate::mouseDoubleClickEvent(QMouseEvent* event) {
    QLineEdit::mouseDoubleClickEvent(event);
    EditDateMouseDown();
}

void TEditDate::EditDateMouseDown() {
    if (caret() == 2) {
        setCursorPosition(3);
    } else if (caret() == 5) {
        setCursorPosition(6);
    }
    if (FSelectHighLight) {
        selectOneAtCaret();
    }
}

void TEditDate::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // Another window taking the input, or a menu, is no exit from the control.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason) {
        Exit();
    }
}

void TEditDate::Exit() {
    // Without alarm mode nothing is checked here, as the keys have already kept the text in range.
    // With it, a rejected value returns before OnEditDateExit, so the host hears only of accepted
    // exits.
    if (FAlarmMessage) {
        const auto value = controls::textToDateTime(text());
        if (!value) {
            rejectOnExit(QStringLiteral("Введенное значение даты некорректно"));
            return;
        }
        // Any time of day is dropped, so the last day of the range counts as inside it.
        const TDateTime day = std::trunc(*value);
        if (day < FSDateValue || day > FEDateValue) {
            rejectOnExit(QStringLiteral("Значение <") + text() +
                         QStringLiteral("> не попадает в диапазон допустимых значений - ") + u'\r' +
                         QStringLiteral("< ") + controls::dateToText(FSDateValue) +
                         QStringLiteral(" - ") + controls::dateToText(FEDateValue) +
                         QStringLiteral(" >"));
            return;
        }
    }
    if (OnEditDateExit) {
        OnEditDateExit(this);
    }
}

void TEditDate::rejectOnExit(const QString& message) {
    controls::messages().showMessage(message);
    // The focus is on its way elsewhere; it is called back once that move has ended. A
    // button pressed to leave lost its release to the message: it is drawn up again, and
    // its click stays swallowed.
    QTimer::singleShot(0, this, [this] {
        for (QAbstractButton* button : window()->findChildren<QAbstractButton*>()) {
            if (button->isDown()) {
                button->setDown(false);
            }
        }
        setFocus(Qt::OtherFocusReason);
    });
    assignText(controls::dateTimeToText(FDefaultValue));
    // Needed when the text already equals the default, as assignText then leaves the caret where
    // it was.
    setCursorPosition(0);
}
