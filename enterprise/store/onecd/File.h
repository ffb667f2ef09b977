#pragma once

// The page layer of a 1Cv8.1CD file: the header, objects (byte streams kept in pages),
// blobs, table descriptions and records. The file is opened read-only and read page by
// page through a bounded cache; nothing assumes it fits in memory.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automation/AutomationError.h"
#include "automation/DateTime.h"
#include "automation/Decimal.h"
#include "enterprise/store/onecd/Decode.h"
#include "enterprise/store/v8/Fault.h"

namespace enterprise::onecd {

enum class Format { V8_2_14, V8_3_8 };

// Where the file's bytes come from: the file itself, or bytes in memory (tests, fuzzing).
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // Reads n bytes at offset; false on a short read.
    virtual bool readAt(std::uint64_t offset, void* out, std::size_t n) = 0;
};

// Opens a file read-only; fails naming it.
std::unique_ptr<ByteSource> fileSource(const std::string& path);
std::unique_ptr<ByteSource> memorySource(std::string bytes);

// The cache size by default: the whole file where it takes at most a quarter of the
// memory, so that a catalog read out of order (sorted, or through its parents) reads each
// page once; a larger file gets that quarter, and no less than 64 MiB.
inline constexpr std::size_t kDefaultCache = 0;

// Which cache slot holds a page: open addressing over the cached pages only, so that it
// grows with the cache and never with the page count a header states.
class PageSlots {
public:
    // The page's slot + 1, or 0 when it is not cached.
    std::uint32_t find(std::uint32_t page) const {
        if (table_.empty())
            return 0;
        for (std::size_t i = home(page);; i = (i + 1) & mask_) {
            const Entry& e = table_[i];
            if (e.slot == 0 || e.page == page)
                return e.slot;
        }
    }
    // `slot` (slot + 1, not 0) now holds the page, which was not cached.
    void insert(std::uint32_t page, std::uint32_t slot);
    // The page leaves `slot`; nothing when the page is not there.
    void erase(std::uint32_t page, std::uint32_t slot);

private:
    struct Entry {
        std::uint32_t page = 0;
        std::uint32_t slot = 0;  // 0: empty
    };
    std::size_t home(std::uint32_t page) const {
        return static_cast<std::size_t>((page * 0x9E3779B1u) >> shift_) & mask_;
    }
    void grow();
    std::vector<Entry> table_;
    std::size_t mask_ = 0, used_ = 0;
    unsigned shift_ = 32;
};

// Page bytes and a RecordArena's blocks come in large aligned chunks, which the system may
// back with huge pages: records read out of order then miss the address translation cache
// far less often.
struct ChunkFree {
    void operator()(std::uint8_t* p) const;
};

class PagedFile {
public:
    // Opens and checks the header. The cache keeps at most `cacheBytes` of pages (and never
    // more than the file). `name` is the file the messages name.
    PagedFile(std::unique_ptr<ByteSource> source, std::string name,
              std::size_t cacheBytes = kDefaultCache);
    explicit PagedFile(const std::string& path, std::size_t cacheBytes = kDefaultCache)
        : PagedFile(fileSource(path), path, cacheBytes) {}
    PagedFile(const PagedFile&) = delete;
    PagedFile& operator=(const PagedFile&) = delete;

    const std::string& path() const { return path_; }
    Format format() const { return format_; }
    std::uint32_t pageSize() const { return pageSize_; }
    std::uint32_t pageCount() const { return pageCount_; }
    std::uint64_t fileSize() const { return std::uint64_t(pageCount_) * pageSize_; }

