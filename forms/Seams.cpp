#include "forms/Seams.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

#include <exception>

#include "automation/AutomationError.h"
#include "controls/MessageSeam.h"

namespace forms {

namespace {

QString& title() {
    static QString value = QStringLiteral("Интеграция с 1C: Предприятие 8.2");
    return value;
}

class PlatformFolderBrowser final : public FolderBrowser {
public:
    QString browse(QWidget* owner, const QString& caption) override {
        return QFileDialog::getExistingDirectory(owner, caption, QString(),
                                                 QFileDialog::ShowDirsOnly);
    }
};

class ExecModalShower final : public ModalShower {
public:
    void showModal(QDialog* window) override { window->exec(); }
};

// Captioned with our own title rather than the application display name, which the
// platform would append to every window caption.
class TitledMessageBoxes final : public controls::MessageSeam {
public:
    void showMessage(const QString& text) override { show(QMessageBox::NoIcon, text); }
    void showError(const QString& text) override { show(QMessageBox::Critical, text); }

private:
    static void show(QMessageBox::Icon icon, const QString& text) {
        QMessageBox box(icon, applicationTitle(), text, QMessageBox::Ok,
                        QApplication::activeWindow());
        box.exec();
    }
};

PlatformFolderBrowser platformBrowser;
FolderBrowser* currentBrowser = &platformBrowser;
ExecModalShower execShower;
ModalShower* currentShower = &execShower;

}  // namespace

QString applicationTitle() {
    return title();
}
void setApplicationTitle(const QString& value) {
    title() = value;
}

QString withFullStop(const QString& text) {
    if (!text.isEmpty() && text.back().unicode() > u'.')
        return text + u'.';
    return text;
}

void showErrorReport(const QString& text) {
    controls::messages().showError(withFullStop(text));
}
void showPlainMessage(const QString& text) {
    controls::messages().showMessage(text);
}

void runGuarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const automation::AutomationError& e) {
        showErrorReport(QString::fromStdString(e.text()));
    } catch (const std::exception& e) {
        showErrorReport(QString::fromUtf8(e.what()));
    } catch (...) {
        showErrorReport(QString());
    }
}

FolderBrowser& folderBrowser() {
    return *currentBrowser;
}
FolderBrowser* setFolderBrowser(FolderBrowser* browser) {
    FolderBrowser* previous = currentBrowser;
    currentBrowser = browser ? browser : &platformBrowser;
    return previous;
}

ModalShower& modalShower() {
    return *currentShower;
}
ModalShower* setModalShower(ModalShower* shower) {
    ModalShower* previous = currentShower;
    currentShower = shower ? shower : &execShower;
    return previous;
}

void installTitledMessageBoxes() {
    static TitledMessageBoxes boxes;
    controls::setMessages(&boxes);
}

}  // namespace forms
