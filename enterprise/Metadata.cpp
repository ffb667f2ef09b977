// The metadata side of the built-in server: "Метаданные" and what hangs from it.
#include <algorithm>
#include <functional>
#include <vector>

#include "enterprise/Object.h"
#include "enterprise/store/TypeText.h"

namespace enterprise {

using automation::MemberTable;

namespace {

// A 0-based collection: "Количество", "Получить", "Найти", and a member per item name.
class Collection final : public Object {
public:
    using Factory = std::function<Variant(std::size_t)>;
    // The names fix the size and order of the collection, while an item is built only when it is
    // asked for, by calling the factory with its position. The factory can run long after the code
    // that made the collection has returned, so it must capture what it needs by value, or refer
    // only to data that lives as long as the session.
    Collection(std::vector<std::string> names, Factory factory)
        : names_(std::move(names)), factory_(std::move(factory)) {}

protected:
    enum { kCount, kGet, kFind };
    const MemberTable& members() const override {
        // Built once, on first use, and shared by every collection. The third field of an entry is
        // the id that invoke() switches on, so a new member needs both an entry here and a case
        // there.
        static const MemberTable t{
            {"Количество", "Count", kCount}, {"Получить", "Get", kGet}, {"Найти", "Find", kFind}};
        return t;
    }
    Variant invoke(int id, std::span<const Variant> args) const override {
        switch (id) {
            case kCount:
                expectArgs(args, 0);
                return static_cast<std::int32_t>(names_.size());
            case kGet: {
                expectArgs(args, 1);
                // The index is read as a signed number, so a negative one is refused by its own
                // test before the cast to an unsigned position. With three names, 0 to 2 go on to
                // the factory, while -1 and 3 end in fail().
                std::int32_t i = args[0].toInt32();
                if (i < 0 || static_cast<std::size_t>(i) >= names_.size())
                    fail("Индекс находится за границами диапазона");
                // The factories index their lists without a check of their own, so this line
                // counts on fail() not returning.
                return factory_(static_cast<std::size_t>(i));
            }
            case kFind: {
                expectArgs(args, 1);
                const std::string name = args[0].toText();
                // The search is linear and the first match wins, so of two names that compare
                // equal only the earlier can be found this way. The position found goes straight
                // to the factory, which is why the names must stand in the same order as the data
                // the factory indexes.
                for (std::size_t i = 0; i < names_.size(); ++i)
                    if (automation::namesEqual(names_[i], name))
                        return factory_(i);
                // A name that is not found is an ordinary result here, an empty value, whereas a
                // bad index in the case above is an error.
                return {};
            }
        }
        return {};
    }
    // Runs the same search as kFind but answers nullopt when nothing matches. That keeps "no such
    // member" apart from a member whose value is empty, which a factory may well return, as the
    // one for a catalog's owners does.
    std::optional<Variant> named(std::string_view name) const override {
        for (std::size_t i = 0; i < names_.size(); ++i)
            if (automation::namesEqual(names_[i], name))
                return factory_(i);
        return std::nullopt;
    }

private:
    std::vector<std::string> names_;
    Factory factory_;
};

// Copies only the names, in the order of the items, so the position given to the factory is also
// the index into `items`. The items themselves are not kept: a factory that refers to them must be
// sure they outlive the collection.
template <typename T, typename F>
Variant collectionOf(const std::vector<T>& items, F factory) {
    std::vector<std::string> names;
    names.reserve(items.size());
    for (const auto& item : items)
        names.push_back(item.name);
    return makeObject<Collection>(std::move(names), std::move(factory));
}

// The synonym (or name) of a reference type's target, for its text.
std::string targetSynonym(const Configuration& c, const TypeRef& t) {
    // A negative index means that the target was not found and gives an empty text. The test must
    // come before the cast, which would turn -1 into a huge position.
    auto pick = [](const auto& items, int i) {
        if (i < 0)
            return std::string();
        const auto& m = items[static_cast<std::size_t>(i)];
        return m.synonym.empty() ? m.name : m.synonym;
    };
    // Each kind is looked up in its own list of the configuration, and ObjectRef first needs its
    // class to choose the list. The other kinds have no target to name and take the default
    // branch.
    switch (t.kind) {
        case TypeRef::Kind::CatalogRef:
            return pick(c.catalogs, c.findCatalog(t.target));
        case TypeRef::Kind::EnumRef:
            return pick(c.enums, c.findEnum(t.target));
        case TypeRef::Kind::DocumentRef:
            return pick(c.documents, c.findDocument(t.target));
        case TypeRef::Kind::ObjectRef:
            return pick(c.objectsOf(t.objectClass), c.findObject(t.objectClass, t.target));
        default:
            return {};
    }
}

// One type out of a description. It keeps the TypeRef itself beside the session, because
// MetadataRoot::findByType() reads it back through type() to find the metadata object, and the
// text alone would not be enough for that.
class TypeObject final : public MemberlessObject {
public:
    TypeObject(OpenInfobasePtr s, TypeRef t) : session_(std::move(s)), type_(std::move(t)) {}
    const TypeRef& type() const { return type_; }
    std::string presentation() const override {
        return typePresentation(type_, targetSynonym(session_->config(), type_));
    }

private:
    OpenInfobasePtr session_;
    TypeRef type_;
};

// ОписаниеТипов.КвалификаторыЧисла: the digits and the scale of the description's number
// type; 0 and 0 where it has none, as 1C gives them (0 digits: unlimited).
class NumberQualifiersObject final : public Object {
public:
    NumberQualifiersObject(int digits, int scale) : digits_(digits), scale_(scale) {}

protected:
    enum { kDigits, kScale };
    const MemberTable& members() const override {
        static const MemberTable t{{"Разрядность", "Digits", kDigits},
                                   {"РазрядностьДробнойЧасти", "FractionDigits", kScale}};
        return t;
    }
    Variant invoke(int id, std::span<const Variant> args) const override {
        expectArgs(args, 0);
        // The table holds just two ids, so whatever is not kDigits is taken as the scale. A third
        // member would need a branch of its own.
        return id == kDigits ? digits_ : scale_;
    }

private:
    int digits_, scale_;
};

// Holds its own TypeDescription, so it does not depend on the attribute or constant it was made
// from. Its text and its "Типы" collection both follow the order of the types in the description.
class TypeDescriptionObject final : public Object {
public:
    TypeDescriptionObject(OpenInfobasePtr s, TypeDescription d)
        : session_(std::move(s)), description_(std::move(d)) {}
    std::string presentation() const override {
        std::string out;
        for (const auto& t : description_.types) {
            // The separator goes before each type but the first, so two types give "A, B", one
            // type gives no comma, and a description without types gives an empty text.
            if (!out.empty())
                out += ", ";
            out += typePresentation(t, targetSynonym(session_->config(), t));
        }
        return out;
    }

protected:
    enum { kTypes, kNumberQualifiers };
    const MemberTable& members() const override {
        static const MemberTable t{{"Типы", "Types", kTypes},
                                   {"КвалификаторыЧисла", "NumberQualifiers", kNumberQualifiers}};
        return t;
    }
    Variant invoke(int id, std::span<const Variant> args) const override {
        expectArgs(args, 0);
        if (id == kNumberQualifiers) {
            // The first number type in the list decides, and its length is handed over as the
            // digits. For a string type followed by a number of length 10 and scale 2 the result
            // is 10 and 2.
            for (const auto& t : description_.types)
                if (t.kind == TypeRef::Kind::Number)
                    return makeObject<NumberQualifiersObject>(t.length, t.scale);
            return makeObject<NumberQualifiersObject>(0, 0);
        }
        // Types have no item names, so only the size of this vector matters to the count and the
        // index check: three types make three blank entries, and positions 0 to 2 reach the
        // factory.
        std::vector<std::string> names(description_.types.size());
        // Local copies for the lambda to capture by value. Naming the members inside it would
        // capture `this` instead, and the collection may outlive this object.
        auto session = session_;
        auto types = description_.types;
        return makeObject<Collection>(std::move(names), [session, types](std::size_t i) {
            return makeObject<TypeObject>(session, types[i]);
        });
    }

private:
    OpenInfobasePtr session_;
    TypeDescription description_;
};

// Name, synonym, comment and full name: what every metadata object answers.
class MetadataObject : public Object {
public:
    // The strings are taken by value and moved in, so an object of this class alone keeps no
    // reference to the metadata it describes. Subclasses that do keep one say so through their own
    // reference members.
    MetadataObject(OpenInfobasePtr s, std::string name, std::string synonym, std::string comment,
                   std::string fullName)
        : session_(std::move(s)),
          name_(std::move(name)),
          synonym_(std::move(synonym)),
          comment_(std::move(comment)),
          fullName_(std::move(fullName)) {}
    std::string presentation() const override { return synonym_.empty() ? name_ : synonym_; }

protected:
    // The common ids are 0 to 3 and kFirstOwn is 4. Subclasses number their members from
    // kFirstOwn, so that their ids never meet the ones invoke() answers itself.
    enum { kName, kSynonym, kComment, kFullName, kFirstOwn };
    // Kept as an array apart from any table, so that each subclass can build its own table from
    // these entries and a list of its own. The plain class passes an empty list.
    static constexpr MemberTable::Entry kCommon[] = {{"Имя", "Name", kName},
                                                     {"Синоним", "Synonym", kSynonym},
                                                     {"Комментарий", "Comment", kComment},
                                                     {"ПолноеИмя", "FullName", kFullName}};
    // Answers the four common ids and hands every other id to own(). The argument check comes
    // first and covers both, so a subclass that only overrides own() cannot offer a member with
    // arguments.
    Variant invoke(int id, std::span<const Variant> args) const override {
        expectArgs(args, 0);
        switch (id) {
            case kName:
                return name_;
            case kSynonym:
                return synonym_;
            case kComment:
                return comment_;
            case kFullName:
                return fullName_;
        }
        return own(id);
    }
    // An object of the plain class does not get here through its table, which lists only the
    // common ids. Subclasses with members of their own override this.
    virtual Variant own(int) const { return {}; }
    const MemberTable& members() const override {
        static const MemberTable t(kCommon, {});
        return t;
    }

