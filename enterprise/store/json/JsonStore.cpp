/*
 * Loads an infobase from one JSON text into memory and answers a store's queries from it. The text
 * is parsed twice: the first pass of Walk gives Reader a tree lacking the contents of elements,
 * document objects and records, and the second hands those over one at a time. Reader checks them
 * against the metadata, appends them to the tables inside JsonStore and, in finish(), does what
 * needs them complete: borrowed periods, line numbers, hierarchies, orders. The calls must come as
 * readMetadata, the items in file order, then finish. An id is a position in the file plus one, so
 * 0 can stand for the empty reference.
 */
#include "enterprise/store/json/JsonStore.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "automation/AutomationError.h"
#include "automation/Names.h"
#include "automation/Text.h"
#include "enterprise/store/Cancel.h"
#include "enterprise/store/ObjectClasses.h"
#include "enterprise/store/Registers.h"
#include "enterprise/store/SelectionOrder.h"
#include "enterprise/store/Sha1.h"
#include "enterprise/store/TypeText.h"
#include "enterprise/store/json/ElementTable.h"
#include "enterprise/store/json/JsonFaults.h"
#include "enterprise/store/json/JsonText.h"

namespace enterprise {

namespace {

// Ends the load by throwing, so the code after a call may rely on the condition that was tested.
// Nothing here catches this exception: it leaves readJsonStore, and the half-filled store is
// released with its unique_ptr.
[[noreturn]] void refuse(const std::string& file, const std::string& what) {
    throw automation::AutomationError::server("Ошибка в файле информационной базы " + file + ": " +
                                              what);
}

// The keys each kind of object may hold; any other key is refused, so that a misspelt one
// is not silently ignored.
using Keys = std::span<const std::string_view>;
// readObjects takes its list names from classRow(cls).jsonKey. A class added there needs its key
// here as well, or knownKeys refuses the root object before the list is looked at.
constexpr std::string_view kRootKeys[] = {"configuration",
                                          "users",
                                          "enums",
                                          "documents",
                                          "catalogs",
                                          "chartsOfCharacteristicTypes",
                                          "chartsOfAccounts",
                                          "chartsOfCalculationTypes",
                                          "exchangePlans",
                                          "businessProcesses",
                                          "tasks",
                                          "externalDataSources",
                                          "definedTypes",
                                          "informationRegisters",
                                          "accumulationRegisters",
                                          "constants"};
// The first control character of a name (C0, DEL or C1) as "U+0009"; nullopt when none.
std::optional<std::string> controlCharacter(std::string_view name) {
    // The loop has no step of its own because decodeUtf8 moves `i` past the character it decodes.
    // A name holding a tab gives "U+0009"; the format pads to four hexadecimal digits.
    for (std::size_t i = 0; i < name.size();) {
        const char32_t cp = automation::decodeUtf8(name, i);
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
            char text[16];
            std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(cp));
            return std::string(text);
        }
    }
    return std::nullopt;
}

constexpr std::string_view kConfigurationKeys[] = {"name", "synonym"};
constexpr std::string_view kUserKeys[] = {"name", "fullName", "passwordHash", "upperPasswordHash"};
constexpr std::string_view kEnumKeys[] = {"name", "synonym", "values"};
constexpr std::string_view kEnumValueKeys[] = {"name", "synonym"};
// The keys "number", "date" and the like belong to the objects under "items" and are checked
// against kDocumentItemKeys in the second pass. A key moved between the two lists changes which
// pass refuses it.
constexpr std::string_view kDocumentKeys[] = {
    "name",         "synonym",    "comment",         "numberType",
    "numberLength", "attributes", "tabularSections", "items"};
constexpr std::string_view kDocumentItemKeys[] = {
    "ref", "number", "date", "posted", "deletionMark", "attributes", "tabularSections"};
constexpr std::string_view kInformationRegisterKeys[] = {
    "name",      "synonym",    "comment",   "periodicity", "writeMode",
    "recorders", "dimensions", "resources", "attributes",  "records"};
constexpr std::string_view kAccumulationRegisterKeys[] = {"name",      "synonym",    "comment",
                                                          "kind",      "recorders",  "dimensions",
                                                          "resources", "attributes", "records"};
// "values" is one object holding a record's dimensions, resources and attributes together, by
// name. That is why readFields wants the names of the three lists to differ from each other.
constexpr std::string_view kRecordKeys[] = {"period", "recorder",   "lineNumber",
                                            "active", "recordKind", "values"};
// The long form of a recorder, needed where the register lists several documents. With one listed
// document a plain string with its ref is enough; recorderValue accepts both.
constexpr std::string_view kRecorderKeys[] = {"document", "ref"};
// A constant's value stands beside its metadata, so it is read in the first pass. It can still
// refer to elements and documents, because their refs are known before readConstants runs.
constexpr std::string_view kConstantKeys[] = {"name", "synonym", "comment", "type", "value"};
constexpr std::string_view kCatalogKeys[] = {
    "name",       "synonym",         "comment",    "hierarchical",      "hierarchyType",
    "owners",     "codeType",        "codeLength", "descriptionLength", "mainPresentation",
    "attributes", "tabularSections", "elements"};
constexpr std::string_view kAttributeKeys[] = {"name", "synonym", "comment", "type"};
constexpr std::string_view kTabularSectionKeys[] = {"name", "synonym", "attributes"};
// The order matters here: readElement's enum numbers its slots by position in this array. Its
// static_assert compares the counts alone, so swapping two names would compile and send, say, a
// parent's text into the owner's slot.
constexpr std::string_view kElementKeys[] = {
    "ref",     "code",         "description", "parent",     "owner",
    "isGroup", "deletionMark", "predefined",  "attributes", "tabularSections"};
// The long form of an owner, for catalogs with several owners. Both keys are wanted in it:
// readOwner refuses the object when "catalog" or "ref" is not there.
constexpr std::string_view kOwnerKeys[] = {"catalog", "ref"};
constexpr std::string_view kObjectClassKeys[] = {"name", "synonym", "comment", "mainPresentation",
                                                 "items"};
constexpr std::string_view kObjectItemKeys[] = {"ref", "code", "description", "number", "date"};
constexpr std::string_view kSourceKeys[] = {"name", "tables"};
constexpr std::string_view kSourceTableKeys[] = {"name", "synonym"};
constexpr std::string_view kDefinedTypeKeys[] = {"name", "type"};
// The long form of a value, which names its own type. A composite attribute needs it for a value
// that is not null; an attribute of a single type may use it or give the bare value.
constexpr std::string_view kTypedValueKeys[] = {"type", "value"};

// The standard attributes, by their Russian and English names: 1C's Designer gives no
// attribute of the object (or of its tabular section's rows) the name of one of them.
constexpr std::string_view kCatalogStandardNames[] = {"Ссылка",
                                                      "Ref",
                                                      "ПометкаУдаления",
                                                      "DeletionMark",
                                                      "Предопределенный",
                                                      "Predefined",
                                                      "ИмяПредопределенныхДанных",
                                                      "PredefinedDataName",
                                                      "Код",
                                                      "Code",
                                                      "Наименование",
                                                      "Description",
                                                      "Родитель",
                                                      "Parent",
                                                      "Владелец",
                                                      "Owner",
                                                      "ЭтоГруппа",
                                                      "IsFolder",
                                                      "ВерсияДанных",
                                                      "DataVersion"};
// Used for the attributes of tabular sections in catalogs and documents alike. The sections' own
// names are checked against the owning object's standard names instead.
constexpr std::string_view kRowStandardNames[] = {"НомерСтроки", "LineNumber", "Ссылка", "Ref"};
constexpr std::string_view kDocumentStandardNames[] = {
    "Ссылка", "Ref",    "ПометкаУдаления", "DeletionMark", "Дата",         "Date",
    "Номер",  "Number", "Проведен",        "Posted",       "ВерсияДанных", "DataVersion"};
// One list serves dimensions, resources and attributes of both register classes, since readFields
// is common to them.
constexpr std::string_view kRegisterStandardNames[] = {
    "Период",     "Period", "Регистратор", "Recorder",   "НомерСтроки",   "LineNumber",
    "Активность", "Active", "ВидДвижения", "RecordType", "МоментВремени", "PointInTime"};

// Whether `at` lies within the inclusive bounds.
bool within(const PeriodBounds& b, const automation::DateTime& at) {
    // A bound that is not set does not limit, so bounds with neither end let everything through. A
    // date equal to either bound passes.
    return (!b.from || at >= *b.from) && (!b.to || at <= *b.to);
}

