#pragma once

// The store over 1C:Enterprise 8's own tables, whatever database keeps their rows: the
// tables and columns DBNames names, values of every type, references and their targets,
// tabular sections, the selection orders and the cursor. A medium (Medium.h) gives the rows.

#include <array>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "enterprise/store/RefTarget.h"
#include "enterprise/store/Store.h"
#include "enterprise/store/v8/Medium.h"
#include "enterprise/store/v8/Metadata.h"

namespace enterprise::v8 {

// What opening an infobase on a medium gives the table store.
struct Opened {
    std::unique_ptr<Medium> medium;
    Metadata meta;
    DbNames names;
};

// Whether the configuration has objects with tables of their own, so DBNames is needed.
bool needsDbNames(const Configuration& c);

// Where an attribute's value sits: one column, or the parts of a composite value. A
// catalog, a document, a register or a constant table lays its values out the same way.
struct ValueColumns {
    int single = -1;
    Column column;  // of `single`
    bool ref = false;
    bool composite = false;
    bool valueStorage = false;
    bool binary = false;  // ДвоичныеДанные
    RefTarget target;     // the one reference type, when there is exactly one
    int chars = 0;        // a string's declared length; 0 where unlimited
    int type = -1, l = -1, n = -1, t = -1, s = -1, rt = -1, rr = -1;
};

class TableStore : public Store {
public:
    explicit TableStore(Opened opened);
    ~TableStore() override;

    const Configuration& configuration() const override { return meta_.configuration; }
    std::unique_ptr<ElementCursor> select(int catalog, bool hierarchical) override;
    TARNEL_ROW_PATH bool element(int catalog, ElementId id, ElementData& out) override;
    std::vector<TabularRow> tabularRows(int catalog, ElementId id, int section) override;
    bool document(int documentMeta, ElementId id, DocumentHeader& out) override;
    bool object(ObjectClass cls, int meta, ElementId id, ObjectHeader& out) override;
    std::string referenceGuid(int catalog, ElementId id) override;
    std::string documentGuid(int document, ElementId id) override;
    std::optional<MissingRef> missingRef(ElementId id) override;
    std::string guidOf(const RefValue& ref) override;

    // Documents, registers and constants (RecordStore.cpp).
    std::unique_ptr<DocumentCursor> selectDocuments(int document,
                                                    const PeriodBounds& bounds) override;
    std::vector<TabularRow> documentRows(int document, ElementId id, int section) override;
    std::unique_ptr<RecordCursor> selectRecords(RegisterClass cls, int reg,
                                                const PeriodBounds& bounds) override;
    Value constant(int constant) override;
    std::optional<TableUsage> usage(const std::string& fullName) override;

    // Hints that the element's row is read soon.
    TARNEL_ROW_PATH void prefetch(int catalog, ElementId id);

protected:
    Medium& medium() { return *medium_; }
    const Metadata& metadata() const { return meta_; }

    // ---- the generic table reader, for every kind of object's tables ----

