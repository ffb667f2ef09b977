/*
 * Resolves metadata names to positions in the lists of a Configuration, and builds the full name
 * of an object from its class and metadata. Lookups are linear, ignore letter case through
 * namesEqual and return the first match. findFullName and findOwner cut a dotted name at its first
 * dot, let the word before it choose the list, and pass the rest to the lookup for that list. The
 * results are plain vector indexes, so they hold only while the lists keep their order.
 */
#include "enterprise/store/Configuration.h"

#include "automation/Names.h"

namespace enterprise {

// Works for an element type with a `name` member. If two items share a name the earlier one wins,
// and an empty list gives -1.
template <typename T>
static int findByName(const std::vector<T>& items, std::string_view name) {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (automation::namesEqual(items[i].name, name))
            return static_cast<int>(i);
    return -1;
}

int Configuration::findCatalog(std::string_view name) const {
    return findByName(catalogs, name);
}
int Configuration::findEnum(std::string_view name) const {
    return findByName(enums, name);
}
int Configuration::findDocument(std::string_view name) const {
    return findByName(documents, name);
}
int Configuration::findInformationRegister(std::string_view name) const {
    return findByName(informationRegisters, name);
}
int Configuration::findAccumulationRegister(std::string_view name) const {
    return findByName(accumulationRegisters, name);
}
int Configuration::findConstant(std::string_view name) const {
    return findByName(constants, name);
}

std::string objectFullName(ObjectClass c, const ObjectMeta& m) {
    if (c == ObjectClass::ExternalTable)
        return std::string(wordsOf(c).fullName) + "." + m.source + ".Таблица." + m.name;
    return std::string(wordsOf(c).fullName) + "." + m.name;
}

std::optional<NamedObject> Configuration::findFullName(std::string_view fullName) const {
    const auto dot = fullName.find('.');
    // Both sides of the dot must hold text: "Catalog", ".Goods" and "Catalog." end here, before a
    // list is searched.
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == fullName.size())
        return std::nullopt;
    const std::string_view word = fullName.substr(0, dot), name = fullName.substr(dot + 1);
    using Kind = NamedObject::Kind;
    struct Listed {
        const char *ru, *en;
        Kind kind;
        int (Configuration::*find)(std::string_view) const;
    };
    // A row ties both spellings of a class word to the member function that searches its list, so
    // a further kind with a list of its own needs a row here to be found.
    static constexpr Listed kListed[] = {
        {"Справочник", "Catalog", Kind::Catalog, &Configuration::findCatalog},
        {"Документ", "Document", Kind::Document, &Configuration::findDocument},
        {"Перечисление", "Enum", Kind::Enum, &Configuration::findEnum},
        {"РегистрСведений", "InformationRegister", Kind::InformationRegister,
         &Configuration::findInformationRegister},
        {"РегистрНакопления", "AccumulationRegister", Kind::AccumulationRegister,
         &Configuration::findAccumulationRegister},
        {"Константа", "Constant", Kind::Constant, &Configuration::findConstant}};
    for (const Listed& l : kListed)
        if (automation::namesEqual(word, l.ru) || automation::namesEqual(word, l.en)) {
            // Once the word has matched, a missing name is final: the search does not go on to the
            // classes below.
            const int i = (this->*l.find)(name);
            if (i < 0)
                return std::nullopt;
            return NamedObject{l.kind, {}, i};
        }
    // These classes answer to the full name in their row alone. The result carries the class as
    // well, since an index means nothing without knowing which of the per-class lists it belongs
    // to.
    for (std::size_t c = 0; c < kObjectClassCount; ++c) {
        const auto cls = static_cast<ObjectClass>(c);
        if (!automation::namesEqual(word, wordsOf(cls).fullName))
            continue;
        const int i = findObject(cls, name);
        if (i < 0)
            return std::nullopt;
        return NamedObject{Kind::Object, cls, i};
    }
    return std::nullopt;
}

int Configuration::findObject(ObjectClass c, std::string_view name) const {
    const auto& items = objectsOf(c);
    if (c != ObjectClass::ExternalTable)
        return findByName(items, name);
    // "Src.T" is cut into source "Src" and table "T", and both must match, because two sources may
    // hold tables of one name. A name without a dot finds nothing.
    auto dot = name.find('.');
    if (dot == std::string_view::npos)
        return -1;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (automation::namesEqual(items[i].source, name.substr(0, dot)) &&
            automation::namesEqual(items[i].name, name.substr(dot + 1)))
            return static_cast<int>(i);
    return -1;
}

// A name without a dot is a catalog's. "ПланСчетов.Основной" sets objectClass to ChartOfAccounts
// and looks up "Основной" among its objects. objectClass is set even when that lookup fails, so
// callers must test meta; an unknown first word leaves meta at -1 and objectClass unset.
OwnerTarget Configuration::findOwner(std::string_view owner) const {
    OwnerTarget t;
    auto dot = owner.find('.');
    if (dot == std::string_view::npos) {
        t.meta = findCatalog(owner);
        return t;
    }
    std::string_view head = owner.substr(0, dot), name = owner.substr(dot + 1);
    if (automation::namesEqual(head, "Справочник")) {
        t.meta = findCatalog(name);
        return t;
    }
    for (std::size_t k = 0; k < kObjectClassCount; ++k) {
        auto c = static_cast<ObjectClass>(k);
        if (c != ObjectClass::ExternalTable && automation::namesEqual(head, wordsOf(c).fullName)) {
            t.objectClass = c;
            t.meta = findObject(c, name);
            return t;
        }
    }
    return t;
}

}  // namespace enterprise
