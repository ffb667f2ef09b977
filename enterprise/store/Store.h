#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "automation/DateTime.h"
#include "automation/Decimal.h"
#include "enterprise/store/Configuration.h"

namespace enterprise {

// Identifies an element within its catalog (or a document, or an enumeration value within
// its enumeration). The store chooses the numbering; 0 is reserved for the empty reference.
using ElementId = std::uint64_t;
inline constexpr ElementId kEmptyRef = 0;

// A reference held in a field: which object kind and metadata index, and which element.
// For an enumeration value, `id` is its position in EnumMeta::values plus one.
struct RefValue {
    enum class Kind { Catalog, Enum, Document, Object };
    Kind kind = Kind::Catalog;
    int meta =
        -1;  // index into Configuration::catalogs / enums / documents / objectsOf(); -1 if unknown
    ElementId id = kEmptyRef;
    ObjectClass objectClass = ObjectClass::ChartOfCharacteristicTypes;  // Kind::Object
    friend bool operator==(const RefValue&, const RefValue&) = default;
};

struct Undefined {
    friend bool operator==(Undefined, Undefined) = default;
};
struct NullValue {
    friend bool operator==(NullValue, NullValue) = default;
};
// ХранилищеЗначения / ДвоичныеДанные: the bytes are not interpreted.
struct BinaryValue {
    bool valueStorage = true;
    std::string bytes;
    friend bool operator==(const BinaryValue&, const BinaryValue&) = default;
};

// A field value as a store delivers it.
using Value = std::variant<Undefined, NullValue, bool, automation::Decimal, automation::DateTime,
                           std::string, RefValue, BinaryValue>;

struct TabularRow {
    std::vector<Value> values;  // one per attribute of the section, in metadata order
};

// One catalog element as the object model reads it.
struct ElementData {
    ElementId id = kEmptyRef;
    Value code;  // std::string, or Decimal for numeric codes
    std::string description;
    ElementId parent = kEmptyRef;
    RefValue owner;  // kind/meta of the owner catalog; id kEmptyRef when none
    bool isGroup = false;
    bool deletionMark = false;
    bool predefined = false;
    std::vector<Value> attributes;  // one per attribute, in metadata order
};

// A cursor over a catalog's elements, in selection order. It streams: elements are read
// as the cursor reaches them.
class ElementCursor {
public:
    virtual ~ElementCursor() = default;
    // Moves to the next element; false at the end.
    virtual bool next() = 0;
    // The current element; valid until the next call of next().
    virtual const ElementData& current() const = 0;
};

// Where the object model reads an infobase from. Implementations report failures as
// automation::AutomationError with a text that names the file and the place.
class Store {
public:
    virtual ~Store() = default;

    virtual const Configuration& configuration() const = 0;

    // The plain selection "Выбрать" (hierarchical = false) or "ВыбратьИерархически"
    // (depth-first pre-order), both in the order of the catalog's main presentation,
    // ascending, case-insensitively, ties by reference.
    virtual std::unique_ptr<ElementCursor> select(int catalog, bool hierarchical) = 0;

    // Reads one element by id (for references); false when there is no such element.
    virtual bool element(int catalog, ElementId id, ElementData& out) = 0;

    // Rows of a tabular section of one element.
    virtual std::vector<TabularRow> tabularRows(int catalog, ElementId id, int section) = 0;

    // A document's number and date, for the text of a document reference.
    struct DocumentHeader {
        std::string number;
        automation::DateTime date;
    };
    virtual bool document(int documentMeta, ElementId id, DocumentHeader& out) = 0;

    // What the text of a reference to an object of another class is made of.
    struct ObjectHeader {
        Value code;  // std::string or Decimal; Undefined where the class has no codes
        std::string description;
        std::string number;  // business processes and tasks
        automation::DateTime date;
    };
    virtual bool object(ObjectClass cls, int meta, ElementId id, ObjectHeader& out) = 0;
    // An element's own identifier as text (for "УникальныйИдентификатор"); "" when there
    // is no such element.
    virtual std::string referenceGuid(int catalog, ElementId id) = 0;
};

}  // namespace enterprise
