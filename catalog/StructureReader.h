#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "automation/Variant.h"
#include "catalog/DetailNodeData.h"

namespace catalog {

// One row of the details grid as the structure reading produces it.
struct DetailRow {
    TDetailNodeData data;
    int level = 0;    // 0: top level; 1: an attribute under its tabular section's row
    int parent = -1;  // reading-order index of the parent row (the section), -1 at top level
    bool checked = false;  // initial check state: "Код", "Наименование", "Родитель" ticked
};

struct StructureCallbacks {
    // Called for every row in reading order, as soon as it is read: a failure midway
    // leaves the rows delivered before it. The row's index is its position in that order.
    std::function<void(const DetailRow& row, int index)> onRow;
    // Called once, after the fixed rows and before the attributes are read: the moment the
    // window writes the catalog name into EditNameCat. A failure before it skips it.
    std::function<void()> onCatalogNameStep;
};

// Reads the structure of one catalog: the fixed rows, every attribute with its resolved
// type text and kind, every tabular section with its attributes as child rows.
//
// `app` is the connected server (FV8App), `catalogsMeta` the metadata collection
// "Справочники" (FCatalogsMeta). Member calls, in order: catalogsMeta[name];
// "Иерархический"; "Владельцы"."Количество"; (the EditNameCat moment); "Реквизиты",
// "Количество", then per attribute "Получить", "Имя", "Тип", "Типы", "Получить"(0),
// app."Метаданные" (fetched anew each time), "НайтиПоТипу", "ПолноеИмя" (when found),
// app."String"(type description) (when the full name is empty); then "ТабличныеЧасти",
// "Количество", per section "Получить", "Имя", its "Реквизиты" and the same per-attribute
// sequence. An AutomationError ends the reading at the failing call.
//
// When `app` is empty (no connection) nothing is read and false is returned.
bool readCatalogStructure(const automation::Variant& app, const automation::Variant& catalogsMeta,
                          std::string_view catalogName, const StructureCallbacks& callbacks);

// The same reading collected into a vector (rows read before a failure are lost with the
// exception; use the callback form where they matter).
std::vector<DetailRow> readCatalogStructure(const automation::Variant& app,
                                            const automation::Variant& catalogsMeta,
                                            std::string_view catalogName);

// The kind of a catalog attribute from its first type's full metadata name (case-sensitive
// substring): "Справочник." gives dkCatalogRef, else "Перечисление." dkEnumRef, else dkPlain.
std::int32_t classifyCatalogAttribute(std::string_view fullName);
// The kind of a tabular-section attribute: "Справочник." gives dkCatalogRef, else dkPlain.
std::int32_t classifyTabularAttribute(std::string_view fullName);

}  // namespace catalog
