// tarnel-cli against a server that is not the built-in one: a proxy in front of it that
// answers only the object model's calls, lacks Tarnel's own members (as a real 1C over COM
// does) and fails the objects it is told to, so that the commands are seen to make only
// late-bound calls and to carry on past an object that fails.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "automation/AutomationError.h"
#include "automation/CreateObject.h"
#include "automation/Names.h"
#include "cli/Commands.h"
#include "enterprise/Application.h"
#include "tests/support/DemoInfobase.h"

namespace fs = std::filesystem;
using automation::Dispatch;
using automation::DispatchPtr;
using automation::Variant;

namespace {

// One instance is shared by the fixture and all proxies of a test, so failures set after the
// server is registered still take effect, and the recorded calls can be read once a command ends.
// Entries in failing match the path exactly as it was asked for.
struct ProxyRules {
    std::set<std::string> failing;  // member paths that fail: "Документы.X.Выбрать"
    std::set<std::string> absent;   // member names the server lacks
    std::set<std::string> calls;    // every member path asked for
};

// Wraps the objects it returns in further proxies, so the path grows with the navigation: "" at
// the root, then "Документы", "Документы.ПоступлениеТоваров" and
// "Документы.ПоступлениеТоваров.Выбрать".
class Proxy final : public Dispatch {
public:
    Proxy(DispatchPtr inner, std::string path, std::shared_ptr<ProxyRules> rules)
        : inner_(std::move(inner)), path_(std::move(path)), rules_(std::move(rules)) {}

    // The rules are checked first, so an absent or failing member never reaches the inner object.
    Variant get(std::string_view name) const override {
        const std::string at = check(name);
        return wrap(inner_->get(name), at);
    }
    // Proxies among the arguments are replaced by the objects they wrap, so that the inner server
    // gets its own objects back.
    Variant call(std::string_view name, std::span<const Variant> args) const override {
        const std::string at = check(name);
        std::vector<Variant> own;
        for (const Variant& a : args)
            own.push_back(unwrap(a));
        return wrap(inner_->call(name, std::span<const Variant>(own.data(), own.size())), at);
    }
    static Variant unwrap(const Variant& v) {
        if (!v.isObject())
            return v;
        if (auto p = std::dynamic_pointer_cast<Proxy>(v.getObject()))
            return Variant(p->inner_);
        return v;
    }

private:
    // The order matters: an absent name throws before it is recorded, while a failing path is
    // recorded and then throws. Absent names are compared by namesEqual at any depth, without
    // regard to the path.
    std::string check(std::string_view name) const {
        for (const std::string& a : rules_->absent)
            if (automation::namesEqual(a, name))
                throw automation::AutomationError::unknownName();
        // At the root the name stands alone, with no leading dot.
        std::string at = path_.empty() ? std::string(name) : path_ + "." + std::string(name);
        rules_->calls.insert(at);
        if (rules_->failing.count(at))
            throw automation::AutomationError::server("Не удалось прочитать таблицу объекта");
        return at;
    }
    // Plain values pass through; an object takes the path of the member that returned it, without
    // the call's arguments.
    Variant wrap(const Variant& v, const std::string& at) const {
        if (!v.isObject())
            return v;
        return Variant(DispatchPtr(std::make_shared<Proxy>(v.getObject(), at, rules_)));
    }

