#include "enterprise/store/onecd/OneCdStore.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "enterprise/store/onecd/File.h"
#include "enterprise/store/onecd/FileTables.h"
#include "enterprise/store/onecd/OneCdStoreImpl.h"

namespace enterprise {

namespace {
// The folder name is taken as UTF-8. Going through u8string keeps it so on Windows too, where a
// path built from a plain std::string would be read in the system code page.
std::filesystem::path infobaseFile(const std::string& folder) {
    return std::filesystem::path(std::u8string(folder.begin(), folder.end())) / "1Cv8.1CD";
}
}  // namespace

// The error_code overload makes a missing or unreadable folder answer false instead of throwing.
bool isOneCdInfobase(const std::string& folder) {
    std::error_code ec;
    return std::filesystem::is_regular_file(infobaseFile(folder), ec);
}

std::unique_ptr<Store> openOneCdStore(const std::string& folder) {
    // Turned back into a plain string of UTF-8 bytes, the same encoding the folder came in.
    auto p = infobaseFile(folder).u8string();
    return std::make_unique<onecd::OneCdStore>(std::string(p.begin(), p.end()));
}

}  // namespace enterprise

namespace enterprise::onecd {

namespace {

v8::Column columnOf(const FieldDesc& f) {
    using v8::ColumnKind;
    switch (f.type) {
        case FieldType::B:
        case FieldType::RV:
        case FieldType::VB:
            return {ColumnKind::Binary, f.length};
        case FieldType::L:
            return {ColumnKind::Boolean, 0};
        case FieldType::N:
            return {ColumnKind::Number, 0};
        case FieldType::NC:
        case FieldType::NVC:
            return {ColumnKind::String, 0};
        case FieldType::NT:
        case FieldType::T:
            return {ColumnKind::Text, 0};
        case FieldType::I:
            return {ColumnKind::Blob, 0};
        case FieldType::DT:
            return {ColumnKind::Date, 0};
    }
    return {};
}

// A record of a table, with its blobs read through the table. A row expanded from a
// RecordArena reads the columns the arena lacks from the file's record.
class RecordRow final : public v8::Row {
public:
    RecordRow(const Table& table, Record record, const std::vector<char>* absent = nullptr,
              std::uint64_t id = 0, const RecordArena::Text* texts = nullptr)
        : table_(&table), r_(record), absent_(absent), id_(id), texts_(texts) {}
    TARNEL_ROW_PATH bool isNull(int col) const override { return at(col).isNull(col); }
    TARNEL_ROW_PATH bool boolean(int col) const override { return at(col).boolean(col); }
    TARNEL_ROW_PATH automation::Decimal number(int col) const override {
        return at(col).number(col);
    }
    std::int64_t integer(int col) const override { r_.fail(col, "поле не целое"); }
    TARNEL_ROW_PATH automation::DateTime date(int col) const override { return at(col).date(col); }
    TARNEL_ROW_PATH std::string string(int col) const override {
        const auto type = table_->desc().fields[static_cast<std::size_t>(col)].type;
        if (type == FieldType::NT || type == FieldType::T)
            return table_->blobText(at(col), col);
        if (texts_ && texts_[col].bytes)
            return texts_[col].utf8();
        return at(col).string(col);
    }
    TARNEL_ROW_PATH std::string bytes(int col) const override {
        if (table_->desc().fields[static_cast<std::size_t>(col)].type == FieldType::I)
            return table_->blobBytes(at(col), col);
        if (texts_ && texts_[col].bytes)
            return whole(col).bytes(col);  // the text's bytes are not in the expanded record
        return at(col).bytes(col);
    }
    TARNEL_ROW_PATH Guid guid(int col) const override { return at(col).guid(col); }
    [[noreturn]] void fail(int col, const std::string& what) const override { r_.fail(col, what); }

private:
    TARNEL_ROW_PATH const Record& at(int col) const {
        if (!absent_ || !(*absent_)[static_cast<std::size_t>(col)])
            return r_;
        return whole(col);
    }
    // The record as the file has it; a failure names `col`.
    const Record& whole(int col) const {
        if (!whole_) {
            if (!table_->readOne(id_, wholeBytes_))
                table_->record(wholeBytes_, id_).fail(col, "запись пропала из файла");
            whole_.emplace(table_->record(wholeBytes_, id_));
        }
        return *whole_;
    }

