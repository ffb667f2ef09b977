#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "automation/Variant.h"

namespace automation {

using ServerFactory = std::function<DispatchPtr()>;

// Registers an in-process server under a ProgID (matched case-insensitively). A later
// registration under the same ProgID replaces the earlier one.
void registerServer(std::string_view progId, ServerFactory factory);
void unregisterServer(std::string_view progId);

// Creates the automation object for a ProgID: COM's class where the platform has COM and
// the class is registered there, else a built-in server. An unknown ProgID raises the
// error of REGDB_E_CLASSNOTREG.
Variant createObject(std::string_view progId);

}  // namespace automation
