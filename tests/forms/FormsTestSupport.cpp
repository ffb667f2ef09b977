/*
 * Supplies the form tests with a server, a modal shower, temporary infobases and event waiting.
 * The built-in server is registered once before the tests run. FaultyServer and SlowServer replace
 * that registration with a proxy that runs a callback before each get and call, and the callback
 * fails or waits by throwing or sleeping. Their destructors register the built-in server again
 * rather than whatever was there before, so two of them should not overlap.
 */
#include "FormsTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include <vector>

#include "automation/Names.h"
#include "enterprise/store/Cancel.h"

namespace formstest {

namespace {

// The windows reach the built-in server by its ProgID.
class ServerEnvironment : public ::testing::Environment {
public:
    void SetUp() override { enterprise::registerV82Application(); }
};
// Runs during static initialisation, ahead of RUN_ALL_TESTS. GoogleTest takes ownership of the
// environment, so it must not be deleted here.
const auto* const kServerEnvironment = ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

// The built-in server behind a proxy that runs `onAccess` with the member's name before
// every get and call, on every object it hands out.
class WatchedProxy : public automation::Dispatch {
public:
    using Access = std::function<void(std::string_view)>;
    WatchedProxy(automation::DispatchPtr inner, std::shared_ptr<const Access> onAccess)
        : inner_(std::move(inner)), onAccess_(std::move(onAccess)) {}

    // The callback goes first, so when it throws the inner server is not reached.
    automation::Variant get(std::string_view name) const override {
        (*onAccess_)(name);
        return wrap(inner_->get(name));
    }
    automation::Variant call(std::string_view name,
                             std::span<const automation::Variant> args) const override {
        (*onAccess_)(name);
        // The server knows its own objects only: arguments go in unwrapped.
        std::vector<automation::Variant> inner(args.begin(), args.end());
        // Only arguments that are proxies are replaced; plain values and other objects pass as
        // they came.
        for (automation::Variant& a : inner) {
            if (!a.isObject())
                continue;
            if (auto* proxy = dynamic_cast<const WatchedProxy*>(a.getObject().get()))
                a = automation::Variant(proxy->inner_);
        }
        return wrap(inner_->call(name, inner));
    }

private:
    // Wrapping returned objects keeps the callback in force down a whole chain of calls. The same
    // inner object returned twice gets two different proxies, so their addresses say nothing about
    // identity.
    automation::Variant wrap(automation::Variant v) const {
        if (!v.isObject())
            return v;
        return automation::Variant(std::static_pointer_cast<automation::Dispatch>(
            std::make_shared<WatchedProxy>(v.getObject(), onAccess_)));
    }
    automation::DispatchPtr inner_;
    std::shared_ptr<const Access> onAccess_;
};

// The factory lambda holds the one shared callback, so a count kept in it runs on across all
// applications created under this registration.
void registerWatched(WatchedProxy::Access onAccess) {
    auto shared = std::make_shared<const WatchedProxy::Access>(std::move(onAccess));
    automation::registerServer("V82.Application", [shared] {
        return std::static_pointer_cast<automation::Dispatch>(
            std::make_shared<WatchedProxy>(enterprise::createV82Application(), shared));
    });
}

}  // namespace

void InstantModal::showModal(QDialog* window) {
    ++shown;
    window->show();
    window->activateWindow();
    // The result is ignored: a window that never becomes active costs the 2 s default and the
    // action still runs.
    waitFor([&] { return window->isActiveWindow(); });
    if (whileShown)
        whileShown(window);
    window->hide();
    if (returnTo) {
        returnTo->activateWindow();
        waitFor([&] { return returnTo->isActiveWindow(); });
    }
}

// The condition is tested before the clock, so one that came true in the last pass still counts as
// met, even after the limit.
bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

Infobase::Infobase(const std::string& json, const QString& subfolder) {
    path_ = dir_.path();
    if (!subfolder.isEmpty()) {
        path_ += QLatin1Char('/') + subfolder;
        QDir().mkpath(path_);
    }
    QFile file(path_ + QStringLiteral("/infobase.json"));
    // Also catches a subfolder that could not be made, as mkpath's result is not looked at.
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write fixture");
    file.write(json.data(), static_cast<qint64>(json.size()));
}

// The 20-byte SHA-1 digest of the string's bytes, as 28 Base64 characters.
std::string passwordHash(const std::string& password) {
    return QCryptographicHash::hash(QByteArray::fromStdString(password), QCryptographicHash::Sha1)
        .toBase64()
        .toStdString();
}

FaultyServer::FaultyServer(const std::string& member, int nth)
    : counter_(std::make_shared<int>(0)) {
    registerWatched([member, nth, counter = counter_](std::string_view name) {
        // The counter moves only on a matching name, and only the exact n-th match throws: with
        // nth 2 the first and third go through.
        if (automation::namesEqual(name, member) && ++*counter == nth)
            throw automation::AutomationError::server("Сбой сервера");
    });
}

FaultyServer::~FaultyServer() {
    enterprise::registerV82Application();
}

SlowServer::SlowServer() : record_(std::make_shared<Record>()) {
    // The lambda shares the record with this object, so slowMember() takes effect on accesses made
    // after it.
    registerWatched([record = record_](std::string_view name) {
        if (record->member.empty() || !automation::namesEqual(name, record->member))
            return;
        ++record->waits;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000) {
            // The hook runs before the check, so a stop requested from within it ends the wait in
            // the same pass.
            enterprise::runLoadWaitHook();
            try {
                enterprise::checkLoadCancelled();
            } catch (const enterprise::LoadCancelled&) {
                ++record->stops;
                // Rethrown so that the code under test meets the cancellation itself; the record
                // only counts it.
                throw;
            }
            QThread::msleep(10);
        }
        record->timedOut = true;
        throw automation::AutomationError::server("Сервер не отвечает");
    });
}

SlowServer::~SlowServer() {
    enterprise::registerV82Application();
}

}  // namespace formstest