// Characters of UTF-8 text, which is how 1C counts the length of a string.
std::size_t characters(std::string_view s) {
    // Counts the bytes that start a character: in UTF-8 the continuation bytes have the form
    // 10xxxxxx and are skipped. "Цена" is 8 bytes and gives 4.
    return static_cast<std::size_t>(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Elements are numbered in 32 bits, 0 standing for none.
constexpr std::size_t kMaxElements = 0xFFFFFFFEu;
// A type's target not looked up yet.
constexpr int kUnresolved = -2;

// A place in the file as refusals name it, put together only when one is made.
class Place {
public:
    // Keeps a view, not a copy, so the text must outlive the Place. Passing a temporary string, as
    // in Place(at + ", номер"), works because the temporary lives until the call it is an argument
    // of has ended.
    Place(const std::string& text) : name_(text) {}  // NOLINT: a plain place converts
    Place(const char* text) : name_(text) {}         // NOLINT
    // Links to `base` by address and copies nothing, which keeps the making of a Place cheap in
    // loops over attributes and rows. The base must be a named object that lives at least as long
    // as this one.
    Place(const Place& base, std::string_view sep, std::string_view name)
        : base_(&base), sep_(sep), name_(name) {}
    Place(Place&& base, std::string_view sep, std::string_view name) = delete;  // would dangle
    std::string text() const {
        // Builds the text from the outermost place inwards. A chain of "справочник Товары", then
        // ", элемент " with "A1", then ", " with "код" gives "справочник Товары, элемент A1, код".
        if (!base_)
            return std::string(name_);
        return base_->text() + std::string(sep_) + std::string(name_);
    }

private:
    const Place* base_ = nullptr;
    std::string_view sep_, name_;
};

// The "ref" texts of one catalog's elements as the first reading met them, with the
// positions of the elements that had no string there.
struct MetRefs {
    // Holds an entry for an element without a string "ref" too, as an empty text, so that
    // positions agree with those of the elements in the file.
    RefTable refs;
    // Ascending, because Walk appends positions as the elements end. front() is therefore the
    // first element at fault.
    std::vector<std::size_t> missing;
};

struct CatalogData {
    // Filled one element at a time in the second pass, while `refs` is complete before it starts.
    // During that pass elements.size() is the position expected next and refs.size() the number
    // expected in the end.
    ElementTable elements;                                     // id = position + 1
    RefTable refs;                                             // the "ref" texts, same positions
    // Both stay empty until Reader::order fills them from finish(). The cursors walk them by
    // reference and do not sort anything themselves.
    std::vector<std::uint32_t> plainOrder, hierarchicalOrder;  // positions
};

// A document's objects, id = position + 1, encoded as catalog elements are: the number as
// the code, posted as the predefined flag, the attributes and rows as they are; the dates
// apart, for the moment order (date, then ref) and the records' periods.
struct DocumentItems {
    // Taken over from the first pass, so references to a document can be resolved before the
    // document itself has been read.
    RefTable refs;  // the "ref" texts, by position
    ElementTable table;
    std::vector<automation::DateTime> dates;
    std::vector<std::uint32_t> order;  // positions
};

// A register's records: the standard fields apart, the dimensions, resources and attributes
// encoded as a catalog element's attributes are; kept in the order the cursor gives them.
struct RecordHead {
    // For a record that takes its recorder's date this stays at the default until finish() sets
    // it. Nothing may sort or compare by it before then.
    automation::DateTime period;
    ElementId recorder = kEmptyRef;
    std::int64_t lineNumber = 0;
    // The position of the recorder's document in the configuration; -1 when the register is
    // independent. It has to be known to make sense of `recorder`, whose ids count within one
    // document.
    std::int32_t recorderMeta = -1;
    bool active = true;
    // 0 is a receipt, 1 an expense and -1 a record of a register that has no kinds, which is every
    // register but the balance ones.
    std::int8_t recordKind = -1;
};
struct RecordTable {
    ElementTable values;
    std::vector<RecordHead> heads;
    std::vector<std::uint32_t> order;  // positions
    // Where the one list of values is cut: dimensions come first, then resources, and the
    // attributes are the rest. Records::next depends on the same order as readFields builds.
    std::size_t dimensions = 0, resources = 0;
};

// Items of the simpler object classes. The ids in `byRef` are positions plus one, and `items` and
// `refs` run in parallel, so an id found by ref indexes both after subtracting one.
struct ObjectData {
    std::vector<Store::ObjectHeader> items;
    std::vector<std::string> refs;  // the "ref" texts, by position
    std::unordered_map<std::string, ElementId> byRef;
};

class Reader;

// Keeps the whole infobase in vectors indexed by the position of an object in the configuration
// and then by id minus one. The public methods read these vectors without changing them, and the
// cursors hold references into them, so a cursor must not outlive its store.
class JsonStore final : public Store {
public:
    const Configuration& configuration() const override { return config_; }

    std::unique_ptr<ElementCursor> select(int catalog, bool hierarchical) override {
        // A negative number becomes a huge one in the cast, so at() throws for it just as for a
        // position past the end. The same holds for the other lookups that use at().
        const auto& c = catalogs_.at(static_cast<std::size_t>(catalog));
        return std::make_unique<Cursor>(c, hierarchical ? c.hierarchicalOrder : c.plainOrder);
    }

    bool element(int catalog, ElementId id, ElementData& out) override {
        const auto& c = catalogs_.at(static_cast<std::size_t>(catalog));
        // The empty reference and an id past the end both answer false and leave `out` as it was.
        // The test also keeps `id - 1` from wrapping round at 0.
        if (id == kEmptyRef || id > c.elements.size())
            return false;
        c.elements.read(id - 1, out);
        return true;
    }

    std::vector<TabularRow> tabularRows(int catalog, ElementId id, int section) override {
        const auto& c = catalogs_.at(static_cast<std::size_t>(catalog));
        if (id == kEmptyRef || id > c.elements.size())
            return {};
        return c.elements.rows(id - 1, static_cast<std::size_t>(section));
    }

    std::string referenceGuid(int catalog, ElementId id) override {
        const auto& c = catalogs_.at(static_cast<std::size_t>(catalog));
        if (id == kEmptyRef || id > c.refs.size())
            return {};
        return std::string(c.refs[id - 1]);
    }

    bool document(int meta, ElementId id, DocumentHeader& out) override {
        const auto& d = documents_.at(static_cast<std::size_t>(meta));
        if (id == kEmptyRef || id > d.table.size())
            return false;
        // A document's number is encoded as an element's code, so the call that reads code and
        // description gives it; the description is of no use here and goes to `none`.
        Value number;
        std::string none;
        d.table.readPresentation(id - 1, number, none);
        auto n = std::get_if<automation::Decimal>(&number);
        // readDocumentItem stores a Decimal or a string here and nothing else, so a number that is
        // not a Decimal can be taken as a string without a test. Both reach the caller as text.
        out.number = n ? n->toString() : std::get<std::string>(number);
        out.date = d.dates[id - 1];
        return true;
    }

    // An object of another class answers with its "ref" text; an enumeration value has
    // none in this format (it is written by name).
    std::string guidOf(const RefValue& ref) override {
        if (ref.kind != RefValue::Kind::Object)
            return Store::guidOf(ref);
        // `all` is indexed by the object's position within its class. The tests below give an
        // empty text for a negative or too large position, for the empty reference and for an id
        // past the end.
        const auto& all = objects_[static_cast<std::size_t>(ref.objectClass)];
        if (ref.meta < 0 || static_cast<std::size_t>(ref.meta) >= all.size())
            return {};
        const auto& o = all[static_cast<std::size_t>(ref.meta)];
        return ref.id == kEmptyRef || ref.id > o.refs.size() ? std::string() : o.refs[ref.id - 1];
    }

    bool object(ObjectClass cls, int meta, ElementId id, ObjectHeader& out) override {
        const auto& all = objects_[static_cast<std::size_t>(cls)];
        if (meta < 0 || static_cast<std::size_t>(meta) >= all.size())
            return false;
        const auto& o = all[static_cast<std::size_t>(meta)];
        if (id == kEmptyRef || id > o.items.size())
            return false;
        out = o.items[id - 1];
        return true;
    }

    // The rows the file holds for an object; it has no tables, so no bytes.
    std::optional<TableUsage> usage(const std::string& fullName) override {
        // The lookup answers with a kind and a position within the list of that kind, so `i`
        // indexes a different vector in each case below.
        const auto named = config_.findFullName(fullName);
        if (!named)
            return std::nullopt;
        const auto i = static_cast<std::size_t>(named->index);
        TableUsage u;
        u.bytesKnown = false;
        using Kind = NamedObject::Kind;
        switch (named->kind) {
            case Kind::Catalog:
                u.rows = catalogs_.at(i).elements.size();
                break;
            case Kind::Document:
                u.rows = documents_.at(i).table.size();
                break;
            case Kind::Enum:
                u.rows = config_.enums.at(i).values.size();
                break;
            case Kind::InformationRegister:
                u.rows = informationRecords_.at(i).heads.size();
                break;
            case Kind::AccumulationRegister:
                u.rows = accumulationRecords_.at(i).heads.size();
                break;
            case Kind::Constant:
                // A constant counts as one row whether or not the file gives it a value, since
                // constants_ holds a default for it in that case.
                u.rows = 1;
                break;
            case Kind::Object:
                u.rows = objects_.at(static_cast<std::size_t>(named->cls)).at(i).items.size();
                break;
        }
        return u;
    }

    std::unique_ptr<DocumentCursor> selectDocuments(int document,
                                                    const PeriodBounds& bounds) override {
        return std::make_unique<Documents>(documents_.at(static_cast<std::size_t>(document)),
                                           bounds);
    }

    std::vector<TabularRow> documentRows(int document, ElementId id, int section) override {
        const auto& d = documents_.at(static_cast<std::size_t>(document));
        if (id == kEmptyRef || id > d.table.size())
            return {};
        return d.table.rows(id - 1, static_cast<std::size_t>(section));
    }

    std::unique_ptr<RecordCursor> selectRecords(RegisterClass cls, int reg,
                                                const PeriodBounds& bounds) override {
        // The two classes number their registers separately, so the position `reg` means nothing
        // without the class.
        const auto& all =
            cls == RegisterClass::Information ? informationRecords_ : accumulationRecords_;
        return std::make_unique<Records>(all.at(static_cast<std::size_t>(reg)), bounds);
    }

    Value constant(int c) override { return constants_.at(static_cast<std::size_t>(c)); }

    std::string documentGuid(int document, ElementId id) override {
        const auto& d = documents_.at(static_cast<std::size_t>(document));
        if (id == kEmptyRef || id > d.refs.size())
            return {};
        return std::string(d.refs[id - 1]);
    }

private:
    // Lets Reader write the tables directly. It is done with them when readJsonStore returns.
    friend class Reader;
    // The objects of a document in moment order, those outside the bounds skipped.
    class Documents final : public DocumentCursor {
    public:
        Documents(const DocumentItems& d, const PeriodBounds& b) : items_(d), bounds_(b) {}
        bool next() override {
            // The date is tested before the object is decoded, so an object outside the bounds
            // costs one comparison. The order is by date, but the loop still looks at every entry
            // rather than stopping at the upper bound.
            while (pos_ < items_.order.size()) {
                const std::uint32_t k = items_.order[pos_++];
                const auto& date = items_.dates[k];
                if (within(bounds_, date)) {
                    // Undoes the encoding of readDocumentItem: the code becomes the number and the
                    // predefined flag becomes "posted". The two places must be changed together.
                    items_.table.read(k, element_);
                    current_.id = element_.id;
                    current_.number = std::move(element_.code);
                    current_.date = date;
                    current_.posted = element_.predefined;
                    current_.deletionMark = element_.deletionMark;
                    // Swapped rather than copied: current_ gets this object's values and element_
                    // takes back the previous vector, to be filled again by the next read.
                    std::swap(current_.attributes, element_.attributes);
                    return true;
                }
            }
            return false;
        }
        const DocumentData& current() const override { return current_; }
        std::optional<std::uint64_t> size() const override {
            // Walks the whole order at each call and counts from its beginning, so the answer does
            // not depend on how far the cursor has moved. A caller that needs it repeatedly should
            // keep it.
            std::uint64_t n = 0;
            for (const std::uint32_t k : items_.order)
                n += within(bounds_, items_.dates[k]) ? 1 : 0;
            return n;
        }

    private:
        const DocumentItems& items_;
        PeriodBounds bounds_;
        std::size_t pos_ = 0;
        ElementData element_;
        DocumentData current_;
    };
    // A register's records in their order, those outside the bounds skipped.
    class Records final : public RecordCursor {
    public:
        Records(const RecordTable& r, const PeriodBounds& b) : records_(r), bounds_(b) {}
        bool next() override {
            while (pos_ < records_.order.size()) {
                const std::uint32_t k = records_.order[pos_++];
                const RecordHead& h = records_.heads[k];
                if (!within(bounds_, h.period))
                    continue;
                current_.period = h.period;
                // An independent register's record gets a default RefValue. Otherwise the
                // reference is built from the two halves kept in the head, the document's position
                // and the object's id.
                current_.recorder = h.recorderMeta < 0 ? RefValue{}
                                                       : RefValue{RefValue::Kind::Document,
                                                                  h.recorderMeta, h.recorder};
                current_.lineNumber = h.lineNumber;
                current_.active = h.active;
                // NOLINTNEXTLINE(bugprone-signed-char-misuse): -1 stays -1, "no kind"
                current_.recordKind = h.recordKind;
                records_.values.read(k, element_);
                const auto& v = element_.attributes;
                // Cuts the one list of values into three. With 2 dimensions, 1 resource and 4
                // values, d is 2 and r is 3: values 0 and 1 are dimensions, 2 is the resource and
                // 3 an attribute.
                const auto d = static_cast<std::ptrdiff_t>(records_.dimensions);
                const auto r = d + static_cast<std::ptrdiff_t>(records_.resources);
                current_.dimensions.assign(v.begin(), v.begin() + d);
                current_.resources.assign(v.begin() + d, v.begin() + r);
                current_.attributes.assign(v.begin() + r, v.end());
                return true;
            }
            return false;
        }
        const RegisterRecord& current() const override { return current_; }

    private:
        const RecordTable& records_;
        PeriodBounds bounds_;
        std::size_t pos_ = 0;
        ElementData element_;
        RegisterRecord current_;
    };
    // Walks a precomputed order, decoding each element into the one buffer it hands out.
    class Cursor final : public ElementCursor {
    public:
        // Both arguments are kept as references, and `order` must be one of the orders of the same
        // catalog, since its entries are positions in that catalog's elements.
        Cursor(const CatalogData& c, const std::vector<std::uint32_t>& order)
            : catalog_(c), order_(order) {}
        bool next() override {
            if (pos_ >= order_.size())
                return false;
            // The position moves on as the element is read, and the data handed out by current()
            // is overwritten by the next call.
            catalog_.elements.read(order_[pos_++], current_);
            return true;
        }
        const ElementData& current() const override { return current_; }
        std::optional<std::uint64_t> size() const override { return order_.size(); }

    private:
        const CatalogData& catalog_;
        const std::vector<std::uint32_t>& order_;
        std::size_t pos_ = 0;  // elements consumed
        ElementData current_;
    };

    Configuration config_;
    std::vector<CatalogData> catalogs_;
    std::vector<DocumentItems> documents_;
    // Entry i belongs to register i of its class in the configuration. addShape adds one entry for
    // each register it is given, including those without records, to keep this true.
    std::vector<RecordTable> informationRecords_, accumulationRecords_;
    std::vector<Value> constants_;
    // By class, then by the object's position in the configuration's list for that class. External
    // tables have entries here too, empty ones, so that the two lists stay parallel.
    std::array<std::vector<ObjectData>, kObjectClassCount> objects_;
};

using J = JsonNode;

// Turns the parsed text into a checked store. Every fault names the file and where.
class Reader {
public:
    Reader(std::string file, JsonStore& store) : file_(std::move(file)), store_(store) {}

    // The configuration, from a document whose element objects were left out; `refs` holds
    // each catalog's element "ref" values as the first pass met them.
    void readMetadata(J root, std::vector<MetRefs>& refs, std::vector<MetRefs>& documentRefs,
                      const std::array<std::vector<std::size_t>, 2>& records) {
        // Kept for the second pass: readRecord turns away a record beyond these counts, and
        // finish() wants them met exactly. A register that gained or lost records between the
        // passes is noticed this way.
        expectedRecords_ = records;
        if (!root.isObject())
            refuse(file_, "ожидается объект JSON");
        knownKeys(root, kRootKeys, "корневой объект");
        Configuration& c = store_.config_;
        if (auto it = root.find("configuration"); it && !it.isNull()) {
            if (!it.isObject())
                refuse(file_, "поле \"configuration\" должно быть объектом");
            knownKeys(it, kConfigurationKeys, "конфигурация");
            c.name = text(it, "name", "конфигурация");
            c.synonym = text(it, "synonym", "конфигурация");
        }
        // Covers a root without "configuration", one with null there, and an object whose name is
        // missing or empty.
        if (c.name.empty())
            c.name = "Конфигурация";
        readUsers(root);
        readEnums(root);
        readDocuments(root, documentRefs);
        readObjects(root);
        readExternalSources(root);
        readDefinedTypes(root);
        const J catalogs = list(root, "catalogs", "");
        // Metadata first, so that types and owners may name catalogs further down.
        for (auto cj : catalogs)
            c.catalogs.push_back(readCatalogMeta(cj));
        unique(c.catalogs, "справочник");
        for (std::size_t i = 0; i < c.catalogs.size(); ++i)
            checkCatalogMeta(c.catalogs[i]);
        // The types of documents are checked here and not in readDocuments because they may name
        // catalogs, which are read after the documents.
        for (const auto& d : c.documents) {
            checkTypeTargets(d.attributes, "документ " + d.name);
            for (const auto& s : d.tabularSections)
                checkTypeTargets(s.attributes,
                                 "документ " + d.name + ", табличная часть " + s.name);
        }
        store_.catalogs_.resize(c.catalogs.size());
        for (std::size_t i = 0; i < c.catalogs.size(); ++i) {
            const auto& m = c.catalogs[i];
            std::vector<std::size_t> sections;
            for (const auto& s : m.tabularSections)
                sections.push_back(s.attributes.size());
            // The table's shape comes from the metadata: how many attributes an element has, and
            // how many columns a row of each section has. readElement later appends values in the
            // same order and number.
            store_.catalogs_[i].elements = ElementTable(m.attributes.size(), std::move(sections));
        }
        // Element refs before contents: references may point forward.
        std::size_t i = 0;
        for (auto cj : catalogs) {
            // Whatever is left in "elements" was not an object.
            list(cj, "elements", "справочник " + c.catalogs[i].name);
            // Walk lengthens `refs` when an element ends, so the vector may be shorter than the
            // list of catalogs. If, of three catalogs, the first alone has elements, its size is 1
            // and the other two get the empty noRefs_.
            readRefs(i < refs.size() ? refs[i] : noRefs_, i);
            ++i;
        }
        // Registers and constants may name any element.
        readInformationRegisters(root);
        // By now the refs of elements, documents and other objects are in place, which the values
        // of constants, read here, depend on. The values of registers come in the second pass.
        readAccumulationRegisters(root);
        readConstants(root);
    }

    // After every element was read: the checks that need them all, and the orders.
    // False when the elements read are not those the first pass met.
    bool finish() {
        // A table shorter than its refs means that the second pass met fewer elements. References
        // already stored could then point past its end, so nothing further is computed. Surplus
        // elements were turned away as they were read.
        for (const auto& data : store_.catalogs_)
            if (data.elements.size() != data.refs.size())
                return false;
        for (const auto& data : store_.documents_)
            if (data.table.size() != data.refs.size())
                return false;
        orderDocuments();
        for (int cls = 0; cls < 2; ++cls)
            for (const auto& shape : shapes_[cls])
                if (recordsOf(shape).heads.size() != expected(cls == 1, shape.reg))
                    return false;
        // Records whose period is their recorder's date, known now.
        for (const auto& p : recorderPeriods_) {
            // Gives a record without a period the start of the register's period that holds its
            // recorder's date. With monthly periodicity a document of 15 March 2024 gives 1 March
            // 2024. This must come before sortRecords, which sorts by period first.
            auto& h =
                (p.accumulation ? store_.accumulationRecords_ : store_.informationRecords_)[p.reg]
                    .heads[p.record];
            // The position is valid because entries are added to recorderPeriods_ for subordinate
            // registers, whose records are refused without a recorder.
            const auto& d = store_.documents_[static_cast<std::size_t>(h.recorderMeta)];
            h.period = periodStart(d.dates[h.recorder - 1], p.periodicity);
        }
        for (int cls = 0; cls < 2; ++cls)
            for (auto& shape : shapes_[cls]) {
                // Line numbers are checked before sorting so that the message can name the record
                // by its place in the file. The clearing that follows drops what was needed while
                // records were being read.
                checkLines(shape, recordsOf(shape));
                sortRecords(recordsOf(shape));
                shape.lastLine.clear();
                shape.keys.clear();
            }
        for (std::size_t i = 0; i < store_.catalogs_.size(); ++i) {
            // Must come before order(): the depth-first order is built from the parents, and the
            // check makes sure that following them ends.
            checkHierarchy(i);
            order(i);
        }
        return true;
    }

private:
    // --- small typed accessors --------------------------------------------------------
    std::string where(const std::string& place) const { return place.empty() ? "" : place + ": "; }
    std::string where(const Place& place) const { return where(place.text()); }

    // An absent key and a null both give an empty string, or a refusal where the field is
    // required. An empty string that is written out passes even then; for names it is caught later
    // by unique().
    std::string text(J o, const char* key, const Place& place, bool required = false) const {
        return textOf(o.find(key), key, place, required);
    }
    // The same for the member `it` already found, or not there.
    std::string textOf(J it, const char* key, const Place& place, bool required = false) const {
        if (!it || it.isNull()) {
            if (required)
                refuse(file_, where(place) + "нет обязательного поля \"" + key + "\"");
            return {};
        }
        if (!it.isString())
            refuse(file_, where(place) + "поле \"" + key + "\" должно быть строкой");
        return it.string();
    }
    // Absent and null give `def`, while 0, 1 or "true" are refused. The caller therefore gets
    // either a written boolean or its own default.
    bool flag(J o, const char* key, const Place& place, bool def = false) const {
        return flagOf(o.find(key), key, place, def);
    }
    bool flagOf(J it, const char* key, const Place& place, bool def = false) const {
        if (!it || it.isNull())
            return def;
        if (!it.isBool())
            refuse(file_, where(place) + "поле \"" + key + "\" должно быть true или false");
        return it.boolean();
    }
    // Accepts 0 to 1000000 and refuses everything else, so the result fits an int and can be
    // compared with sizes after a cast. The default is not checked against that range.
    int integer(J o, const char* key, const std::string& place, int def) const {
        auto it = o.find(key);
        if (!it || it.isNull())
            return def;
        if (!it.isInteger() || it.int64() < 0 || it.int64() > 1000000)
            refuse(file_, where(place) + "поле \"" + key + "\" должно быть целым числом");
        return static_cast<int>(it.int64());
    }
    // The list under `key`, or an invalid node (iterated as empty) when there is none.
    J list(J o, const char* key, const std::string& place) const {
        auto it = o.find(key);
        if (!it || it.isNull())
            return {};
        if (!it.isArray())
            refuse(file_, where(place) + "поле \"" + key + "\" должно быть списком");
        // The items are tested here once, so the callers can look up keys in them straight away.
        // It also keeps positions honest: Walk counts the objects of a list, and with nothing else
        // allowed in it the counts agree with the loops here.
        for (auto item : it)
            if (!item.isObject())
                refuse(file_,
                       where(place) + "элементы списка \"" + key + "\" должны быть объектами");
        return it;
    }
    void knownKeys(J o, Keys keys, const Place& place) const {
        // Compares exactly, so "Name" is an unknown key where "name" is expected. The second loop
        // then finds the match that ignores case and adds it to the message as a suggestion.
        for (auto m : o) {
            const std::string_view key = m.key();
            if (std::find(keys.begin(), keys.end(), key) != keys.end())
                continue;
            std::string what = where(place) + "неизвестное поле \"" + std::string(key) + "\"";
            for (auto known : keys)
                if (automation::namesEqual(known, key)) {
                    what += " (возможно, \"" + std::string(known) + "\")";
                    break;
                }
            refuse(file_, what);
        }
    }
    void notStandard(const std::string& name, Keys standard, const std::string& place) const {
        for (auto s : standard)
            if (automation::namesEqual(s, name))
                refuse(file_, place + ": имя совпадает с именем стандартного реквизита \"" +
                                  std::string(s) + "\"");
    }
    // The name every metadata item has (refused where missing, at `list`), then at the place
    // `prefix` + name its keys checked, the name not a standard one's, its synonym and
    // comment. Returns that place.
    template <typename Meta>
    std::string readNamed(J o, Meta& m, const Place& list, const std::string& prefix, Keys keys,
                          Keys standard = {}) const {
        // The name is read first because the place used in the messages about the other fields is
        // built from it. A missing name is reported at the enclosing list instead.
        m.name = text(o, "name", list, true);
        std::string place = prefix + m.name;
        knownKeys(o, keys, place);
        notStandard(m.name, standard, place);
        m.synonym = text(o, "synonym", place);
        m.comment = text(o, "comment", place);
        return place;
    }
    // Names of metadata are 1C identifiers, which never hold control characters; a user's
    // name is not an identifier and is left as it is.
    template <typename T>
    void unique(const std::vector<T>& items, const std::string& what, const std::string& place = {},
                bool identifiers = true) const {
        // Holds folded names, so "Цена" and "ЦЕНА" count as a repetition. The lookups by name
        // elsewhere ignore case too, and with two such names they could not tell which one is
        // meant.
        std::set<std::string> seen;
        for (const auto& item : items) {
            if (item.name.empty())
                refuse(file_, where(place) + what + " без имени");
            if (identifiers)
                if (auto cp = controlCharacter(item.name))
                    refuse(file_, where(place) + what +
                                      " без допустимого имени: в имени управляющий символ " + *cp);
            if (!seen.insert(automation::foldName(item.name)).second)
                refuse(file_, where(place) + "повторяется имя: " + what + " \"" + item.name + "\"");
        }
    }

    // --- metadata ---------------------------------------------------------------------
    void readUsers(J root) {
        for (auto u : list(root, "users", "")) {
            UserRecord r;
            r.name = text(u, "name", "пользователи", true);
            r.fullName = text(u, "fullName", "пользователь " + r.name);
            r.passwordHash = text(u, "passwordHash", "пользователь " + r.name);
            if (r.passwordHash.empty())
                r.passwordHash = passwordHash("");
            r.upperPasswordHash = text(u, "upperPasswordHash", "пользователь " + r.name);
            // Tested before knownKeys, which would otherwise refuse "password" as just another
            // unknown key and give no hint of what to write instead.
            if (u.contains("password"))
                refuse(file_, "пользователь " + r.name +
                                  ": пароль не хранится открытым текстом, укажите passwordHash");
            knownKeys(u, kUserKeys, "пользователь " + r.name);
            store_.config_.users.push_back(std::move(r));
        }
        unique(store_.config_.users, "пользователь", {}, false);
    }
    void readEnums(J root) {
        for (auto e : list(root, "enums", "")) {
            EnumMeta m;
            m.name = text(e, "name", "перечисления", true);
            m.synonym = text(e, "synonym", "перечисление " + m.name);
            knownKeys(e, kEnumKeys, "перечисление " + m.name);
            // The order in the file matters: the id of a value is its position in this list plus
            // one, as value() computes it.
            for (auto v : list(e, "values", "перечисление " + m.name)) {
                m.values.push_back({text(v, "name", "перечисление " + m.name, true),
                                    text(v, "synonym", "перечисление " + m.name)});
                knownKeys(v, kEnumValueKeys,
                          "перечисление " + m.name + ", значение " + m.values.back().name);
            }
            unique(m.values, "значение", "перечисление " + m.name);
            store_.config_.enums.push_back(std::move(m));
        }
        unique(store_.config_.enums, "перечисление");
    }
    // Documents' metadata and the "ref" texts of their objects as the first pass met them;
    // the objects themselves are read in the second pass, as catalog elements are.
    void readDocuments(J root, std::vector<MetRefs>& refs) {
        // Counts along with the loop to pick the refs of the same document. Walk numbers the
        // documents in the same way, by the objects met in the list.
        std::size_t di = 0;
        for (auto d : list(root, "documents", "")) {
            DocumentMeta m;
            const std::string place = readNamed(d, m, "документы", "документ ", kDocumentKeys);
            const std::string numberType = text(d, "numberType", place);
            if (!numberType.empty() && numberType != "string" && numberType != "number")
                refuse(file_, place + ": numberType должно быть string или number");
            m.numericNumber = numberType == "number";
            m.numberLength = integer(d, "numberLength", place, 9);
            m.attributes = readAttributes(d, place, kDocumentStandardNames);
            m.tabularSections = readSections(d, place, kDocumentStandardNames, m.attributes);
            // Whatever is left in "items" was not an object.
            list(d, "items", place);
            MetRefs& met = di < refs.size() ? refs[di] : noRefs_;
            ++di;
            const std::size_t n = met.refs.size();
            if (n > kMaxElements)
                refuse(file_, place + ": больше " + std::to_string(kMaxElements) + " объектов");
            // Must precede the test for empty refs: an object without a string "ref" has an empty
            // text in met.refs and would otherwise be reported as having an empty reference.
            if (!met.missing.empty())
                refuse(file_, place + ": у объекта " + std::to_string(met.missing.front() + 1) +
                                  " нет ссылки (ref) или она не строка");
            for (std::size_t k = 0; k < n; ++k)
                if (met.refs[k].empty())
                    refuse(file_, place + ": пустая ссылка документа");
            if (const std::size_t repeated = met.refs.index(); repeated < n)
                refuse(file_,
                       place + ": повторяется ссылка \"" + std::string(met.refs[repeated]) + "\"");
            std::vector<std::size_t> sections;
            for (const auto& sm : m.tabularSections)
                sections.push_back(sm.attributes.size());
            DocumentItems data;
            // The table is made while `m` still holds the attributes; two lines further on `m` is
            // moved into the configuration. The three push_back calls below keep the metadata, the
            // data and the place at the same position.
            data.table = ElementTable(m.attributes.size(), std::move(sections));
            data.refs = std::move(met.refs);
            store_.config_.documents.push_back(std::move(m));
            store_.documents_.push_back(std::move(data));
            documentPlaces_.push_back(place);
        }
        unique(store_.config_.documents, "документ");
    }

public:
    // One object of document `di`, the `k`-th in the file (from 0). False when the first
    // pass met no such object there.
    bool readDocumentItem(std::size_t di, std::size_t k, J item) {
        // The last condition wants objects in file order without gaps: with 5 already read, k must
        // be 5. The id k + 1 then agrees with the position in the table.
        if (di >= store_.documents_.size() || k >= store_.documents_[di].refs.size() ||
            k != store_.documents_[di].table.size())
            return false;
        const auto& m = store_.config_.documents[di];
        auto& data = store_.documents_[di];
        // The ref must be the one met at this position in the first pass, since references
        // resolved so far rest on that text. A difference means that the file has changed, which
        // the caller reports.
        if (const J ref = item.find("ref"); !ref || !ref.isString() || ref.str() != data.refs[k])
            return false;
        const std::string at = documentPlaces_[di] + ", " + std::string(data.refs[k]);
        knownKeys(item, kDocumentItemKeys, at);
        ElementData& e = element_;
        // The buffer is shared with elements and records, so it is reset in full. Otherwise a
        // parent or an owner left by a catalog's element would be stored with the document.
        e = ElementData{};
        e.id = k + 1;
        if (auto n = item.find("number"); n && !n.isNull()) {
            if (m.numericNumber) {
                // A whole number without sign, as wide as the declared length but at most 38
                // digits. A declared length of 50 is thus checked as 38.
                TypeRef t{TypeRef::Kind::Number, {}, std::min(m.numberLength, 38), 0};
                t.nonNegative = true;
                e.code = value(t, n, Place(at + ", номер"));
            } else {
                if (!n.isString())
                    refuse(file_, at + ": номер должен быть строкой");
                checkLength(n.str(), m.numberLength, Place(at + ", номер"));
                e.code = n.string();
            }
        } else {
            e.code = m.numericNumber ? Value(automation::Decimal()) : Value(std::string());
        }
        // An object without a date, or with null there, keeps the default DateTime and is sorted
        // by it.
        automation::DateTime date;
        if (auto it = item.find("date"); it && !it.isNull()) {
            auto d = it.isString() ? automation::DateTime::parseIso(it.str()) : std::nullopt;
            if (!d)
                refuse(file_, at + ": неверная дата");
            date = *d;
        }
        // "posted" travels in the predefined flag of the shared element encoding; the document
        // cursor turns it back.
        e.predefined = flag(item, "posted", at);
        e.deletionMark = flag(item, "deletionMark", at);
        // 1C takes a document off posting when it is marked for deletion.
        if (e.predefined && e.deletionMark)
            refuse(file_, at + ": проведенный документ не может быть помечен на удаление");
        attributeValues(m.attributes, item.find("attributes"), Place(at), e.attributes);
        // The values, the rows and the date are appended together, which keeps the table and
        // `dates` at the same length. The refusals come before this point or while the arguments
        // are built, so a refused object leaves neither of them longer.
        data.table.append(e,
                          sectionRows(m.tabularSections, item.find("tabularSections"), Place(at)));
        data.dates.push_back(date);
        return true;
    }

private:
    // The documents' moment order, once every object is read.
    void orderDocuments() {
        for (auto& data : store_.documents_) {
            data.order.resize(data.table.size());
            for (std::size_t i = 0; i < data.order.size(); ++i)
                data.order[i] = static_cast<std::uint32_t>(i);
            // Refs within a document do not repeat, so no two objects compare equal and the result
            // does not depend on the sort being stable. Of two objects with the same date, the one
            // with ref "A1" comes before "B1".
            std::sort(data.order.begin(), data.order.end(), [&](std::uint32_t a, std::uint32_t b) {
                const auto& x = data.dates[a];
                const auto& y = data.dates[b];
                return x != y ? x < y : data.refs[a] < data.refs[b];
            });
        }
    }

    // Rows by section name, each row an object of values by attribute name.
    std::vector<std::vector<TabularRow>> sectionRows(
        const std::vector<TabularSectionMeta>& sections, J ts, const Place& place) {
        // One entry per section in the order of the metadata, whatever order the file uses.
        // Sections that the file leaves out stay as empty lists, so the table gets the number of
        // sections it was made for.
        std::vector<std::vector<TabularRow>> out(sections.size());
        if (!ts || ts.isNull())
            return out;
        if (!ts.isObject())
            refuse(file_, place.text() + ": tabularSections должно быть объектом");
        for (auto m : ts) {
            // The loop runs to the end without harm to the result: section names differ when
            // folded, so at most one can match. -1 means that none did.
            int s = -1;
            for (std::size_t i = 0; i < sections.size(); ++i)
                if (automation::namesEqual(sections[i].name, m.key()))
                    s = int(i);
            if (s < 0)
                refuse(file_, place.text() + ": неизвестная табличная часть \"" +
                                  std::string(m.key()) + "\"");
            if (!m.isArray())
                refuse(file_, place.text() + ": строки табличной части должны быть списком");
            const auto& sm = sections[static_cast<std::size_t>(s)];
            for (auto row : m) {
                TabularRow r;
                attributeValues(sm.attributes, row, Place(place, ", табличная часть ", sm.name),
                                r.values);
                out[static_cast<std::size_t>(s)].push_back(std::move(r));
            }
        }
        return out;
    }

    // --- registers and constants ------------------------------------------------------
    std::vector<std::string> readRecorders(J r, const std::string& place) const {
        std::vector<std::string> out;
        if (auto it = r.find("recorders"); it && !it.isNull()) {
            if (!it.isArray())
                refuse(file_, place + ": recorders должно быть списком имен документов");
            for (auto o : it) {
                if (!o.isString())
                    refuse(file_, place + ": recorders должно быть списком имен документов");
                // Needs the documents' metadata, so registers must be read after readDocuments.
                // recorderValue relies on this test when it uses findDocument's answer as an
                // index.
                if (store_.config_.findDocument(o.str()) < 0)
                    refuse(file_, place + ": неизвестный регистратор \"" + o.string() + "\"");
                out.push_back(o.string());
            }
        }
        return out;
    }
    // Dimensions, resources and attributes, whose names differ from each other.
    void readFields(J r, const std::string& place, std::vector<AttributeMeta>& dimensions,
                    std::vector<AttributeMeta>& resources, std::vector<AttributeMeta>& attributes) {
        // Reads one of the three lists; `what` is the Russian word that goes into the place, as in
        // "регистр сведений Цены, измерение Товар".
        auto read = [&](const char* key, const char* what) {
            std::vector<AttributeMeta> out;
            for (auto a : list(r, key, place)) {
                AttributeMeta m;
                const std::string at = readNamed(a, m, place, place + ", " + what + " ",
                                                 kAttributeKeys, kRegisterStandardNames);
                m.type = readType(a, at);
                out.push_back(std::move(m));
            }
            return out;
        };
        dimensions = read("dimensions", "измерение");
        resources = read("resources", "ресурс");
        attributes = read("attributes", "реквизит");
        // The joined list in the order dimensions, resources, attributes. A record's values are
        // stored in this order, and the counts in RecordShape and RecordTable say where to cut it.
        auto& all = registerFields_.emplace_back(dimensions);
        all.insert(all.end(), resources.begin(), resources.end());
        all.insert(all.end(), attributes.begin(), attributes.end());
        // Checked over the joined list, so a resource may not share its name with a dimension
        // either. In the "values" of a record such a name would stand for two fields.
        unique(all, "поле", place);
        checkTypeTargets(all, place);
    }

    // What the records of a register have, by its kind, and what the reading of its records
    // keeps meanwhile.
    struct RecordShape {
        bool accumulation = false;
        std::size_t reg = 0;
        RegisterPeriodicity periodicity = RegisterPeriodicity::Nonperiodic;
        bool subordinate = false;
        bool recordKind = false;  // a balance register's Приход / Расход
        // Points into registerFields_. That is a deque, so adding the lists of further registers
        // at its end does not move this one.
        const std::vector<AttributeMeta>* fields = nullptr;  // dimensions, resources, attributes
        std::size_t dimensions = 0, resources = 0;
        std::string place;
        // The highest line number met so far for a recorder, from which a record without a number
        // gets the next one. The key needs the document's position as well, because ids repeat
        // between documents.
        std::map<std::pair<int, ElementId>, std::int64_t> lastLine;  // by recorder
        std::unordered_set<std::string> keys;  // an independent register's period and dimensions
    };
    const std::vector<std::string>& recordersOf(const RecordShape& shape) const {
        const auto& c = store_.config_;
        return shape.accumulation ? c.accumulationRegisters[shape.reg].recorders
                                  : c.informationRegisters[shape.reg].recorders;
    }
    RecordTable& recordsOf(const RecordShape& shape) {
        return (shape.accumulation ? store_.accumulationRecords_
                                   : store_.informationRecords_)[shape.reg];
    }
    // Walk lengthens its counts when a record ends, so a register past the end of the vector had
    // no records and the answer is 0.
    std::size_t expected(bool accumulation, std::size_t reg) const {
        const auto& counts = expectedRecords_[accumulation ? 1 : 0];
        return reg < counts.size() ? counts[reg] : 0;
    }
    void addShape(RecordShape shape) {
        RecordTable t;
        // A record has no tabular sections, hence the empty list. The table and the shape are
        // added together, so the register's position finds both.
        t.values = ElementTable(shape.fields->size(), {});
        t.dimensions = shape.dimensions;
        t.resources = shape.resources;
        (shape.accumulation ? store_.accumulationRecords_ : store_.informationRecords_)
            .push_back(std::move(t));
        shapes_[shape.accumulation ? 1 : 0].push_back(std::move(shape));
    }

    RefValue recorderValue(const RecordShape& shape, J v, const std::string& at) const {
        const auto& c = store_.config_;
        std::string document;
        J ref = v;
        // An object names the document and its ref, and the document must be among the register's
        // recorders. A bare string is accepted when the register has exactly one recorder, since
        // nothing else could be meant.
        if (v.isObject()) {
            knownKeys(v, kRecorderKeys, at + ", регистратор");
            document = text(v, "document", at + ", регистратор", true);
            ref = v.find("ref");
            const auto& recorders = recordersOf(shape);
            auto listed = std::find_if(
                recorders.begin(), recorders.end(),
                [&](const std::string& r) { return automation::namesEqual(r, document); });
            if (listed == recorders.end())
                refuse(file_, at + ": документ \"" + document + "\" не является регистратором");
        } else if (recordersOf(shape).size() == 1) {
            document = recordersOf(shape).front();
        } else {
            refuse(file_,
                   at + ": при нескольких регистраторах укажите {\"document\": ..., \"ref\": ...}");
        }
        if (!ref || !ref.isString() || ref.str().empty())
            refuse(file_, at + ": ссылка регистратора должна быть непустой строкой");
        // Not negative: the name comes from, or has been matched with, the register's recorders,
        // and readRecorders let in no name that findDocument did not know.
        const int di = c.findDocument(document);
        const ElementId id = store_.documents_[static_cast<std::size_t>(di)].refs.find(ref.str());
        if (id == kEmptyRef)
            refuse(file_, at + ": ссылка на отсутствующий документ \"" + ref.string() + "\" (" +
                              document + ")");
        return RefValue{RefValue::Kind::Document, di, id};
    }

public:
    // The `k`-th record (from 0) of register `reg` of the class `accumulation` names. False
    // when the first pass met no such record there.
    bool readRecord(bool accumulation, std::size_t reg, std::size_t k, J rec) {
        auto& shapes = shapes_[accumulation ? 1 : 0];
        if (reg >= shapes.size())
            return false;
        RecordShape& shape = shapes[reg];
        RecordTable& table = recordsOf(shape);
        // Records arrive in file order, and no more of them than the first pass counted. A false
        // answer makes the caller refuse the file as changed.
        if (k != table.heads.size() || k >= expected(accumulation, reg))
            return false;
        if (k >= kMaxElements)
            refuse(file_, shape.place + ": больше " + std::to_string(kMaxElements) + " записей");
        const std::string at = shape.place + ", запись " + std::to_string(k + 1);
        knownKeys(rec, kRecordKeys, at);
        RecordHead x;
        RefValue recorder;
        if (auto it = rec.find("recorder"); it && !it.isNull()) {
            if (!shape.subordinate)
                refuse(file_, at + ": у независимого регистра нет регистратора");
            recorder = recorderValue(shape, it, at);
            x.recorderMeta = recorder.meta;
            x.recorder = recorder.id;
        } else if (shape.subordinate) {
            refuse(file_, at + ": не указан регистратор (recorder)");
        }
        const bool periodic = shape.periodicity != RegisterPeriodicity::Nonperiodic;
        // A period that is written is refused for a nonperiodic register and for one by recorder
        // position. Elsewhere it must already be the start of its period: for a monthly register 1
        // March passes and 15 March does not.
        if (auto it = rec.find("period"); it && !it.isNull()) {
            if (!periodic)
                refuse(file_, at + ": у непериодического регистра нет периода");
            if (shape.periodicity == RegisterPeriodicity::RecorderPosition)
                refuse(file_, at + ": период по позиции регистратора - дата регистратора");
            auto p = it.isString() ? automation::DateTime::parseIso(it.str()) : std::nullopt;
            if (!p)
                refuse(file_, at + ": неверный период");
            if (periodStart(*p, shape.periodicity) != *p)
                refuse(file_,
                       at + ": период " + it.string() + " не является началом периода регистра");
            x.period = *p;
        } else if (periodic) {
            if (!shape.subordinate)
                refuse(file_, at + ": не указан период (period)");
            // 1C gives a record its recorder's date unless told otherwise; the dates are
            // known once every document is read.
            recorderPeriods_.push_back({shape.accumulation, shape.reg, k, shape.periodicity});
        }
        auto line = rec.find("lineNumber");
        auto active = rec.find("active");
        // For an independent register null is taken as not given, so a file that writes null for
        // "lineNumber" and "active" is still accepted.
        if (!shape.subordinate && ((line && !line.isNull()) || (active && !active.isNull())))
            refuse(file_, at + ": у независимого регистра нет номера строки и активности");
        if (shape.subordinate) {
            auto& last = shape.lastLine[{x.recorderMeta, x.recorder}];
            if (line && !line.isNull()) {
                if (!line.isInteger() || line.int64() < 1 || line.int64() > 1000000000)
                    refuse(file_, at + ": lineNumber должно быть целым числом от 1");
                x.lineNumber = line.int64();
            } else {
                x.lineNumber = last + 1;
            }
            last = std::max(last, x.lineNumber);
            x.active = flagOf(active, "active", at, true);
        }
        const std::string kind = text(rec, "recordKind", at);
        // A balance register needs the kind in each record, as nothing says otherwise whether the
        // resources are added or taken away.
        if (shape.recordKind) {
            if (kind != "receipt" && kind != "expense")
                refuse(file_, at + ": recordKind должно быть receipt или expense");
            x.recordKind = kind == "receipt" ? 0 : 1;
        } else if (rec.contains("recordKind")) {
            refuse(file_, at + ": вид движения бывает только у регистра остатков");
        }
        ElementData& e = element_;
        e = ElementData{};
        e.id = k + 1;
        attributeValues(*shape.fields, rec.find("values"), Place(at), e.attributes);
        // An independent register may hold one record per period and set of dimensions. For a
        // nonperiodic one the period is the same default in every record, so the dimensions alone
        // decide.
        if (!shape.subordinate) {
            std::string key;
            appendValueKey(key, x.period);
            for (std::size_t i = 0; i < shape.dimensions; ++i)
                appendValueKey(key, e.attributes[i]);
            if (!shape.keys.insert(key).second)
                refuse(file_, at + ": запись с тем же периодом и измерениями уже есть");
        }
        // The values and the head are appended together, after the checks, so a position means the
        // same record in both. heads.size() is also what the next call compares its position with.
        table.values.append(e, noRows_);
        table.heads.push_back(x);
        return true;
    }

private:
    // A recorder's line numbers are its own: the second record of one line is refused.
    void checkLines(const RecordShape& shape, const RecordTable& table) const {
        if (!shape.subordinate)
            return;
        // Sorts positions rather than records, since the records have to stay in file order for
        // the ids and the messages. After sorting, records of the same recorder and line stand
        // next to each other.
        std::vector<std::uint32_t> index(table.heads.size());
        for (std::size_t i = 0; i < index.size(); ++i)
            index[i] = static_cast<std::uint32_t>(i);
        auto key = [&](std::uint32_t i) {
            const auto& h = table.heads[i];
            return std::make_tuple(h.recorderMeta, h.recorder, h.lineNumber, i);
        };
        std::sort(index.begin(), index.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); });
        // Looks for the earliest repetition in the file, not in the sorted order. The position is
        // the last part of the key, so within a group index[i] is the later record. With positions
        // 0, 3 and 5 on one line, the fault is 3 and the message says record 4.
        std::size_t fault = index.size();
        for (std::size_t i = 1; i < index.size(); ++i) {
            const auto& a = table.heads[index[i - 1]];
            const auto& b = table.heads[index[i]];
            if (a.recorderMeta == b.recorderMeta && a.recorder == b.recorder &&
                a.lineNumber == b.lineNumber)
                fault = std::min<std::size_t>(fault, index[i]);
        }
        if (fault < index.size())
            refuse(file_, shape.place + ", запись " + std::to_string(fault + 1) +
                              ": повторяется номер строки " +
                              std::to_string(table.heads[fault].lineNumber) + " у регистратора");
    }

    // Period, then recorder (by its ref, as documents tie), then line number; an independent
    // register's records of one period as written.
    void sortRecords(RecordTable& t) const {
        t.order.resize(t.heads.size());
        for (std::size_t i = 0; i < t.order.size(); ++i)
            t.order[i] = static_cast<std::uint32_t>(i);
        // Stable, because the records of an independent register have no recorder and the line
        // number 0: those of one period compare equal and keep the order of the file.
        std::stable_sort(t.order.begin(), t.order.end(), [&](std::uint32_t i, std::uint32_t j) {
            const RecordHead& a = t.heads[i];
            const RecordHead& b = t.heads[j];
            if (a.period != b.period)
                return a.period < b.period;
            if (a.recorderMeta != b.recorderMeta)
                return a.recorderMeta < b.recorderMeta;
            if (a.recorder != b.recorder) {
                // Reached when both records have the same document and different recorders, so
                // both ids are real ones and neither is the empty reference.
                const auto& refs = store_.documents_[static_cast<std::size_t>(a.recorderMeta)].refs;
                return refs[a.recorder - 1] < refs[b.recorder - 1];
            }
            return a.lineNumber < b.lineNumber;
        });
    }

    void readInformationRegisters(J root) {
        auto& c = store_.config_;
        for (auto r : list(root, "informationRegisters", "")) {
            InformationRegisterMeta m;
            const std::string place =
                readNamed(r, m, "регистры сведений", "регистр сведений ", kInformationRegisterKeys);
            static const std::pair<std::string_view, RegisterPeriodicity> kPeriodicities[] = {
                {"nonperiodic", RegisterPeriodicity::Nonperiodic},
                {"second", RegisterPeriodicity::Second},
                {"day", RegisterPeriodicity::Day},
                {"month", RegisterPeriodicity::Month},
                {"quarter", RegisterPeriodicity::Quarter},
                {"year", RegisterPeriodicity::Year},
                {"recorderPosition", RegisterPeriodicity::RecorderPosition}};
            const std::string periodicity = text(r, "periodicity", place);
            if (!periodicity.empty()) {
                auto it = std::find_if(std::begin(kPeriodicities), std::end(kPeriodicities),
                                       [&](const auto& p) { return p.first == periodicity; });
                if (it == std::end(kPeriodicities))
                    refuse(file_, place +
                                      ": periodicity должно быть nonperiodic, second, day, month, "
                                      "quarter, year или recorderPosition");
                m.periodicity = it->second;
            }
            const std::string mode = text(r, "writeMode", place);
            if (!mode.empty() && mode != "independent" && mode != "recorderSubordinate")
                refuse(file_,
                       place + ": writeMode должно быть independent или recorderSubordinate");
            // A register without "writeMode" is independent. The recorders are then checked both
            // ways: a subordinate register needs at least one, an independent one may have none.
            m.subordinateToRecorder = mode == "recorderSubordinate";
            m.recorders = readRecorders(r, place);
            if (m.subordinateToRecorder && m.recorders.empty())
                refuse(file_, place +
                                  ": у регистра, подчиненного регистратору, не указаны "
                                  "регистраторы (recorders)");
            if (!m.subordinateToRecorder && !m.recorders.empty())
                refuse(file_, place + ": регистраторы указаны у независимого регистра");
            if (!m.subordinateToRecorder && m.periodicity == RegisterPeriodicity::RecorderPosition)
                refuse(file_, place +
                                  ": периодичность по позиции регистратора - только у "
                                  "регистра, подчиненного регистратору");
            readFields(r, place, m.dimensions, m.resources, m.attributes);
            // `m` is empty after the move, so the lines below read the metadata from its place in
            // the configuration.
            c.informationRegisters.push_back(std::move(m));
            const auto& meta = c.informationRegisters.back();
            RecordShape shape;
            shape.reg = c.informationRegisters.size() - 1;
            shape.periodicity = meta.periodicity;
            shape.subordinate = meta.subordinateToRecorder;
            // readFields has just added this register's joined list, so back() is the right one as
            // long as nothing is read between the two calls.
            shape.fields = &registerFields_.back();
            shape.dimensions = meta.dimensions.size();
            shape.resources = meta.resources.size();
            shape.place = place;
            list(r, "records", place);  // whatever is left there was not an object
            addShape(std::move(shape));
        }
        unique(c.informationRegisters, "регистр сведений");
    }

    void readAccumulationRegisters(J root) {
        auto& c = store_.config_;
        for (auto r : list(root, "accumulationRegisters", "")) {
            AccumulationRegisterMeta m;
            const std::string place = readNamed(r, m, "регистры накопления", "регистр накопления ",
                                                kAccumulationRegisterKeys);
            const std::string kind = text(r, "kind", place);
            if (!kind.empty() && kind != "balance" && kind != "turnovers")
                refuse(file_, place + ": kind должно быть balance или turnovers");
            // A register without "kind" is a balance one, and its records must then carry
            // "recordKind".
            m.kind = kind == "turnovers" ? AccumulationRegisterKind::Turnovers
                                         : AccumulationRegisterKind::Balance;
            m.recorders = readRecorders(r, place);
            if (m.recorders.empty())
                refuse(file_, place + ": не указаны регистраторы (recorders)");
            readFields(r, place, m.dimensions, m.resources, m.attributes);
            for (const auto& res : m.resources)
                if (res.type.types.size() != 1 || res.type.types[0].kind != TypeRef::Kind::Number)
                    refuse(file_, place + ", ресурс " + res.name + ": ресурс должен быть числом");
            c.accumulationRegisters.push_back(std::move(m));
            const auto& meta = c.accumulationRegisters.back();
            RecordShape shape;
            shape.accumulation = true;
            shape.reg = c.accumulationRegisters.size() - 1;
            // These registers have no periodicity in the file. With seconds a record's period is a
            // moment in time, and a record that gives none takes its recorder's date.
            shape.periodicity = RegisterPeriodicity::Second;
            shape.subordinate = true;
            shape.recordKind = meta.kind == AccumulationRegisterKind::Balance;
            shape.fields = &registerFields_.back();
            shape.dimensions = meta.dimensions.size();
            shape.resources = meta.resources.size();
            shape.place = place;
            list(r, "records", place);
            addShape(std::move(shape));
        }
        unique(c.accumulationRegisters, "регистр накопления");
    }

    void readConstants(J root) {
        auto& c = store_.config_;
        for (auto k : list(root, "constants", "")) {
            AttributeMeta a;
            const std::string place = readNamed(k, a, "константы", "константа ", kConstantKeys);
            // The type has to be read and its targets checked before the value, because value()
            // uses the positions found for the targets without testing most of them again.
            a.type = readType(k, place);
            checkTypeTargets({a}, "константы");
            // The target is passed as not looked up, since a constant is read once and has no list
            // of attributes for targetsOf to cache by.
            store_.constants_.push_back(
                attributeValue(a, k.find("value"), Place(place), kUnresolved));
            c.constants.push_back({a.name, a.synonym, a.comment, a.type});
        }
        unique(c.constants, "константа");
    }

    // Objects of the other classes: name, synonym and the items references point to.
    void readObjects(J root) {
        for (std::size_t k = 0; k < kObjectClassCount; ++k) {
            auto cls = static_cast<ObjectClass>(k);
            // Classes without a key of their own in the root are left to other code; external
            // tables, for one, come from readExternalSources.
            if (!classRow(cls).jsonKey)
                continue;
            auto& metas = store_.config_.objectsOf(cls);
            for (auto o : list(root, classRow(cls).jsonKey, "")) {
                ObjectMeta m;
                const std::string place =
                    readNamed(o, m, classRow(cls).jsonKey, std::string(wordsOf(cls).fullName) + ".",
                              kObjectClassKeys);
                const std::string presentation = text(o, "mainPresentation", place);
                if (!presentation.empty() && presentation != "description" &&
                    presentation != "code")
                    refuse(file_, place + ": mainPresentation должно быть description или code");
                // Without a written choice the chart of accounts is shown by code and the other
                // classes by description. A written choice wins in either case.
                m.mainPresentation = presentation == "code" || (presentation.empty() &&
                                                                cls == ObjectClass::ChartOfAccounts)
                                         ? MainPresentation::AsCode
                                         : MainPresentation::AsDescription;
                ObjectData data;
                for (auto item : list(o, "items", place)) {
                    std::string ref = text(item, "ref", place, true);
                    const std::string at = place + ", " + ref;
                    knownKeys(item, kObjectItemKeys, at);
                    Store::ObjectHeader h;
                    // A string is kept as it is. Anything else must be a whole number of up to 38
                    // digits, which makes the code a Decimal.
                    if (auto c = item.find("code"); c && !c.isNull()) {
                        if (c.isString())
                            h.code = c.string();
                        else
                            h.code =
                                value(TypeRef{TypeRef::Kind::Number, {}, 38, 0}, c, at + ", код");
                    }
                    h.description = text(item, "description", at);
                    h.number = text(item, "number", at);
                    auto date = automation::DateTime::parseIso(text(item, "date", at));
                    if (!date && item.contains("date"))
                        refuse(file_, at + ": неверная дата");
                    if (date)
                        h.date = *date;
                    data.items.push_back(std::move(h));
                    // The item has been added already, so items.size() is its position plus one,
                    // the id that references will hold. emplace does not replace an entry, and its
                    // answer tells whether the ref was met before.
                    if (ref.empty() || !data.byRef.emplace(ref, data.items.size()).second)
                        refuse(file_, place + ": пустая или повторяющаяся ссылка \"" + ref + "\"");
                    data.refs.push_back(ref);
                }
                metas.push_back(std::move(m));
                store_.objects_[k].push_back(std::move(data));
            }
            unique(metas, wordsOf(cls).fullName);
        }
    }
    void readExternalSources(J root) {
        auto& tables = store_.config_.objectsOf(ObjectClass::ExternalTable);
        std::set<std::string> sources;
        for (auto src : list(root, "externalDataSources", "")) {
            const std::string name = text(src, "name", "externalDataSources", true);
            const std::string place = "ВнешнийИсточникДанных." + name;
            knownKeys(src, kSourceKeys, place);
            if (!sources.insert(automation::foldName(name)).second)
                refuse(file_, "повторяется имя: внешний источник данных \"" + name + "\"");
            // Names must differ within one source, while two sources may have tables of the same
            // name. The tables are collected apart for this check and then go into one common
            // list, each with its source noted.
            std::vector<ObjectMeta> own;
            for (auto t : list(src, "tables", place)) {
                ObjectMeta m;
                m.name = text(t, "name", place, true);
                knownKeys(t, kSourceTableKeys, place + ".Таблица." + m.name);
                m.synonym = text(t, "synonym", place + ".Таблица." + m.name);
                m.source = name;
                own.push_back(std::move(m));
            }
            unique(own, "таблица", place);
            for (auto& m : own) {
                tables.push_back(std::move(m));
                // External tables have no items in this format, but every one needs its entry so
                // that positions in objects_ match those in the configuration.
                store_.objects_[static_cast<std::size_t>(ObjectClass::ExternalTable)]
                    .emplace_back();
            }
        }
    }
    // Defined types, which attribute types name as "ОпределяемыйТип.<name>".
    void readDefinedTypes(J root) {
        for (auto d : list(root, "definedTypes", "")) {
            const std::string name = text(d, "name", "definedTypes", true);
            const std::string place = "ОпределяемыйТип." + name;
            knownKeys(d, kDefinedTypeKeys, place);
            // Keyed by the folded name, so that readType finds a defined type however the
            // attribute writes its case.
            if (definedTypes_.count(automation::foldName(name)))
                refuse(file_, "повторяется имя: определяемый тип \"" + name + "\"");
            definedTypes_[automation::foldName(name)] = readType(d, place);
        }
    }

    // Returns at least one type or refuses: a single string gives one, an empty list is refused,
    // and a defined type was itself read by this method. attributeValue and targetsOf take
    // types.front() on the strength of this.
    TypeDescription readType(J a, const std::string& place) const {
        TypeDescription d;
        auto it = a.find("type");
        if (!it)
            refuse(file_, place + ": не указан тип");
        auto one = [&](J t) {
            if (!t.isString())
                refuse(file_, place + ": тип должен быть строкой");
            // The prefix is compared exactly, and the name after it with case ignored.
            // "ОпределяемыйТип.ЦЕНА" finds a type defined as "Цена".
            constexpr std::string_view kDefined = "ОпределяемыйТип.";
            if (std::string_view name = t.str(); name.substr(0, kDefined.size()) == kDefined) {
                auto found = definedTypes_.find(automation::foldName(name.substr(kDefined.size())));
                if (found == definedTypes_.end())
                    refuse(file_,
                           place + ": неизвестный определяемый тип \"" + std::string(name) + "\"");
                // Expanded into its own types, as 1C does at run time.
                for (const auto& x : found->second.types)
                    if (std::find(d.types.begin(), d.types.end(), x) == d.types.end())
                        d.types.push_back(x);
                return;
            }
            auto parsed = parseTypeText(t.string());
            if (!parsed)
                refuse(file_, place + ": неизвестный тип \"" + t.string() + "\"");
            d.types.push_back(*parsed);
        };
        if (it.isArray()) {
            for (auto t : it)
                one(t);
            if (d.types.empty())
                refuse(file_, place + ": пустой составной тип");
        } else {
            one(it);
        }
        return d;
    }
    std::vector<AttributeMeta> readAttributes(J o, const std::string& place, Keys standard) const {
        std::vector<AttributeMeta> out;
        for (auto a : list(o, "attributes", place)) {
            AttributeMeta m;
            const std::string at =
                readNamed(a, m, place, place + ", реквизит ", kAttributeKeys, standard);
            m.type = readType(a, at);
            out.push_back(std::move(m));
        }
        unique(out, "реквизит", place);
        return out;
    }
    CatalogMeta readCatalogMeta(J cj) const {
        CatalogMeta m;
        const std::string place = readNamed(cj, m, "справочники", "справочник ", kCatalogKeys);
        m.hierarchical = flag(cj, "hierarchical", place);
        const std::string hierarchy = text(cj, "hierarchyType", place);
        if (!hierarchy.empty() && hierarchy != "foldersAndItems" && hierarchy != "items")
            refuse(file_, place + ": hierarchyType должно быть foldersAndItems или items");
        // True unless "items" is written, for catalogs without a hierarchy as well. Code that asks
        // whether groups are allowed must therefore look at `hierarchical` too, as readElement
        // does.
        m.foldersAndItems = hierarchy != "items";
        if (auto it = cj.find("owners"); it && !it.isNull()) {
            if (!it.isArray())
                refuse(file_, place + ": owners должно быть списком имен");
            for (auto o : it) {
                if (!o.isString())
                    refuse(file_, place + ": owners должно быть списком имен");
                // Taken as written, since the owner may be a catalog further down the list.
                // checkCatalogMeta looks the names up once the list is complete.
                m.owners.push_back(o.string());
            }
        }
        const std::string codeType = text(cj, "codeType", place);
        if (!codeType.empty() && codeType != "string" && codeType != "number")
            refuse(file_, place + ": codeType должно быть string или number");
        m.numericCode = codeType == "number";
        // The defaults, 9 characters for the code and 25 for the description, are enforced on
        // elements just like written lengths.
        m.codeLength = integer(cj, "codeLength", place, 9);
        m.descriptionLength = integer(cj, "descriptionLength", place, 25);
        const std::string presentation = text(cj, "mainPresentation", place);
        if (!presentation.empty() && presentation != "description" && presentation != "code")
            refuse(file_, place + ": mainPresentation должно быть description или code");
        m.mainPresentation =
            presentation == "code" ? MainPresentation::AsCode : MainPresentation::AsDescription;
        m.attributes = readAttributes(cj, place, kCatalogStandardNames);
        m.tabularSections = readSections(cj, place, kCatalogStandardNames, m.attributes);
        return m;
    }
    // The tabular sections of a catalog or a document, named unlike its attributes.
    std::vector<TabularSectionMeta> readSections(J o, const std::string& place, Keys standard,
                                                 const std::vector<AttributeMeta>& attrs) const {
        std::vector<TabularSectionMeta> out;
        for (auto t : list(o, "tabularSections", place)) {
            TabularSectionMeta s;
            s.name = text(t, "name", place, true);
            const std::string sectionPlace = place + ", табличная часть " + s.name;
            knownKeys(t, kTabularSectionKeys, sectionPlace);
            notStandard(s.name, standard, sectionPlace);
            s.synonym = text(t, "synonym", sectionPlace);
            // A section's attributes are checked for uniqueness among themselves, so two sections
            // may both have an attribute "Товар".
            s.attributes = readAttributes(t, sectionPlace, kRowStandardNames);
            out.push_back(std::move(s));
        }
        unique(out, "табличная часть", place);
        // Attributes and sections of one object share one set of names, with case ignored.
        // unique() sees one list at a time, so the comparison between the two is made here.
        for (const auto& s : out)
            for (const auto& a : attrs)
                if (automation::namesEqual(a.name, s.name))
                    refuse(file_, place + ": повторяется имя \"" + s.name + "\"");
        return out;
    }
    void checkCatalogMeta(const CatalogMeta& m) const {
        const auto& c = store_.config_;
        const std::string place = "справочник " + m.name;
        for (const auto& o : m.owners) {
            // The objects of other classes must have been read by now, for an owner need not be a
            // catalog. External tables can be found by name but are refused as owners.
            OwnerTarget t = c.findOwner(o);
            if (t.meta < 0 || t.objectClass == ObjectClass::ExternalTable)
                refuse(file_, place + ": неизвестный владелец \"" + o + "\"");
        }
        checkTypeTargets(m.attributes, place);
        for (const auto& s : m.tabularSections)
            checkTypeTargets(s.attributes, place + ", табличная часть " + s.name);
    }
    // Every type of the attributes names an object there is.
    void checkTypeTargets(const std::vector<AttributeMeta>& attrs, const std::string& at) const {
        const auto& c = store_.config_;
        for (const auto& a : attrs)
            for (const auto& t : a.type.types) {
                // An empty target is a reference to any object of its kind and is not a fault. For
                // the others the lookups ignore nothing but case, so a type naming a removed
                // object is caught here and not at the first value.
                bool missing =
                    !t.target.empty() &&
                    ((t.kind == TypeRef::Kind::CatalogRef && c.findCatalog(t.target) < 0) ||
                     (t.kind == TypeRef::Kind::EnumRef && c.findEnum(t.target) < 0) ||
                     (t.kind == TypeRef::Kind::DocumentRef && c.findDocument(t.target) < 0) ||
                     (t.kind == TypeRef::Kind::ObjectRef &&
                      c.findObject(t.objectClass, t.target) < 0));
                if (missing)
                    refuse(file_, at + ", реквизит " + a.name +
                                      ": тип ссылается на неизвестный объект \"" + t.target + "\"");
            }
    }

    // --- elements ---------------------------------------------------------------------
    void readRefs(MetRefs& met, std::size_t ci) {
        auto& data = store_.catalogs_[ci];
        const std::string place = "справочник " + store_.config_.catalogs[ci].name;
        const std::size_t n = met.refs.size();
        if (n > kMaxElements)
            refuse(file_, place + ": больше " + std::to_string(kMaxElements) + " элементов");
        // The first element at fault, as a walk in order would meet it.
        std::size_t missing = met.missing.empty() ? n : met.missing.front(), empty = n;
        // Stops before the first element without a string ref, because that one has an empty text
        // too and would be taken for a written empty ref.
        for (std::size_t k = 0; k < std::min(n, missing); ++k)
            if (met.refs[k].empty()) {
                empty = k;
                break;
            }
        // A position below n is that of a repeated ref; otherwise there is none. Elements without
        // a ref can appear as repeated as well, since their texts are all empty: with refs missing
        // at 2 and 5, the comparison below still reports element 3, as 2 comes first.
        const std::size_t repeated = met.refs.index();
        if (missing < n && missing <= std::min(empty, repeated))
            refuse(file_, place + ": у элемента " + std::to_string(missing + 1) +
                              " нет ссылки (ref) или она не строка");
        if (empty < n && empty <= repeated)
            refuse(file_, place + ": пустая ссылка элемента");
        if (repeated < n)
            refuse(file_,
                   place + ": повторяется ссылка \"" + std::string(met.refs[repeated]) + "\"");
        // From here on references to this catalog can be resolved, although its elements are still
        // unread. catalogPlaces_ grows in step, so its index is the catalog's position.
        data.refs = std::move(met.refs);
        catalogPlaces_.push_back(place);
    }

    // What 1C could not hold in a field of that declaration.
    void checkLength(std::string_view s, int length, const Place& place) const {
        // A text has at least as many bytes as characters, so one that fits in bytes needs no
        // counting. For a length of 25, a Cyrillic name of 20 letters takes 40 bytes, is then
        // counted as 20 and passes.
        if (s.size() > static_cast<std::size_t>(length) &&
            characters(s) > static_cast<std::size_t>(length))
            refuse(file_, place.text() + ": длина строки " + std::to_string(characters(s)) +
                              " больше допустимой " + std::to_string(length));
    }
    void checkNumber(const automation::Decimal& d, const TypeRef& t, const Place& place) const {
        // The digits left of the decimal point. For a length of 10 and a scale of 2 there is room
        // for 8 of them, so 123456789 with its 9 is refused; so is 1.234, whose scale of 3 exceeds
        // 2.
        const int whole = std::max(0, static_cast<int>(d.digits().size()) - d.scale());
        if (whole > t.length - t.scale || d.scale() > t.scale || (t.nonNegative && d.isNegative()))
            refuse(file_, place.text() + ": число " + d.toString() + " не помещается в Число(" +
                              std::to_string(t.length) + "," + std::to_string(t.scale) +
                              (t.nonNegative ? ",Неотрицательное)" : ")"));
    }

    // Null and an empty string give the empty reference; any other text must be the ref of an
    // element in this catalog. It works on the refs alone, so an element may refer to one that
    // stands further down.
    ElementId catalogElement(int catalog, J v, const Place& place) const {
        if (v.isNull())
            return kEmptyRef;
        if (!v.isString())
            refuse(file_, place.text() + ": ссылка должна быть строкой");
        const std::string_view ref = v.str();
        if (ref.empty())
            return kEmptyRef;
        const auto& data = store_.catalogs_[static_cast<std::size_t>(catalog)];
        const ElementId id = data.refs.find(ref);
        if (id == kEmptyRef)
            refuse(file_, place.text() + ": ссылка на отсутствующий элемент \"" + std::string(ref) +
                              "\" справочника " +
                              store_.config_.catalogs[static_cast<std::size_t>(catalog)].name);
        return id;
    }

    ElementId objectItem(ObjectClass cls, int meta, J v, const Place& place) const {
        // An empty reference may be written as null or as an empty string. The rest must be found
        // in byRef, whose numbers are ids already and need no adding of one.
        if (v.isNull() || (v.isString() && v.str().empty()))
            return kEmptyRef;
        if (!v.isString())
            refuse(file_, place.text() + ": ссылка должна быть строкой");
        const auto& o =
            store_.objects_[static_cast<std::size_t>(cls)][static_cast<std::size_t>(meta)];
        auto it = o.byRef.find(v.string());
        if (it == o.byRef.end())
            refuse(file_, place.text() + ": ссылка на отсутствующий элемент \"" + v.string() +
                              "\" объекта " +
                              objectFullName(cls, store_.config_.objectsOf(
                                                      cls)[static_cast<std::size_t>(meta)]));
        return it->second;
    }

    // `target`: the index of the type's target where it is known already.
    Value value(const TypeRef& t, J v, const Place& place, int target = kUnresolved) const {
        const auto& c = store_.config_;
        // Declared to return a Value so that the cases below can write `return bad(...)`; refuse
        // throws, so nothing is in fact returned.
        auto bad = [&](const char* what) -> Value { refuse(file_, place.text() + ": " + what); };
        switch (t.kind) {
            case TypeRef::Kind::String:
                if (!v.isString())
                    return bad("ожидается строка");
                // A length of 0 means a string without limit, so the check is skipped.
                if (t.length > 0)
                    checkLength(v.str(), t.length, place);
                return v.string();
            case TypeRef::Kind::Number: {
                std::optional<automation::Decimal> d;
                // Three ways of writing a number lead to one Decimal: a JSON integer, a JSON
                // fraction and a string of digits. The string keeps digits that a double would
                // lose. Whatever fails to parse leaves `d` empty and is refused below.
                if (v.isInteger()) {
                    // Unsigned values go through text because they may exceed what int64 holds,
                    // such as 18446744073709551615.
                    d = v.isUnsigned() ? automation::Decimal::parse(std::to_string(v.uint64()))
                                       : automation::Decimal::fromInt(v.int64());
                } else if (v.isFloat()) {
                    double x = v.number();
                    if (!std::isfinite(x))
                        return bad("неверное число");
                    char buf[64];
                    // Gives the shortest digits that read back as the same double, so 0.1 becomes
                    // "0.1" and not a long tail. Where that form has an exponent, as in 1e+22, the
                    // file is asked to give the number as a string.
                    auto r = std::to_chars(buf, buf + sizeof buf, x);  // shortest round trip
                    std::string s(buf, r.ptr);
                    if (s.find('e') != std::string::npos)
                        return bad("число запишите строкой цифр");
                    d = automation::Decimal::parse(s);
                } else if (v.isString()) {
                    d = automation::Decimal::parse(v.str());
                }
                if (!d)
                    return bad("ожидается число");
                checkNumber(*d, t, place);
                return *d;
            }
            case TypeRef::Kind::Date: {
                if (!v.isString())
                    return bad("ожидается дата");
                auto d = automation::DateTime::parseIso(v.str());
                if (!d)
                    return bad("неверная дата");
                return *d;
            }
            case TypeRef::Kind::Boolean:
                if (!v.isBool())
                    return bad("ожидается true или false");
                return v.boolean();
            case TypeRef::Kind::CatalogRef: {
                if (t.target.empty())
                    return bad(
                        "укажите справочник ссылки: {\"type\": \"СправочникСсылка.Имя\", ...}");
                // The lookup by name is skipped when targetsOf has done it already. The index is
                // used without a test, because the type's target was checked when the metadata or
                // the typed value was read.
                int i = target != kUnresolved ? target : c.findCatalog(t.target);
                return RefValue{RefValue::Kind::Catalog, i, catalogElement(i, v, place)};
            }
            case TypeRef::Kind::EnumRef: {
                if (t.target.empty())
                    return bad("укажите перечисление ссылки");
                int i = target != kUnresolved ? target : c.findEnum(t.target);
                if (v.isNull() || (v.isString() && v.str().empty()))
                    return RefValue{RefValue::Kind::Enum, i, kEmptyRef};
                if (!v.isString())
                    return bad("значение перечисления должно быть строкой");
                const auto& values = c.enums[static_cast<std::size_t>(i)].values;
                // The names differ when folded, so the name as written is the one match.
                for (std::size_t k = 0; k < values.size(); ++k)
                    if (values[k].name == v.str())
                        return RefValue{RefValue::Kind::Enum, i, k + 1};
                for (std::size_t k = 0; k < values.size(); ++k)
                    if (automation::namesEqual(values[k].name, v.str()))
                        return RefValue{RefValue::Kind::Enum, i, k + 1};
                return bad("неизвестное значение перечисления");
            }
            case TypeRef::Kind::DocumentRef: {
                if (t.target.empty())
                    return bad("укажите документ ссылки");
                int i = target != kUnresolved ? target : c.findDocument(t.target);
                if (v.isNull() || (v.isString() && v.str().empty()))
                    return RefValue{RefValue::Kind::Document, i, kEmptyRef};
                if (!v.isString())
                    return bad("ссылка должна быть строкой");
                // Refs are enough here: the object may come later in the file, or in a document
                // not reached yet.
                const ElementId id =
                    store_.documents_[static_cast<std::size_t>(i)].refs.find(v.str());
                if (id == kEmptyRef)
                    return bad("ссылка на отсутствующий документ");
                return RefValue{RefValue::Kind::Document, i, id};
            }
            case TypeRef::Kind::ValueStorage:
            case TypeRef::Kind::Binary: {
                if (!v.isString())
                    return bad("ожидается base64");
                BinaryValue b;
                // Both kinds are written as base64 and decoded alike; the flag is what tells them
                // apart afterwards.
                b.valueStorage = t.kind == TypeRef::Kind::ValueStorage;
                if (!base64Decode(v.str(), b.bytes))
                    return bad("неверный base64");
                return b;
            }
            case TypeRef::Kind::UUID:
                if (!v.isString())
                    return bad("ожидается строка");
                return v.string();
            case TypeRef::Kind::ObjectRef: {
                // The objects of an external table are not in the file, so there is nothing to
                // look the value up in. A string is kept as it is, null becomes Undefined, and a
                // number must fit 38 digits with up to 10 after the point.
                if (t.objectClass == ObjectClass::ExternalTable) {
                    // Such a reference is held as the key value of the external table.
                    if (v.isNull())
                        return Undefined{};
                    if (v.isString())
                        return v.string();
                    return value(TypeRef{TypeRef::Kind::Number, {}, 38, 10}, v, place);
                }
                if (t.target.empty())
                    return bad("укажите объект ссылки");
                int i = target != kUnresolved ? target : c.findObject(t.objectClass, t.target);
                if (i < 0)
                    return bad("тип ссылается на неизвестный объект");
                return RefValue{RefValue::Kind::Object, i, objectItem(t.objectClass, i, v, place),
                                t.objectClass};
            }
            case TypeRef::Kind::Other:
                return Undefined{};
        }
        return Undefined{};
    }

    Value attributeValue(const AttributeMeta& a, J v, const Place& place, int target) const {
        if (!v || v.isNull()) {
            // Reached for an absent key and for null. A composite type, or a reference that names
            // no particular object, becomes Undefined, as there is no one type whose empty value
            // could be meant. A single definite type gets its own default.
            const auto& only = a.type.types.front();
            bool generic =
                only.target.empty() &&
                (only.kind == TypeRef::Kind::CatalogRef || only.kind == TypeRef::Kind::EnumRef ||
                 only.kind == TypeRef::Kind::DocumentRef || only.kind == TypeRef::Kind::ObjectRef);
            if (a.type.types.size() != 1 || generic)
                return Undefined{};
            return value(a.type.types.front(), defaults_.of(a.type.types.front()), place, target);
        }
        // The bare form is taken for a single type. An object with "type" in it goes on to the
        // long form even then, which is how a value of a generic reference type names its target.
        if (a.type.types.size() == 1 && !(v.isObject() && v.contains("type")))
            return value(a.type.types.front(), v, place, target);
        if (!v.isObject() || !v.contains("type"))
            refuse(file_,
                   place.text() + ": значение составного типа: {\"type\": ..., \"value\": ...}");
        knownKeys(v, kTypedValueKeys, place);
        auto t = parseTypeText(text(v, "type", place, true));
        if (!t)
            refuse(file_, place.text() + ": неизвестный тип значения");
        // The written type must match one of the attribute's in kind, in class for object
        // references, and in target unless the attribute leaves the target open.
        // "СправочникСсылка" therefore admits "СправочникСсылка.Товары", but not the other way
        // round.
        bool allowed = std::any_of(a.type.types.begin(), a.type.types.end(), [&](const TypeRef& x) {
            return x.kind == t->kind &&
                   (x.kind != TypeRef::Kind::ObjectRef || x.objectClass == t->objectClass) &&
                   (x.target.empty() || automation::namesEqual(x.target, t->target));
        });
        if (!allowed)
            refuse(file_, place.text() + ": тип значения не входит в тип реквизита");
        // A generic attribute type lets the value name its target: it must exist.
        const auto& c = store_.config_;
        if (!t->target.empty() &&
            ((t->kind == TypeRef::Kind::CatalogRef && c.findCatalog(t->target) < 0) ||
             (t->kind == TypeRef::Kind::EnumRef && c.findEnum(t->target) < 0) ||
             (t->kind == TypeRef::Kind::DocumentRef && c.findDocument(t->target) < 0) ||
             (t->kind == TypeRef::Kind::ObjectRef && c.findObject(t->objectClass, t->target) < 0)))
            refuse(file_, place.text() + ": тип значения ссылается на неизвестный объект \"" +
                              t->target + "\"");
        // A long form without "value" gives the type's default. A null that is written goes to
        // value(), which accepts it for references and refuses it for, say, a number.
        auto it = v.find("value");
        return value(*t, it ? it : defaults_.of(*t), place);
    }

    // The values an attribute has where the file gives none.
    class Defaults {
    public:
        Defaults() {
            using T = JsonDocument::Type;
            // The order of these calls matters: of() refers to the nodes by number, 0 to 4. Each
            // one is added without a parent, so it is a value of its own and not a member of
            // something.
            doc_.add(0, false, {}, T::Integer, 0);
            doc_.add(0, false, {}, T::String, 0, "0001-01-01");
            doc_.add(0, false, {}, T::False);
            doc_.add(0, false, {}, T::Null);
            doc_.add(0, false, {}, T::String, 0, "");
        }
        // Answers with a node, not a value, so a default takes the same path through value() as a
        // written one and its result has the same type. The nodes live in this object, so it must
        // outlive their use.
        J of(const TypeRef& t) const {
            switch (t.kind) {
                case TypeRef::Kind::Number:
                    return {&doc_, 0};
                case TypeRef::Kind::Date:
                    return {&doc_, 1};
                case TypeRef::Kind::Boolean:
                    return {&doc_, 2};
                case TypeRef::Kind::CatalogRef:
                case TypeRef::Kind::EnumRef:
                case TypeRef::Kind::DocumentRef:
                case TypeRef::Kind::ObjectRef:
                case TypeRef::Kind::Other:
                    return {&doc_, 3};
                default:
                    return {&doc_, 4};
            }
        }

    private:
        JsonDocument doc_;
    };

    // The targets of the attributes' first types, looked up once per list of attributes:
    // the lists stay where they are once the configuration is read.
    const std::vector<int>& targetsOf(const std::vector<AttributeMeta>& attrs) const {
        // The key is the address of the first attribute, which identifies the list while it does
        // not move. The method must therefore not be called before the metadata is complete; its
        // caller, attributeValues, runs in the second pass.
        auto [it, added] = targets_.try_emplace(attrs.data());
        if (added) {
            const auto& c = store_.config_;
            for (const auto& a : attrs) {
                const TypeRef& t = a.type.types.front();
                // -2 says "not looked up", which is distinct from the negative answer of a failed
                // lookup. It stays for types that have no target and for external tables, and
                // value() then goes its own way.
                int target = kUnresolved;
                if (!t.target.empty()) {
                    if (t.kind == TypeRef::Kind::CatalogRef)
                        target = c.findCatalog(t.target);
                    else if (t.kind == TypeRef::Kind::EnumRef)
                        target = c.findEnum(t.target);
                    else if (t.kind == TypeRef::Kind::DocumentRef)
                        target = c.findDocument(t.target);
                    else if (t.kind == TypeRef::Kind::ObjectRef &&
                             t.objectClass != ObjectClass::ExternalTable)
                        target = c.findObject(t.objectClass, t.target);
                }
                it->second.push_back(target);
            }
        }
        return it->second;
    }

    void attributeValues(const std::vector<AttributeMeta>& attrs, J o, const Place& place,
                         std::vector<Value>& out) const {
        if (o && !o.isNull() && !o.isObject())
            refuse(file_, place.text() + ": значения реквизитов должны быть объектом");
        // Each key to its attribute: the name as written first, any case after that.
        given_.assign(attrs.size(), J());
        if (o && o.isObject())
            for (auto m : o) {
                // Returns the position of the first attribute for which `equal` holds, or -1. It
                // is tried with exact comparison before the slower one that folds case.
                auto match = [&](auto equal) {
                    for (std::size_t i = 0; i < attrs.size(); ++i)
                        if (equal(attrs[i].name, m.key()))
                            return static_cast<std::ptrdiff_t>(i);
                    return std::ptrdiff_t(-1);
                };
                auto i = match([](const std::string& a, std::string_view b) { return a == b; });
                if (i < 0)
                    i = match([](const std::string& a, std::string_view b) {
                        return automation::namesEqual(a, b);
                    });
                if (i < 0)
                    refuse(file_, place.text() + ": неизвестный реквизит \"" +
                                      std::string(m.key()) + "\"");
                // Names match in any case, so "ЦЕНА" after "цена" is the same key again.
                if (given_[static_cast<std::size_t>(i)])
                    refuse(file_, place.text() + ": ключ \"" + std::string(m.key()) +
                                      "\" повторяется в объекте (реквизит " +
                                      attrs[static_cast<std::size_t>(i)].name + ")");
                given_[static_cast<std::size_t>(i)] = m;
            }
        const auto& targets = targetsOf(attrs);
        out.resize(attrs.size());
        // Goes by the metadata and not by the keys of the object, so `out` gets one value per
        // attribute in the declared order and absent ones are filled with defaults. ElementTable
        // and the cursors count on this.
        for (std::size_t i = 0; i < attrs.size(); ++i)
            out[i] = attributeValue(attrs[i], given_[i], Place(place, ", реквизит ", attrs[i].name),
                                    targets[i]);
    }

public:
    // One element object of catalog `ci`, the `k`-th in the file (from 0). False when the
    // first pass met no such element there.
    bool readElement(std::size_t ci, std::size_t k, J e) {
        // As for documents, elements must come in file order and within the count of the first
        // pass. A catalog that the metadata does not know also answers false.
        if (ci >= store_.catalogs_.size() || k >= store_.catalogs_[ci].refs.size() ||
            k != store_.catalogs_[ci].elements.size())
            return false;
        const auto& meta = store_.config_.catalogs[ci];
        auto& data = store_.catalogs_[ci];
        // The members by their place in kElementKeys, in one walk.
        enum {
            kRef,
            kCode,
            kDescription,
            kParent,
            kOwner,
            kIsGroup,
            kDeletionMark,
            kPredefined,
            kAttributes,
            kTabularSections,
            kFields
        };
        // Guards the number of names, not their order; whoever edits the array has to keep the
        // enum in the same sequence.
        static_assert(std::size(kElementKeys) == kFields);
        std::array<J, kFields> f;
        bool unknown = false;
        // One walk sorts the members into slots, so the fields below need no search. A member that
        // finds no slot is only noted here, because the message needs the element's place.
        for (auto m : e) {
            const auto at = std::find(std::begin(kElementKeys), std::end(kElementKeys), m.key());
            if (at == std::end(kElementKeys))
                unknown = true;
            else if (auto& slot = f[static_cast<std::size_t>(at - std::begin(kElementKeys))]; !slot)
                slot = m;
        }
        // Tested before anything else is read from the element: with a different ref at this
        // position the other checks would report faults of a file that has changed since the first
        // pass.
        if (const J ref = f[kRef]; !ref || !ref.isString() || ref.str() != data.refs[k])
            return false;
        const Place catalog(catalogPlaces_[ci]);
        // Views the ref inside the store, which does not change during this pass. The text is put
        // together if a check below fails, and not for each element.
        const Place place(catalog, ", элемент ", data.refs[k]);
        // knownKeys searches again and ends in a refusal; calling it just for unknown members
        // spares the elements without them a second walk.
        if (unknown)
            knownKeys(e, kElementKeys, place);
        ElementData& d = element_;
        // The buffer is not reset here. Every field is assigned below, with its default where the
        // file gives none, so that nothing remains from the element before. A new field of
        // ElementData read here needs the same care.
        d.id = k + 1;
        if (auto it = f[kCode]; it && !it.isNull()) {
            if (meta.numericCode) {
                TypeRef code{TypeRef::Kind::Number, {}, std::min(meta.codeLength, 38), 0};
                d.code = value(code, it, Place(place, ", ", "код"));
            } else {
                if (!it.isString())
                    refuse(file_, place.text() + ": код должен быть строкой");
                checkLength(it.str(), meta.codeLength, Place(place, ", ", "код"));
                d.code = it.string();
            }
        } else {
            d.code = meta.numericCode ? Value(automation::Decimal()) : Value(std::string());
        }
        d.description = textOf(f[kDescription], "description", place);
        checkLength(d.description, meta.descriptionLength, Place(place, ", ", "наименование"));
        d.isGroup = flagOf(f[kIsGroup], "isGroup", place);
        d.deletionMark = flagOf(f[kDeletionMark], "deletionMark", place);
        d.predefined = flagOf(f[kPredefined], "predefined", place);
        // Groups need both a hierarchy and the kind of hierarchy that has them. In a hierarchy of
        // items an element can have children without being a group.
        if (d.isGroup && !(meta.hierarchical && meta.foldersAndItems))
            refuse(file_, place.text() + ": группа в справочнике без иерархии групп");
        d.parent = kEmptyRef;
        if (auto it = f[kParent]; it && !it.isNull()) {
            if (!meta.hierarchical)
                refuse(file_, place.text() + ": родитель в неиерархическом справочнике");
            // The parent may stand further down the file, as its ref is known already. Whether it
            // is a group and whether the chain closes into a cycle is left to checkHierarchy; the
            // element itself as parent is caught here.
            d.parent = catalogElement(static_cast<int>(ci), it, Place(place, ", ", "родитель"));
            if (d.parent == d.id)
                refuse(file_, place.text() + ": элемент является своим родителем");
        }
        d.owner = RefValue{};
        readOwner(meta, f[kOwner], d, place);
        attributeValues(meta.attributes, f[kAttributes], place, d.attributes);
        // Set to the number of sections of this catalog and emptied, since the buffer still holds
        // the rows of the previous element, perhaps of another catalog.
        sections_.resize(meta.tabularSections.size());
        for (auto& s : sections_)
            s.clear();
        if (auto ts = f[kTabularSections]; ts && !ts.isNull()) {
            if (!ts.isObject())
                refuse(file_, place.text() + ": tabularSections должно быть объектом");
            for (auto m : ts) {
                int s = -1;
                for (std::size_t i = 0; i < meta.tabularSections.size(); ++i)
                    if (automation::namesEqual(meta.tabularSections[i].name, m.key()))
                        s = int(i);
                if (s < 0)
                    refuse(file_, place.text() + ": неизвестная табличная часть \"" +
                                      std::string(m.key()) + "\"");
                if (!m.isArray())
                    refuse(file_, place.text() + ": строки табличной части должны быть списком");
                const auto& sm = meta.tabularSections[static_cast<std::size_t>(s)];
                for (auto row : m) {
                    TabularRow r;
                    attributeValues(sm.attributes, row, Place(place, ", табличная часть ", sm.name),
                                    r.values);
                    sections_[static_cast<std::size_t>(s)].push_back(std::move(r));
                }
            }
        }
        // The last step, so a refused element is not added. Its position becomes the k expected by
        // the next call.
        data.elements.append(d, sections_);
        return true;
    }

private:
    void checkHierarchy(std::size_t ci) {
        const auto& meta = store_.config_.catalogs[ci];
        auto& data = store_.catalogs_[ci];
        const auto& elements = data.elements;
        const std::string catPlace = "справочник " + meta.name;
        // Parents must be groups where the catalog has groups, and must not form a cycle.
        for (std::size_t k = 0; k < elements.size(); ++k) {
            // Cannot be tested while elements are read, because a parent may come after its child
            // and its group flag is then unknown.
            const ElementId p = elements.parent(k);
            if (p != kEmptyRef && meta.foldersAndItems && !elements.isGroup(p - 1))
                refuse(file_, catPlace + ", элемент " + std::string(data.refs[k]) +
                                  ": родитель \"" + std::string(data.refs[p - 1]) +
                                  "\" не является группой");
        }
        // Marks keep the work linear: a walk stops at an element finished by an earlier walk, so
        // its chain is not followed twice.
        std::vector<char> state(elements.size(), 0);  // 0 new, 1 on the path, 2 done
        std::vector<std::size_t> path;
        for (std::size_t start = 0; start < elements.size(); ++start) {
            path.clear();
            std::size_t k = start;
            // Follows the parents from `start` until a root, an element already done or one on the
            // present path. The last is a cycle: with A under B, B under C and C under A, the walk
            // marks A, B, C and meets A again.
            while (state[k] == 0) {
                state[k] = 1;
                path.push_back(k);
                ElementId p = elements.parent(k);
                if (p == kEmptyRef)
                    break;
                k = p - 1;
                if (state[k] == 1)
                    refuse(file_, catPlace + ": цикл в иерархии у элемента \"" +
                                      std::string(data.refs[k]) + "\"");
            }
            for (auto i : path)
                state[i] = 2;
        }
    }

    void readOwner(const CatalogMeta& meta, J it, ElementData& d, const Place& place) {
        if (!it || it.isNull()) {
            // An element without an owner in a catalog that has owners gets an empty reference of
            // the first owner's type. In a catalog without owners it keeps the default RefValue
            // set by readElement.
            if (!meta.owners.empty())
                d.owner = ownerValue(meta.owners.front(), J(), place);
            return;
        }
        if (meta.owners.empty())
            refuse(file_, place.text() + ": владелец у справочника без владельцев");
        const std::string* owner = &meta.owners.front();
        // Holds for the short form, where the value is the ref itself and the owner is the single
        // one listed. The object form below replaces both.
        J ref = it;
        const Place ownerPlace(place, ", ", "владелец");
        if (it.isObject()) {
            knownKeys(it, kOwnerKeys, ownerPlace);
            const std::string ownerCatalog = text(it, "catalog", ownerPlace, true);
            auto listed = std::find_if(
                meta.owners.begin(), meta.owners.end(),
                [&](const std::string& o) { return automation::namesEqual(o, ownerCatalog); });
            if (listed == meta.owners.end())
                refuse(file_, place.text() + ": справочник \"" + ownerCatalog +
                                  "\" не является владельцем");
            auto r = it.find("ref");
            if (!r)
                refuse(file_, place.text() + ": у владельца нет ref");
            ref = r;
            // Points to the name inside the metadata, not to the text read from the file:
            // ownerValue keeps its results by the address of that string.
            owner = &*listed;
        } else if (meta.owners.size() > 1) {
            refuse(file_,
                   place.text() +
                       ": при нескольких владельцах укажите {\"catalog\": ..., \"ref\": ...}");
        }
        d.owner = ownerValue(*owner, ref, ownerPlace);
    }

    // The owner `name`, one of CatalogMeta::owners, and its element `ref`; the empty
    // reference when `ref` is not there.
    RefValue ownerValue(const std::string& name, J ref, const Place& place) const {
        // Looks an owner up once and remembers it by the address of its name. The caller must pass
        // a string that stays in place, which CatalogMeta::owners does once the metadata is read.
        auto [found, added] = owners_.try_emplace(&name);
        if (added)
            found->second = store_.config_.findOwner(name);
        const OwnerTarget t = found->second;
        // A missing ref becomes the null node of the defaults, so both branches below go through
        // the ordinary reading of a reference and come back with the empty one.
        const J r = ref ? ref : defaults_.of(TypeRef{TypeRef::Kind::Other, {}, 0, 0});
        if (t.objectClass)
            return RefValue{RefValue::Kind::Object, t.meta,
                            objectItem(*t.objectClass, t.meta, r, place), *t.objectClass};
        return RefValue{RefValue::Kind::Catalog, t.meta, catalogElement(t.meta, r, place)};
    }

    // Selection orders: by the main presentation, case-insensitively, ties by ref; the
    // hierarchical one depth-first, siblings in the same order.
    void order(std::size_t ci) {
        const auto& meta = store_.config_.catalogs[ci];
        auto& data = store_.catalogs_[ci];
        const auto n = data.elements.size();
        const bool byCode = meta.mainPresentation == MainPresentation::AsCode;
        SelectionOrder order;
        order.reserve(n, 0);
        // The sort needs parents as positions, with kNone for elements at the top. The ids in the
        // table start at 1, hence the subtraction further down.
        std::vector<std::uint32_t> parents(n, SelectionOrder::kNone);
        Value code;
        std::string description;
        for (std::size_t k = 0; k < n; ++k) {
            // Asks at elements 0, 4096, 8192 and so on whether the load was cancelled, often
            // enough for a large catalog without a call for each element.
            if (k % 4096 == 0)
                checkLoadCancelled();
            data.elements.readPresentation(k, code, description);
            std::string key;
            // The key follows the main presentation: a numeric code by its value, so that 9 comes
            // before 10, otherwise the description or the textual code. The last test needs no
            // other branch, since a code that is not a Decimal is a string.
            if (byCode && meta.numericCode)
                key = numericSortKey(std::get<automation::Decimal>(code));
            else if (!byCode)
                key = textSortKey(description);
            else if (auto s = std::get_if<std::string>(&code))
                key = textSortKey(*s);
            order.add(key, data.refs[k]);
            if (const ElementId p = data.elements.parent(k); p != kEmptyRef)
                parents[k] = static_cast<std::uint32_t>(p - 1);
        }
        auto orders = order.build(parents);
        // Both orders come from one build and hold positions, which is what the cursor passes to
        // ElementTable::read.
        data.plainOrder = std::move(orders.plain);
        data.hierarchicalOrder = std::move(orders.depthFirst);
    }

    std::string file_;
    JsonStore& store_;
    std::map<std::string, TypeDescription> definedTypes_;  // by folded name
    std::vector<std::string> catalogPlaces_;               // "справочник <name>"
    MetRefs noRefs_;
    Defaults defaults_;
    // One buffer for elements, document objects and records, reused to save allocations. A reading
    // method must set or reset every field it stores.
    ElementData element_;  // the element being read
    std::vector<std::vector<TabularRow>> sections_;
    // Mutable because attributeValues is const. It makes that method a user of shared state, so a
    // Reader cannot serve two threads at once.
    mutable std::vector<J> given_;
    mutable std::unordered_map<const AttributeMeta*, std::vector<int>> targets_;
    mutable std::unordered_map<const std::string*, OwnerTarget> owners_;
    // Each register's dimensions, resources and attributes in one list, as a record's values
    // name them; a deque, so that the lists stay where targetsOf saw them.
    std::deque<std::vector<AttributeMeta>> registerFields_;
    std::vector<std::string> documentPlaces_;  // "документ <name>"
    // Records whose period is their recorder's date.
    struct RecorderPeriod {
        bool accumulation;
        std::size_t reg, record;
        RegisterPeriodicity periodicity;
    };
    std::vector<RecorderPeriod> recorderPeriods_;
    // Indexed 0 for information and 1 for accumulation registers, the same as expectedRecords_,
    // and then by the register's position. The shapes carry state from record to record until
    // finish() clears it.
    std::array<std::vector<RecordShape>, 2> shapes_;  // information, accumulation registers
    std::array<std::vector<std::size_t>, 2> expectedRecords_;  // as the first pass met them
    const std::vector<std::vector<TabularRow>> noRows_;
};

