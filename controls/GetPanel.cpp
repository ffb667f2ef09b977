#include "controls/GetPanel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "controls/KeyboardLayout.h"
#include "controls/TextGuard.h"

namespace {

const QString kEnglish = QStringLiteral("00000409");
const QString kRussian = QStringLiteral("00000419");

constexpr char16_t kBackspace = 8;
constexpr char16_t kEnter = 13;
constexpr char16_t kEscape = 27;

// The focus coming back with the window's activation or after a menu: no control was left.
bool isReturnOfFocus(const QFocusEvent* event) {
    return event->reason() == Qt::ActiveWindowFocusReason ||
           event->reason() == Qt::PopupFocusReason;
}

bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}
bool isLatinUpper(QChar c) {
    return c >= u'A' && c <= u'Z';
}

// Only 'a'-'z' change; every other character stays as it is.
QChar upperLatin(QChar c) {
    return c >= u'a' && c <= u'z' ? QChar(c.unicode() - 32) : c;
}

// The character a key press carries, or a null one for keys that carry none (arrows,
// Delete, Tab): those go to the edit untouched.
QChar typedChar(const QKeyEvent* event) {
    const QString text = event->text();
    if (text.isEmpty() || text.at(0) == u'\t' || text.at(0).unicode() == 127) {
        return {};
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        return QChar(kEnter);
    }
    return text.at(0);
}

}  // namespace

TGetPanel::TGetPanel(QWidget* parent) : QFrame(parent) {
    setGeometry(10, 20, 400, 80);
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setAutoFillBackground(true);
    setEnabled(true);
    setFocusPolicy(Qt::StrongFocus);
    FAssigned = false;

    FLabelText = QStringLiteral("GetPanel");
    FLabelWidth = 50;
    FEditCodWidth = 80;
    FEditNameWidth = 140;
    FButtonListWidth = 80;
    FAllComponentsLeft = 5;
    FAllComponentsTop = 5;
    FAllComponentsHeight = 21;
    FListWidth = 0;
    FListHeight = 0;

    Label = new QLabel(this);
    Label->setObjectName(QStringLiteral("Label"));
    Label->setText(FLabelText);
    Label->setGeometry(FAllComponentsLeft, FAllComponentsTop, FLabelWidth,
                       FAllComponentsHeight - 7);

    EditCod = new QLineEdit(this);
    EditCod->setObjectName(QStringLiteral("EditCod"));
    EditCod->setText(FEditCodText);
    EditCod->resize(FEditCodWidth, FAllComponentsHeight);
    EditCod->move(0, FAllComponentsTop);
    placeEditCod();
    EditCod->setFocusPolicy(Qt::ClickFocus);
    EditCod->setAttribute(Qt::WA_InputMethodEnabled, false);  // codes pass the key rules

    EditName = new QLineEdit(this);
    EditName->setObjectName(QStringLiteral("EditName"));
    EditName->setText(FEditNameText);
    EditName->resize(FEditNameWidth, FAllComponentsHeight);
    EditName->move(0, FAllComponentsTop);
    placeEditName();
    EditName->setFocusPolicy(Qt::ClickFocus);

    // No caption is given: like any new control it shows its own name until one is set.
    ButtonList = new QPushButton(this);
    ButtonList->setObjectName(QStringLiteral("ButtonList"));
    ButtonList->setText(ButtonList->objectName());
    ButtonList->resize(FButtonListWidth, FAllComponentsHeight);
    ButtonList->move(0, FAllComponentsTop);
    placeButtonList();
    ButtonList->setFocusPolicy(Qt::ClickFocus);

    for (QWidget* child : {static_cast<QWidget*>(Label), static_cast<QWidget*>(EditCod),
                           static_cast<QWidget*>(EditName), static_cast<QWidget*>(ButtonList)}) {
        child->installEventFilter(this);
    }
    connect(ButtonList, &QPushButton::clicked, this, &TGetPanel::ButtonListClick);
    connect(qApp, &QApplication::focusChanged, this, &TGetPanel::focusChanged);
    OnPanelExit = [](QObject*) {};

    if (parent != nullptr) {
        show();
    }
}

TGetPanel::~TGetPanel() {
    // The children go after this part of the panel is gone; their focus moves must not
    // reach it.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    for (QWidget* child : {static_cast<QWidget*>(Label), static_cast<QWidget*>(EditCod),
                           static_cast<QWidget*>(EditName), static_cast<QWidget*>(ButtonList)}) {
        child->removeEventFilter(this);
    }
}

// The row: label, code edit, name edit and button, 5 pixels apart.
void TGetPanel::placeEditCod() {
    EditCod->move(Label->x() + Label->width() + 5, EditCod->y());
}

void TGetPanel::placeEditName() {
    EditName->move(Label->x() + Label->width() + EditCod->width() + 10, EditName->y());
}

void TGetPanel::placeButtonList() {
    ButtonList->move(Label->x() + Label->width() + EditCod->width() + EditName->width() + 15,
                     ButtonList->y());
}

