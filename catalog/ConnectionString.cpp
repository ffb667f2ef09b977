/*
 * Builds a connection string by passing three values through one quoting helper.
 */
#include "catalog/ConnectionString.h"

namespace catalog {

namespace {

void appendQuoted(std::string& out, std::string_view value) {
    out += '"';
    for (char c : value) {
        // The extra quote goes first: a"b comes out as "a""b", an empty value as "".
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

}  // namespace

std::string buildConnectionString(std::string_view directory, std::string_view user,
                                  std::string_view password) {
    std::string s;
    // Keys and separators take 15 characters and the outer quotes 6, so 24 leaves room for three
    // doubled quotes before the string may regrow.
    s.reserve(directory.size() + user.size() + password.size() + 24);
    s += "File=";
    appendQuoted(s, directory);
    s += ";Usr=";
    appendQuoted(s, user);
    s += ";Pwd=";
    appendQuoted(s, password);
    return s;
}

}  // namespace catalog
