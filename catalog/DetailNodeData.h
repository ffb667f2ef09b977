#pragma once

#include <cstdint>
#include <string>

// The record of a details-grid row, shared by the structure reading, the grid and the
// export. Texts are UTF-8.
enum TDetailKind : std::int32_t {
    dkPlain = 0,
    dkCatalogRef = 1,
    dkTabularSection = 2,
    dkEnumRef = 3,
    dkOwner = 4,
};

struct TDetailNodeData {
    std::int32_t Kind = dkPlain;  // a TDetailKind; also the row's picture index
    std::string TypeName;         // the "Тип данных" column
    std::string Name;             // the metadata name exactly as the server gives it

    friend bool operator==(const TDetailNodeData&, const TDetailNodeData&) = default;
};