// Names met in one object, to refuse a name written twice. The names' buffers are kept
// from one object to the next.
class KeySet {
public:
    bool insert(std::string_view key) {
        // Works in two stages: up to 16 names are kept in vectors and compared by hash first, and
        // once many_ has anything in it the set alone decides.
        if (many_.empty()) {
            // A short hash first, so that most names are told apart without comparing them.
            std::uint32_t h = static_cast<std::uint32_t>(key.size());
            // Mixes each byte in and starts from the length. A collision does no harm, because
            // equal hashes are followed by a comparison of the names.
            for (char c : key)
                h = (h ^ static_cast<unsigned char>(c)) * 0x01000193u;
            for (std::size_t i = 0; i < count_; ++i)
                if (hashes_[i] == h && few_[i] == key)
                    return false;
            // few_ and hashes_ may be longer than count_, holding names of earlier objects.
            // Entries past count_ are overwritten in place, so their buffers are used again.
            if (count_ < 16) {
                if (few_.size() == count_) {
                    few_.emplace_back();
                    hashes_.emplace_back();
                }
                hashes_[count_] = h;
                few_[count_++].assign(key);
                return true;
            }
            // The 17th name moves the 16 kept ones into the set, and this name is then added by
            // the line below. Only the first count_ entries belong to the present object.
            many_.insert(few_.begin(), few_.begin() + static_cast<std::ptrdiff_t>(count_));
        }
        return many_.emplace(key).second;
    }
    void clear() {
        // Resets the count and leaves the vectors alone. The set must be emptied, as insert()
        // takes a set with names in it as the sign that the object has outgrown the vectors.
        count_ = 0;
        if (!many_.empty())
            many_ = {};
    }

private:
    std::vector<std::string> few_;
    std::vector<std::uint32_t> hashes_;
    std::size_t count_ = 0;
    std::unordered_set<std::string> many_;
};