    const Table* table_;
    Record r_;
    const std::vector<char>* absent_;  // per field, where the arena lacks it
    std::uint64_t id_;
    const RecordArena::Text* texts_;  // per field, where the arena gives the text
    mutable std::vector<std::uint8_t> wholeBytes_;
    mutable std::optional<Record> whole_;
};

// A table of the file: rows are record slots, each readable at any time. A pass that keeps
// its rows keeps the fields used so far in a RecordArena, from which rows read by number
// come afterwards; past the file's memory budget, they come from the file.
class RecordTable final : public v8::MediumTable {
public:
    RecordTable(PagedFile& file, const TableDesc& desc) : file_(&file), table_(file, desc) {}
    const std::string& name() const override { return table_.desc().name; }
    std::optional<v8::Column> column(std::string_view name) const override {
        int i = table_.desc().find(name);
        if (i < 0)
            return std::nullopt;
        return columnOf(table_.desc().fields[static_cast<std::size_t>(i)]);
    }
    int use(std::string_view name) override {
        const int i = table_.desc().find(name);
        if (i >= 0 && std::find(used_.begin(), used_.end(), i) == used_.end()) {
            used_.push_back(i);
            arena_.reset();  // it lacks the field
        }
        return i;
    }
    std::uint64_t bound() const override { return table_.slots(); }
    void passOnly(int col) override {
        if (col < 0 || static_cast<std::size_t>(col) >= table_.desc().fields.size())
            return;
        absent_.resize(table_.desc().fields.size(), 0);
        absent_[static_cast<std::size_t>(col)] = 1;
    }
    void scan(bool keep, const std::function<void(v8::RowId, const v8::Row&)>& each) override {
        std::unique_ptr<RecordArena> arena;
        if (keep && !arena_) {
            std::vector<int> kept;
            for (int f : used_)
                if (absent_.empty() || !absent_[static_cast<std::size_t>(f)])
                    kept.push_back(f);
            arena = std::make_unique<RecordArena>(table_.desc(), std::move(kept), table_.slots());
        }
        const std::size_t budget = std::max<std::size_t>(64u << 20, file_->memoryBudget());
        std::size_t checked = 0;
        table_.scan([&](std::uint64_t i, const Record& r) {
            if (arena) {
                // Checked now and then: a block at a time is all it grows by in between.
                if (!arena->add(i, r.raw()) || (++checked % 4096 == 0 && arena->bytes() > budget))
                    arena.reset();
            }
            each(i, RecordRow(table_, r));
        });
        if (arena && arena->bytes() <= budget)
            arena_ = std::move(arena);  // only a whole pass: given up half-way, nothing stays
    }
    void scanKeys(int keyCol, const std::function<void(v8::RowId, const Guid&)>& each) override {
        table_.scan([&](std::uint64_t i, const Record& r) { each(i, r.guid(keyCol)); });
    }
    TARNEL_ROW_PATH const v8::Row* read(v8::RowId id) override {
        if (arena_) {
            buf_.resize(table_.desc().recordLength);
            texts_.resize(table_.desc().fields.size());
            if (!arena_->expand(id, buf_.data(), texts_.data()))
                return nullptr;
        } else if (!table_.readOne(id, buf_)) {
            // Read on its own, in no particular order: past the cache when it is full.
            return nullptr;
        }
        current_.emplace(table_, table_.record(buf_, id),
                         arena_ && !absent_.empty() ? &absent_ : nullptr, id,
                         arena_ ? texts_.data() : nullptr);
        return &*current_;
    }
    TARNEL_ROW_PATH void prefetch(v8::RowId id) override {
        if (arena_)
            arena_->prefetch(id);
        else
            table_.prefetch(id);
    }

private:
    PagedFile* file_;
    Table table_;
    std::vector<int> used_;                 // fields, in the order first used
    std::vector<char> absent_;              // per field, read in passes only: not kept
    std::unique_ptr<RecordArena> arena_;    // after a whole pass that kept its rows
    std::vector<std::uint8_t> buf_;         // kept: one row after another
    std::vector<RecordArena::Text> texts_;  // the row's texts from the arena
    std::optional<RecordRow> current_;
};

class FileMedium final : public v8::Medium {
public:
    explicit FileMedium(std::unique_ptr<PagedFile> file) : db_(std::move(file)) {}
    Database& db() { return db_; }
    std::unique_ptr<v8::MediumTable> table(const std::string& name) override {
        const TableDesc* d = db_.find(name);
        if (!d)
            return nullptr;
        return std::make_unique<RecordTable>(db_.file(), *d);
    }
    bool readsAnyRow() const override { return true; }
    [[noreturn]] void fail(const std::string& what) const override { v8::fail(db_.path(), what); }
    // Rows counted over the slots; bytes: the pages of the table's objects (records, values
    // kept apart, index), each its header page and the pages its length fills.
    std::optional<TableUsage> tableUsage(const std::string& name) override {
        const TableDesc* d = db_.find(name);
        if (!d)
            return std::nullopt;
        TableUsage u;
        Table t(db_.file(), *d);
        t.scan([&](std::uint64_t, const Record&) { ++u.rows; });
        const std::uint64_t page = db_.file().pageSize();
        for (std::uint32_t p : {d->dataPage, d->blobPage, d->indexPage})
            if (p)
                u.bytes += page + (Object(db_.file(), p).length() + page - 1) / page * page;
        return u;
    }

private:
    Database db_;
};

}  // namespace

std::unique_ptr<v8::Medium> fileMedium(std::unique_ptr<PagedFile> file) {
    return std::make_unique<FileMedium>(std::move(file));
}

namespace {

v8::Opened openFile(std::unique_ptr<PagedFile> file) {
    auto medium = std::make_unique<FileMedium>(std::move(file));
    v8::Opened o;
    o.meta = readMetadata(medium->db());
    if (v8::needsDbNames(o.meta.configuration))
        o.names = readDbNames(medium->db());
    o.medium = std::move(medium);
    return o;
}

}  // namespace

OneCdStore::OneCdStore(std::unique_ptr<PagedFile> file)
    : TableStore(openFile(std::move(file))),
      file_(&static_cast<FileMedium&>(medium()).db().file()) {}

OneCdStore::~OneCdStore() = default;

}  // namespace enterprise::onecd
