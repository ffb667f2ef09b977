#pragma once

// The store over a 1Cv8.1CD file. Internal: the public entry is OneCdStore.h.

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "enterprise/store/RefTarget.h"
#include "enterprise/store/Store.h"
#include "enterprise/store/onecd/File.h"
#include "enterprise/store/onecd/Metadata.h"

namespace enterprise::onecd {

class OneCdStore final : public Store {
public:
    explicit OneCdStore(const std::string& path, std::size_t cacheBytes = kDefaultCache)
        : OneCdStore(std::make_unique<PagedFile>(path, cacheBytes)) {}
    // Over any byte source, such as bytes in memory.
    explicit OneCdStore(std::unique_ptr<PagedFile> file);
    ~OneCdStore() override;

    const Configuration& configuration() const override { return meta_.configuration; }
    std::unique_ptr<ElementCursor> select(int catalog, bool hierarchical) override;
    bool element(int catalog, ElementId id, ElementData& out) override;
    std::vector<TabularRow> tabularRows(int catalog, ElementId id, int section) override;
    bool document(int documentMeta, ElementId id, DocumentHeader& out) override;
    bool object(ObjectClass cls, int meta, ElementId id, ObjectHeader& out) override;
    std::string referenceGuid(int catalog, ElementId id) override;

    // Hints that the element's record is read soon.
    void prefetch(int catalog, ElementId id);
    // Bytes read from the file so far, for the benchmark.
    std::uint64_t bytesRead() const;
    std::uint64_t fileSize() const { return const_cast<Database&>(db_).file().fileSize(); }

private:
    using RefTarget = enterprise::RefTarget;
    // Where an attribute's value sits: one column, or the parts of a composite value.
    struct ValueColumns {
        int single = -1;
        bool ref = false;
        bool composite = false;
        bool valueStorage = false;
        RefTarget target;  // the one reference type, when there is exactly one
        int type = -1, l = -1, n = -1, t = -1, s = -1, rt = -1, rr = -1;
    };
    struct SectionRow {
        Guid owner;
        std::int64_t line;
        std::uint32_t rec;
        friend auto operator<=>(const SectionRow&, const SectionRow&) = default;
    };
    struct SectionState {
        std::unique_ptr<Table> table;
        int owner = -1, line = -1;
        std::vector<ValueColumns> cols;
        bool indexed = false;
        std::vector<SectionRow> rows;  // by owner, then line number
    };
    struct CatalogState {
        std::unique_ptr<Table> table;
        int id = -1, marked = -1, predefinedId = -1, isMetadata = -1, parent = -1, folder = -1;
        int owner = -1, ownerType = -1, ownerRt = -1, ownerRr = -1, code = -1, descr = -1;
        RefTarget ownerTarget;  // the one owner, when there is exactly one
        std::vector<ValueColumns> attrs;
        std::vector<SectionState> sections;
        bool refsIndexed = false;
        std::vector<std::pair<Guid, std::uint32_t>> byGuid;  // sorted
        bool ordered = false;
        std::vector<std::uint32_t> plain, tree;  // record numbers in selection order
        std::vector<std::uint32_t> parentOf;     // hierarchical: per record, the parent's
    };
    struct DocumentState {
        std::unique_ptr<Table> table;
        int id = -1, number = -1, date = -1;
        bool refsIndexed = false;
        std::vector<std::pair<Guid, std::uint32_t>> byGuid;
    };
    // An object of another class: only what its references present.
    struct ObjectState {
        std::unique_ptr<Table> table;
        int id = -1, code = -1, descr = -1, number = -1, date = -1;
        bool refsIndexed = false;
        std::vector<std::pair<Guid, std::uint32_t>> byGuid;
    };

    const TableDesc& tableFor(const std::string& token, const std::string& guid,
                              const std::string& prefix, const std::string& what,
                              std::string& nameOut);
    RefTarget singleTarget(const TypeDescription& td) const;
    ValueColumns columnsFor(const TableDesc& t, const std::string& guid, const AttributeMeta& a,
                            const std::string& what);
    CatalogState& open(int catalog);
    DocumentState& openDocument(int meta);
    ObjectState& openObject(ObjectClass cls, int meta);
    RefValue makeRef(const RefTarget& target, const Guid& g);
    static void indexRefs(std::vector<std::pair<Guid, std::uint32_t>>& index, const Table& t,
                          int idCol);
    static ElementId lookup(const std::vector<std::pair<Guid, std::uint32_t>>& index,
                            const Guid& g);
    ElementId resolve(RefValue::Kind kind, int meta, const Guid& g);
    RefTarget byNumber(std::uint32_t n) const;
    Value readValue(const Table& t, const Record& r, const ValueColumns& v);
    void readElement(int catalog, CatalogState& s, const Record& r, ElementId id, ElementData& out);
    void order(int catalog, CatalogState& s);

    Database db_;
    Metadata meta_;
    DbNames names_;
    std::map<long long, RefTarget> byNumber_;
    std::vector<std::map<Guid, std::size_t>> enumValues_;
    std::vector<CatalogState> catalogs_;
    std::vector<DocumentState> documents_;
    std::array<std::vector<ObjectState>, kObjectClassCount> objects_;
};

}  // namespace enterprise::onecd
