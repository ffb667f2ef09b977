#pragma once

#include <QDialog>

#include "forms/Placement.h"

#include "ui_UnShowCatalog.h"

// The preview of an export: the delimited lines in an editable text the operator can read
// and copy. "Сохранить" is bound to nothing.
//
// The text widget is a line editor (LargeTextEdit) that keeps one string per line and lays
// out only the lines in view: a million lines take it about 0.2 s where Qt's plain-text
// edit needs about 4 s and its rich-text edit about 3 s for every 100 000 (measured by
// bench/forms). Lines reach it in batches of a few thousand while it is hidden.
class TFormShow : public QDialog, private Ui::TFormShow {
    Q_OBJECT

public:
    explicit TFormShow(QWidget* parent = nullptr);

    void FormResize(QObject* Sender);

    // Empties the text (all its lines).
    void clearLines();
    // Appends lines, '\n'-separated, after the last one.
    void appendLines(const QString& lines);
    QString text() const;
    int lineCount() const;
    LargeTextEdit* editor() const { return REditCatalog; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    forms::OuterPlacement placement_{QRect(173, 108, 767, 478)};
    bool empty_ = true;
};
