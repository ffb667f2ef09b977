#pragma once

#include <string>

#include "automation/AutomationError.h"

namespace testsupport {

// Runs `f` and returns the text of the AutomationError it raises, "" when it raises none.
template <typename F>
std::string errorOf(F&& f) {
    try {
        f();
    } catch (const automation::AutomationError& e) {
        return e.text();
    }
    return "";
}

}  // namespace testsupport
