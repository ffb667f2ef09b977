#pragma once

#include <functional>
#include <string>

#include "automation/Variant.h"

namespace catalog {

struct CatalogEntry {
    std::string name;     // "Имя": the member name under which the catalog is found
    std::string synonym;  // "Синоним": the text the catalog list shows
};

// Walks the catalog metadata collection ("Справочники" of "Метаданные") in its order:
// "Количество", then per index "Получить", "Имя", "Синоним". Each entry is handed over as
// soon as it is read, so a failure midway keeps the entries before it.
void listCatalogs(const automation::Variant& catalogsMeta,
                  const std::function<void(const CatalogEntry&)>& onEntry);

}  // namespace catalog
