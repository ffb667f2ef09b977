/*
 * Checks the exact text of the connection string, where quoting alone keeps a value from ending
 * early.
 */
#include <gtest/gtest.h>

#include "catalog/ConnectionString.h"

TEST(ConnectionString, QuotesValuesAndDoublesQuotes) {
    struct Case {
        const char* dir;
        const char* user;
        const char* pwd;
        const char* expected;
    };
    // Each inner quote is doubled and the whole is then wrapped, so "q" with its quotes becomes
    // """q""".
    const Case cases[] = {
        {"C:\\Base", "Бухгалтер", "", R"(File="C:\Base";Usr="Бухгалтер";Pwd="")"},
        // A ';' or '=' inside a value stays inside its quotes: no extra parameter.
        {"/srv/a;Usr=x", "u", "p;w=d", R"(File="/srv/a;Usr=x";Usr="u";Pwd="p;w=d")"},
        {"d", "\"q\"", "p\"", R"(File="d";Usr="""q""";Pwd="p""")"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(catalog::buildConnectionString(c.dir, c.user, c.pwd), c.expected);
}
