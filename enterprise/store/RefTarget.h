#pragma once

#include "enterprise/store/Configuration.h"
#include "enterprise/store/Store.h"

namespace enterprise {

// The object class a stored reference points into.
struct RefTarget {
    RefValue::Kind kind = RefValue::Kind::Catalog;
    int meta = -1;  // -1: none Tarnel models, or not one alone
    ObjectClass cls = ObjectClass::ChartOfCharacteristicTypes;  // Kind::Object
};

// The one reference type of a type description; meta -1 unless there is exactly one.
// External tables' references are stored as their key values and count as no reference.
RefTarget singleRefTarget(const Configuration& c, const TypeDescription& td);

// The one owner of a catalog with exactly one owner; meta -1 otherwise.
RefTarget ownerRefTarget(const Configuration& c, const CatalogMeta& catalog);

// The token of a class's data table in DBNames (the table is "_" + token + number); empty
// for external tables, which have none.
const char* objectTableToken(ObjectClass c);

}  // namespace enterprise
