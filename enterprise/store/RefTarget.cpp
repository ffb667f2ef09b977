/*
 * Finds the one metadata object that a stored reference can point into, from an attribute's types
 * or from a catalog's owners. Names are resolved against the given Configuration, and the answer
 * is a kind, a class where the kind is Object, and an index. An index of -1 means that no single
 * object could be named, so callers should test meta before relying on the rest.
 */
#include "enterprise/store/RefTarget.h"

#include "automation/Names.h"

namespace enterprise {

namespace {
int findByName(const auto& items, std::string_view name) {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (automation::namesEqual(items[i].name, name))
            return static_cast<int>(i);
    return -1;
}
}  // namespace

RefTarget singleRefTarget(const Configuration& c, const TypeDescription& td) {
    RefTarget out;
    int refs = 0;
    for (const auto& t : td.types) {
        RefTarget r;
        switch (t.kind) {
            case TypeRef::Kind::CatalogRef:
                r.kind = RefValue::Kind::Catalog;
                // An empty target allows any catalog, which still names one object if the
                // configuration has exactly one: the index is then 0, and with none or several it
                // is -1. The other kinds below follow the same rule.
                r.meta = t.target.empty() ? (c.catalogs.size() == 1 ? 0 : -1)
                                          : findByName(c.catalogs, t.target);
                break;
            case TypeRef::Kind::EnumRef:
                r.kind = RefValue::Kind::Enum;
                r.meta = t.target.empty() ? (c.enums.size() == 1 ? 0 : -1)
                                          : findByName(c.enums, t.target);
                break;
            case TypeRef::Kind::DocumentRef:
                r.kind = RefValue::Kind::Document;
                r.meta = t.target.empty() ? (c.documents.size() == 1 ? 0 : -1)
                                          : findByName(c.documents, t.target);
                break;
            case TypeRef::Kind::ObjectRef: {
                // Goes on to the next type without reaching ++refs, as the default case does, so a
                // string beside one catalog reference still leaves a single reference.
                if (t.objectClass == ObjectClass::ExternalTable)
                    continue;
                const auto& objects = c.objectsOf(t.objectClass);
                r.kind = RefValue::Kind::Object;
                r.cls = t.objectClass;
                r.meta = t.target.empty() ? (objects.size() == 1 ? 0 : -1)
                                          : c.findObject(t.objectClass, t.target);
                break;
            }
            default:
                continue;
        }
        ++refs;
        out = r;
    }
    // With a catalog and an enumeration reference, refs is 2 and out holds the enumeration, the
    // last one seen; clearing meta keeps it from passing for the only target.
    if (refs != 1)
        out.meta = -1;
    return out;
}

// The kind stays Catalog unless findOwner reports a class: "ПланСчетов.Основной" gives Object with
// ChartOfAccounts. With no owner or several, the default target with meta -1 is returned.
RefTarget ownerRefTarget(const Configuration& c, const CatalogMeta& catalog) {
    RefTarget out;
    if (catalog.owners.size() != 1)
        return out;
    OwnerTarget o = c.findOwner(catalog.owners[0]);
    out.meta = o.meta;
    if (o.objectClass) {
        out.kind = RefValue::Kind::Object;
        out.cls = *o.objectClass;
    }
    return out;
}

}  // namespace enterprise