void TGetPanel::SetLabelText(const QString& value) {
    FLabelText = value;
    Label->setText(value);
    Label->adjustSize();  // the label sizes itself to its caption
    placeEditCod();
    placeEditName();
    placeButtonList();
}

void TGetPanel::SetEditCodText(const QString& value) {
    FEditCodText = value;
    EditCod->setText(value);
}

void TGetPanel::SetEditNameText(const QString& value) {
    FEditNameText = value;
    EditName->setText(value);
}

void TGetPanel::SetButtonListText(const QString& value) {
    FButtonListText = value;
    ButtonList->setText(value);
}

void TGetPanel::SetLabelWidth(int value) {
    FLabelWidth = value;
    Label->resize(value, Label->height());
    placeEditCod();
    placeEditName();
    placeButtonList();
}

void TGetPanel::SetButtonListWidth(int value) {
    FButtonListWidth = value;
    ButtonList->resize(value, ButtonList->height());
}

void TGetPanel::SetEditCodWidth(int value) {
    FEditCodWidth = value;
    EditCod->resize(value, EditCod->height());
    placeEditName();
    placeButtonList();
}

void TGetPanel::SetEditNameWidth(int value) {
    FEditNameWidth = value;
    EditName->resize(value, EditName->height());
    placeButtonList();
}

void TGetPanel::SetAllComponentsLeft(int value) {
    FAllComponentsLeft = value;
    Label->move(value, Label->y());
    placeEditCod();
    placeEditName();
    placeButtonList();
}

void TGetPanel::SetAllComponentsTop(int value) {
    FAllComponentsTop = value;
    for (QWidget* child : {static_cast<QWidget*>(Label), static_cast<QWidget*>(EditCod),
                           static_cast<QWidget*>(EditName), static_cast<QWidget*>(ButtonList)}) {
        child->move(child->x(), value);
    }
}

void TGetPanel::SetAllComponentsHeight(int value) {
    // Other offsets than the constructor's: the label as high as the row, the button 3 more.
    FAllComponentsHeight = value;
    Label->resize(Label->width(), value);
    EditCod->resize(EditCod->width(), value);
    EditName->resize(EditName->width(), value);
    ButtonList->resize(ButtonList->width(), value + 3);
}

void TGetPanel::Set(const QString& id, const QString& cod, const QString& name) {
    FIdValue = id;
    FCodValue = cod;
    FNameValue = name;
    EditCod->setText(cod);
    EditName->setText(name);
    FAssigned = true;
}

void TGetPanel::Set(const TGetPanel& other) {
    Set(other.FIdValue, other.FCodValue, other.FNameValue);
}

void TGetPanel::Clear() {
    FCodValue.clear();
    FNameValue.clear();
    FIdValue = QStringLiteral("0");
    EditCod->clear();
    EditName->clear();
    FAssigned = true;
}

void TGetPanel::Select(QObject* Sender) {
    if (Sender != nullptr && Sender->objectName() == objectName()) {
        Sender = ButtonList;
    }
    if (Sender != nullptr && Sender->objectName() == QLatin1String("ButtonList")) {
        EditCod->clear();
        EditName->clear();
    }
    if (OnSelect) {
        OnSelect(Sender);
    }
}

QColor TGetPanel::Color() const {
    return palette().color(QPalette::Window);
}

void TGetPanel::SetColor(const QColor& color) {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, color);
    setPalette(pal);
}

bool TGetPanel::eventFilter(QObject* watched, QEvent* event) {
    // The code passes the key rules only: no paste by menu or middle button.
    if (watched == EditCod && controls::guardTextEvent(EditCod, event)) {
        event->accept();
        return true;
    }
    if (watched == EditCod && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Paste) || key->matches(QKeySequence::Cut)) {
            return true;  // Shift+Insert and Shift+Delete carry no character to check
        }
    }
    switch (event->type()) {
        case QEvent::KeyPress:
            if (watched == EditCod || watched == EditName) {
                auto* key = static_cast<QKeyEvent*>(event);
                key->accept();
                watched == EditCod ? EditCodKeyPress(key) : EditNameKeyPress(key);
                if (key->isAccepted()) {
                    return true;  // handled here, the edit never sees it
                }
                // The edit's own now: what it handles (Tab moving the focus among them)
                // stays accepted and goes no further; what it ignores it marks so itself.
                key->accept();
                return false;
            }
            break;
        case QEvent::FocusIn:
            // Coming back from another window, or from a menu, is no entry.
            if (FFocusInside && isReturnOfFocus(static_cast<QFocusEvent*>(event))) {
                break;
            }
            // The panel's enter comes first when the focus arrives from outside.
            enterFromOutside();
            if (watched == EditCod) {
                EditCodEnter();
            } else if (watched == EditName) {
                EditNameEnter();
            }
            break;
        case QEvent::MouseButtonRelease:
            if (watched == Label) {
                LabelClick();
            }
            break;
        default:
            break;
    }
    return QFrame::eventFilter(watched, event);
}

