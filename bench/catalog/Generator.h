#pragma once

#include <cstdint>
#include <string>

namespace bench {

struct GeneratorOptions {
    std::uint64_t elements = 100000;  // elements of the big catalog, groups included
    std::uint64_t seed = 1;
};

// Writes a JSON infobase (docs/infobase-format.md) into `directory`/infobase.json: a
// hierarchical catalog "Номенклатура" of `elements` items with groups up to five levels
// deep, attributes of every kind (string, number, date, boolean, catalog, enumeration and
// document references, a composite type, value storage) and tabular-section rows, plus
// the small catalogs, enumeration and document it refers to and an owned catalog. The
// same options give the same file, byte for byte. Returns the file's size in bytes.
std::uint64_t generateInfobase(const std::string& directory, const GeneratorOptions& options);

}  // namespace bench
