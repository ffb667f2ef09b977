#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "controls/ControlsExport.h"

namespace controls {

// Switches the input language by a Windows layout identifier: "00000409" is English
// (United States), "00000419" Russian. On Windows the layout is loaded and activated; on
// X11 the XKB group whose layout is "us" or "ru" is locked when the session has one;
// elsewhere nothing happens. Callers never learn whether it worked.
class TARNEL_CONTROLS_EXPORT KeyboardLayouts {
public:
    virtual ~KeyboardLayouts();
    virtual void activate(const QString& layoutId) = 0;
};

TARNEL_CONTROLS_EXPORT KeyboardLayouts& keyboardLayouts();
// Puts a switch in (nullptr: the system one again) and returns the previous one.
TARNEL_CONTROLS_EXPORT KeyboardLayouts* setKeyboardLayouts(KeyboardLayouts* layouts);

// The XKB group (0-3) that holds `layout` in a keymap's symbols name such as
// "pc+us+ru:2+inet(evdev)"; -1 when the keymap has no such layout.
TARNEL_CONTROLS_EXPORT int xkbGroupOf(const QByteArray& layout, const QByteArray& symbols);

inline void activateKeyboardLayout(const QString& layoutId) {
    keyboardLayouts().activate(layoutId);
}

// Test double: records the identifiers, while it lives.
class RecordedLayouts : public KeyboardLayouts {
public:
    RecordedLayouts() : FPrevious(setKeyboardLayouts(this)) {}
    ~RecordedLayouts() override { setKeyboardLayouts(FPrevious); }
    RecordedLayouts(const RecordedLayouts&) = delete;
    RecordedLayouts& operator=(const RecordedLayouts&) = delete;

    void activate(const QString& layoutId) override { activated.append(layoutId); }
    QString last() const { return activated.isEmpty() ? QString() : activated.last(); }

    QStringList activated;

private:
    KeyboardLayouts* FPrevious;
};

}  // namespace controls
