#pragma once

#include "automation/Variant.h"

namespace enterprise {

// The built-in automation server: a new, unconnected V82.Application object.
automation::DispatchPtr createV82Application();

// Registers the built-in server under the ProgID "V82.Application".
void registerV82Application();

}  // namespace enterprise