    // Subclasses pass the session on to the objects they create. Several also hold references into
    // its configuration, and those are good only as long as the session keeps that configuration.
    OpenInfobasePtr session_;

private:
    std::string name_, synonym_, comment_, fullName_;
};

// An attribute, dimension, resource or constant: the common members and its "Тип".
class TypedObject final : public MetadataObject {
public:
    TypedObject(OpenInfobasePtr s, const std::string& name, const std::string& synonym,
                const std::string& comment, std::string fullName, TypeDescription type)
        : MetadataObject(std::move(s), name, synonym, comment, std::move(fullName)),
          type_(std::move(type)) {}

protected:
    enum { kType = kFirstOwn };
    const MemberTable& members() const override {
        static const MemberTable t(kCommon, {{"Тип", "Type", kType}});
        return t;
    }
    // The id is ignored because "Тип" is the only member beyond the common ones. The description
    // gets its own copy of the type.
    Variant own(int) const override { return makeObject<TypeDescriptionObject>(session_, type_); }

private:
    TypeDescription type_;
};

// `kind`: the word of their full names, "Реквизит", "Измерение", "Ресурс".
Variant attributesOf(const OpenInfobasePtr& s, const std::vector<AttributeMeta>& attributes,
                     const std::string& owner, const char* kind = "Реквизит") {
    // The attributes are captured by reference, so the vector must belong to the session's
    // configuration and not be a temporary. `kind` is captured as a bare pointer and must point to
    // a string literal or something equally lasting. `owner` is copied. With the owner
    // "Документ.Продажа" and the default kind, an attribute "Склад" gets the full name
    // "Документ.Продажа.Реквизит.Склад".
    return collectionOf(attributes, [s, &attributes, owner, kind](std::size_t i) {
        const AttributeMeta& a = attributes[i];
        return makeObject<TypedObject>(s, a.name, a.synonym, a.comment,
                                       owner + "." + kind + "." + a.name, a.type);
    });
}

// A value of a system enumeration (ПериодичностьРегистраСведений, ВидРегистраНакопления …):
// its String is its name.
class WordObject final : public MemberlessObject {
public:
    explicit WordObject(std::string word) : word_(std::move(word)) {}
    std::string presentation() const override { return word_; }

private:
    std::string word_;
};

// Declared ahead because CatalogObject calls it before the place where it is defined.
Variant sectionsOf(const OpenInfobasePtr& s, const std::vector<TabularSectionMeta>& sections,
                   const std::string& owner);

// A tabular section of a catalog or a document. It refers to the section's metadata in the
// configuration, and its full name grows out of the owner's: "Справочник.Товары" and a section
// "Цены" give "Справочник.Товары.ТабличнаяЧасть.Цены". It passes no comment to the base, so
// "Комментарий" is empty.
class TabularSectionObject final : public MetadataObject {
public:
    TabularSectionObject(OpenInfobasePtr s, const TabularSectionMeta& t, const std::string& owner)
        : MetadataObject(std::move(s), t.name, t.synonym, {}, owner + ".ТабличнаяЧасть." + t.name),
          section_(t) {}

protected:
    enum { kAttributes = kFirstOwn };
    const MemberTable& members() const override {
        static const MemberTable t(kCommon, {{"Реквизиты", "Attributes", kAttributes}});
        return t;
    }
    // The section's own full name serves as the owner, so its attributes are named one level
    // deeper than those of the catalog or document itself.
    Variant own(int) const override {
        return attributesOf(session_, section_.attributes, fullName());
    }

private:
    // The base keeps the full name private, so it is read through the same invoke() that answers
    // "ПолноеИмя", with the empty argument list it demands.
    std::string fullName() const { return invoke(kFullName, {}).getString(); }
    const TabularSectionMeta& section_;
};

// Declared ahead because CatalogObject needs it for its owners, while its definition needs the
// complete CatalogObject.
Variant catalogMeta(const OpenInfobasePtr& s, std::size_t index);

// An object of another class: what every metadata object answers.
Variant objectMeta(const OpenInfobasePtr& s, ObjectClass c, std::size_t index) {
    // The index is not checked here. Callers take it from a collection that has checked its own
    // range, from the stored table indexes of an external source, or from a lookup whose negative
    // result they have already ruled out.
    const ObjectMeta& m = s->config().objectsOf(c)[index];
    return makeObject<MetadataObject>(s, m.name, m.synonym, m.comment, objectFullName(c, m));
}

Variant objectsOf(const OpenInfobasePtr& s, ObjectClass c) {
    return collectionOf(s->config().objectsOf(c),
                        [s, c](std::size_t i) { return objectMeta(s, c, i); });
}

// An external data source: its tables hang from it.
class ExternalSourceObject final : public MetadataObject {
public:
    // `tables` holds positions in the configuration's whole list of external tables, not the
    // tables themselves. A source has no synonym or comment here, so its text is its name.
    ExternalSourceObject(OpenInfobasePtr s, const std::string& name,
                         std::vector<std::size_t> tables)
        : MetadataObject(std::move(s), name, {}, {}, "ВнешнийИсточникДанных." + name),
          tables_(std::move(tables)) {}

protected:
    enum { kTables = kFirstOwn };
    const MemberTable& members() const override {
        static const MemberTable t(kCommon, {{"Таблицы", "Tables", kTables}});
        return t;
    }
    // Positions inside the source are translated into positions in the whole list. With tables_
    // {1, 4}, item 0 is table 1 and item 1 is table 4. The names are gathered in the same order,
    // so finding by name and getting by index agree.
    Variant own(int) const override {
        const auto& all = session_->config().objectsOf(ObjectClass::ExternalTable);
        std::vector<std::string> names;
        for (auto i : tables_)
            names.push_back(all[i].name);
        auto s = session_;
        auto tables = tables_;
        return makeObject<Collection>(std::move(names), [s, tables](std::size_t i) {
            return objectMeta(s, ObjectClass::ExternalTable, tables[i]);
        });
    }

private:
    std::vector<std::size_t> tables_;
};

// The sources in the order their first table comes, each with the indexes of its tables.
std::vector<std::pair<std::string, std::vector<std::size_t>>> externalSources(
    const Configuration& c) {
    // For tables whose sources are A, B, A the result is A with {0, 2} and B with {1}. Sources are
    // matched with namesEqual, and the spelling kept is that of the first table.
    std::vector<std::pair<std::string, std::vector<std::size_t>>> out;
    const auto& tables = c.objectsOf(ObjectClass::ExternalTable);
    for (std::size_t i = 0; i < tables.size(); ++i) {
        auto it = std::find_if(out.begin(), out.end(), [&](const auto& src) {
            return automation::namesEqual(src.first, tables[i].source);
        });
        // The iterator is set anew from insert(), since growing the vector may move its elements
        // and in any case makes the old end iterator invalid. After this line it points to the
        // right source, whether found or added.
        if (it == out.end())
            it = out.insert(out.end(), {tables[i].source, {}});
        it->second.push_back(i);
    }
    return out;
}

Variant externalSourcesOf(const OpenInfobasePtr& s) {
    // The grouping is worked out afresh on each call, and the factory keeps a copy of it. Names
    // and groups therefore stay in step for as long as the collection lives.
    auto sources = externalSources(s->config());
    std::vector<std::string> names;
    for (const auto& src : sources)
        names.push_back(src.first);
    return makeObject<Collection>(std::move(names), [s, sources](std::size_t i) {
        return makeObject<ExternalSourceObject>(s, sources[i].first, sources[i].second);
    });
}

class CatalogObject final : public MetadataObject {
public:
    // The metadata is held by reference, so `c` must be an element of the session's configuration,
    // as it is in catalogMeta().
    CatalogObject(OpenInfobasePtr s, const CatalogMeta& c)
        : MetadataObject(std::move(s), c.name, c.synonym, c.comment, "Справочник." + c.name),
          catalog_(c) {}

protected:
    enum {
        kHierarchical = kFirstOwn,
        kOwners,
        kAttributes,
        kTabularSections,
        kCodeLength,
        kDescriptionLength
    };
    const MemberTable& members() const override {
        static const MemberTable t(
            kCommon, {{"Иерархический", "Hierarchical", kHierarchical},
                      {"Владельцы", "Owners", kOwners},
                      {"Реквизиты", "Attributes", kAttributes},
                      {"ТабличныеЧасти", "TabularSections", kTabularSections},
                      {"ДлинаКода", "CodeLength", kCodeLength},
                      {"ДлинаНаименования", "DescriptionLength", kDescriptionLength}});
        return t;
    }
    Variant own(int id) const override {
        // Rebuilt here because the base keeps its copy private. It must stay the same text the
        // constructor passes, or the full names of attributes and sections would not begin with
        // their owner's.
        const std::string full = "Справочник." + catalog_.name;
        auto s = session_;
        switch (id) {
            case kHierarchical:
                return catalog_.hierarchical;
            case kOwners: {
                // Owners are stored as names and are looked up only when an item is asked for. An
                // owner that cannot be resolved still counts in the collection and gives an empty
                // value when it is fetched.
                std::vector<std::string> names = catalog_.owners;
                // The return type is spelled out because the lambda also returns {}, from which no
                // type can be deduced.
                return makeObject<Collection>(names, [s, names](std::size_t i) -> Variant {
                    OwnerTarget t = s->config().findOwner(names[i]);
                    if (t.meta < 0)
                        return {};
                    // When a class is set, the index belongs to that class's list; otherwise it
                    // belongs to the catalogs. Mixing the two up would describe an unrelated
                    // object at the same position.
                    if (t.objectClass)
                        return objectMeta(s, *t.objectClass, static_cast<std::size_t>(t.meta));
                    return catalogMeta(s, static_cast<std::size_t>(t.meta));
                });
            }
            case kAttributes:
                return attributesOf(s, catalog_.attributes, full);
            case kTabularSections:
                return sectionsOf(s, catalog_.tabularSections, full);
            case kCodeLength:
                return static_cast<std::int32_t>(catalog_.codeLength);
            case kDescriptionLength:
                return static_cast<std::int32_t>(catalog_.descriptionLength);
        }
        return {};
    }

private:
    const CatalogMeta& catalog_;
};

// The index must be within the catalogs, as it is not checked. The new object refers to the
// element in the configuration rather than copying it.
Variant catalogMeta(const OpenInfobasePtr& s, std::size_t index) {
    return makeObject<CatalogObject>(s, s->config().catalogs[index]);
}

class EnumObject final : public MetadataObject {
public:
    EnumObject(OpenInfobasePtr s, const EnumMeta& e)
        : MetadataObject(std::move(s), e.name, e.synonym, {}, "Перечисление." + e.name), enum_(e) {}

protected:
    enum { kValues = kFirstOwn };
    const MemberTable& members() const override {
        static const MemberTable t(kCommon, {{"ЗначенияПеречисления", "EnumValues", kValues}});
        return t;
    }
    Variant own(int) const override {
        auto s = session_;
        const auto& values = enum_.values;
        const std::string full = "Перечисление." + enum_.name;
        // `values` is itself a reference to the vector in the configuration, so capturing it does
        // not tie the collection to this EnumObject. Each value is a plain MetadataObject with the
        // full name "Перечисление.Статусы.ЗначениеПеречисления.Новый", for an enumeration
        // "Статусы" and its value "Новый".
        return collectionOf(values, [s, &values, full](std::size_t i) {
            return makeObject<MetadataObject>(s, values[i].name, values[i].synonym, std::string(),
                                              full + ".ЗначениеПеречисления." + values[i].name);
        });
    }

private:
    const EnumMeta& enum_;
};

Variant sectionsOf(const OpenInfobasePtr& s, const std::vector<TabularSectionMeta>& sections,
                   const std::string& owner) {
    // As with attributes, the sections are captured by reference and must live in the
    // configuration. Each item adds its own name to the owner's full name.
    return collectionOf(sections, [s, &sections, owner](std::size_t i) {
        return makeObject<TabularSectionObject>(s, sections[i], owner);
    });
}

// A register's metadata object: an accumulation register's, or an information register's.
Variant registerMeta(const OpenInfobasePtr& s, bool accumulation, std::size_t index);

// The registers a document records, information registers first, each in the
// configuration's order.
Variant registerRecordsOf(const OpenInfobasePtr& s, const std::string& document) {
    const auto& c = s->config();
    std::vector<std::string> names;
    // Runs parallel to `names`: the flag tells the accumulation registers from the information
    // registers, and the number is the position in that list. Both vectors must grow together, or
    // an item would answer for another register's name.
    std::vector<std::pair<bool, std::size_t>> which;
    // A generic lambda, because the two register lists hold different types and share only the
    // fields used here, the name and the recorders.
    auto add = [&](const auto& registers, bool accumulation) {
        for (std::size_t i = 0; i < registers.size(); ++i)
            for (const auto& r : registers[i].recorders)
                if (automation::namesEqual(r, document)) {
                    names.push_back(registers[i].name);
                    which.emplace_back(accumulation, i);
                    // Leaves the loop over recorders only, so a register that names the document
                    // twice is still listed once, and the search goes on with the next register.
                    break;
                }
    };
    // The order of these two calls is the order of the collection. If information register 2 and
    // accumulation register 0 match, `which` is {false, 2}, {true, 0}, and item 1 is the
    // accumulation register.
    add(c.informationRegisters, false);
    add(c.accumulationRegisters, true);
    return makeObject<Collection>(std::move(names), [s, which](std::size_t i) {
        return registerMeta(s, which[i].first, which[i].second);
    });
}

class DocumentObject final : public MetadataObject {
public:
    DocumentObject(OpenInfobasePtr s, const DocumentMeta& d)
        : MetadataObject(std::move(s), d.name, d.synonym, d.comment, "Документ." + d.name),
          document_(d) {}

protected:
    // Continues from kFirstOwn, so attributes are 4 and register records are 8. The ids serve only
    // to link the table below with own().
    enum { kAttributes = kFirstOwn, kTabularSections, kNumberLength, kNumberType, kRecords };
    const MemberTable& members() const override {
        static const MemberTable t(kCommon,
                                   {{"Реквизиты", "Attributes", kAttributes},
                                    {"ТабличныеЧасти", "TabularSections", kTabularSections},
                                    {"ДлинаНомера", "NumberLength", kNumberLength},
                                    {"ТипНомера", "NumberType", kNumberType},
                                    {"Движения", "RegisterRecords", kRecords}});
        return t;
    }
    Variant own(int id) const override {
        const std::string full = "Документ." + document_.name;
        switch (id) {
            case kAttributes:
                return attributesOf(session_, document_.attributes, full);
            case kTabularSections:
                return sectionsOf(session_, document_.tabularSections, full);
            case kNumberLength:
                return static_cast<std::int32_t>(document_.numberLength);
            case kNumberType:
                // The answer is an object whose text is the word, not a string value and not a
                // type object, so findByType() would refuse it.
                return makeObject<WordObject>(document_.numericNumber ? "Число" : "Строка");
            case kRecords:
                // Registers do not hang from the document in the configuration. They are found by
                // looking for the document's name among the recorders of each register.
                return registerRecordsOf(session_, document_.name);
        }
        return {};
    }

private:
    const DocumentMeta& document_;
};

const char* periodicityWord(RegisterPeriodicity p) {
    switch (p) {
        case RegisterPeriodicity::Nonperiodic:
            return "Непериодический";
        case RegisterPeriodicity::Second:
            return "Секунда";
        case RegisterPeriodicity::Day:
            return "День";
        case RegisterPeriodicity::Month:
            return "Месяц";
        case RegisterPeriodicity::Quarter:
            return "Квартал";
        case RegisterPeriodicity::Year:
            return "Год";
        case RegisterPeriodicity::RecorderPosition:
            return "ПозицияРегистратора";
    }
    // Reached only for a value outside the cases above. A periodicity added to the enumeration
    // without a case here would show as an empty text.
    return "";
}

// What registers of both kinds answer: their dimensions, resources and attributes.
class RegisterObject : public MetadataObject {
public:
    // The full name is copied into the base and only then moved into full_. The base is
    // initialised first, so moving it there would leave full_ without its text. The three lists
    // are kept by reference and must belong to the configuration.
    RegisterObject(OpenInfobasePtr s, const std::string& name, const std::string& synonym,
                   const std::string& comment, std::string fullName,
                   const std::vector<AttributeMeta>& dimensions,
                   const std::vector<AttributeMeta>& resources,
                   const std::vector<AttributeMeta>& attributes)
        : MetadataObject(std::move(s), name, synonym, comment, fullName),
          full_(std::move(fullName)),
          dimensions_(dimensions),
          resources_(resources),
          attributes_(attributes) {}

protected:
    // The ids go on from the common ones: dimensions 4, resources 5, attributes 6, and kFirstKind
    // 7, where each kind of register begins its own members.
    enum { kDimensions = kFirstOwn, kResources, kAttributes, kFirstKind };
    // Repeats the four common entries because a table is built here from one shared array and one
    // list, and the list is needed for the members of each kind. A change to kCommon has to be
    // made here as well.
    static constexpr MemberTable::Entry kRegisterCommon[] = {
        {"Имя", "Name", kName},
        {"Синоним", "Synonym", kSynonym},
        {"Комментарий", "Comment", kComment},
        {"ПолноеИмя", "FullName", kFullName},
        {"Измерения", "Dimensions", kDimensions},
        {"Ресурсы", "Resources", kResources},
        {"Реквизиты", "Attributes", kAttributes}};
    // The middle step of a chain: invoke() answers the common ids, this answers the three lists,
    // and kindOwn() gets the rest. The word passed to attributesOf() goes into the full names,
    // while attributes take its default.
    Variant own(int id) const override {
        switch (id) {
            case kDimensions:
                return attributesOf(session_, dimensions_, full_, "Измерение");
            case kResources:
                return attributesOf(session_, resources_, full_, "Ресурс");
            case kAttributes:
                return attributesOf(session_, attributes_, full_);
        }
        return kindOwn(id);
    }
    virtual Variant kindOwn(int) const = 0;

private:
    // A second copy of the full name, as the one in the base is private to it.
    std::string full_;
    const std::vector<AttributeMeta>&dimensions_, &resources_, &attributes_;
};

class InformationRegisterObject final : public RegisterObject {
public:
    InformationRegisterObject(OpenInfobasePtr s, const InformationRegisterMeta& r)
        : RegisterObject(std::move(s), r.name, r.synonym, r.comment, "РегистрСведений." + r.name,
                         r.dimensions, r.resources, r.attributes),
          register_(r) {}

protected:
    enum { kPeriodicity = kFirstKind, kWriteMode };
    const MemberTable& members() const override {
        static const MemberTable t(
            kRegisterCommon,
            {{"ПериодичностьРегистраСведений", "InformationRegisterPeriodicity", kPeriodicity},
             {"РежимЗаписи", "WriteMode", kWriteMode}});
        return t;
    }
    // Only two ids can come here from the table, so anything but the periodicity is answered as
    // the write mode.
    Variant kindOwn(int id) const override {
        if (id == kPeriodicity)
            return makeObject<WordObject>(periodicityWord(register_.periodicity));
        return makeObject<WordObject>(register_.subordinateToRecorder ? "ПодчинениеРегистратору"
                                                                      : "Независимый");
    }

private:
    const InformationRegisterMeta& register_;
};

class AccumulationRegisterObject final : public RegisterObject {
public:
    AccumulationRegisterObject(OpenInfobasePtr s, const AccumulationRegisterMeta& r)
        : RegisterObject(std::move(s), r.name, r.synonym, r.comment, "РегистрНакопления." + r.name,
                         r.dimensions, r.resources, r.attributes),
          register_(r) {}

protected:
    enum { kKind = kFirstKind };
    const MemberTable& members() const override {
        static const MemberTable t(kRegisterCommon, {{"ВидРегистра", "RegisterType", kKind}});
        return t;
    }
    // With a single member of its own the id is not looked at. Any kind other than Balance reads
    // as turnovers.
    Variant kindOwn(int) const override {
        return makeObject<WordObject>(
            register_.kind == AccumulationRegisterKind::Balance ? "Остатки" : "Обороты");
    }

private:
    const AccumulationRegisterMeta& register_;
};

// The flag chooses the list and the index is a position in that list alone, so the two must come
// from the same place, as the pairs in registerRecordsOf() do.
Variant registerMeta(const OpenInfobasePtr& s, bool accumulation, std::size_t index) {
    if (accumulation)
        return makeObject<AccumulationRegisterObject>(s, s->config().accumulationRegisters[index]);
    return makeObject<InformationRegisterObject>(s, s->config().informationRegisters[index]);
}

// The top of the tree. Each member except the name and the synonym leads to a collection or a
// metadata object, and the session pointer is handed down to all of them, so that they can be used
// after the root is gone.
class MetadataRoot final : public Object {
public:
    explicit MetadataRoot(OpenInfobasePtr s) : session_(std::move(s)) {}
    std::string presentation() const override {
        const auto& c = session_->config();
        return c.synonym.empty() ? c.name : c.synonym;
    }

protected:
    enum {
        kName,
        kSynonym,
        kCatalogs,
        kEnums,
        kDocuments,
        kFindByType,
        kExternalSources,
        kInformationRegisters,
        kAccumulationRegisters,
        kConstants,
        // Must stay last, since the ids from here on are computed: with ten ids before it this is
        // 10, and a class with the value 2 gets 12. A fixed id placed after it would collide with
        // one of those.
        kFirstClass  // then one per ObjectClass, external tables aside
    };
    const MemberTable& members() const override {
        static const MemberTable t{
            {"Имя", "Name", kName},
            {"Синоним", "Synonym", kSynonym},
            {"Справочники", "Catalogs", kCatalogs},
            {"Перечисления", "Enums", kEnums},
            {"Документы", "Documents", kDocuments},
            {"НайтиПоТипу", "FindByType", kFindByType},
            {"ВнешниеИсточникиДанных", "ExternalDataSources", kExternalSources},
            {"РегистрыСведений", "InformationRegisters", kInformationRegisters},
            {"РегистрыНакопления", "AccumulationRegisters", kAccumulationRegisters},
            {"Константы", "Constants", kConstants},
            {"ПланыВидовХарактеристик", "ChartsOfCharacteristicTypes",
             kFirstClass + static_cast<int>(ObjectClass::ChartOfCharacteristicTypes)},
            {"ПланыСчетов", "ChartsOfAccounts",
             kFirstClass + static_cast<int>(ObjectClass::ChartOfAccounts)},
            {"ПланыВидовРасчета", "ChartsOfCalculationTypes",
             kFirstClass + static_cast<int>(ObjectClass::ChartOfCalculationTypes)},
            {"ПланыОбмена", "ExchangePlans",
             kFirstClass + static_cast<int>(ObjectClass::ExchangePlan)},
            {"БизнесПроцессы", "BusinessProcesses",
             kFirstClass + static_cast<int>(ObjectClass::BusinessProcess)},
            {"Задачи", "Tasks", kFirstClass + static_cast<int>(ObjectClass::Task)}};
        return t;
    }
    Variant invoke(int id, std::span<const Variant> args) const override {
        const auto& c = session_->config();
        auto s = session_;
        // Handled before the common check because it is the one member that takes an argument; all
        // the others must be called with none.
        if (id == kFindByType) {
            expectArgs(args, 1);
            return findByType(args[0]);
        }
        expectArgs(args, 0);
        switch (id) {
            case kName:
                return c.name;
            case kSynonym:
                return c.synonym;
            case kCatalogs:
                return collectionOf(c.catalogs, [s](std::size_t i) { return catalogMeta(s, i); });
            case kEnums:
                // The factory captures the session and goes through config() again when it runs,
                // instead of keeping the local reference `c`.
                return collectionOf(c.enums, [s](std::size_t i) {
                    return makeObject<EnumObject>(s, s->config().enums[i]);
                });
            case kDocuments:
                return collectionOf(c.documents, [s](std::size_t i) {
                    return makeObject<DocumentObject>(s, s->config().documents[i]);
                });
            case kExternalSources:
                return externalSourcesOf(s);
            case kInformationRegisters:
                return collectionOf(c.informationRegisters,
                                    [s](std::size_t i) { return registerMeta(s, false, i); });
            case kAccumulationRegisters:
                return collectionOf(c.accumulationRegisters,
                                    [s](std::size_t i) { return registerMeta(s, true, i); });
            case kConstants:
                return collectionOf(c.constants, [s](std::size_t i) {
                    // The reference is needed only while the object is being built, as TypedObject
                    // copies the strings and the type.
                    const ConstantMeta& k = s->config().constants[i];
                    return makeObject<TypedObject>(s, k.name, k.synonym, k.comment,
                                                   "Константа." + k.name, k.type);
                });
        }
        // Turns the id back into its class by subtracting the offset the table added: 12 becomes
        // 2. External tables have no entry in the table, so they are reached only through their
        // sources.
        if (id >= kFirstClass && id < kFirstClass + static_cast<int>(kObjectClassCount))
            return objectsOf(s, static_cast<ObjectClass>(id - kFirstClass));
        return {};
    }

private:
    Variant findByType(const Variant& arg) const {
        // Only a type object will do, such as an item of a description's "Типы". A string with the
        // type's name, an empty value or any other object gives a null pointer here and a type
        // mismatch below.
        const TypeObject* type =
            arg.isObject() ? dynamic_cast<const TypeObject*>(arg.getObject().get()) : nullptr;
        if (!type)
            throw automation::AutomationError(automation::hresult::kTypeMismatch);
        const auto& t = type->type();
        const auto& c = session_->config();
        // Every lookup gives a negative number when the target is not in the configuration. The
        // case then breaks out to the empty return at the end, so an unknown target is not an
        // error, unlike an argument of the wrong sort.
        int i = -1;
        switch (t.kind) {
            case TypeRef::Kind::CatalogRef:
                if ((i = c.findCatalog(t.target)) >= 0)
                    return catalogMeta(session_, static_cast<std::size_t>(i));
                break;
            case TypeRef::Kind::EnumRef:
                if ((i = c.findEnum(t.target)) >= 0)
                    return makeObject<EnumObject>(session_, c.enums[static_cast<std::size_t>(i)]);
                break;
            case TypeRef::Kind::DocumentRef:
                if ((i = c.findDocument(t.target)) >= 0)
                    return makeObject<DocumentObject>(session_,
                                                      c.documents[static_cast<std::size_t>(i)]);
                break;
            case TypeRef::Kind::ObjectRef:
                if ((i = c.findObject(t.objectClass, t.target)) >= 0)
                    return objectMeta(session_, t.objectClass, static_cast<std::size_t>(i));
                break;
            default:
                break;
        }
        return {};  // primitive, generic and unmodelled types have no metadata object
    }

    OpenInfobasePtr session_;
};

}  // namespace

// Makes a new root on each call. It holds no state but the session, so two roots of one session
// answer alike.
Variant metadataRoot(const OpenInfobasePtr& session) {
    return makeObject<MetadataRoot>(session);
}

}  // namespace enterprise
