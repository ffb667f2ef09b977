#pragma once

#include <QString>
#include <QStringList>

#include "controls/ControlsExport.h"

namespace controls {

// The controls' modal message boxes go through here so that tests can answer them.
class TARNEL_CONTROLS_EXPORT MessageSeam {
public:
    virtual ~MessageSeam();
    // A plain modal box with an OK button, captioned with the application title.
    virtual void showMessage(const QString& text) = 0;
    // The standard error report: the same box with the stop icon.
    virtual void showError(const QString& text) = 0;
};

// The seam in use: message boxes unless a test has put another in.
TARNEL_CONTROLS_EXPORT MessageSeam& messages();
// Puts a seam in (nullptr: the message boxes again) and returns the previous one.
TARNEL_CONTROLS_EXPORT MessageSeam* setMessages(MessageSeam* seam);

// Test double: remembers every text instead of showing it, while it lives.
class RecordedMessages : public MessageSeam {
public:
    RecordedMessages() : FPrevious(setMessages(this)) {}
    ~RecordedMessages() override { setMessages(FPrevious); }
    RecordedMessages(const RecordedMessages&) = delete;
    RecordedMessages& operator=(const RecordedMessages&) = delete;

    void showMessage(const QString& text) override { shown.append(text); }
    void showError(const QString& text) override { errors.append(text); }

    QStringList shown;
    QStringList errors;

private:
    MessageSeam* FPrevious;
};

}  // namespace controls
