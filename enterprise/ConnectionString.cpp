/*
 * Turns key and value text into a map and answers lookups from it. parse moves one index, i,
 * forward through the text, takes one pair per round of its loop and gives up with nullopt at the
 * first malformed one. Both parse and value pass keys through foldName, so stored and requested
 * keys meet in the same form. wipe, which the destructor also runs, zeroes the values but leaves
 * the pairs in place, so a later lookup still finds the key.
 */
#include "enterprise/ConnectionString.h"

#include <algorithm>

#include "automation/Names.h"
#include "automation/Text.h"

namespace enterprise {

std::optional<ConnectionString> ConnectionString::parse(std::string_view s) {
    ConnectionString result;
    std::size_t i = 0;
    auto skipBlanks = [&] {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n'))
            ++i;
    };
    while (true) {
        skipBlanks();
        while (i < s.size() && s[i] == ';') {  // empty pairs and a trailing ';'
            ++i;
            skipBlanks();
        }
        if (i >= s.size())
            break;
        std::size_t eq = s.find('=', i);
        std::size_t semi = s.find(';', i);
        // The = must come before the next semicolon, so File;Usr=x fails here: semi is 4 and eq is
        // 8.
        if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq))
            return std::nullopt;
        std::string key = automation::foldName(automation::trimmed(s.substr(i, eq - i)));
        if (key.empty())
            return std::nullopt;
        i = eq + 1;
        skipBlanks();
        std::string value;
        if (i < s.size() && (s[i] == '"' || s[i] == '\'')) {
            const char quote = s[i++];
            bool closed = false;
            while (i < s.size()) {
                if (s[i] == quote) {
                    // A doubled quote stands for one: "a""b" gives a"b.
                    if (i + 1 < s.size() && s[i + 1] == quote) {
                        value.push_back(quote);
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                value.push_back(s[i++]);
            }
            if (!closed)
                return std::nullopt;
            skipBlanks();
            if (i < s.size() && s[i] != ';')
                return std::nullopt;
        } else {
            std::size_t end = s.find(';', i);
            if (end == std::string_view::npos)
                end = s.size();
            value = std::string(automation::trimmed(s.substr(i, end - i)));
            i = end;
        }
        // A repeated key replaces the earlier value.
        result.pairs_[key] = std::move(value);
        if (i < s.size())
            ++i;  // the ';'
    }
    return result;
}

std::optional<std::string> ConnectionString::value(std::string_view key) const {
    auto it = pairs_.find(automation::foldName(key));
    if (it == pairs_.end())
        return std::nullopt;
    return it->second;
}

void ConnectionString::wipe() {
    for (auto& [key, value] : pairs_) {
        // volatile keeps the compiler from dropping these writes as dead stores.
        volatile char* p = value.data();
        for (std::size_t k = 0; k < value.size(); ++k)
            p[k] = 0;
    }
}

}  // namespace enterprise
