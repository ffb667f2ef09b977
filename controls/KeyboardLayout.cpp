/*
 * Switches the keyboard's input language for the layout identifiers callers pass, and lets the
 * switch itself be replaced. A call through keyboardLayouts() reaches the object that `current`
 * points to, at first the system switch. On Windows that one hands the identifier to the system.
 * On X11 it turns two known identifiers into layout names, has xkbGroupOf look the name up in the
 * server's keymap and locks the group found; if a step fails there, the layout stays as it was.
 */
#include "controls/KeyboardLayout.h"

#include <QGuiApplication>

#if defined(Q_OS_WIN)
#include <windows.h>
#elif defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN) && __has_include(<X11/XKBlib.h>)
#include <dlfcn.h>
#include <QByteArrayList>
// Last: Xlib defines macros that clash with Qt names.
#include <X11/XKBlib.h>
#define TARNEL_XKB_BY_DLOPEN 1
#endif

namespace controls {

namespace {

#if defined(TARNEL_XKB_BY_DLOPEN)

// Xlib is opened at run time, so the package runs where X is absent; the headers give
// only the types. The group is found in the server's keymap: its symbols name reads like
// "pc+us+ru:2+inet(evdev)", a layout with ":N" standing in group N, one without in group 1.
class XkbGroups {
public:
    // The constructor runs once, on the first call, and its outcome stands for the rest of the
    // program. A first call made before Qt knows its platform would leave lock() idle for good.
    static XkbGroups& instance() {
        static XkbGroups groups;
        return groups;
    }

    void lock(const QByteArray& layout) {
        if (FDisplay == nullptr) {
            return;
        }
        // The symbols name is read again on each call, so a keymap changed while the program runs
        // is followed.
        const int group = xkbGroupOf(layout, symbolsName());
        if (group >= 0) {
            FLockGroup(FDisplay, XkbUseCoreKbd, static_cast<unsigned>(group));
            // Xlib only queues the lock request; without the flush it would wait in the buffer
            // until the next round trip on this connection.
            FFlush(FDisplay);
        }
    }

private:
    template <class F>
    bool resolve(F& function, const char* name) {
        function = reinterpret_cast<F>(dlsym(FLibrary, name));
        return function != nullptr;
    }

    XkbGroups() {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            return;
        }
        FLibrary = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        decltype(&XOpenDisplay) open = nullptr;
        // The chain stops at the first missing function, so FDisplay is set only when all the
        // pointers are. That is why lock() tests FDisplay alone.
        if (FLibrary != nullptr && resolve(open, "XOpenDisplay") &&
            resolve(FAllocKeyboard, "XkbAllocKeyboard") && resolve(FGetNames, "XkbGetNames") &&
            resolve(FFreeKeyboard, "XkbFreeKeyboard") && resolve(FAtomName, "XGetAtomName") &&
            resolve(FFree, "XFree") && resolve(FLockGroup, "XkbLockGroup") &&
            resolve(FFlush, "XFlush")) {
            // A connection of our own, kept for the program's life: the lock is server state.
            FDisplay = open(nullptr);
        }
    }

    QByteArray symbolsName() {
        QByteArray result;
        XkbDescPtr keyboard = FAllocKeyboard();
        if (keyboard == nullptr) {
            return result;
        }
        keyboard->dpy = FDisplay;
        keyboard->device_spec = XkbUseCoreKbd;
        if (FGetNames(FDisplay, XkbSymbolsNameMask, keyboard) == Success &&
            keyboard->names != nullptr && keyboard->names->symbols != 0) {
            if (char* name = FAtomName(FDisplay, keyboard->names->symbols)) {
                result = name;
                FFree(name);
            }
        }
        FFreeKeyboard(keyboard, 0, True);
        return result;
    }

    void* FLibrary = nullptr;
    Display* FDisplay = nullptr;
    decltype(&XkbAllocKeyboard) FAllocKeyboard = nullptr;
    decltype(&XkbGetNames) FGetNames = nullptr;
    decltype(&XkbFreeKeyboard) FFreeKeyboard = nullptr;
    decltype(&XGetAtomName) FAtomName = nullptr;
    decltype(&XFree) FFree = nullptr;
    decltype(&XkbLockGroup) FLockGroup = nullptr;
    decltype(&XFlush) FFlush = nullptr;
};

#endif

class SystemLayouts final : public KeyboardLayouts {
public:
    void activate(const QString& layoutId) override {
#if defined(Q_OS_WIN)
        LoadKeyboardLayoutA(layoutId.toLatin1().constData(), KLF_ACTIVATE);
#elif defined(TARNEL_XKB_BY_DLOPEN)
        if (layoutId == QLatin1String("00000409")) {
            XkbGroups::instance().lock("us");
        } else if (layoutId == QLatin1String("00000419")) {
            XkbGroups::instance().lock("ru");
        }
#else
        Q_UNUSED(layoutId);
#endif
    }
};

SystemLayouts systemLayouts;
KeyboardLayouts* current = &systemLayouts;

}  // namespace

int xkbGroupOf(const QByteArray& layout, const QByteArray& symbols) {
    // The first part whose bare name matches decides. With "pc+us+ru:2", "us" has no colon and
    // gives group 1, returned as 0, while "ru" gives 2, returned as 1. A variant in parentheses is
    // cut off, so "us(intl)" still matches "us".
    for (const QByteArray& part : symbols.split('+')) {
        const auto colon = part.indexOf(':');
        const QByteArray name = colon < 0 ? part : part.left(colon);
        const auto paren = name.indexOf('(');
        if ((paren < 0 ? name : name.left(paren)) == layout) {
            const int group = colon < 0 ? 1 : part.mid(colon + 1).toInt();
            // XKB has four groups at most. A suffix that is not a number becomes 0 in toInt and,
            // like ":5", ends as -1.
            return group >= 1 && group <= 4 ? group - 1 : -1;
        }
    }
    return -1;
}

KeyboardLayouts::~KeyboardLayouts() = default;

KeyboardLayouts& keyboardLayouts() {
    return *current;
}

KeyboardLayouts* setKeyboardLayouts(KeyboardLayouts* layouts) {
    KeyboardLayouts* previous = current;
    // `current` never becomes null, so keyboardLayouts() can dereference it unchecked. The caller
    // still owns the object and must put another in before destroying it.
    current = layouts != nullptr ? layouts : &systemLayouts;
    return previous;
}

}  // namespace controls
