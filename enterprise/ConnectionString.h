#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace enterprise {

// A 1C connection string: `;`-separated `Key=Value` pairs, keys case-insensitive, blanks
// around `=` and after `;` allowed, values bare or in double (or single) quotes with the
// quote doubled inside. Keys are kept upper-cased (Latin), values as written.
class ConnectionString {
public:
    // nullopt when the text is not a connection string (an unterminated quote, a pair
    // without "=", an empty key).
    static std::optional<ConnectionString> parse(std::string_view text);

    // The value of a key, if present.
    std::optional<std::string> value(std::string_view key) const;

    // Overwrites the kept values, so that a password does not outlive the check.
    void wipe();
    ~ConnectionString() { wipe(); }
    ConnectionString() = default;
    ConnectionString(const ConnectionString&) = default;
    ConnectionString(ConnectionString&&) = default;
    ConnectionString& operator=(const ConnectionString&) = default;
    ConnectionString& operator=(ConnectionString&&) = default;

private:
    std::map<std::string, std::string> pairs_;
};

}  // namespace enterprise
