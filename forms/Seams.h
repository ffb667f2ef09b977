#pragma once

#include <QString>

#include <functional>

class QWidget;
class QDialog;

// What the windows need from the outside world and tests replace: the application title,
// the standard error report, the folder browser and showing a window modally. Message boxes
// themselves go through controls::messages(), shared with the component package.
namespace forms {

// The caption of the error reports and message boxes (the task-bar title of the program).
QString applicationTitle();
void setApplicationTitle(const QString& title);

// The error's text as a report shows it: one line (the lines of a text that has several,
// a server's say, joined by ": ", tabs and runs of blanks made one space, empty lines and
// lines of bare punctuation dropped), beginning with a capital letter and ending with one
// full stop, or with the '?' or '!' it ends with. An empty text stays empty.
QString errorReportText(const QString& text);
// The standard error report: modal, application title, stop icon, OK.
void showErrorReport(const QString& text);
// The program's own messages: a plain modal box with an OK button.
void showPlainMessage(const QString& text);

// Runs a handler; an exception it raises stops it and goes to the standard error report
// instead of unwinding through Qt. Every event handler of the windows is run this way.
void runGuarded(const std::function<void()>& handler);

class FolderBrowser {
public:
    virtual ~FolderBrowser() = default;
    // The folder the operator chose, or an empty text when cancelled.
    virtual QString browse(QWidget* owner, const QString& title) = 0;
};

class ModalShower {
public:
    virtual ~ModalShower() = default;
    // Shows the window modally and returns when it closes.
    virtual void showModal(QDialog* window) = 0;
};

FolderBrowser& folderBrowser();
// Puts a seam in (nullptr: the platform's own again) and returns the previous one.
FolderBrowser* setFolderBrowser(FolderBrowser* browser);
ModalShower& modalShower();
ModalShower* setModalShower(ModalShower* shower);

// Installs message boxes captioned with applicationTitle() as the program's message seam.
void installTitledMessageBoxes();

}  // namespace forms
