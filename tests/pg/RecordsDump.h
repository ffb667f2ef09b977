#pragma once

#include <functional>
#include <string>

#include "enterprise/store/Store.h"

namespace testsupport {

// Every document (with its rows), every register's records and every constant of a store,
// as text; `show` writes a value so that it means the same in every store.
std::string dumpRecords(enterprise::Store& store,
                        const std::function<std::string(const enterprise::Value&)>& show);

}  // namespace testsupport
