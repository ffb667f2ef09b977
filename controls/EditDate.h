#pragma once

#include <functional>

#include <QDate>
#include <QLineEdit>
#include <QString>

#include "controls/ControlsExport.h"
#include "controls/DateTimeText.h"

// A single-line edit for one date, DD.MM.YYYY, typed over in place: digits overwrite the
// digit at the caret, the caret skips the dots, and digits that cannot stand at a place
// are refused. The date is held between ZSDateValue and ZEDateValue either by pulling the
// text back into range after every key (the default) or, with ZAlarmMessage, by a check
// with a message when the control is left.
class TARNEL_CONTROLS_EXPORT TEditDate : public QLineEdit {
    Q_OBJECT
    // Dates in the form editor; written by a form in any order (see setZDefaultValue).
    Q_PROPERTY(QDate ZDefaultValue READ designedDefault WRITE setZDefaultValue)
    Q_PROPERTY(QDate ZSDateValue READ designedStart WRITE setZSDateValue)
    Q_PROPERTY(QDate ZEDateValue READ designedEnd WRITE setZEDateValue)
    Q_PROPERTY(bool ZSelectHighLight READ ZSelectHighLight WRITE SetSelectHighLight)
    Q_PROPERTY(bool ZAlarmMessage READ ZAlarmMessage WRITE SetAlarmMessage)
    Q_PROPERTY(bool ZUpDownExit READ ZUpDownExit WRITE SetUpDownExit)
    Q_PROPERTY(QString ZNextFocusCompName READ ZNextFocusCompName WRITE SetNextFocusCompName)
    Q_PROPERTY(QString ZPriorFocusCompName READ ZPriorFocusCompName WRITE SetPriorFocusCompName)

public:
    using TNotifyEvent = std::function<void(QObject* Sender)>;
    // Key is a Windows virtual-key code; a handler may change it.
    using TKeyEvent =
        std::function<void(QObject* Sender, quint16& Key, Qt::KeyboardModifiers Shift)>;

    explicit TEditDate(QWidget* parent = nullptr);
    ~TEditDate() override;

    // Raised when the control has been left and its value accepted.
    TNotifyEvent OnEditDateExit;
    // Raised for every key-down the control lets through.
    TKeyEvent OnEditDateKeyDown;

    TDateTime ZDefaultValue() const { return FDefaultValue; }
    TDateTime ZSDateValue() const { return FSDateValue; }
    TDateTime ZEDateValue() const { return FEDateValue; }
    bool ZSelectHighLight() const { return FSelectHighLight; }
    bool ZAlarmMessage() const { return FAlarmMessage; }
    bool ZUpDownExit() const { return FUpDownExit; }
    QString ZNextFocusCompName() const { return FNextFocusCompName; }
    QString ZPriorFocusCompName() const { return FPriorFocusCompName; }

    // The bound setters check against the current other values and refuse with a message.
    void SetDefaultValue(TDateTime value);
    void SetSDateValue(TDateTime value);
    void SetEDateValue(TDateTime value);
    void SetSelectHighLight(bool value) { FSelectHighLight = value; }
    void SetAlarmMessage(bool value) { FAlarmMessage = value; }
    void SetUpDownExit(bool value) { FUpDownExit = value; }
    void SetNextFocusCompName(const QString& value) { FNextFocusCompName = value; }
    void SetPriorFocusCompName(const QString& value) { FPriorFocusCompName = value; }

    // A form's design values, as a form editor, its generated code or a form loader sets
    // them, one by one in an order of their own. They are taken together: as soon as start,
    // end and default make a valid range they all hold, whatever the order; a design that
    // is still invalid once the form has been set up is refused as the setters above do.
    void setZDefaultValue(const QDate& value);
    void setZSDateValue(const QDate& value);
    void setZEDateValue(const QDate& value);
    QDate designedDefault() const;
    QDate designedStart() const;
    QDate designedEnd() const;

    // Pulls the text into the range; raises controls::ConvertError on non-digit parts.
    void CheckDiapazon();
    // The text as a date; raises controls::ConvertError when it is none.
    TDateTime GetDate() const;
    QString GetYear() const { return text().mid(6, 4); }
    QString GetMonth() const { return text().mid(3, 2); }
    QString GetDay() const { return text().mid(0, 2); }
    // YYYY.MM.DD from the text; also kept as the last such text.
    QString GetMySQLDate();

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

    // The control's behaviour on the edit's events.
    void KeyDown(quint16& key, Qt::KeyboardModifiers shift);
    void EditDateKeyPress(QChar key);
    void EditDateMouseDown();
    void Exit();

private:
    int textFitWidth() const;
    int caret() const;
    void selectOneAtCaret();
    // Text assignment the way the control's rules expect it: a different text puts the
    // caret at 0 and clears the modified flag; the same text changes nothing.
    void assignText(const QString& value);
    void focusSibling(const QString& name);
    void rejectOnExit(const QString& message);
    void designed(TDateTime* field, const QDate& value);

    TDateTime FDefaultValue = 0;
    TDateTime FSDateValue = 0;
    TDateTime FEDateValue = 0;
    bool FSelectHighLight = false;
    bool FAlarmMessage = false;
    bool FUpDownExit = false;
    QString FNextFocusCompName;
    QString FPriorFocusCompName;
    QString FMySQLDate;
    // Design values not yet valid together; they are checked once the form is set up.
    bool FDesignPending = false;
    TDateTime FDesignStart = 0;
    TDateTime FDesignEnd = 0;
    TDateTime FDesignDefault = 0;
};
