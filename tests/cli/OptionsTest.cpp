#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "cli/Options.h"

using cli::parseOptions;
using cli::UsageError;

namespace {
// Tests that need the infobase missing, or placed elsewhere, build their list without this helper.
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
    // The separator is filled in even when no option names it: a tab by default, a semicolon once
    // --csv is given.
    EXPECT_EQ(*o.separator, "\t");
    EXPECT_FALSE(o.fields);
    o = parseOptions(base({"export", "Т", "--csv", "--fields", "Код,,Наименование"}));
    EXPECT_EQ(*o.separator, ";");
    // A blank between two commas stays as an empty entry, so three names come out and the later
    // ones keep their position.
    EXPECT_EQ(*o.fields, (std::vector<std::string>{"Код", "", "Наименование"}));
    // The catalog may follow an option, and the infobase may follow the command. An empty --fields
    // gives a list that is present with no entries, unlike the absent list above and unlike a list
    // of one blank name.
    o = parseOptions({"export", "--tab", "Т", "--infobase", "/ib", "--fields", ""});
    EXPECT_EQ(*o.separator, "\t");
    EXPECT_TRUE(o.fields->empty());
    // Help is accepted with neither infobase nor command, both of which are otherwise required.
    EXPECT_TRUE(parseOptions({"--help"}).help);
    EXPECT_EQ(parseOptions(base({"catalogs"})).server, "V82.Application");
    EXPECT_EQ(parseOptions(base({"catalogs", "--server", "V83.Application"})).server,
              "V83.Application");
}

TEST(Options, LongOptionsWithAttachedValues) {
    auto o = parseOptions({"--infobase=/ib", "export", "Т", "--fields=Код,Наименование",
                           "--separator=a=b", "--output=out.csv", "--format=csv"});
    EXPECT_EQ(o.infobase, "/ib");
    EXPECT_EQ(*o.fields, (std::vector<std::string>{"Код", "Наименование"}));
    EXPECT_EQ(*o.separator, "a=b");  // only the first '=' splits
    EXPECT_EQ(*o.output, "out.csv");
    // --format=csv sets the same flag as --csv, and the separator given explicitly wins over the
    // semicolon.
    EXPECT_TRUE(o.csv);
    EXPECT_THROW(parseOptions(base({"export", "Т", "--output="})), UsageError);  // empty name
    o = parseOptions(base({"export", "--all", "--output-dir=out", "--format=jsonl"}));
    EXPECT_TRUE(o.all);
    // With --all the catalog name stays empty, so code that reads the options has to look at `all`
    // first.
    EXPECT_TRUE(o.catalog.empty());
    EXPECT_EQ(o.format, cli::Format::Jsonl);
    o = parseOptions(base(
        {"export", "Т", "--values=raw", "--no-deleted", "--items-only", "--section", "Штрихкоды"}));
    EXPECT_TRUE(o.rawValues && o.noDeleted && o.itemsOnly);
    EXPECT_EQ(*o.section, "Штрихкоды");
    // A value may also stand in the next argument, and -o is short for --output. A header is
    // accepted for a workbook, while plain text and JSON Lines refuse it.
    o = parseOptions(base({"export", "Т", "--format", "xlsx", "-o", "f.xlsx", "--header"}));
    EXPECT_EQ(o.format, cli::Format::Xlsx);
    EXPECT_TRUE(parseOptions({"--version"}).version);
    EXPECT_EQ(parseOptions(base({"users"})).command, "users");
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
        base({"export", "Т", "--csv=yes"}),  // a flag takes no value
        base({"export", "Т", "--format", "ods"}),
        base({"export", "Т", "--format", "xlsx"}),  // a workbook needs a file
        base({"export", "Т", "--format", "jsonl", "--header"}),
        base({"export", "Т", "--format", "jsonl", "--separator", "|"}),
        base({"export", "Т", "--format", "jsonl", "--csv"}),
        base({"export", "Т", "--format", "xlsx", "-o", "f", "--values", "raw"}),
        base({"export", "Т", "--values", "pretty"}),
        base({"export", "Т", "--items-only", "--groups-only"}),
        base({"export", "Т", "--section="}),
        base({"export", "--all"}),                   // no folder
        base({"export", "Т", "--output-dir", "d"}),  // no --all
        base({"export", "--all", "--output-dir", "d", "--output", "f"}),
        base({"export", "Т", "--all", "--output-dir", "d"}),  // --all names no catalog
        base({"tree", "Т", "--no-deleted"}),
        base({"users", "Т"}),
        base({"catalogs", "--csv"}),  // a listing writes text or JSON Lines
        base({"catalogs", "--format", "xlsx"}),
        base({"users", "--format", "jsonl", "--header"}),
        base({"structure", "Т", "--fields", "Код"}),
        base({"tree", "Т", "--header"}),
        base({"tree", "Т", "--format", "jsonl"}),
        base({"export", "Т", "--format", "jsonl", "--null", "-"}),  // JSON has its own null
        base({"export", "Т", "--format", "xlsx", "-o", "f", "--null", "-"}),
        base({"export", "Т", "--null", "\xFF"}),
        base({"catalogs", "--null", "x"}),
        base({"export", "Т", "--null"}),
    };
    for (const auto& args : bad) {
        std::string joined;
        for (const auto& a : args)
            joined += a + " ";
        EXPECT_THROW(parseOptions(args), UsageError) << joined;
    }
}

