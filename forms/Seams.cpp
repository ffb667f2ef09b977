#include "forms/Seams.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <exception>

#include "automation/AutomationError.h"
#include "controls/MessageSeam.h"

namespace forms {

namespace {

QString& title() {
    static QString value = QStringLiteral("Интеграция с 1C: Предприятие 8.2");
    return value;
}

// Qt's file dialog reads and writes its history and last folder in the user's settings
// ("QtProject"); the program keeps none, so while the dialog lives those settings are a
// folder of its own that goes with it.
class NoSettings {
public:
    NoSettings() {
        for (QSettings::Format f : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(f, QSettings::UserScope, dir_.path());
    }
    ~NoSettings() {
        // Where Qt itself keeps the user's settings.
        const QString user =
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        for (QSettings::Format f : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(f, QSettings::UserScope, user);
    }
    NoSettings(const NoSettings&) = delete;
    NoSettings& operator=(const NoSettings&) = delete;

private:
    QTemporaryDir dir_;
};

class PlatformFolderBrowser final : public FolderBrowser {
public:
    QString browse(QWidget* owner, const QString& caption) override {
        const NoSettings noSettings;
        QFileDialog dialog(owner, caption);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        // Rooted at the computer, the view that lists the drives, with nothing chosen.
        dialog.setDirectory(QString());
        dialog.selectFile(QString());
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        return dialog.selectedFiles().constFirst();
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

namespace {

bool isClosingMark(QChar c) {
    return c == u'?' || c == u'!' || c == u'…';
}

// A line's end that another line or the final full stop replaces.
QString withoutTrailingStops(QString line) {
    while (!line.isEmpty() && (line.back() == u'.' || line.back() == u':' || line.back() == u';' ||
                               line.back() == u',' || line.back().isSpace()))
        line.chop(1);
    return line;
}

// A capital that begins a sentence, not a name in capitals ("SSL", "CONFIG").
bool startsWithCapitalWord(const QString& text) {
    return text.size() > 1 && text[0].isUpper() && text[1].isLower();
}

}  // namespace

QString errorReportText(const QString& text) {
    QStringList lines;
    for (const QString& raw : text.split(QRegularExpression(QStringLiteral("[\\r\\n]+")))) {
        const QString line = raw.simplified();
        bool hasWord = false;
        for (QChar c : line)
            hasWord = hasWord || c.isLetterOrNumber();
        if (hasWord)
            lines.append(line);
    }
    QString out;
    for (const QString& line : lines) {
        if (out.isEmpty()) {
            out = line;
            continue;
        }
        // After a question or an exclamation the next line is a sentence of its own;
        // otherwise it goes on the one before.
        if (isClosingMark(out.back())) {
            out += u' ' + line;
            continue;
        }
        out = withoutTrailingStops(out) + QStringLiteral(": ");
        out += startsWithCapitalWord(line) ? line[0].toLower() + line.mid(1) : line;
    }
    if (out.isEmpty())
        return out;
    if (out[0].isLower())
        out[0] = out[0].toUpper();
    if (isClosingMark(out.back()))
        return out;
    return withoutTrailingStops(out) + u'.';
}

void showErrorReport(const QString& text) {
    controls::messages().showError(errorReportText(text));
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
