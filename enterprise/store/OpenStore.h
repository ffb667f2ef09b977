#pragma once

#include <memory>
#include <string>

#include "enterprise/store/Store.h"

namespace enterprise {

// Opens the infobase in a folder by what the folder holds: 1C's own `1Cv8.1CD`, or
// Tarnel's readable `infobase.json`. A folder with neither raises
// "Информационная база не обнаружена"; nothing is ever created.
std::unique_ptr<Store> openStore(const std::string& folder);

}  // namespace enterprise
