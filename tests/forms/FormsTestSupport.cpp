#include "FormsTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include <vector>

#include "automation/Names.h"

namespace formstest {

namespace {

// The windows reach the built-in server by its ProgID.
class ServerEnvironment : public ::testing::Environment {
public:
    void SetUp() override { enterprise::registerV82Application(); }
};
const auto* const kServerEnvironment = ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

class FaultyProxy : public automation::Dispatch {
public:
    FaultyProxy(automation::DispatchPtr inner, std::string member, int nth,
                std::shared_ptr<int> counter)
        : inner_(std::move(inner)),
          member_(std::move(member)),
          nth_(nth),
          counter_(std::move(counter)) {}

    automation::Variant get(std::string_view name) const override {
        check(name);
        return wrap(inner_->get(name));
    }
    automation::Variant call(std::string_view name,
                             std::span<const automation::Variant> args) const override {
        check(name);
        // The server knows its own objects only: arguments go in unwrapped.
        std::vector<automation::Variant> inner(args.begin(), args.end());
        for (automation::Variant& a : inner) {
            if (!a.isObject())
                continue;
            if (auto* proxy = dynamic_cast<const FaultyProxy*>(a.getObject().get()))
                a = automation::Variant(proxy->inner_);
        }
        return wrap(inner_->call(name, inner));
    }

private:
    void check(std::string_view name) const {
        if (automation::namesEqual(name, member_) && ++*counter_ == nth_)
            throw automation::AutomationError::server("Сбой сервера");
    }
    automation::Variant wrap(automation::Variant v) const {
        if (!v.isObject())
            return v;
        return automation::Variant(std::static_pointer_cast<automation::Dispatch>(
            std::make_shared<FaultyProxy>(v.getObject(), member_, nth_, counter_)));
    }
    automation::DispatchPtr inner_;
    std::string member_;
    int nth_;
    std::shared_ptr<int> counter_;
};

}  // namespace

void InstantModal::showModal(QDialog* window) {
    ++shown;
    window->show();
    window->activateWindow();
    waitFor([&] { return window->isActiveWindow(); });
    if (whileShown)
        whileShown(window);
    window->hide();
    if (returnTo) {
        returnTo->activateWindow();
        waitFor([&] { return returnTo->isActiveWindow(); });
    }
}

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
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write fixture");
    file.write(json.data(), static_cast<qint64>(json.size()));
}

std::string passwordHash(const std::string& password) {
    return QCryptographicHash::hash(QByteArray::fromStdString(password), QCryptographicHash::Sha1)
        .toBase64()
        .toStdString();
}

FaultyServer::FaultyServer(const std::string& member, int nth)
    : counter_(std::make_shared<int>(0)) {
    auto counter = counter_;
    automation::registerServer("V82.Application", [member, nth, counter] {
        return std::static_pointer_cast<automation::Dispatch>(std::make_shared<FaultyProxy>(
            enterprise::createV82Application(), member, nth, counter));
    });
}

FaultyServer::~FaultyServer() {
    enterprise::registerV82Application();
}

}  // namespace formstest
