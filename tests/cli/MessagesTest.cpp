#include <gtest/gtest.h>

#include "cli/Messages.h"

TEST(Messages, PrintableEscapesControlsAndBrokenUtf8) {
    struct Case {
        std::string in, out;
        // Judges the input as it came: control characters get escaped and are valid UTF-8 all the
        // same.
        bool utf8;
    };
    // Some literals are split because \x swallows all hex digits that follow it.
    const std::vector<Case> cases = {
        {"Болт М8 ☃ 😀\tдва\nстроки", "Болт М8 ☃ 😀\tдва\nстроки", true},
        {"\x1B]0;title\x07", "\\x1B]0;title\\x07", true},
        {"\x1B[2J\r\b\x7F", "\\x1B[2J\\x0D\\x08\\x7F", true},
        {"\xC2\x9B"
         "31m\xC2\x85",
         "\\u009B31m\\u0085", true},     // C1 controls
        {"\xC2\xA0", "\xC2\xA0", true},  // the first character past them
        {std::string("a\0b", 3), "a\\x00b", true},
        {"a\xFF"
         "b",
         "a\\xFFb", false},
        {"\xC0\xAF", "\\xC0\\xAF", false},                    // an overlong '/'
        {"\xED\xA0\x80", "\\xED\\xA0\\x80", false},           // a surrogate
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80", false},  // past U+10FFFF
        {"\xE2\x98", "\\xE2\\x98", false},                    // cut short
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cli::printable(c.in), c.out) << c.in;
        EXPECT_EQ(cli::isUtf8(c.in), c.utf8) << c.in;
    }
}

// The infobase as a message names it: an address never shows its password, in the user
// part or among the parameters.
TEST(Messages, InfobaseLabelLeavesThePasswordOut) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/srv/1c/Торговля", "/srv/1c/Торговля"},
        {"C:\\Базы\\demo", "C:\\Базы\\demo"},
        {"postgresql://role@host:5432/base", "postgresql://role@host:5432/base"},
        {"postgresql://role:secret@host/base", "postgresql://role@host/base"},
        {"postgresql://role:se/cr@et@host/base", "postgresql://role@host/base"},
        {"postgresql://host/base?user=r&password=secret", "postgresql://host/base"},
        {"postgres://role:secret@%2Fvar%2Frun%2Fpostgresql/base#x",
         "postgres://role@%2Fvar%2Frun%2Fpostgresql/base"},
        {"postgresql://:secret@host", "postgresql://@host"},
        // A '?' or '#' typed in the password, an '@' in a parameter's value.
        {"postgresql://role:se?cr#et@host/base", "postgresql://…"},
        {"postgresql://role:sec#ret@[::1/base", "postgresql://…"},
        {"postgresql://host/base?password=se@cret", "postgresql://…"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(cli::infobaseLabel(in), out) << in;
}
