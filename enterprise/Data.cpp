// The data side of the built-in server: managers, selections and references.
#include <atomic>
#include <functional>

#include "enterprise/Object.h"
#include "enterprise/Presentation.h"
#include "enterprise/store/Sha1.h"

namespace enterprise {

using automation::MemberTable;

namespace {

const CatalogMeta& catalogOf(const OpenInfobasePtr& s, int catalog) {
    return s->config().catalogs[static_cast<std::size_t>(catalog)];
}

// A value storage or binary data: "String" gives its type, "XMLСтрока" its bytes as stored,
// in base64 (a value storage's stored form: what 1C's XMLСтрока gives for one).
class BinaryObject final : public MemberlessObject {
public:
    explicit BinaryObject(BinaryValue v) : value_(std::move(v)) {}
    std::string presentation() const override {
        return value_.valueStorage ? "ХранилищеЗначения" : "ДвоичныеДанные";
    }
    std::optional<std::string> xmlText() const override {
        if (!value_.fault.empty())
            fail("Значение " + presentation() + " не прочитано: " + value_.fault);
        return base64Encode(value_.bytes);
    }

private:
    BinaryValue value_;
};

// The text of a reference whose object is not in the base; nullopt for any other.
std::optional<std::string> missingText(const OpenInfobasePtr& s, ElementId id) {
    if (!isMissingRef(id))
        return std::nullopt;
    const auto m = s->store->missingRef(id);
    return m ? missingRefPresentation(m->typeNumber, m->bytes) : std::string();
}

// The unique identifier of a reference, as 1C gives it: the empty reference has the
// zero one.
std::string uuidOf(const OpenInfobasePtr& s, const RefValue& r) {
    const std::string guid = r.id == kEmptyRef ? std::string() : s->store->guidOf(r);
    return guid.empty() ? std::string("00000000-0000-0000-0000-000000000000") : guid;
}

// A reference whose members are "Пустая" and "УникальныйИдентификатор".
class EmptyTestedRef : public Object {
protected:
    EmptyTestedRef(OpenInfobasePtr s, RefValue r) : session_(std::move(s)), ref_(r), id_(r.id) {}
    enum { kIsEmpty, kUuid };
    const MemberTable& members() const override {
        static const MemberTable t{{"Пустая", "IsEmpty", kIsEmpty},
                                   {"УникальныйИдентификатор", "UUID", kUuid}};
        return t;
    }
    Variant invoke(int id, std::span<const Variant> args) const override {
        expectArgs(args, 0);
        if (id == kUuid)
            return uuidOf(session_, ref_);
        return id_ == kEmptyRef;
    }