    // The table DBNames names for an object: prefix + its number; fails when DBNames has
    // no entry or the medium no such table. `what` names the object in messages.
    std::unique_ptr<MediumTable> tableFor(const std::string& token, const std::string& guid,
                                          const std::string& prefix, const std::string& what,
                                          std::string& nameOut);
    // The columns of an attribute's value in a table.
    ValueColumns columnsFor(MediumTable& t, const std::string& guid, const AttributeMeta& a,
                            const std::string& what);
    // A column that must have this kind (and a 16-byte length where `guid`); -1 when absent.
    int typed(MediumTable& t, const char* col, ColumnKind kind, bool guid = false);
    // The value at `v` in a row.
    TARNEL_ROW_PATH Value readValue(const Row& r, const ValueColumns& v);
    // A string column's text; longer than the `chars` the configuration declares (0:
    // unlimited), it is no value the platform wrote, and fails.
    static std::string text(const Row& r, int col, int chars) {
        std::string s = r.string(col);
        if (chars > 0 && s.size() > static_cast<std::size_t>(chars))
            checkLength(r, col, s, chars);  // a byte a unit at the most: no longer than `chars`
        return s;
    }
    static void checkLength(const Row& r, int col, const std::string& s, int chars);
    // A reference of a known target to the element it names.
    TARNEL_ROW_PATH RefValue makeRef(const RefTarget& target, const Guid& g);
    // The target of a stored reference type number.
    RefTarget byNumber(std::uint32_t n) const;
    // A row's own reference; an empty one means the row is damaged, and fails naming the
    // table (through the row) and the row.
    static Guid ownRef(RowId id, const Row& r, int idCol);

private:
    struct SectionRow {
        Guid owner;
        std::int64_t line;
        std::uint32_t rec;
        friend auto operator<=>(const SectionRow&, const SectionRow&) = default;
    };
    struct SectionState {
        std::unique_ptr<MediumTable> table;
        int owner = -1, line = -1;
        std::vector<ValueColumns> cols;
        bool indexed = false;
        std::vector<SectionRow> rows;  // by owner, then line number
    };
    // The rows of one owner in a tabular section of a catalog or a document, in line order;
    // the section is indexed by owner on first use.
    std::vector<TabularRow> sectionRows(SectionState& sec, const Guid& owner);
    struct CatalogState {
        std::unique_ptr<MediumTable> table;
        int id = -1, marked = -1, predefinedId = -1, isMetadata = -1, parent = -1, folder = -1;
        int owner = -1, ownerRt = -1, ownerRr = -1, code = -1, descr = -1;
        bool numericCode = false;
        int codeChars = 0, descrChars = 0;
        RefTarget ownerTarget;  // the one owner, when there is exactly one
        std::vector<ValueColumns> attrs;
        std::vector<SectionState> sections;
        bool refsIndexed = false;
        std::vector<std::pair<Guid, std::uint32_t>> byGuid;  // sorted
        bool ordered = false;
        std::vector<std::uint32_t> plain, tree;  // row numbers in selection order
        std::vector<std::uint32_t> parentOf;     // hierarchical: per row, the parent's
        // The parents' own references (in text order) by row, sorted: the rows read by
        // number need not give the parent column (it is read in the pass only).
        std::vector<std::pair<std::uint32_t, Guid>> parentRefs;
    };
    // A table read by reference: a document, or an object of another class, of which only
    // what its references present is read.
    struct KeyedState {
        std::unique_ptr<MediumTable> table;
        int id = -1, code = -1, descr = -1, number = -1, date = -1;
        bool numericCode = false, numericNumber = false;
        bool refsIndexed = false;
        std::vector<std::pair<Guid, std::uint32_t>> byGuid;
    };

    CatalogState& open(int catalog);
    KeyedState& openDocument(int meta);
    KeyedState& openObject(ObjectClass cls, int meta);
    // The rows' own references, sorted.
    void indexRefs(MediumTable& t, int idCol, std::vector<std::pair<Guid, std::uint32_t>>& index);
    KeyedState& indexed(KeyedState& k);
    // Ready to read a row by number: indexed first where only a pass numbers the rows.
    KeyedState& readable(KeyedState& k);
    ElementId resolve(RefValue::Kind kind, int meta, const Guid& g);
    // The id of a reference no row has; the empty reference where the target's table
    // has no number.
    ElementId missingId(const RefTarget& target, const Guid& g);
    TARNEL_ROW_PATH void readElement(int catalog, CatalogState& s, const Row& r, ElementId id,
                                     ElementData& out);
    // The selection orders, the index of references and the parents, in one pass.
    void order(int catalog, CatalogState& s);

    std::unique_ptr<Medium> medium_;
    Metadata meta_;
    DbNames names_;
    std::map<long long, RefTarget> byNumber_;
    // The other way: a target's (kind, class, index) to its table's number.
    std::map<std::tuple<int, int, int>, std::uint32_t> numberOf_;
    // Missing references met, numbered in the order met (id = kMissingRefBit | index).
    std::map<std::pair<std::uint32_t, Guid>, ElementId> missingIds_;
    std::vector<std::pair<std::uint32_t, Guid>> missing_;
    std::vector<std::map<Guid, std::size_t>> enumValues_;
    std::vector<CatalogState> catalogs_;
    std::vector<KeyedState> documents_;
    std::array<std::vector<KeyedState>, kObjectClassCount> objects_;

    // The state of documents, registers and constants, made when first used.
    struct Records;
    struct RecordsDeleter {
        void operator()(Records* r) const;
    };
    std::unique_ptr<Records, RecordsDeleter> records_;
    Records& records();
};

}  // namespace enterprise::v8
