#pragma once

// The classes beside catalogs, enumerations and documents, one row each: everything a
// store or the object model needs to know of a class is read from its row.

#include <array>
#include <cstddef>

#include "enterprise/store/Configuration.h"

namespace enterprise {

struct ObjectClassRow {
    ObjectClass cls;
    ObjectClassWords words;
    const char* jsonKey;     // its list in infobase.json; nullptr: kept under another's
    const char* tableToken;  // its data table's DBNames token; "" where it has none
    // Where a configuration lists it and keeps its properties: the list's class GUID in the
    // main file ("" when it is found another way), the name block's place in the
    // properties (inside {0, NB} when `wrapped`), the reference TypeId's place, and the
    // TypeId of "any reference of this class".
    const char* listGuid;
    std::size_t nameAt;
    bool wrapped;
    std::size_t refAt;
    const char* anyRef;
};

// In the order of ObjectClass.
const std::array<ObjectClassRow, kObjectClassCount>& objectClasses();
inline const ObjectClassRow& classRow(ObjectClass c) {
    return objectClasses()[static_cast<std::size_t>(c)];
}

}  // namespace enterprise