    // Copies `n` bytes at `offset` within page `page` (offset + n <= page size).
    void read(std::uint32_t page, std::uint32_t offset, std::uint32_t n, std::uint8_t* out);
    // The same from the cache when the page is there or the cache has room for it, else
    // straight from the file without caching the page: for reads in random order, which
    // would only churn a full cache.
    void readUncached(std::uint32_t page, std::uint32_t offset, std::uint32_t n, std::uint8_t* out);
    // Copies `n` bytes from `offset` within page `page` on through the pages that follow it,
    // straight from the file, neither using nor filling the cache: for a pass in file order,
    // which would otherwise bring the whole table into memory (fresh pages the system zeroes).
    void readDirect(std::uint32_t page, std::uint32_t offset, std::size_t n, std::uint8_t* out);
    // Hints the processor to fetch bytes of a cached page; nothing for a page not cached.
    void prefetch(std::uint32_t page, std::uint32_t offset, std::uint32_t n);
    // Bytes read from the disk so far.
    std::uint64_t bytesRead() const { return bytesRead_; }
    // The memory the file's reading may keep: the cache's size before it is fitted to the
    // file, which also bounds a table's RecordArena.
    std::size_t memoryBudget() const { return budget_; }

    [[noreturn]] void failAt(const std::string& what, std::uint64_t offset) const {
        onecd::failAt(path_, what, offset);
    }
    [[noreturn]] void failPage(std::uint32_t page, std::uint32_t inPage,
                               const std::string& what) const {
        failAt(what, std::uint64_t(page) * pageSize_ + inPage);
    }

private:
    const std::uint8_t* page(std::uint32_t n);

    std::string path_;
    std::unique_ptr<ByteSource> source_;
    Format format_ = Format::V8_2_14;
    std::uint32_t pageSize_ = 4096;
    std::uint32_t pageCount_ = 0;
    std::size_t cacheLimit_ = 0;
    std::size_t budget_ = 0;
    std::uint64_t bytesRead_ = 0;
    std::mutex mutex_;
    struct Slot {
        std::uint32_t page = 0;
        bool used = false;
        std::uint8_t* bytes = nullptr;  // in a chunk
    };
    std::vector<std::unique_ptr<std::uint8_t[], ChunkFree>> chunks_;
    std::vector<Slot> slots_;
    PageSlots slotOf_;
    std::size_t hand_ = 0;
};

// A byte stream stored in pages, found through its header page.
class Object {
public:
    Object() = default;
    Object(PagedFile& file, std::uint32_t headerPage);

    std::uint64_t length() const { return length_; }
    std::uint32_t headerPage() const { return header_; }
    // Copies bytes [offset, offset + n); fails when that runs past the object's end.
    void read(std::uint64_t offset, std::size_t n, std::uint8_t* out) const;
    // The same through PagedFile::readUncached.
    void readUncached(std::uint64_t offset, std::size_t n, std::uint8_t* out) const;
    // The same through PagedFile::readDirect, a run of consecutive pages in one read.
    void readDirect(std::uint64_t offset, std::size_t n, std::uint8_t* out) const;
    std::string readString(std::uint64_t offset, std::size_t n) const;
    // See PagedFile::prefetch; nothing outside the object.
    void prefetch(std::uint64_t offset, std::size_t n) const;
    // The file offset of an object byte, for messages.
    std::uint64_t fileOffset(std::uint64_t offset) const;

private:
    // Both reads: checks the range, then copies page by page through the cache or past it.
    void readSpan(std::uint64_t offset, std::size_t n, std::uint8_t* out, bool cached) const;

    PagedFile* file_ = nullptr;
    std::uint32_t header_ = 0;
    std::uint64_t length_ = 0;
    std::vector<std::uint32_t> pages_;
};

// An object holding 256-byte blocks: u32 next, u16 used, 250 data bytes.
class BlobObject {
public:
    BlobObject() = default;
    BlobObject(PagedFile& file, std::uint32_t headerPage) : file_(&file), obj_(file, headerPage) {}
    bool present() const { return file_ != nullptr; }
    // Reads the chain from block `start`. With an expected length, the chain must hold
    // exactly that many bytes; without one, it is read to its end.
    std::string read(std::uint32_t start, std::optional<std::uint32_t> expected) const;
    const Object& object() const { return obj_; }

private:
    PagedFile* file_ = nullptr;
    Object obj_;
};

