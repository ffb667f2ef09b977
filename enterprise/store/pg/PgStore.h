#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "enterprise/store/PgAddress.h"
#include "enterprise/store/Store.h"

namespace enterprise {

// Where a client-server infobase on PostgreSQL is: libpq keyword/value pairs (host, port,
// dbname, user, ...), handed to libpq as they are, never pasted into a connection text.
// The password travels apart, so that no message can show it.
struct PgTarget {
    std::vector<std::pair<std::string, std::string>> keywords;
    std::string password;
    ~PgTarget();
    // The database name for messages.
    std::string database() const;
};

// The target of a libpq URI; fails (in Russian) when it is malformed or carries a password.
PgTarget pgTargetFromUri(const std::string& uri);
// The target of 1C's own parameters: DBSrvr "host[:port]", DB, DBUID.
PgTarget pgTargetFromParameters(const std::string& server, const std::string& database,
                                const std::string& role);
// The folder's connection file (PgAddress.h).
PgTarget pgTargetFromFolder(const std::string& folder);

// Connects, checks that the database is a 1C infobase and reads its configuration inside
// one read-only transaction that lasts as long as the store.
std::unique_ptr<Store> openPgStore(const PgTarget& target);

}  // namespace enterprise