    DispatchPtr inner_;
    std::string path_;
    std::shared_ptr<ProxyRules> rules_;
};

// The proxy is registered within the test process, which is why commands run here through cli::run
// and not as a separate program.
class OtherServer : public testsupport::DemoInfobaseTest {
protected:
    void SetUp() override {
        DemoInfobaseTest::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be tested here;
        // dir_ then stays empty, which TearDown checks for.
        if (IsSkipped())
            return;
        rules_ = std::make_shared<ProxyRules>();
        rules_->absent = {"ИспользованиеТаблиц", "TableUsage"};
        // The lambda captures this local pointer and not the fixture, so the factory keeps the
        // rules alive by itself.
        auto rules = rules_;
        automation::registerServer("Tarnel.TestProxy", [rules] {
            return DispatchPtr(
                std::make_shared<Proxy>(enterprise::createV82Application(), "", rules));
        });
        // The process id keeps test processes that run side by side out of each other's directory.
        dir_ = fs::path(::testing::TempDir()) / ("tarnel-proxy-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        automation::unregisterServer("Tarnel.TestProxy");
        if (!dir_.empty())
            fs::remove_all(dir_);
    }
    // Runs the command in this process.
    int cli(std::vector<std::string> rest, std::string& out, std::string& err) {
        std::vector<std::string> a = {"--server", "Tarnel.TestProxy", "--infobase",
                                      demo_,      "--user",           "Администратор"};
        a.insert(a.end(), rest.begin(), rest.end());
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const int code = cli::run(a);
        // Both captures end before returning, since GoogleTest allows one capture per stream at a
        // time and a test may call this again.
        err = ::testing::internal::GetCapturedStderr();
        out = ::testing::internal::GetCapturedStdout();
        return code;
    }
    fs::path dir_;
    std::shared_ptr<ProxyRules> rules_;
};

TEST_F(OtherServer, ObjectsWithoutTarnelsOwnMemberSayUnknown) {
    std::string out, err;
    ASSERT_EQ(cli({"objects"}, out, err), 0) << err;
    // Without that member the row count is a dash too, yet the command still succeeds.
    EXPECT_NE(out.find("Документ\tРеализацияТоваров\tРеализация товаров\t—\t—\n"),
              std::string::npos)
        << out;
    ASSERT_EQ(cli({"export", "Константы"}, out, err), 0) << err;
    EXPECT_FALSE(out.empty());
    // Through the object model only: the constants are read by their managers.
    EXPECT_TRUE(rules_->calls.count("Константы.СтавкаНДС.Получить"));
    // The recorded paths keep the spelling the command used, so asking for the same members by
    // other names would fail these checks.
    EXPECT_TRUE(rules_->calls.count("Метаданные.Константы.Количество"));
}

TEST_F(OtherServer, AllGoesOnPastAnObjectThatFailsAndSaysWhich) {
    // Both failures are placed on the call that selects the records.
    rules_->failing = {"Документы.ПоступлениеТоваров.Выбрать",
                       "РегистрыНакопления.Продажи.Выбрать"};
    std::string out, err;
    const fs::path target = dir_ / "all";
    const int code = cli({"export", "--all", "--output-dir", target.string()}, out, err);
    EXPECT_EQ(code, 1) << err;
    EXPECT_NE(err.find("документ ПоступлениеТоваров: Не удалось прочитать таблицу объекта"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("регистр накопления Продажи:"), std::string::npos) << err;
    // The total after "2 из " is left open, so the demo infobase can gain objects without breaking
    // this.
    EXPECT_NE(err.find("не выгружено объектов: 2 из "), std::string::npos) << err;
    EXPECT_NE(err.find("(Документ.ПоступлениеТоваров, РегистрНакопления.Продажи)"),
              std::string::npos)
        << err;
    // The failed objects leave no file, half-written or empty; the others are all there.
    EXPECT_FALSE(fs::exists(target / "Документ.ПоступлениеТоваров.txt"));
    EXPECT_FALSE(fs::exists(target / "РегистрНакопления.Продажи.txt"));
    for (const char* f :
         {"Номенклатура.txt", "Документ.РеализацияТоваров.txt",
          "РегистрСведений.ЦеныНоменклатуры.txt", "РегистрНакопления.ТоварыНаСкладах.txt",
          "Константы.txt", "Перечисление.ВидыНоменклатуры.txt"}) {
        EXPECT_TRUE(fs::exists(target / f)) << f;
        // A file that exists but is empty would mean that object was not really exported.
        EXPECT_GT(fs::file_size(target / f), 0u) << f;
    }
}

TEST_F(OtherServer, OneObjectThatFailsIsNamedAndWritesNothing) {
    rules_->failing = {"РегистрыНакопления.ТоварыНаСкладах.Остатки"};
    std::string out, err;
    const fs::path file = dir_ / "stock.csv";
    // The temporary stream is destroyed at the end of this statement, so the text is on disk
    // before the command runs.
    std::ofstream(file) << "before\n";
    const int code = cli(
        {"export", "РегистрНакопления.ТоварыНаСкладах", "--balances", "--output", file.string()},
        out, err);
    EXPECT_EQ(code, 1);
    EXPECT_NE(err.find("Не удалось прочитать таблицу объекта"), std::string::npos) << err;
    // The file it was to replace stays as it was.
    std::ifstream f(file);
    std::string line;
    std::getline(f, line);
    EXPECT_EQ(line, "before");
}

}  // namespace