enum class FieldType { B, L, N, NC, NVC, RV, NT, I, T, DT, VB };

struct FieldDesc {
    std::string name;  // as the description has it (upper-case in practice)
    FieldType type = FieldType::B;
    bool nullable = false;
    int length = 0;
    int precision = 0;
    std::uint32_t offset = 0;  // of the NULL flag if nullable, else of the value
    std::uint32_t size = 0;    // value bytes, without the NULL flag
};

struct TableDesc {
    std::string name;
    std::vector<FieldDesc> fields;
    bool recordLock = false;
    std::uint32_t dataPage = 0, blobPage = 0, indexPage = 0;
    std::uint32_t recordLength = 0;
    // Index of a field by name, case-insensitively; -1 when absent.
    int find(std::string_view name) const;
};

// Parses a table description text and lays out its record; throws AutomationError naming
// `file` and `offset` (the description's place in the file).
TableDesc parseTableDescription(std::string_view text, const std::string& file,
                                std::uint64_t offset);
// Places the fields in the record: the free flag, the row versions, then every other field
// in order. Returns false when the record would be longer than 1 MiB.
bool layOutRecord(TableDesc& d);

// A record's bytes with typed access to its fields.
class Record {
public:
    Record(const TableDesc& desc, const std::uint8_t* bytes, std::uint64_t fileOffset,
           const std::string& file)
        : desc_(&desc), p_(bytes), at_(fileOffset), file_(&file) {}

    TARNEL_ROW_PATH bool isNull(int field) const;
    TARNEL_ROW_PATH const std::uint8_t* value(int field) const;   // past the NULL flag
    TARNEL_ROW_PATH std::string string(int field) const;          // NC, NVC (NC keeps its padding)
    TARNEL_ROW_PATH automation::Decimal number(int field) const;  // N
    TARNEL_ROW_PATH bool boolean(int field) const;                // L
    TARNEL_ROW_PATH automation::DateTime date(int field) const;   // DT
    std::string bytes(int field) const;                           // B, RV, VB
    TARNEL_ROW_PATH Guid guid(int field) const;                   // B(16)
    struct BlobRef {
        std::uint32_t start = 0, length = 0;
    };
    BlobRef blob(int field) const;  // NT, I, T
    [[noreturn]] void fail(int field, const std::string& what) const;
    const std::uint8_t* raw() const { return p_; }

private:
    const TableDesc* desc_;
    const std::uint8_t* p_;
    std::uint64_t at_;
    const std::string* file_;
};

// A table's records, read on demand.
class Table {
public:
    Table(PagedFile& file, const TableDesc& desc);
    const TableDesc& desc() const { return *desc_; }
    // Number of record slots, including record 0 (the header) and free ones.
    std::uint64_t slots() const { return slots_; }
    // Reads slot i into the buffer; false when the slot is free (or is the header).
    bool read(std::uint64_t i, std::vector<std::uint8_t>& buf) const;
    // The same for a record read on its own, in no particular order (see readUncached).
    TARNEL_ROW_PATH bool readOne(std::uint64_t i, std::vector<std::uint8_t>& buf) const;
    // Hints that slot i is read soon.
    TARNEL_ROW_PATH void prefetch(std::uint64_t i) const;
    Record record(const std::vector<std::uint8_t>& buf, std::uint64_t i) const {
        return record(buf.data(), i);
    }
    Record record(const std::uint8_t* bytes, std::uint64_t i) const {
        return Record(*desc_, bytes, data_.fileOffset(i * desc_->recordLength), file_->path());
    }
    // Every record in slot order, read a window of whole records at a time through one
    // buffer, past the cache (PagedFile::readDirect). `windowBytes`: the buffer's size, at
    // least one record.
    void scan(const std::function<void(std::uint64_t, const Record&)>& each,
              std::size_t windowBytes = kScanWindow) const;
    static constexpr std::size_t kScanWindow = 256u << 10;
    // The text (NT: UTF-16LE) or bytes (I) of a blob field.
    std::string blobBytes(const Record& r, int field) const;
    std::string blobText(const Record& r, int field) const;

private:
    PagedFile* file_;
    const TableDesc* desc_;
    Object data_;
    BlobObject blobs_;
    std::uint64_t slots_ = 0;
};

