#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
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

// A stored reference whose object is not in the base (deleted, or never loaded): 1C shows
// it by the reference type's number and the reference's 16 bytes as stored. Its id has
// the top bit set, the rest numbering it among the store's missing references.
inline constexpr ElementId kMissingRefBit = ElementId(1) << 63;
inline bool isMissingRef(ElementId id) {
    return (id & kMissingRefBit) != 0;
}
struct MissingRef {
    std::uint32_t typeNumber = 0;  // the DBNames number of the target's table
    std::string bytes;             // 16, as stored
    std::string guid;              // the same as a unique identifier's text
};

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
// ХранилищеЗначения / ДвоичныеДанные: the bytes as stored, not interpreted (a value
// storage's in its stored form, header and all). A value whose bytes could not be read, or
// are no value 1C writes, keeps why in `fault`: it fails only where its bytes are asked for.
struct BinaryValue {
    BinaryValue() = default;
    BinaryValue(bool storage, std::string b, std::string why = {})
        : valueStorage(storage), bytes(std::move(b)), fault(std::move(why)) {}
    bool valueStorage = true;
    std::string bytes;
    std::string fault;
    friend bool operator==(const BinaryValue&, const BinaryValue&) = default;
};

// A field value as a store delivers it.
using Value = std::variant<Undefined, NullValue, bool, automation::Decimal, automation::DateTime,
                           std::string, RefValue, BinaryValue>;

// The value an attribute or a constant holds where nothing was written: its type's empty
// value (Undefined for a composite type).
Value emptyValueOf(const TypeDescription& type, const Configuration& c);

struct TabularRow {
    std::vector<Value> values;  // one per attribute of the section, in metadata order
};

// A reference's 16 bytes in the order its text writes them ("44c1db48-28fd-…" byte by
// byte); all zero where not known.
using GuidBytes = std::array<std::uint8_t, 16>;
bool isKnownGuid(const GuidBytes& g);
// The text form of `g`, lower-case as the platform shows it.
std::string guidBytesText(const GuidBytes& g);

// One catalog element as the object model reads it.
struct ElementData {
    ElementId id = kEmptyRef;
    // The element's own and its parent's identifier, where the store read them with the
    // element (the parent's only when `parent` is an element of the base): the object
    // model gives them without asking referenceGuid. Zero: ask it.
    GuidBytes guid{};
    GuidBytes parentGuid{};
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
    // How many elements the walk gives in all, where the store knows it before the walk
    // (an element gone meanwhile makes it give fewer); nullopt where it does not.
    virtual std::optional<std::uint64_t> size() const { return std::nullopt; }
};

// One document as the object model reads it.
struct DocumentData {
    ElementId id = kEmptyRef;
    Value number;  // std::string, or Decimal for numeric numbers
    automation::DateTime date;
    bool posted = false;
    bool deletionMark = false;
    std::vector<Value> attributes;  // one per attribute, in metadata order
};

// A cursor over a document's objects in the order of their moment (date, then reference).
class DocumentCursor {
public:
    virtual ~DocumentCursor() = default;
    virtual bool next() = 0;
    virtual const DocumentData& current() const = 0;
    // How many documents the walk gives in all, where the store knows before the walk.
    virtual std::optional<std::uint64_t> size() const { return std::nullopt; }
};

// Which kind of register a record belongs to.
enum class RegisterClass { Information, Accumulation };

// One record (a movement) of a register as stored. Fields the register has not stay at
// their defaults: a nonperiodic register's period is empty, an independent information
// register has no recorder (its recorder's id is kEmptyRef), a turnover register's kind is -1.
struct RegisterRecord {
    automation::DateTime period;
    RefValue recorder;  // Kind::Document
    std::int64_t lineNumber = 0;
    bool active = true;
    int recordKind = -1;  // ВидДвижения: 0 Приход, 1 Расход
    std::vector<Value> dimensions;
    std::vector<Value> resources;
    std::vector<Value> attributes;
};

// A cursor over a register's records, in the order of period, recorder, line number (an
// independent information register: period, then its dimensions as stored).
class RecordCursor {
public:
    virtual ~RecordCursor() = default;
    virtual bool next() = 0;
    virtual const RegisterRecord& current() const = 0;
};

// A bound on a period: unset means open.
struct PeriodBounds {
    std::optional<automation::DateTime> from;  // at or after
    std::optional<automation::DateTime> to;    // at or before
};

// What an object's tables hold, for the listing of objects.
struct TableUsage {
    std::uint64_t rows = 0;   // rows of the object's main table
    std::uint64_t bytes = 0;  // bytes of all its tables (sections, totals) as the medium keeps them
    bool bytesKnown = true;   // false where the medium keeps no tables to measure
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

    // What a missing reference's id stands for; nullopt for an id that is none.
    virtual std::optional<MissingRef> missingRef(ElementId id);
    // The unique identifier's text of any reference that is not empty, of every class (an
    // enumeration value's too, a missing one's); "" where the medium keeps none. The
    // default asks referenceGuid and documentGuid.
    virtual std::string guidOf(const RefValue& ref);

    // Documents, registers and constants. A store that does not hold them answers with
    // an AutomationError naming the object; the defaults do so.
    virtual std::unique_ptr<DocumentCursor> selectDocuments(int document,
                                                            const PeriodBounds& bounds);
    virtual std::vector<TabularRow> documentRows(int document, ElementId id, int section);
    virtual std::unique_ptr<RecordCursor> selectRecords(RegisterClass cls, int reg,
                                                        const PeriodBounds& bounds);
    virtual Value constant(int constant);
    // A document's own identifier as text, as referenceGuid gives a catalog element's; ""
    // where there is no such document or the medium keeps none (the default).
    virtual std::string documentGuid(int document, ElementId id);
    // Row count and size of a metadata object's tables by its full name
    // ("Справочник.Номенклатура"); nullopt where the medium cannot tell.
    virtual std::optional<TableUsage> usage(const std::string& fullName);
};

}  // namespace enterprise
