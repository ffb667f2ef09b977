#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "enterprise/store/Store.h"

namespace enterprise {

// Opens the infobase in a folder by what the folder holds: 1C's own `1Cv8.1CD`, or
// Tarnel's readable `infobase.json`, or only the connection file `infobase.pg` (also a
// "postgresql://" address in place of the folder), without a password of its own. A
// folder with none raises "Информационная база не обнаружена"; nothing is ever created.
std::unique_ptr<Store> openStore(const std::string& folder);

// A connection string's value by key, if present.
using ConnectionValue = std::function<std::optional<std::string>(std::string_view key)>;
// A client-server infobase on PostgreSQL, named by 1C's own parameters (DBMS, DBSrvr, DB,
// DBUID, DBPwd), by a "postgresql://" address as File= (password Pwd), or by a folder that
// holds only the connection file infobase.pg. The database role authenticates, not a 1C
// user. nullptr when the connection string names no such infobase.
std::unique_ptr<Store> openServerStore(const ConnectionValue& value);

}  // namespace enterprise