// Encoding names as people write them: any letter case, with or without the dash, and the
// usual aliases; nothing else.
TEST(Options, EncodingNames) {
    const std::vector<std::pair<std::string, std::optional<cli::Encoding>>> cases = {
        {"utf-8", cli::Encoding::Utf8},
        {"UTF-8", cli::Encoding::Utf8},
        {"utf8", cli::Encoding::Utf8},
        {"Utf_8", cli::Encoding::Utf8},
        {"windows-1251", cli::Encoding::Windows1251},
        {"WINDOWS-1251", cli::Encoding::Windows1251},
        {"cp1251", cli::Encoding::Windows1251},
        {"CP1251", cli::Encoding::Windows1251},
        {"win1251", cli::Encoding::Windows1251},
        {"koi8-r", std::nullopt},
        {"utf-16", std::nullopt},
        {"1251x", std::nullopt},
        {"", std::nullopt},
        {"utf-8\xD0", std::nullopt},
    };
    for (const auto& [name, wanted] : cases) {
        EXPECT_EQ(cli::encodingByName(name), wanted) << name;
        if (wanted) {
            EXPECT_EQ(parseOptions(base({"export", "Т", "--encoding", name})).encoding, *wanted);
        } else {
            EXPECT_THROW(parseOptions(base({"export", "Т", "--encoding", name})), UsageError);
        }
    }
}

// What the listings take, -V, and --null.
TEST(Options, ListingsVersionAndNull) {
    auto o = parseOptions(base({"catalogs", "--format", "jsonl"}));
    EXPECT_EQ(o.format, cli::Format::Jsonl);
    o = parseOptions(base({"structure", "Т", "--header"}));
    EXPECT_TRUE(o.header);
    EXPECT_EQ(o.catalog, "Т");
    EXPECT_TRUE(parseOptions(base({"users", "--header"})).header);
    EXPECT_TRUE(parseOptions({"-V"}).version);
    o = parseOptions(base({"export", "Т", "--csv", "--null=NULL"}));
    EXPECT_EQ(*o.nullText, "NULL");
    o = parseOptions(base({"export", "Т", "--null", ""}));  // the empty text is a choice too
    EXPECT_EQ(*o.nullText, "");
    EXPECT_FALSE(parseOptions(base({"export", "Т"})).nullText);
    // Every option is in the list the completion and the manual pages are checked against.
    const auto names = cli::optionNames();
    for (const char* n : {"--infobase", "--null", "-V", "--version", "-o", "--output-dir"})
        EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
}

// --help, the manual page and the bash completion name every option the parser takes, so
// that none of them falls behind when an option is added.
TEST(Options, EveryOptionDocumentedAndCompleted) {
    const char* src = std::getenv("TARNEL_SOURCE_DIR");
    if (!src)
        GTEST_SKIP() << "TARNEL_SOURCE_DIR is not set";
    auto read = [&](const char* relative) {
        std::ifstream f(std::string(src) + "/" + relative, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    };
    std::string manual = read("doc/man/tarnel-cli.1");
    // roff writes a dash as "\-".
    for (std::size_t at; (at = manual.find("\\-")) != std::string::npos;)
        manual.erase(at, 1);
    const std::string completion = read("completion/tarnel-cli");
    const std::string help = cli::helpText();
    ASSERT_FALSE(manual.empty());
    ASSERT_FALSE(completion.empty());
    auto names = [](const std::string& text, const std::string& option) {
        // The option as a word of its own: "--output" is not found inside "--output-dir".
        for (std::size_t at = text.find(option); at != std::string::npos;
             at = text.find(option, at + 1)) {
            const std::size_t end = at + option.size();
            const bool before =
                at == 0 || std::string(" \t\n[|(,\"").find(text[at - 1]) != std::string::npos;
            const bool after = end == text.size() ||
                               std::string(" \t\n]|),=").find(text[end]) != std::string::npos;
            if (before && after)
                return true;
        }
        return false;
    };
    for (const std::string& option : cli::optionNames()) {
        EXPECT_TRUE(names(help, option)) << "--help lacks " << option;
        EXPECT_TRUE(names(manual, option)) << "the manual lacks " << option;
        EXPECT_TRUE(names(completion, option)) << "the completion lacks " << option;
    }
}
