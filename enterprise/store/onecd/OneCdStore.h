#pragma once

#include <memory>
#include <string>

#include "enterprise/store/Store.h"

namespace enterprise {

// True when the folder holds a 1Cv8.1CD file.
bool isOneCdInfobase(const std::string& folder);

// Opens the 1C:Enterprise file infobase in `folder` (its 1Cv8.1CD) read-only. Opening reads
// the header, the table descriptions, the configuration and the users; elements are read
// from the file as selections reach them. Failures raise automation::AutomationError with
// a text that names the file and what is wrong where.
std::unique_ptr<Store> openOneCdStore(const std::string& folder);

}  // namespace enterprise