// Follows the parser through the text. The first reading checks every object's names and
// builds a document of everything but the element objects of catalogs, the objects of
// documents and the records of registers, of which it keeps only the "ref" texts (the
// count of records); the second builds one such object at a time and hands it to the
// reader. catalogs[i].elements[k] is an element object, documents[i].items[k] a document's,
// informationRegisters[i].records[k] and accumulationRegisters[i].records[k] records.
class Walk final : public JsonEvents {
public:
    // `first` decides which reading this is and does not change. In the second one `doc` receives
    // nothing, and the three callbacks must be set before parsing, since close() calls them
    // without a test.
    Walk(bool first, JsonDocument& doc) : first_(first), doc_(doc) {}

    std::vector<MetRefs> refs;          // of the first reading, by catalog
    std::vector<MetRefs> documentRefs;  // the same by document
    // Of the second: called as each element object (each document's object, each record)
    // ends.
    std::function<void(std::size_t catalog, std::size_t element, J e)> onElement;
    std::function<void(std::size_t document, std::size_t item, J e)> onDocumentItem;
    std::function<void(bool accumulation, std::size_t reg, std::size_t record, J e)> onRecord;
    // The records met, by information and accumulation register.
    std::array<std::vector<std::size_t>, 2> records() const { return {counts_[2], counts_[3]}; }

