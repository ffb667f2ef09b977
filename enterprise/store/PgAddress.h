#pragma once

// How an infobase on PostgreSQL is named: a "postgresql://" address, or a folder that holds
// the connection file. Decided here alone, for every build, libpq or not.

#include <filesystem>
#include <string>

namespace enterprise {

// True for a "postgresql://" or "postgres://" address.
inline bool isPgUri(const std::string& text) {
    return text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0;
}

// The connection file a folder may hold instead of an infobase file: its first line is
// the address of the database.
inline constexpr const char* kPgConnectionFile = "infobase.pg";

inline std::filesystem::path pgConnectionFile(const std::string& folder) {
    return std::filesystem::path(std::u8string(folder.begin(), folder.end())) / kPgConnectionFile;
}

inline bool hasPgConnectionFile(const std::string& folder) {
    std::error_code ec;
    return std::filesystem::is_regular_file(pgConnectionFile(folder), ec);
}

}  // namespace enterprise
