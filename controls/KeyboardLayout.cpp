#include "controls/KeyboardLayout.h"

#include <QGuiApplication>

#if defined(Q_OS_WIN)
#include <windows.h>
#elif defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
#include <dlfcn.h>
#include <QByteArrayList>
#define TARNEL_XKB_BY_DLOPEN 1
#endif

namespace controls {

namespace {

#if defined(TARNEL_XKB_BY_DLOPEN)

// Xlib is reached through dlopen so that the package needs no X11 development files and
// runs where X is absent. Only the few calls below are used, with their C signatures.
class XkbGroups {
public:
    static XkbGroups& instance() {
        static XkbGroups groups;
        return groups;
    }

    // Locks the group whose layout name is `layout` in the session's layout list.
    void lock(const QByteArray& layout) {
        if (FDisplay == nullptr) {
            return;
        }
        const QByteArrayList layouts = sessionLayouts();
        const auto group = layouts.indexOf(layout);
        if (group >= 0 && group < 4) {
            FLockGroup(FDisplay, kUseCoreKbd, static_cast<unsigned>(group));
            FFlush(FDisplay);
        }
    }

private:
    using Display = void;
    using Window = unsigned long;
    using Atom = unsigned long;
    static constexpr unsigned kUseCoreKbd = 0x0100;
    static constexpr long kAnyPropertyType = 0;

    XkbGroups() {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            return;
        }
        FLibrary = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (FLibrary == nullptr) {
            return;
        }
        auto open = reinterpret_cast<Display* (*)(const char*)>(dlsym(FLibrary, "XOpenDisplay"));
        FRoot = reinterpret_cast<Window (*)(Display*)>(dlsym(FLibrary, "XDefaultRootWindow"));
        FInternAtom =
            reinterpret_cast<Atom (*)(Display*, const char*, int)>(dlsym(FLibrary, "XInternAtom"));
        FGetProperty = reinterpret_cast<GetProperty>(dlsym(FLibrary, "XGetWindowProperty"));
        FFree = reinterpret_cast<int (*)(void*)>(dlsym(FLibrary, "XFree"));
        FLockGroup = reinterpret_cast<int (*)(Display*, unsigned, unsigned)>(
            dlsym(FLibrary, "XkbLockGroup"));
        FFlush = reinterpret_cast<int (*)(Display*)>(dlsym(FLibrary, "XFlush"));
        if (open != nullptr && FRoot != nullptr && FInternAtom != nullptr &&
            FGetProperty != nullptr && FFree != nullptr && FLockGroup != nullptr &&
            FFlush != nullptr) {
            // A connection of our own, kept for the program's life: the lock is server state.
            FDisplay = open(nullptr);
        }
    }

    // The layout field of the root window's _XKB_RULES_NAMES: rules, model, layouts,
    // variants and options as consecutive zero-terminated strings; layouts like "us,ru".
    QByteArrayList sessionLayouts() {
        const Atom names = FInternAtom(FDisplay, "_XKB_RULES_NAMES", 1);
        if (names == 0) {
            return {};
        }
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (FGetProperty(FDisplay, FRoot(FDisplay), names, 0, 1024, 0, kAnyPropertyType, &type,
                         &format, &count, &after, &data) != 0 ||
            data == nullptr) {
            return {};
        }
        const QByteArrayList fields =
            QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(count))
                .split('\0');
        FFree(data);
        return fields.size() > 2 ? fields.at(2).split(',') : QByteArrayList();
    }

    using GetProperty = int (*)(Display*, Window, Atom, long, long, int, Atom, Atom*, int*,
                                unsigned long*, unsigned long*, unsigned char**);
    void* FLibrary = nullptr;
    Display* FDisplay = nullptr;
    Window (*FRoot)(Display*) = nullptr;
    Atom (*FInternAtom)(Display*, const char*, int) = nullptr;
    GetProperty FGetProperty = nullptr;
    int (*FFree)(void*) = nullptr;
    int (*FLockGroup)(Display*, unsigned, unsigned) = nullptr;
    int (*FFlush)(Display*) = nullptr;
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

KeyboardLayouts::~KeyboardLayouts() = default;

KeyboardLayouts& keyboardLayouts() {
    return *current;
}

KeyboardLayouts* setKeyboardLayouts(KeyboardLayouts* layouts) {
    KeyboardLayouts* previous = current;
    current = layouts != nullptr ? layouts : &systemLayouts;
    return previous;
}

}  // namespace controls
