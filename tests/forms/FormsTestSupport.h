#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QDialog>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "automation/AutomationError.h"
#include "automation/CreateObject.h"
#include "controls/MessageSeam.h"
#include "enterprise/Application.h"
#include "forms/Seams.h"

namespace formstest {

inline QString q(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// A folder browser that answers what the test queued and remembers its titles.
class QueuedFolders : public forms::FolderBrowser {
public:
    QueuedFolders() : previous_(forms::setFolderBrowser(this)) {}
    ~QueuedFolders() override { forms::setFolderBrowser(previous_); }
    QString browse(QWidget*, const QString& title) override {
        titles.append(title);
        if (answers.empty())
            return {};
        QString a = answers.front();
        answers.pop_front();
        return a;
    }
    std::deque<QString> answers;
    QStringList titles;

private:
    forms::FolderBrowser* previous_;
};

// Shows the window without a modal loop: it is activated, an optional action runs while
// it is up, then it is closed and activation goes back to `returnTo`.
class InstantModal : public forms::ModalShower {
public:
    InstantModal() : previous_(forms::setModalShower(this)) {}
    ~InstantModal() override { forms::setModalShower(previous_); }
    void showModal(QDialog* window) override;
    std::function<void(QDialog*)> whileShown;
    QWidget* returnTo = nullptr;
    int shown = 0;

private:
    forms::ModalShower* previous_;
};

// Runs the pending window-system events until `done` holds or the time is up.
bool waitFor(const std::function<bool()>& done, int ms = 2000);

// A temporary infobase folder with the given infobase.json text.
class Infobase {
public:
    explicit Infobase(const std::string& json, const QString& subfolder = {});
    QString path() const { return path_; }

private:
    QTemporaryDir dir_;
    QString path_;
};

std::string passwordHash(const std::string& password);

// The built-in server behind a proxy that raises a server error at the n-th (1-based)
// access of a member, counting gets and calls on every object it hands out.
class FaultyServer {
public:
    FaultyServer(const std::string& member, int nth);
    ~FaultyServer();

private:
    std::shared_ptr<int> counter_;
};

// The built-in server, where every access to the member named by slowMember() first
// waits as a store waits on a server that never answers: it runs the wait hook and looks
// at the stop flag every 10 ms, for 10 s at most (then fails).
class SlowServer {
public:
    SlowServer();
    ~SlowServer();
    // Empty: no member waits.
    void slowMember(const std::string& member) { record_->member = member; }
    // Waits that ended on the stop flag.
    int stops() const { return record_->stops; }
    bool timedOut() const { return record_->timedOut; }
    int waits() const { return record_->waits; }

private:
    struct Record {
        std::string member;
        int stops = 0;
        bool timedOut = false;
        int waits = 0;
    };
    std::shared_ptr<Record> record_;
};

}  // namespace formstest

// Readable failure messages for Qt texts.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