void TGetPanel::EditCodKeyPress(QKeyEvent* event) {
    const QChar typed = typedChar(event);
    if (typed.isNull()) {
        event->ignore();
        return;
    }
    const QChar k = upperLatin(typed);
    const QString t = EditCod->text();
    bool accepted = false;
    if (isDigit(k)) {
        accepted = true;
    } else if (isLatinUpper(k)) {
        accepted = t.isEmpty();  // a letter can only lead the code
    } else if (k == u'.') {
        accepted = FCod == 0 ? t.size() == 3 && !t.contains(u'.') && isLatinUpper(t.at(0))
                             : t.size() == 2 && isDigit(t.at(0)) && isDigit(t.at(1));
    } else if (k.unicode() == kBackspace) {
        event->ignore();  // the edit deletes as usual
        return;
    } else if (k.unicode() == kEscape) {
        EditCod->setText(FCodValue);
        controls::activateKeyboardLayout(kEnglish);
        setFocus(Qt::OtherFocusReason);
    } else if (k.unicode() == kEnter) {
        setFocus(Qt::OtherFocusReason);
        Select(EditCod);
    }
    if (accepted) {
        EditCod->insert(QString(k));
    }
}

void TGetPanel::EditNameKeyPress(QKeyEvent* event) {
    const QChar k = typedChar(event);
    if (k.unicode() == kEscape) {
        EditName->setText(FNameValue);
        controls::activateKeyboardLayout(kEnglish);
        setFocus(Qt::OtherFocusReason);
    } else if (k.unicode() == kEnter) {
        setFocus(Qt::OtherFocusReason);
        Select(EditName);
    } else {
        event->ignore();
    }
}

void TGetPanel::EditCodEnter() {
    controls::activateKeyboardLayout(kEnglish);
    EditCod->setCursorPosition(static_cast<int>(EditCod->text().size()));
}

void TGetPanel::EditNameEnter() {
    controls::activateKeyboardLayout(kRussian);
    EditName->setCursorPosition(static_cast<int>(EditName->text().size()));
}

void TGetPanel::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    PanelResize();
}

void TGetPanel::PanelResize() {
    const int width =
        this->width() - (Label->x() + Label->width() + EditCod->width() + ButtonList->width() + 20);
    EditName->resize(width, EditName->height());
    FEditNameWidth = width;
    placeButtonList();
}

void TGetPanel::keyPressEvent(QKeyEvent* event) {
    // Keys a focused child left alone are not the panel's: its rules apply to its own focus.
    if (!hasFocus()) {
        event->ignore();
        return;
    }
    const QChar typed = typedChar(event);
    if (typed.isNull()) {
        QFrame::keyPressEvent(event);
        return;
    }
    PanelKeyPress(upperLatin(typed));  // Escape among the characters it discards
}

void TGetPanel::PanelKeyPress(QChar k) {
    bool kept = true;
    if (!isDigit(k) && !isLatinUpper(k)) {
        if (k == u'-') {
            Clear();
        } else if (k.unicode() == kEnter) {
            Select(this);
            kept = false;
        } else if (k == u' ') {
        } else if (k.unicode() == kBackspace) {
            QString cod = EditCod->text();
            cod.chop(1);
            EditCod->setText(cod);
            EditCod->setFocus(Qt::OtherFocusReason);
            kept = false;
        } else {
            kept = false;
        }
    }
    if (!kept) {
        return;
    }
    if (k == u' ') {
        EditName->setFocus(Qt::OtherFocusReason);
        EditName->setCursorPosition(0);
    } else if (k == u'-') {
        Clear();
    } else {
        EditCod->setText(QString(k));
        EditCod->setFocus(Qt::OtherFocusReason);
    }
}

void TGetPanel::mouseReleaseEvent(QMouseEvent* event) {
    QFrame::mouseReleaseEvent(event);
    PanelClick();
}

void TGetPanel::PanelClick() {
    setFocus(Qt::MouseFocusReason);
}

void TGetPanel::LabelClick() {
    setFocus(Qt::MouseFocusReason);
}

void TGetPanel::ButtonListClick() {
    Select(ButtonList);
}

void TGetPanel::focusInEvent(QFocusEvent* event) {
    QFrame::focusInEvent(event);
    enterFromOutside();
}

void TGetPanel::enterFromOutside() {
    if (!FFocusInside) {
        FFocusInside = true;
        PanelEnter();
    }
}

void TGetPanel::PanelEnter() {
    controls::activateKeyboardLayout(kEnglish);
    FSavedColor = Color();
    SetColor(FFocusColor);
}

void TGetPanel::focusChanged(QWidget*, QWidget* now) {
    // Leaving counts only for a move to another control of the same window: a dialog the
    // host opens, or another program, takes nothing from the panel.
    if (FFocusInside && now != nullptr && now != this && !isAncestorOf(now) &&
        now->window() == window()) {
        FFocusInside = false;
        Exit();
    }
}

void TGetPanel::Exit() {
    SetColor(FSavedColor);
    EditCod->setText(FCodValue);
    EditName->setText(FNameValue);
    if (OnPanelExit) {
        OnPanelExit(this);
    }
}
