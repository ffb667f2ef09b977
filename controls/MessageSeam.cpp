/*
 * Shows the controls' messages in modal boxes through a replaceable object. messages() returns
 * whatever `current` points to, at first the message boxes, and setMessages swaps it without
 * taking ownership.
 */
#include "controls/MessageSeam.h"

#include <QApplication>
#include <QMessageBox>

namespace controls {

namespace {

class MessageBoxes final : public MessageSeam {
public:
    void showMessage(const QString& text) override { show(QMessageBox::NoIcon, text); }
    void showError(const QString& text) override { show(QMessageBox::Critical, text); }

private:
    static void show(QMessageBox::Icon icon, const QString& text) {
        // Messages break lines with a bare carriage return; Qt wants a line feed.
        QString shown = text;
        // The pair is replaced first; otherwise "a\r\nb" would become two line feeds and show an
        // empty line.
        shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
        QMessageBox box(icon, QGuiApplication::applicationDisplayName(), shown, QMessageBox::Ok,
                        QApplication::activeWindow());
        // Blocks until the box is closed, so callers continue only after the answer.
        box.exec();
    }
};

MessageBoxes defaultSeam;
MessageSeam* current = &defaultSeam;

}  // namespace

MessageSeam::~MessageSeam() = default;

MessageSeam& messages() {
    return *current;
}

MessageSeam* setMessages(MessageSeam* seam) {
    MessageSeam* previous = current;
    current = seam != nullptr ? seam : &defaultSeam;
    return previous;
}

}  // namespace controls