    void beginObject() override { open(true); }
    void beginArray() override { open(false); }
    void endObject() override { close(); }
    void endArray() override { close(); }
    void key(std::string_view name) override {
        // Names are checked in the first reading alone; the second has to meet the same bytes, for
        // which size and digest are compared at the end. The set is chosen by depth, so an inner
        // object does not disturb the names of the outer one.
        if (first_ && !keys_[frames_.size() - 1].insert(name))
            throw Duplicate{};
        key_ = name;
        Frame& f = frames_.back();
        // Arms the next scalar to be taken as the element's ref. The role limits this to the
        // element itself, so a "ref" deeper down, as in an owner, is not mistaken for it.
        if (f.role == Role::Element && first_)
            refNext_ = name == "ref";
    }
    void scalar(JsonDocument::Type type, std::string_view text, std::uint64_t bits) override {
        // Disarmed by whatever scalar follows the key. A number or null there leaves refMet_
        // false, and the element is later listed as missing its ref.
        if (refNext_) {
            refNext_ = false;
            if (type == JsonDocument::Type::String) {
                ref_.assign(text);
                refMet_ = true;
            }
        }
        // Without a target the value is dropped. In the first reading that is the content of
        // elements, in the second everything outside them, which is how neither reading holds the
        // whole text.
        if (JsonDocument* d = target(); d)
            d->add(frames_.empty() ? 0 : frames_.back().node, !frames_.empty(), memberKey(), type,
                   bits, text);
    }

