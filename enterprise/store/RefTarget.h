#pragma once

#include "enterprise/Configuration.h"
#include "enterprise/store/Store.h"

namespace enterprise {

// The object class a stored reference points into.
struct RefTarget {
    RefValue::Kind kind = RefValue::Kind::Catalog;
    int meta = -1;  // -1: none Tarnel models, or not one alone
};

// The one reference type of a type description; meta -1 unless there is exactly one.
RefTarget singleRefTarget(const Configuration& c, const TypeDescription& td);

}  // namespace enterprise
