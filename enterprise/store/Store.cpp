#include "enterprise/store/Store.h"

#include "automation/AutomationError.h"

namespace enterprise {

namespace {
[[noreturn]] void notHeld(const std::string& what) {
    throw automation::AutomationError::server("Хранилище этой информационной базы не читает " +
                                              what);
}
}  // namespace

Value emptyValueOf(const TypeDescription& type, const Configuration& c) {
    if (type.types.size() != 1)
        return Undefined{};
    const TypeRef& t = type.types.front();
    switch (t.kind) {
        case TypeRef::Kind::String:
            return std::string();
        case TypeRef::Kind::Number:
            return automation::Decimal();
        case TypeRef::Kind::Date:
            return automation::DateTime();
        case TypeRef::Kind::Boolean:
            return false;
        case TypeRef::Kind::CatalogRef:
            return RefValue{RefValue::Kind::Catalog, c.findCatalog(t.target), kEmptyRef};
        case TypeRef::Kind::EnumRef:
            return RefValue{RefValue::Kind::Enum, c.findEnum(t.target), kEmptyRef};
        case TypeRef::Kind::DocumentRef:
            return RefValue{RefValue::Kind::Document, c.findDocument(t.target), kEmptyRef};
        case TypeRef::Kind::ObjectRef:
            if (t.objectClass == ObjectClass::ExternalTable)
                return Undefined{};
            return RefValue{RefValue::Kind::Object, c.findObject(t.objectClass, t.target),
                            kEmptyRef, t.objectClass};
        default:
            return Undefined{};
    }
}

std::unique_ptr<DocumentCursor> Store::selectDocuments(int document, const PeriodBounds&) {
    notHeld("документ «" + configuration().documents.at(static_cast<std::size_t>(document)).name +
            "»");
}

std::vector<TabularRow> Store::documentRows(int document, ElementId, int) {
    notHeld("документ «" + configuration().documents.at(static_cast<std::size_t>(document)).name +
            "»");
}

std::unique_ptr<RecordCursor> Store::selectRecords(RegisterClass cls, int reg,
                                                   const PeriodBounds&) {
    const auto& c = configuration();
    notHeld(cls == RegisterClass::Information
                ? "регистр сведений «" +
                      c.informationRegisters.at(static_cast<std::size_t>(reg)).name + "»"
                : "регистр накопления «" +
                      c.accumulationRegisters.at(static_cast<std::size_t>(reg)).name + "»");
}

Value Store::constant(int constant) {
    notHeld("константу «" + configuration().constants.at(static_cast<std::size_t>(constant)).name +
            "»");
}

std::string Store::documentGuid(int, ElementId) {
    return {};
}

std::optional<MissingRef> Store::missingRef(ElementId) {
    return std::nullopt;
}

bool isKnownGuid(const GuidBytes& g) {
    for (auto b : g)
        if (b != 0)
            return true;
    return false;
}

std::string guidBytesText(const GuidBytes& g) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(36, '-');
    std::size_t at = 0;
    for (std::size_t k = 0; k < 16; ++k) {
        if (k == 4 || k == 6 || k == 8 || k == 10)
            ++at;
        out[at++] = kHex[g[k] >> 4];
        out[at++] = kHex[g[k] & 15];
    }
    return out;
}

std::string Store::guidOf(const RefValue& ref) {
    if (ref.meta < 0 || ref.id == kEmptyRef)
        return {};
    if (isMissingRef(ref.id)) {
        const auto m = missingRef(ref.id);
        return m ? m->guid : std::string();
    }
    switch (ref.kind) {
        case RefValue::Kind::Catalog:
            return referenceGuid(ref.meta, ref.id);
        case RefValue::Kind::Document:
            return documentGuid(ref.meta, ref.id);
        default:
            return {};
    }
}

std::optional<TableUsage> Store::usage(const std::string&) {
    return std::nullopt;
}

}  // namespace enterprise
