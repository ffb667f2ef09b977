/*
 * Reads a metadata collection by member name and passes its entries to a callback one at a time,
 * storing no list.
 */
#include "catalog/CatalogList.h"

namespace catalog {

void listCatalogs(const automation::Variant& catalogsMeta,
                  const std::function<void(const CatalogEntry&)>& onEntry) {
    // Read once, before the loop: indexes run from 0 to n - 1, and zero means no callback.
    const std::int32_t n = catalogsMeta.call("Количество").toInt32();
    for (std::int32_t i = 0; i < n; ++i) {
        const automation::Variant item = catalogsMeta.call("Получить", i);
        CatalogEntry e;
        e.name = item.get("Имя").toText();
        e.synonym = item.get("Синоним").toText();
        onEntry(e);
    }
}

}  // namespace catalog