    OpenInfobasePtr session_;
    RefValue ref_;
    ElementId id_;
};

class EnumRefObject final : public EmptyTestedRef {
public:
    EnumRefObject(OpenInfobasePtr s, int e, ElementId id)
        : EmptyTestedRef(std::move(s), RefValue{RefValue::Kind::Enum, e, id}), enum_(e) {}
    std::string presentation() const override {
        if (auto missing = missingText(session_, id_))
            return *missing;
        if (enum_ < 0 || id_ == kEmptyRef)
            return {};
        const auto& values = session_->config().enums[static_cast<std::size_t>(enum_)].values;
        if (id_ > values.size())
            return {};
        const auto& v = values[id_ - 1];
        return v.synonym.empty() ? v.name : v.synonym;
    }

private:
    int enum_;
};

class DocumentRefObject final : public Object {
public:
    DocumentRefObject(OpenInfobasePtr s, int d, ElementId id)
        : session_(std::move(s)), document_(d), id_(id) {}
    std::string presentation() const override {
        if (auto missing = missingText(session_, id_))
            return *missing;
        Store::DocumentHeader h;
        if (!load(h))
            return {};
        const auto& meta = session_->config().documents[static_cast<std::size_t>(document_)];
        return (meta.synonym.empty() ? meta.name : meta.synonym) + " " + h.number + " от " +
               datePresentation(h.date);
    }

protected:
    enum { kNumber, kDate, kIsEmpty, kUuid };
    const MemberTable& members() const override {
        static const MemberTable t{{"Номер", "Number", kNumber},
                                   {"Дата", "Date", kDate},
                                   {"Пустая", "IsEmpty", kIsEmpty},
                                   {"УникальныйИдентификатор", "UUID", kUuid}};
        return t;
    }
    Variant invoke(int id, std::span<const Variant> args) const override {
        expectArgs(args, 0);
        if (id == kIsEmpty)
            return id_ == kEmptyRef;
        if (id == kUuid)
            return uuidOf(session_, RefValue{RefValue::Kind::Document, document_, id_});
        Store::DocumentHeader h;
        load(h);
        if (id == kNumber)
            return h.number;
        return h.date;
    }

private:
    bool load(Store::DocumentHeader& h) const {
        return document_ >= 0 && id_ != kEmptyRef && session_->store->document(document_, id_, h);
    }
    OpenInfobasePtr session_;
    int document_;
    ElementId id_;
};

// A reference to an element of another class: presented by code or description; a
// business process, as a document is, by its number and date.
class ObjectRefObject final : public EmptyTestedRef {
public:
    ObjectRefObject(OpenInfobasePtr s, ObjectClass c, int meta, ElementId id)
        : EmptyTestedRef(std::move(s), RefValue{RefValue::Kind::Object, meta, id, c}),
          class_(c),
          meta_(meta) {}
    std::string presentation() const override {
        if (auto missing = missingText(session_, id_))
            return *missing;
        Store::ObjectHeader h;
        if (meta_ < 0 || id_ == kEmptyRef || !session_->store->object(class_, meta_, id_, h))
            return {};
        const auto& m = session_->config().objectsOf(class_)[static_cast<std::size_t>(meta_)];
        if (class_ == ObjectClass::BusinessProcess)
            return (m.synonym.empty() ? m.name : m.synonym) + " " + h.number + " от " +
                   datePresentation(h.date);
        const bool hasCode = !std::holds_alternative<Undefined>(h.code);
        if (hasCode && (m.mainPresentation == MainPresentation::AsCode || h.description.empty()))
            return presentationOf(toVariant(session_, h.code));
        return h.description;
    }

private:
    ObjectClass class_;
    int meta_;
};

// The reference an owner name and id stand for.
Variant ownerRef(const OpenInfobasePtr& s, const std::string& owner, const RefValue& r) {
    if (r.meta >= 0)
        return toVariant(s, r);
    OwnerTarget t = s->config().findOwner(owner);
    if (t.objectClass)
        return toVariant(s, RefValue{RefValue::Kind::Object, t.meta, kEmptyRef, *t.objectClass});
    return catalogRef(s, t.meta, kEmptyRef);
}

const FieldIndex& fieldIndex(const OpenInfobasePtr& s, int catalog) {
    if (s->fieldIndexes.empty()) {
        for (const auto& c : s->config().catalogs) {
            FieldIndex index;
            for (std::size_t i = 0; i < c.attributes.size(); ++i)
                index.attributes.emplace(automation::foldName(c.attributes[i].name), int(i));
            for (std::size_t i = 0; i < c.tabularSections.size(); ++i)
                index.sections.emplace(automation::foldName(c.tabularSections[i].name), int(i));
            s->fieldIndexes.push_back(std::move(index));
        }
    }
    return s->fieldIndexes[static_cast<std::size_t>(catalog)];
}

class TabularRowObject final : public Object {
public:
    TabularRowObject(OpenInfobasePtr s, const TabularSectionMeta& m, TabularRow row, int number)
        : session_(std::move(s)), meta_(m), row_(std::move(row)), number_(number) {}

protected:
    enum { kLineNumber };
    const MemberTable& members() const override {
        static const MemberTable t{{"НомерСтроки", "LineNumber", kLineNumber}};
        return t;
    }
    Variant invoke(int, std::span<const Variant> args) const override {
        expectArgs(args, 0);
        return number_;
    }
    std::optional<Variant> named(std::string_view name) const override {
        // A row may hold fewer values than the section has attributes: with three attributes and
        // two values, the third answers with its type's empty value.
        for (std::size_t i = 0; i < meta_.attributes.size(); ++i)
            if (automation::namesEqual(meta_.attributes[i].name, name))
                return toVariant(session_,
                                 i < row_.values.size()
                                     ? row_.values[i]
                                     : emptyValueOf(meta_.attributes[i].type, session_->config()));
        return std::nullopt;
    }

private:
    OpenInfobasePtr session_;
    const TabularSectionMeta& meta_;
    TabularRow row_;
    int number_;
};

// A tabular section's rows, read when first asked for.
class TabularSectionValue final : public Object {
public:
    TabularSectionValue(OpenInfobasePtr s, const TabularSectionMeta& m, std::string presentation,
                        std::function<std::vector<TabularRow>()> load)
        : session_(std::move(s)),
          meta_(m),
          presentation_(std::move(presentation)),
          load_(std::move(load)) {}
    std::string presentation() const override { return presentation_; }

protected:
    enum { kCount, kGet };
    const MemberTable& members() const override {
        static const MemberTable t{{"Количество", "Count", kCount}, {"Получить", "Get", kGet}};
        return t;
    }
    Variant invoke(int id, std::span<const Variant> args) const override {
        const auto& r = rows();
        if (id == kCount) {
            expectArgs(args, 0);
            return static_cast<std::int32_t>(r.size());
        }
        expectArgs(args, 1);
        std::int32_t i = args[0].toInt32();
        if (i < 0 || static_cast<std::size_t>(i) >= r.size())
            fail("Индекс находится за границами диапазона");
        return makeObject<TabularRowObject>(session_, meta_, r[static_cast<std::size_t>(i)], i + 1);
    }

private:
    const std::vector<TabularRow>& rows() const {
        if (!rows_)
            rows_ = load_();
        return *rows_;
    }
    OpenInfobasePtr session_;
    const TabularSectionMeta& meta_;
    std::string presentation_;
    std::function<std::vector<TabularRow>()> load_;
    mutable std::optional<std::vector<TabularRow>> rows_;
};

// The fields of an element, shared by selections and references.
enum ElementField {
    kCode,
    kDescription,
    kParent,
    kOwner,
    kIsFolder,
    kDeletionMark,
    kPredefined,
    kRef,
    // The ids from here on, apart from the shared ones above, belong to one class each: kNext to
    // the selection, kIsEmpty and kUuid to the reference. They sit in the same enum so that they
    // cannot clash with the common ids in a merged table.
    kIsEmpty,
    kNext,
    kUuid
};

// What a selection and a reference both answer about their element.
constexpr MemberTable::Entry kElementFields[] = {{"Код", "Code", kCode},
                                                 {"Наименование", "Description", kDescription},
                                                 {"Родитель", "Parent", kParent},
                                                 {"Владелец", "Owner", kOwner},
                                                 {"ЭтоГруппа", "IsFolder", kIsFolder},
                                                 {"ПометкаУдаления", "DeletionMark", kDeletionMark},
                                                 {"Предопределенный", "Predefined", kPredefined},
                                                 {"Ссылка", "Ref", kRef}};

class CatalogRefObject;

// The references a selection gives for its rows, each taken again for a later row once its
// caller has let go of it: past the first row a row's "Ссылка", "Родитель" and reference
// attributes cost no allocation and no count on the session. A reference someone still
// holds (a variant, a resolved member) is never taken, so what it answers stays its own.
class RefPool {
public:
    Variant give(const OpenInfobasePtr& s, int catalog, ElementId id, const GuidBytes& guid);

private:
    // A row's references held at once by a caller; more are made and dropped as before.
    static constexpr std::size_t kMost = 8;
    std::vector<std::shared_ptr<CatalogRefObject>> refs_;
};

Variant knownCatalogRef(const OpenInfobasePtr& s, int catalog, ElementId id, const GuidBytes& guid,
                        RefPool* pool = nullptr);

// `pool`: where the caller's references come from (a selection's), or none.
Variant elementField(const OpenInfobasePtr& s, int catalog, const ElementData& e, int field,
                     RefPool* pool = nullptr) {
    const auto& meta = catalogOf(s, catalog);
    switch (field) {
        case kCode:
            if (std::holds_alternative<Undefined>(e.code))
                return meta.numericCode ? Variant(automation::Decimal()) : Variant(std::string());
            return toVariant(s, e.code);
        case kDescription:
            return e.description;
        case kParent:
            return knownCatalogRef(s, catalog, e.parent, e.parentGuid, pool);
        case kOwner: {
            if (meta.owners.empty())
                throw automation::AutomationError::unknownName();
            return ownerRef(s, meta.owners.front(), e.owner);
        }
        case kIsFolder:
            return e.isGroup;
        case kDeletionMark:
            return e.deletionMark;
        case kPredefined:
            return e.predefined;
        case kRef:
            return knownCatalogRef(s, catalog, e.id, e.guid, pool);
    }
    return {};
}

// The attribute `index` of an element; one the element was written without is empty.
Variant elementAttribute(const OpenInfobasePtr& s, int catalog, const ElementData& e, int index,
                         RefPool* pool = nullptr) {
    auto i = static_cast<std::size_t>(index);
    if (i < e.attributes.size()) {
        const Value& v = e.attributes[i];
        if (const auto* r = std::get_if<RefValue>(&v);
            pool && r && r->kind == RefValue::Kind::Catalog && r->meta >= 0)
            return pool->give(s, r->meta, r->id, {});
        return toVariant(s, v);
    }
    return toVariant(s, emptyValueOf(catalogOf(s, catalog).attributes[i].type, s->config()));
}

// The index of the attribute `name` names, or -1.
int attributeIndex(const OpenInfobasePtr& s, int catalog, std::string_view name) {
    const auto& attributes = fieldIndex(s, catalog).attributes;
    auto it = attributes.find(automation::foldName(name));
    return it == attributes.end() ? -1 : it->second;
}

std::optional<Variant> elementNamed(const OpenInfobasePtr& s, int catalog, const ElementData& e,
                                    std::string_view name, RefPool* pool = nullptr) {
    const auto& index = fieldIndex(s, catalog);
    const std::string key = automation::foldName(name);
    if (auto it = index.attributes.find(key); it != index.attributes.end())
        return elementAttribute(s, catalog, e, it->second, pool);
    if (auto it = index.sections.find(key); it != index.sections.end()) {
        const auto& meta = catalogOf(s, catalog);
        const auto& section = meta.tabularSections[static_cast<std::size_t>(it->second)];
        const ElementId id = e.id;
        const int k = it->second;
        return tabularSection(s, section,
                              "СправочникТабличнаяЧасть." + meta.name + "." + section.name,
                              [s, catalog, id, k] {
                                  return id == kEmptyRef ? std::vector<TabularRow>{}
                                                         : s->store->tabularRows(catalog, id, k);
                              });
    }
    return std::nullopt;
}

std::string elementPresentation(const OpenInfobasePtr& s, int catalog, const ElementData& e) {
    if (catalogOf(s, catalog).mainPresentation == MainPresentation::AsCode)
        return presentationOf(toVariant(s, e.code));
    return e.description;
}

class CatalogRefObject final : public Object {
public:
    // `guid`: the element's identifier where the caller read it with the element (zero:
    // asked of the store when wanted).
    CatalogRefObject(OpenInfobasePtr s, int catalog, ElementId id, const GuidBytes& guid = {})
        : session_(std::move(s)), catalog_(catalog), id_(id), guid_(guid) {}
    std::string presentation() const override {
        if (auto missing = missingText(session_, id_))
            return *missing;
        if (id_ == kEmptyRef)
            return {};
        return elementPresentation(session_, catalog_, data());
    }
    // An element of one catalog of the open infobase; the catalog's index sets the space.
    std::optional<Identity> identity() const override {
        return Identity{0x100000000ull + static_cast<std::uint64_t>(catalog_), id_};
    }

protected:
    const MemberTable& members() const override {
        static const MemberTable t(kElementFields, {{"Пустая", "IsEmpty", kIsEmpty},
                                                    {"УникальныйИдентификатор", "UUID", kUuid}});
        return t;
    }
    Variant invoke(int id, std::span<const Variant> args) const override {
        expectArgs(args, 0);
        if (id == kIsEmpty)
            return id_ == kEmptyRef;
        if (id == kUuid) {
            if (id_ != kEmptyRef && isKnownGuid(guid_))
                return guidBytesText(guid_);
            return uuidOf(session_, RefValue{RefValue::Kind::Catalog, catalog_, id_});
        }
        return elementField(session_, catalog_, data(), id);
    }
    std::optional<Variant> named(std::string_view name) const override {
        return elementNamed(session_, catalog_, data(), name);
    }

private:
    friend class RefPool;
    // Made another reference of the same session, as if new: its element read again when
    // asked for.
    void retarget(int catalog, ElementId id, const GuidBytes& guid) {
        catalog_ = catalog;
        id_ = id;
        guid_ = guid;
        data_.reset();
    }
    // The element is read at the first field asked for; the empty reference, and a
    // reference whose element is gone, answer with empty values.
    const ElementData& data() const {
        if (!data_) {
            data_.emplace();
            if (id_ == kEmptyRef || !session_->store->element(catalog_, id_, *data_)) {
                *data_ = ElementData{};
                const auto& meta = catalogOf(session_, catalog_);
                for (const auto& a : meta.attributes)
                    data_->attributes.push_back(emptyValueOf(a.type, session_->config()));
            }
        }
        return *data_;
    }
    OpenInfobasePtr session_;
    int catalog_;
    ElementId id_;
    GuidBytes guid_;
    mutable std::optional<ElementData> data_;
};

// A reference to an element met in a selection or another element: its identifier as
// the store read it, where it did.
Variant knownCatalogRef(const OpenInfobasePtr& s, int catalog, ElementId id, const GuidBytes& guid,
                        RefPool* pool) {
    if (pool)
        return pool->give(s, catalog, id, guid);
    return makeObject<CatalogRefObject>(s, catalog, id, guid);
}

Variant RefPool::give(const OpenInfobasePtr& s, int catalog, ElementId id, const GuidBytes& guid) {
    // The pool's own pointer is the only one left: nobody can see the object change. The
    // fence orders this after another thread's last reads, made before it let go.
    for (const auto& ref : refs_)
        if (ref.use_count() == 1) {
            std::atomic_thread_fence(std::memory_order_acquire);
            ref->retarget(catalog, id, guid);
            return Variant(automation::DispatchPtr(ref));
        }
    auto ref = std::make_shared<CatalogRefObject>(s, catalog, id, guid);
    if (refs_.size() < kMost)
        refs_.push_back(ref);
    return Variant(automation::DispatchPtr(std::move(ref)));
}

class Selection final : public Object {
public:
    Selection(OpenInfobasePtr s, int catalog, std::unique_ptr<ElementCursor> cursor)
        : session_(std::move(s)), catalog_(catalog), position_(std::move(cursor)) {}
    std::string presentation() const override { return "ВыборкаИзСправочника"; }
    std::optional<std::uint64_t> selectionSize() const override { return position_.size(); }

protected:
    const MemberTable& members() const override {
        static const MemberTable t(kElementFields, {{"Следующий", "Next", kNext}});
        return t;
    }
    Variant invoke(int id, std::span<const Variant> args) const override {
        expectArgs(args, 0);
        if (id == kNext)
            return position_.next();
        return elementField(session_, catalog_, current(), id, &refs_);
    }
    std::optional<Variant> named(std::string_view name) const override {
        return elementNamed(session_, catalog_, current(), name, &refs_);
    }
    // The walk of an export reads the same attributes of every element: resolved once.
    int namedIndex(std::string_view name) const override {
        return attributeIndex(session_, catalog_, name);
    }
    Variant namedAt(int index) const override {
        return elementAttribute(session_, catalog_, current(), index, &refs_);
    }

private:
    const ElementData& current() const { return position_.current("элемент", "элементы"); }
    OpenInfobasePtr session_;
    int catalog_;
    mutable SelectionPosition<ElementCursor> position_;
    mutable RefPool refs_;
};

class CatalogManager final : public Object {
public:
    CatalogManager(OpenInfobasePtr s, int catalog) : session_(std::move(s)), catalog_(catalog) {}
    std::string presentation() const override {
        return "СправочникМенеджер." + catalogOf(session_, catalog_).name;
    }

protected:
    enum { kSelect, kSelectHierarchically, kEmptyRefMember };
    const MemberTable& members() const override {
        static const MemberTable t{
            {"Выбрать", "Select", kSelect},
            {"ВыбратьИерархически", "SelectHierarchically", kSelectHierarchically},
            {"ПустаяСсылка", "EmptyRef", kEmptyRefMember}};
        return t;
    }
    Variant invoke(int id, std::span<const Variant> args) const override {
        expectArgs(args, 0);
        if (id == kEmptyRefMember)
            return catalogRef(session_, catalog_, kEmptyRef);
        // Each call opens a new cursor and gives it to a new Selection, so several walks over one
        // catalog keep separate positions. The two members differ only in the flag passed to the
        // store.
        return makeObject<Selection>(
            session_, catalog_, session_->store->select(catalog_, id == kSelectHierarchically));
    }

private:
    OpenInfobasePtr session_;
    int catalog_;
};

class CatalogsManager final : public MemberlessObject {
public:
    explicit CatalogsManager(OpenInfobasePtr s) : session_(std::move(s)) {}

protected:
    std::optional<Variant> named(std::string_view name) const override {
        int i = session_->config().findCatalog(name);
        if (i < 0)
            return std::nullopt;
        return makeObject<CatalogManager>(session_, i);
    }

private:
    OpenInfobasePtr session_;
};

}  // namespace

Variant tabularSection(OpenInfobasePtr s, const TabularSectionMeta& meta, std::string presentation,
                       std::function<std::vector<TabularRow>()> load) {
    return makeObject<TabularSectionValue>(std::move(s), meta, std::move(presentation),
                                           std::move(load));
}

Variant catalogRef(const OpenInfobasePtr& session, int catalog, ElementId id) {
    if (catalog < 0)
        return {};
    return makeObject<CatalogRefObject>(session, catalog, id);
}

Variant catalogsManager(const OpenInfobasePtr& session) {
    return makeObject<CatalogsManager>(session);
}

Variant toVariant(const OpenInfobasePtr& s, const Value& value) {
    struct Visitor {
        const OpenInfobasePtr& s;
        Variant operator()(Undefined) const { return {}; }
        Variant operator()(NullValue) const { return Variant::null(); }
        Variant operator()(bool v) const { return v; }
        Variant operator()(const automation::Decimal& v) const { return v; }
        Variant operator()(const automation::DateTime& v) const { return v; }
        Variant operator()(const std::string& v) const { return v; }
        Variant operator()(const BinaryValue& v) const { return makeObject<BinaryObject>(v); }
        Variant operator()(const RefValue& r) const {
            switch (r.kind) {
                case RefValue::Kind::Catalog:
                    return catalogRef(s, r.meta, r.id);
                case RefValue::Kind::Enum:
                    return makeObject<EnumRefObject>(s, r.meta, r.id);
                case RefValue::Kind::Document:
                    return makeObject<DocumentRefObject>(s, r.meta, r.id);
                case RefValue::Kind::Object:
                    if (r.meta < 0)
                        return {};
                    return makeObject<ObjectRefObject>(s, r.objectClass, r.meta, r.id);
            }
            return {};
        }
    };
    return std::visit(Visitor{s}, value);
}

}  // namespace enterprise