    // A name written twice in one object.
    struct Duplicate {};

private:
    // Where in the text an open container stands. For {"catalogs": [{"elements": [{...}]}]} the
    // roles from the outside in are Root, Catalogs, Catalog, Elements, Element. The names serve
    // for documents and registers as well, whose lists have the same form.
    enum class Role : std::uint8_t { Root, Catalogs, Catalog, Elements, Element, InElement, Other };
    struct Frame {
        Role role;
        bool object;
        std::uint32_t node;
        std::size_t catalog;  // Role::Catalog and below: its position in its list
        std::uint8_t list;    // Role::Catalogs and below: which list, by kListKeys
    };
    // The lists whose items' objects are read one at a time, and the key of those objects.
    static constexpr std::pair<std::string_view, std::string_view> kListKeys[] = {
        {"catalogs", "elements"},
        {"documents", "items"},
        {"informationRegisters", "records"},
        {"accumulationRegisters", "records"}};

    // The name of the value about to come: none for an item of an array.
    std::string_view memberKey() const {
        // key_ still holds the last name read when an array is open, so the frame has to be asked.
        // Otherwise the items of a list would get the name of some earlier member.
        return !frames_.empty() && frames_.back().object ? key_ : std::string_view();
    }

    // Where the next value goes: the document of the text, the element's, or nowhere.
    JsonDocument* target() {
        if (frames_.empty())
            return first_ ? &doc_ : nullptr;
        const Role r = frames_.back().role;
        const bool inElement = r == Role::Element || r == Role::InElement;
        if (first_)
            return inElement ? nullptr : &doc_;
        // By the innermost open container: in the second reading a value is kept when it lies in
        // an element at any depth, and goes into the tree that is rebuilt for each element.
        return inElement ? &element_ : nullptr;
    }

