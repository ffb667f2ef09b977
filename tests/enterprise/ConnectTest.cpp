/*
 * Runs connection strings through the parser and through connect() against temporary infobases,
 * and compares the outcome with the exact Russian error texts a client sees. kUsers supplies a
 * user list whose hashes come from passwordHash, the same function the digest test pins to fixed
 * values, so a change of hash shows up there and not in the login cases. connectError flattens
 * success and failure into one string, so a table row can hold either.
 */
#include <gtest/gtest.h>

#include "TempInfobase.h"
#include "automation/AutomationError.h"
#include "enterprise/ConnectionString.h"
#include "enterprise/store/Sha1.h"

using automation::AutomationError;
using enterprise::ConnectionString;

TEST(ConnectionString, ParsesTheForms1CAccepts) {
    struct Case {
        const char* text;
        const char* file;
        const char* user;
        const char* password;
    };
    // A nullptr means the key must be absent, while "" means it is present with an empty value, as
    // in "Pwd=". A doubled quote inside a quoted value stands for one quote, so "p;w""d" is read
    // as p;w"d, and the semicolon stays in the value.
    const Case cases[] = {
        {R"(File="C:\Bases\Trade";Usr="Иванов";Pwd="p;w""d";)", R"(C:\Bases\Trade)", "Иванов",
         "p;w\"d"},
        {R"(File = "C:\Bases\Trade"; Usr = "Иванов"; Pwd = "p;w""d")", R"(C:\Bases\Trade)",
         "Иванов", "p;w\"d"},
        {R"(file=C:\Bases\Trade;usr=Иванов)", R"(C:\Bases\Trade)", "Иванов", nullptr},
        {"File=C:\\Base; Usr=Бухгалтер; Pwd=", "C:\\Base", "Бухгалтер", ""},
        {"FILE='/srv/ib'", "/srv/ib", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        auto parsed = ConnectionString::parse(c.text);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(parsed->value("File"), std::optional<std::string>(c.file)) << c.text;
        EXPECT_EQ(parsed->value("usr"), c.user ? std::optional<std::string>(c.user) : std::nullopt);
        EXPECT_EQ(parsed->value("PWD"),
                  c.password ? std::optional<std::string>(c.password) : std::nullopt);
    }
    // In order: a quote left open, a key without "=", an empty key, and text after the closing
    // quote.
    for (const char* bad : {"File=\"C:\\x", "File", "=x", "File=\"a\"b"})
        EXPECT_FALSE(ConnectionString::parse(bad)) << bad;
}

namespace {
// The second password is secret;"x, so a login must quote it and double its inner quote.
const std::string kUsers = R"({"users": [
  {"name": "Администратор", "passwordHash": ")" +
                           enterprise::passwordHash("") + R"("},
  {"name": "Бухгалтер", "passwordHash": ")" +
                           enterprise::passwordHash("secret;\"x") + R"("}]})";

std::string connectError(const std::string& cs) {
    try {
        (void)connect(cs);
    } catch (const AutomationError& e) {
        return e.text();
    }
    return "connected";
}
}  // namespace

TEST(Connect, ChecksUsersAsOneCDoes) {
    TempInfobase withUsers(kUsers);
    TempInfobase noUsers("{}");
    const std::string login =
        "Идентификация пользователя не выполнена\nНеправильное имя или пароль пользователя";
    const std::string f = "File=\"" + withUsers.path() + "\";";
    struct Case {
        std::string cs;
        std::string result;
    };
    // A base without users accepts any name and password. Passwords differ by case, unlike names.
    // An empty result stands for a refusal checked by a fragment of its text.
    const Case cases[] = {
        {"File=\"" + noUsers.path() + "\";Usr=кто-угодно;Pwd=что-угодно", "connected"},
        {f + "Usr=\"Администратор\";Pwd=\"\"", "connected"},
        {f + "Usr=\"администратор\"", "connected"},  // names match in any case
        {f + "Usr=\"Бухгалтер\";Pwd=\"secret;\"\"x\"", "connected"},
        {f + "Usr=\"Бухгалтер\";Pwd=\"Secret;\"\"x\"", login},
        {f + "Usr=\"Бухгалтер\"", login},
        {f + "Usr=\"Никто\"", login},
        {f, login},
        {"File=\"/nonexistent/tarnel\"", "Информационная база не обнаружена"},
        {"Srvr=host;Ref=base", ""},
        {"Usr=x", "Неверные или отсутствующие параметры соединения с информационной базой"},
    };
    for (const auto& c : cases) {
        const std::string got = connectError(c.cs);
        if (c.result.empty())
            EXPECT_NE(got.find("не поддерживается"), std::string::npos) << got;
        else
            EXPECT_EQ(got, c.result) << c.cs;
        // The password never appears in an error.
        EXPECT_EQ(got.find("secret"), std::string::npos);
    }
}

TEST(Connect, MissingFolderCreatesNothing) {
    // The folder must not exist beforehand, or the last check fails whatever connect does.
    const auto dir = std::filesystem::temp_directory_path() / "tarnel-never-created";
    EXPECT_THROW((void)connect("File=\"" + dir.string() + "\""), AutomationError);
    EXPECT_FALSE(std::filesystem::exists(dir));
}

TEST(CreateObject, UnknownProgIdIsClassNotRegistered) {
    try {
        automation::createObject("V77.Application");
        FAIL();
    } catch (const AutomationError& e) {
        EXPECT_EQ(e.code(), automation::hresult::kClassNotRegistered);
        EXPECT_EQ(e.text(), "Класс не зарегистрирован");
    }
}

TEST(Sha1, KnownDigests) {
    EXPECT_EQ(enterprise::passwordHash(""), "2jxv1g1nWw0hTu/nzXZLeN/RZqe=");
    EXPECT_EQ(enterprise::passwordHash("abc"), "qZs+LnfWnPs2YfGwvWKTgQeC5O4=");
    std::string out;
    // Five bytes leave a remainder of two after the first group of three, so padding is covered;
    // 0xFF covers a byte above 127.
    ASSERT_TRUE(enterprise::base64Decode(enterprise::base64Encode("\x01\x02\xFFxy"), out));
    EXPECT_EQ(out, "\x01\x02\xFFxy");
}
