#pragma once

#include <istream>
#include <memory>
#include <string>

#include "enterprise/store/Store.h"

namespace enterprise {

// Tarnel's readable infobase (docs/infobase-format.md). The whole file is read and checked
// before anything is answered: a file with a fault is refused whole, with an error that
// names the file and the place.
std::unique_ptr<Store> openJsonStore(const std::string& path);
// The same from a stream that can be read twice (it is rewound); `name` is what errors
// call it.
std::unique_ptr<Store> readJsonStore(std::istream& in, const std::string& name);

}  // namespace enterprise