    void open(bool object) {
        refNext_ = false;  // a container given as "ref" is no ref text
        Role role = Role::Other;
        std::size_t catalog = 0;
        std::uint8_t list = 0;
        if (frames_.empty()) {
            role = object ? Role::Root : Role::Other;
        } else {
            const Frame& p = frames_.back();
            catalog = p.catalog;
            list = p.list;
            // A list counts when it is a direct member of the root under one of the known names.
            // The same name deeper in the text gets the role Other and is treated as ordinary
            // content.
            if (p.role == Role::Root && !object) {
                for (std::size_t l = 0; l < std::size(kListKeys); ++l)
                    if (key_ == kListKeys[l].first)
                        role = Role::Catalogs, list = static_cast<std::uint8_t>(l);
            } else if (p.role == Role::Catalogs && object) {
                // Numbers the catalogs or documents as their objects open. Elements inherit the
                // number through the frames, and it must agree with the position in the
                // configuration.
                role = Role::Catalog, catalog = lists_[list]++;
            } else if (p.role == Role::Catalog && !object && key_ == kListKeys[list].second) {
                role = Role::Elements;
            } else if (p.role == Role::Elements && object) {
                role = Role::Element;
            } else if (p.role == Role::Element || p.role == Role::InElement) {
                role = Role::InElement;
            }
        }
        if (role == Role::Element) {
            // Forgets the ref of the element before, so that one without a ref is not given its
            // neighbour's.
            refMet_ = false;
            if (!first_)
                element_.clear();
        }
        const auto type = object ? JsonDocument::Type::Object : JsonDocument::Type::Array;
        std::uint32_t node = 0;
        // The element becomes node 0 of the cleared tree, with no parent, which is where close()
        // looks for it. Its members then find their parent's node in the frame.
        if (role == Role::Element && !first_)
            node = element_.add(0, false, {}, type);
        else if (JsonDocument* d = target())
            node = d->add(frames_.empty() ? 0 : frames_.back().node, !frames_.empty(), memberKey(),
                          type);
        frames_.push_back({role, object, node, catalog, list});
        if (first_ && object) {
            // Sets are kept by depth and do not shrink, so sibling objects reuse one. Clearing it
            // on opening is what separates the names of one object from those of the next.
            if (keys_.size() < frames_.size())
                keys_.resize(frames_.size());
            keys_[frames_.size() - 1].clear();
        }
    }