// The fields a table's walk reads of each record, kept compactly in memory after one pass,
// so that records read in any order afterwards come from here and not from the file. Each
// field keeps exactly the bytes a Record reads of it: fixed-length strings without their
// trailing spaces (NC) or unused length (NVC), UTF-16 of ASCII and basic Cyrillic a byte a
// character, all-zero bytes as one tag. Expanded back, the record reads as the file's did.
class RecordArena {
public:
    // `fields`: indexes into the description's fields. `blockBytes`: the arena grows in
    // blocks of this size (a record longer than a block gets one of its own).
    RecordArena(const TableDesc& desc, std::vector<int> fields, std::uint64_t slots,
                std::size_t blockBytes = kBlockBytes);
    const std::vector<int>& fields() const { return fields_; }
    // Keeps the record of a slot; false (and nothing kept) when the arena's bytes would pass
    // 4 GiB.
    bool add(std::uint64_t slot, const std::uint8_t* record);
    // A string field kept a byte a character: its text without the UTF-16 in between.
    struct Text {
        const std::uint8_t* bytes = nullptr;  // nullptr: not kept so
        std::uint32_t units = 0, pad = 0;     // pad: an NC's trailing spaces
        // As Record::string reads the field.
        std::string utf8() const;
    };
    // Writes the kept fields of a slot's record at their places in `out` (a record's length);
    // false when the slot keeps none. With `texts` (one per field of the description), the
    // strings kept a byte a character are given there instead of written to `out`; the
    // others' entries are cleared.
    TARNEL_ROW_PATH bool expand(std::uint64_t slot, std::uint8_t* out, Text* texts = nullptr) const;
    TARNEL_ROW_PATH void prefetch(std::uint64_t slot) const;
    // Bytes held, its blocks and slot table.
    std::size_t bytes() const;
    static constexpr std::size_t kBlockBytes = 4u << 20;

private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    static constexpr unsigned kOffsetBits = 22;  // a location: block << 22 | offset
    const std::uint8_t* at(std::uint32_t loc) const {
        return blocks_[loc >> kOffsetBits].get() + (loc & ((1u << kOffsetBits) - 1));
    }
    const TableDesc* desc_;
    std::vector<int> fields_;
    std::size_t blockBytes_;
    std::vector<std::unique_ptr<std::uint8_t[], ChunkFree>> blocks_;
    std::vector<std::size_t> blockSizes_;
    std::size_t used_ = 0;            // in the last block
    std::vector<std::uint32_t> loc_;  // per slot
    std::vector<std::uint8_t> scratch_;
    std::size_t bytes_ = 0;
    mutable std::array<std::uint64_t, 8> ahead_{};  // the slots last prefetched
    mutable std::size_t aheadAt_ = 0;
};

// The opened file: header, root object and every table description.
class Database {
public:
    explicit Database(const std::string& path, std::size_t cacheBytes = kDefaultCache)
        : Database(std::make_unique<PagedFile>(path, cacheBytes)) {}
    explicit Database(std::unique_ptr<PagedFile> file);
    PagedFile& file() { return *file_; }
    const std::string& path() const { return file_->path(); }
    const std::string& language() const { return language_; }
    // The description of a table, case-insensitively; nullptr when absent.
    const TableDesc* find(std::string_view name) const;
    const std::vector<TableDesc>& tables() const { return tables_; }
    // Number of free pages as the free-pages object states it.
    std::uint32_t freePageCount() const { return freePages_; }

private:
    std::unique_ptr<PagedFile> file_;
    std::string language_;
    std::vector<TableDesc> tables_;
    std::map<std::string, std::size_t> byName_;  // upper-cased ASCII name
    std::uint32_t freePages_ = 0;
};

std::string upperAscii(std::string_view s);

}  // namespace enterprise::onecd
