#include <gtest/gtest.h>

#include "cli/Options.h"

using cli::parseOptions;
using cli::UsageError;

namespace {
std::vector<std::string> base(std::vector<std::string> rest) {
    std::vector<std::string> a = {"--infobase", "/ib"};
    a.insert(a.end(), rest.begin(), rest.end());
    return a;
}
}  // namespace

TEST(Options, ExportDefaultsAndForms) {
    auto o = parseOptions(base({"export", "Товары"}));
    EXPECT_EQ(o.command, "export");
    EXPECT_EQ(o.catalog, "Товары");
    EXPECT_EQ(*o.separator, "\t");
    EXPECT_FALSE(o.fields);
    o = parseOptions(base({"export", "Т", "--csv", "--fields", "Код,,Наименование"}));
    EXPECT_EQ(*o.separator, ";");
    EXPECT_EQ(*o.fields, (std::vector<std::string>{"Код", "", "Наименование"}));
    o = parseOptions({"export", "--tab", "Т", "--infobase", "/ib", "--fields", ""});
    EXPECT_EQ(*o.separator, "\t");
    EXPECT_TRUE(o.fields->empty());
    EXPECT_TRUE(parseOptions({"--help"}).help);
    EXPECT_EQ(parseOptions(base({"catalogs"})).server, "V82.Application");
    EXPECT_EQ(parseOptions(base({"catalogs", "--server", "V83.Application"})).server,
              "V83.Application");
}

TEST(Options, UsageErrors) {
    const std::vector<std::vector<std::string>> bad = {
        {"catalogs"},  // no infobase
        base({}),      // no command
        base({"frobnicate"}),
        base({"structure"}),  // no catalog
        base({"catalogs", "extra"}),
        base({"--password", "secret", "catalogs"}),  // never on the command line
        base({"--password=secret", "catalogs"}),
        base({"--password-stdin", "--password-file", "f", "catalogs"}),
        base({"tree", "Т", "--csv"}),  // export options elsewhere
        base({"export", "Т", "--tab", "--separator", "|"}),
        base({"export", "Т", "--header"}),  // header needs csv
        base({"export", "Т", "--csv", "--separator", ""}),
        base({"export", "Т", "--csv", "--separator", "\""}),
        base({"export", "Т", "--separator", "\xFF"}),  // not UTF-8
        base({"export", "Т", "--separator", "\xD0"}),  // half a Cyrillic letter
        base({"export", "Т", "--encoding", "koi8-r"}),
        base({"export", "Т", "--encoding", "windows-1251", "--bom"}),
        base({"export", "Т", "--output"}),
        base({"export", "Т", "--bogus"}),
        base({"--server", "", "catalogs"}),
        base({"catalogs", "--server"}),
    };
    for (const auto& args : bad) {
        std::string joined;
        for (const auto& a : args)
            joined += a + " ";
        EXPECT_THROW(parseOptions(args), UsageError) << joined;
    }
}