    void close() {
        // Copied, since pop_back destroys the frame. The parent has to be on top again when the
        // next value arrives.
        const Frame f = frames_.back();
        frames_.pop_back();
        if (f.role != Role::Element)
            return;
        auto& counts = counts_[f.list];
        // The count gives the element its position within its catalog. Vectors grow when an
        // element ends, so a catalog without any may have no entry; the readers of these counts
        // allow for that.
        if (counts.size() <= f.catalog)
            counts.resize(f.catalog + 1);
        const std::size_t k = counts[f.catalog]++;
        const J e(&element_, 0);
        // Lists 2 and 3 are the registers, whose records have no ref of their own and are just
        // counted in the first reading. The order of kListKeys is therefore part of the logic here
        // and in records().
        if (f.list >= 2) {
            if (!first_)
                onRecord(f.list == 3, f.catalog, k, e);
        } else if (first_) {
            auto& all = f.list == 1 ? documentRefs : refs;
            if (all.size() <= f.catalog)
                all.resize(f.catalog + 1);
            auto& met = all[f.catalog];
            // An entry is added even when there is no ref, to keep positions in step; the list of
            // missing ones tells such an entry from a ref written as an empty string.
            met.refs.append(refMet_ ? std::string_view(ref_) : std::string_view());
            if (!refMet_)
                met.missing.push_back(k);
        } else {
            (f.list == 1 ? onDocumentItem : onElement)(f.catalog, k, e);
        }
    }

    const bool first_;
    JsonDocument& doc_;
    // The tree of the element being read, rebuilt for each one. The node passed to a callback
    // points into it, so the callback must take what it needs before returning.
    JsonDocument element_;
    std::vector<Frame> frames_;
    std::vector<KeySet> keys_;  // by the depth of the object
    std::string_view key_;      // the parser keeps it until the next key
    std::string ref_;
    bool refNext_ = false, refMet_ = false;
    // Counts run through the whole text and are not reset, so a Walk can follow one parse and a
    // second reading needs an object of its own.
    std::array<std::size_t, std::size(kListKeys)> lists_{};  // the objects of each list met
    // By list, by object of the list: the elements, objects or records met.
    std::array<std::vector<std::size_t>, std::size(kListKeys)> counts_;
};

}  // namespace

// Two passes over the text, so that a large infobase never stands in memory as a whole: the
// first checks the text and keeps everything but the element objects (only their refs),
// the second reads each element object into the store as it ends. The second pass must meet
// the very bytes of the first, or the file is refused. A fault of the text is placed by a
// reading of its own.
std::unique_ptr<Store> readJsonStore(std::istream& in, const std::string& name) {
    // Reader keeps a reference to the store and fills it in place, so the store is made first and
    // returned after the last check has passed.
    auto store = std::make_unique<JsonStore>();
    Reader reader(name, *store);
    std::uint64_t size = 0, digest = 0;
    {
        // The tree is needed by readMetadata alone. The braces release it, with the names and refs
        // of the first walk, before the second pass starts.
        JsonDocument doc;
        Walk first(true, doc);
        std::optional<std::uint64_t> fault;
        {
            JsonParser parser(in, name);
            try {
                parser.parse(first);
            } catch (const JsonSyntaxFault& f) {
                // Only noted here, so that the parser is gone before the stream is read again to
                // find the place of the fault.
                fault = f.offset;
            } catch (const Walk::Duplicate&) {
                // A repeated name comes without an offset, so the parser's size() is taken for
                // one. It is used just when locateFault returns without having found a fault
                // itself.
                fault = parser.size();
            }
            size = parser.size();
            digest = parser.digest();
        }
        if (fault) {
            locateFault(in, name);
            refuseSyntax(in, name, *fault);  // where that reading saw none
        }
        // The refs are handed over as modifiable vectors because readMetadata moves them into the
        // store. Node 0 is the root of the tree.
        reader.readMetadata(J(&doc, 0), first.refs, first.documentRefs, first.records());
    }

    // Reading to the end leaves the stream's state flags set, and with a fail flag seekg would do
    // nothing. A source that cannot go back, such as a pipe, is refused here.
    in.clear();
    if (!in.seekg(0))
        refuse(name, "файл нельзя прочитать повторно");
    JsonDocument none;
    Walk second(false, none);
    // The callbacks run inside the parse and turn a false answer into the refusal of a changed
    // file. Faults in the data throw from the reader with their own message.
    second.onElement = [&](std::size_t catalog, std::size_t element, J e) {
        if (!reader.readElement(catalog, element, e))
            refuseChanged(name);
    };
    second.onDocumentItem = [&](std::size_t document, std::size_t item, J e) {
        if (!reader.readDocumentItem(document, item, e))
            refuseChanged(name);
    };
    second.onRecord = [&](bool accumulation, std::size_t reg, std::size_t record, J e) {
        if (!reader.readRecord(accumulation, reg, record, e))
            refuseChanged(name);
    };
    // Checked as fully as the first reading: a rewrite may keep the digest (it is no
    // defence against a crafted file), and the outputs rely on valid UTF-8 without controls.
    JsonParser again(in, name);
    try {
        // Stores the items as it goes. Whether the text was the same is known at its end, so until
        // then the store may hold data from a changed file; the checks that follow keep it from
        // being returned.
        again.parse(second);
    } catch (const JsonSyntaxFault&) {
        refuseChanged(name);  // it parsed the first time
    }
    // Size and digest are compared first, so finish() runs when the bytes agreed and its own
    // messages speak of the file as it was checked. It must run exactly once, as it completes
    // periods and builds the orders.
    if (again.size() != size || again.digest() != digest || !reader.finish())
        refuseChanged(name);
    return store;
}

std::unique_ptr<Store> openJsonStore(const std::string& path) {
    // Cleared so that the value read after a failed open comes from the open and not from some
    // earlier call.
    errno = 0;
    // The path is UTF-8, and the u8string makes filesystem convert it as such instead of by the
    // system's code page. Binary mode keeps line ends untouched, so that the bytes counted are
    // those of the file.
    std::ifstream in(std::filesystem::path(std::u8string(path.begin(), path.end())),
                     std::ios::binary);
    if (!in)
        refuse(path, errno == EACCES   ? "нет доступа к файлу"
                     : errno == ENOENT ? "файл не найден"
                                       : "файл не открывается");
    return readJsonStore(in, path);
}

}  // namespace enterprise
