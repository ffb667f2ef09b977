#pragma once

#include <functional>

#include <QColor>
#include <QFrame>
#include <QString>

#include "controls/ControlsExport.h"

class QLabel;
class QLineEdit;
class QPushButton;

// A lookup row on a panel: caption label, code edit, name edit and list button. The panel
// asks the host through OnSelect (the sender says which of the three was used), the host
// commits an entry with Set or Clear, and the panel puts the committed code and name back
// when the operator cancels or leaves. The code is typed with the English layout, the name
// with the Russian one; the panel takes ZFocusColor while the focus is inside it.
class TARNEL_CONTROLS_EXPORT TGetPanel : public QFrame {
    Q_OBJECT
    Q_PROPERTY(int ZCod READ ZCod WRITE SetCod)
    Q_PROPERTY(QString ZCodFieldName READ ZCodFieldName WRITE SetCodFieldName)
    Q_PROPERTY(QString ZNextComponent READ ZNextComponent WRITE SetNextComponent)
    Q_PROPERTY(int ZListWidth READ ZListWidth WRITE SetListWidth)
    Q_PROPERTY(int ZListHeight READ ZListHeight WRITE SetListHeight)
    Q_PROPERTY(QColor ZFocusColor READ ZFocusColor WRITE SetFocusColor)
    Q_PROPERTY(QString ZLabelText READ ZLabelText WRITE SetLabelText)
    Q_PROPERTY(QString ZEditCodText READ ZEditCodText WRITE SetEditCodText)
    Q_PROPERTY(QString ZEditNameText READ ZEditNameText WRITE SetEditNameText)
    Q_PROPERTY(QString ZButtonListText READ ZButtonListText WRITE SetButtonListText)
    Q_PROPERTY(int ZLabelWidth READ ZLabelWidth WRITE SetLabelWidth)
    Q_PROPERTY(int ZButtonListWidth READ ZButtonListWidth WRITE SetButtonListWidth)
    Q_PROPERTY(int ZEditCodWidth READ ZEditCodWidth WRITE SetEditCodWidth)
    Q_PROPERTY(int ZEditNameWidth READ ZEditNameWidth WRITE SetEditNameWidth)
    Q_PROPERTY(int ZAllComponentsLeft READ ZAllComponentsLeft WRITE SetAllComponentsLeft)
    Q_PROPERTY(int ZAllComponentsTop READ ZAllComponentsTop WRITE SetAllComponentsTop)
    Q_PROPERTY(int ZAllComponentsHeight READ ZAllComponentsHeight WRITE SetAllComponentsHeight)

public:
    using TNotifyEvent = std::function<void(QObject* Sender)>;

    explicit TGetPanel(QWidget* parent = nullptr);
    ~TGetPanel() override;

    // Raised by Select; unassigned at first.
    TNotifyEvent OnSelect;
    // Raised when the focus has left the panel.
    TNotifyEvent OnPanelExit;

    int ZCod() const { return FCod; }
    QString ZCodFieldName() const { return FCodFieldName; }
    QString ZNextComponent() const { return FNextComponent; }
    int ZListWidth() const { return FListWidth; }
    int ZListHeight() const { return FListHeight; }
    QColor ZFocusColor() const { return FFocusColor; }
    QString ZLabelText() const { return FLabelText; }
    QString ZEditCodText() const { return FEditCodText; }
    QString ZEditNameText() const { return FEditNameText; }
    QString ZButtonListText() const { return FButtonListText; }
    int ZLabelWidth() const { return FLabelWidth; }
    int ZButtonListWidth() const { return FButtonListWidth; }
    int ZEditCodWidth() const { return FEditCodWidth; }
    int ZEditNameWidth() const { return FEditNameWidth; }
    int ZAllComponentsLeft() const { return FAllComponentsLeft; }
    int ZAllComponentsTop() const { return FAllComponentsTop; }
    int ZAllComponentsHeight() const { return FAllComponentsHeight; }

    // Stored for the host; the panel does not use them.
    void SetCod(int value) { FCod = value; }
    void SetCodFieldName(const QString& value) { FCodFieldName = value; }
    void SetNextComponent(const QString& value) { FNextComponent = value; }
    void SetListWidth(int value) { FListWidth = value; }
    void SetListHeight(int value) { FListHeight = value; }
    void SetFocusColor(const QColor& value) { FFocusColor = value; }

    void SetLabelText(const QString& value);
    void SetEditCodText(const QString& value);
    void SetEditNameText(const QString& value);
    void SetButtonListText(const QString& value);
    void SetLabelWidth(int value);
    void SetButtonListWidth(int value);
    void SetEditCodWidth(int value);
    void SetEditNameWidth(int value);
    void SetAllComponentsLeft(int value);
    void SetAllComponentsTop(int value);
    void SetAllComponentsHeight(int value);

    // Commits an entry and shows its code and name.
    void Set(const QString& id, const QString& cod, const QString& name);
    void Set(const TGetPanel& other);
    // Commits "no entry": identifier "0", empty code and name.
    void Clear();
    // Asks the host; a sender named like the panel stands for the list button.
    void Select(QObject* Sender);

    // The committed entry, for the host.
    QString IdValue() const { return FIdValue; }
    QString CodValue() const { return FCodValue; }
    QString NameValue() const { return FNameValue; }
    bool Assigned() const { return FAssigned; }

    // The panel's own colour (its background).
    QColor Color() const;
    void SetColor(const QColor& color);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

    void EditCodKeyPress(QKeyEvent* event);
    void EditNameKeyPress(QKeyEvent* event);
    void EditCodEnter();
    void EditNameEnter();
    void PanelResize();
    void PanelKeyPress(QChar key);
    void PanelClick();
    void LabelClick();
    void ButtonListClick();
    void PanelEnter();
    void Exit();

private:
    void placeEditCod();
    void placeEditName();
    void placeButtonList();
    void enterFromOutside();
    void focusChanged(QWidget* old, QWidget* now);

    QLabel* Label = nullptr;
    QLineEdit* EditCod = nullptr;
    QLineEdit* EditName = nullptr;
    QPushButton* ButtonList = nullptr;

    int FCod = 0;
    QString FCodFieldName;
    QString FNextComponent;
    int FListWidth = 0;
    int FListHeight = 0;
    QColor FFocusColor = Qt::black;
    QString FLabelText;
    QString FEditCodText;
    QString FEditNameText;
    QString FButtonListText;
    int FLabelWidth = 0;
    int FButtonListWidth = 0;
    int FEditCodWidth = 0;
    int FEditNameWidth = 0;
    int FAllComponentsLeft = 0;
    int FAllComponentsTop = 0;
    int FAllComponentsHeight = 0;

    QString FIdValue;
    QString FCodValue;
    QString FNameValue;
    bool FAssigned = false;
    QColor FSavedColor;
    // Whether the focus is in the panel or a child: only moves across that border count.
    bool FFocusInside = false;
};
