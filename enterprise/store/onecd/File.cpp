/*
 * Reads a paged database file in layers, from raw bytes up to typed field values. A ByteSource
 * supplies bytes, PagedFile checks the header and caches pages behind a mutex, Object maps byte
 * ranges onto its list of pages, and BlobObject follows block chains. Database opens the root
 * object, parses the table descriptions and indexes them by name; Table and Record then use the
 * offsets laid out there. Broken structure is reported with a place in the file. RecordArena works
 * on records already read: it packs chosen fields into memory and expands them back to the same
 * record offsets.
 */
#include "enterprise/store/onecd/File.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <sys/mman.h>

#include <cerrno>
#include <cstdlib>
#else
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <malloc.h>
#include <windows.h>
#endif

#include "automation/AutomationError.h"
#include "automation/Text.h"
#include "enterprise/store/SystemError.h"
#include "enterprise/store/v8/Brace.h"

namespace enterprise::onecd {

// Bytes of 0x80 and above pass through unchanged, so UTF-8 stays intact but Cyrillic letters keep
// their case. Both the keys of byName_ and the names looked up in it go through here, which is
// what makes the two sides match.
std::string upperAscii(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// ---- Byte sources ----

namespace {

// Reads a file on disk at given offsets. On Windows the one stream's position is shared by all
// calls, so readAt calls must not overlap; elsewhere pread takes its offset with the call. The
// size is taken once at opening and does not follow later changes of the file.
class FileSource final : public ByteSource {
public:
    explicit FileSource(const std::string& path) {
        std::error_code ec;
        const std::filesystem::path file(std::u8string(path.begin(), path.end()));  // UTF-8 names
        size_ = std::filesystem::file_size(file, ec);
        if (ec)
            onecd::fail(path, "Не удается открыть файл: " + fileErrorText(ec));
#ifdef _WIN32
        in_.open(file, std::ios::binary | std::ios::in);
        if (!in_)
            onecd::fail(path, "Не удается открыть файл");
#else
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0)
            onecd::fail(path, "Не удается открыть файл: " + fileErrorText(errno));
#endif
    }
    // A copy would hold the same descriptor, and its destructor would close it a second time.
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
#ifdef _WIN32
    ~FileSource() override = default;
    bool readAt(std::uint64_t offset, void* out, std::size_t n) override {
        // A read that failed earlier leaves the stream's error bits set, and until they are
        // cleared further reads would fail too.
        in_.clear();
        in_.seekg(static_cast<std::streamoff>(offset));
        in_.read(static_cast<char*>(out), static_cast<std::streamsize>(n));
        return static_cast<bool>(in_);
    }
#else
    ~FileSource() override {
        ::close(fd_);
    }
    bool readAt(std::uint64_t offset, void* out, std::size_t n) override {
        auto* p = static_cast<char*>(out);
        // pread may deliver fewer bytes than asked for, so the loop goes on from where it stopped.
        // An interrupted call is repeated; a result of 0 is the end of the file and counts as a
        // failure, since callers expect all n bytes or false.
        while (n > 0) {
            ssize_t got = ::pread(fd_, p, n, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            p += got;
            n -= static_cast<std::size_t>(got);
            offset += static_cast<std::uint64_t>(got);
        }
        return true;
    }
#endif
    std::uint64_t size() const override {
        return size_;
    }

private:
    std::uint64_t size_ = 0;
#ifdef _WIN32
    std::ifstream in_;
#else
    int fd_ = -1;
#endif
};

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t size() const override { return bytes_.size(); }
    bool readAt(std::uint64_t offset, void* out, std::size_t n) override {
        // Written as a subtraction so that offset + n cannot wrap around. With 100 bytes held,
        // offset 90 and n 20, the test is 20 > 10 and the read is refused.
        if (offset > bytes_.size() || n > bytes_.size() - offset)
            return false;
        std::memcpy(out, bytes_.data() + offset, n);
        return true;
    }

private:
    std::string bytes_;
};

}  // namespace

std::unique_ptr<ByteSource> fileSource(const std::string& path) {
    return std::make_unique<FileSource>(path);
}

std::unique_ptr<ByteSource> memorySource(std::string bytes) {
    return std::make_unique<MemorySource>(std::move(bytes));
}

// ---- PagedFile ----

namespace {
// The physical memory, 0 when unknown.
std::uint64_t memoryBytes() {
#ifdef _WIN32
    MEMORYSTATUSEX m{};
    // GlobalMemoryStatusEx fails unless the structure states its own size first.
    m.dwLength = sizeof m;
    return GlobalMemoryStatusEx(&m) ? m.ullTotalPhys : 0;
#else
    const long pages = ::sysconf(_SC_PHYS_PAGES), unit = ::sysconf(_SC_PAGE_SIZE);
    return pages > 0 && unit > 0 ? std::uint64_t(pages) * std::uint64_t(unit) : 0;
#endif
}
}  // namespace

PagedFile::PagedFile(std::unique_ptr<ByteSource> source, std::string name, std::size_t cacheBytes)
    : path_(std::move(name)), source_(std::move(source)) {
    // `name` has been moved from by now, so the messages below take the path from the member.
    const std::string& path = path_;
    const std::uint64_t size = source_->size();
    if (size < 24)
        onecd::failAt(path, "Файл короче своего заголовка", size);
    std::uint8_t h[24];
    if (!source_->readAt(0, h, sizeof h))
        onecd::failAt(path, "Не удается прочитать заголовок файла", 0);
    if (std::memcmp(h, "1CDBMSV8", 8) != 0)
        onecd::failAt(path, "Это не файл информационной базы: нет сигнатуры 1CDBMSV8", 0);
    if (h[8] == 8 && h[9] == 2 && h[10] == 14 && h[11] == 0) {
        format_ = Format::V8_2_14;
        pageSize_ = 4096;
    } else if (h[8] == 8 && h[9] == 3 && h[10] == 8 && h[11] == 0) {
        format_ = Format::V8_3_8;
        pageSize_ = readU32(h + 20);
        // A power of two has no bits in common with the number below it: 8192 & 8191 is 0, while
        // 12288 & 12287 is 8192. page() relies on this range as well, since a chunk of 4 MiB then
        // divides into whole pages.
        if (pageSize_ < 4096 || pageSize_ > 65536 || (pageSize_ & (pageSize_ - 1)) != 0)
            onecd::failAt(
                path, "Размер страницы " + std::to_string(pageSize_) + " не поддерживается", 20);
    } else {
        onecd::failAt(path,
                      "Версия формата файла " + std::to_string(h[8]) + "." + std::to_string(h[9]) +
                          "." + std::to_string(h[10]) + "." + std::to_string(h[11]) +
                          " не поддерживается (поддерживаются 8.2.14 и 8.3.8)",
                      8);
    }
    if (size % pageSize_ != 0)
        onecd::failAt(path,
                      "Размер файла " + std::to_string(size) + " не кратен размеру страницы " +
                          std::to_string(pageSize_) + " (файл обрезан?)",
                      size);
    // The stated count may be lower than the file's real one but not higher. page() takes the
    // stated count as its limit, so pages behind it are treated as lying outside the file.
    std::uint64_t actual = size / pageSize_;
    std::uint32_t stated = readU32(h + 12);
    if (stated > actual)
        onecd::failAt(path,
                      "В заголовке указано страниц: " + std::to_string(stated) + ", а в файле их " +
                          std::to_string(actual) + " (файл обрезан?)",
                      12);
    // Opening a database needs three pages: the header on page 0, the free-page object on page 1
    // and the root object on page 2.
    if (stated < 3)
        onecd::failAt(path, "В заголовке указано всего страниц: " + std::to_string(stated), 12);
    pageCount_ = stated;
    // The default is a quarter of the physical memory, but at least 64 MiB: 16 GiB of memory gives
    // 4 GiB, and an unknown amount, reported as 0, gives 64 MiB.
    if (cacheBytes == kDefaultCache)
        cacheBytes =
            static_cast<std::size_t>(std::max<std::uint64_t>(64u << 20, memoryBytes() / 4));
    budget_ = cacheBytes;
    // There is no use in more slots than the file has pages. A budget of 64 MiB over an 8 MiB file
    // with pages of 4096 bytes gives 2048 slots; a tiny budget still gives eight.
    cacheLimit_ =
        std::max<std::size_t>(8, std::min<std::uint64_t>(cacheBytes, fileSize()) / pageSize_);
}

// Open addressing with linear probing. Slot 0 marks a free entry, so callers number slots from 1.
// The page must not be in the table yet, as no check is made for it. Growing at half full also
// guarantees a free entry to end each probe: with 64 entries, the 33rd insertion doubles the
// table. An empty table grows at its first insertion.
void PageSlots::insert(std::uint32_t page, std::uint32_t slot) {
    if ((used_ + 1) * 2 > table_.size())  // at most half full: probes stay short
        grow();
    std::size_t i = home(page);
    while (table_[i].slot != 0)
        i = (i + 1) & mask_;
    table_[i] = {page, slot};
    ++used_;
}

// Removes the entry only if it names both this page and this slot. A slot whose read failed is
// marked as page 0 without holding it; when that slot is reused, comparing the slot keeps the real
// entry of page 0, held elsewhere, in place.
void PageSlots::erase(std::uint32_t page, std::uint32_t slot) {
    if (table_.empty())
        return;
    std::size_t i = home(page);
    while (table_[i].slot != 0 && table_[i].page != page)
        i = (i + 1) & mask_;
    if (table_[i].slot == 0 || table_[i].slot != slot)
        return;
    // Backward shift: an entry after the hole moves into it unless its home lies between.
    for (std::size_t j = (i + 1) & mask_; table_[j].slot != 0; j = (j + 1) & mask_) {
        const std::size_t k = home(table_[j].page);
        // An entry stays if its home lies after the hole, up to its own position, going round the
        // end of the table where needed. With the hole at 5 and an entry at 7, home 6 stays and
        // home 4 moves. With the hole at 62 and an entry at 1, homes 63 and 0 stay and home 60
        // moves. Leaving a hole in a probe path would make later entries unfindable.
        const bool stays = i <= j ? (i < k && k <= j) : (i < k || k <= j);
        if (!stays) {
            table_[i] = table_[j];
            i = j;
        }
    }
    table_[i] = {};
    --used_;
}

void PageSlots::grow() {
    std::vector<Entry> old = std::move(table_);
    const std::size_t size = old.empty() ? 64 : old.size() * 2;
    table_.assign(size, Entry{});
    mask_ = size - 1;
    // Ends as 32 minus the binary logarithm of the size: 64 entries give 26.
    shift_ = 32;
    for (std::size_t n = size; n > 1; n >>= 1)
        --shift_;
    // The insertions below count the entries again. They cannot call grow in turn, because the old
    // entries fill no more than a quarter of the doubled table.
    used_ = 0;
    for (const Entry& e : old)
        if (e.slot != 0)
            insert(e.page, e.slot);
}

namespace {
constexpr std::size_t kChunkBytes = 4u << 20;  // a multiple of every page size, and of 2 MiB

// `bytes` aligned to 2 MiB and offered to the system for huge pages: one fault and one
// translation entry for 2 MiB rather than for 4 KiB.
std::uint8_t* newChunk(std::size_t bytes = kChunkBytes) {
    // Blocks under 2 MiB, which the record arena may ask for, cannot hold a huge page and are
    // aligned to 64 bytes only. The size is not rounded up.
    const bool huge = bytes >= (2u << 20);
    const std::size_t align = huge ? 2u << 20 : 64;
#ifdef _WIN32
    auto* p = static_cast<std::uint8_t*>(_aligned_malloc(bytes, align));
#else
    void* v = nullptr;
    auto* p = ::posix_memalign(&v, align, bytes) == 0 ? static_cast<std::uint8_t*>(v) : nullptr;
#ifdef MADV_HUGEPAGE
    if (p && huge)
        ::madvise(p, bytes, MADV_HUGEPAGE);  // a hint: without it, ordinary pages
#endif
#endif
    if (!p)
        throw std::bad_alloc();
    return p;
}
}  // namespace

// Must match the allocation in newChunk: memory from _aligned_malloc may not be given to free,
// while memory from posix_memalign may.
void ChunkFree::operator()(std::uint8_t* p) const {
#ifdef _WIN32
    _aligned_free(p);
#else
    std::free(p);
#endif
}

// Returns the page's bytes in the cache, reading them first if needed. The callers here hold
// mutex_ and copy what they need before releasing it, because the pointer is good only until the
// slot is given to another page. Slot numbers in slotOf_ are one higher than the index into
// slots_, as 0 means not found.
const std::uint8_t* PagedFile::page(std::uint32_t n) {
    if (n >= pageCount_)
        failAt("Страница " + std::to_string(n) +
                   " за пределами файла (страниц в файле: " + std::to_string(pageCount_) + ")",
               fileSize());
    if (std::uint32_t slot = slotOf_.find(n)) {
        slots_[slot - 1].used = true;
        return slots_[slot - 1].bytes;
    }
    // CLOCK: the hand passes over recently used slots once before taking them.
    std::size_t victim;
    // Until the limit is reached, slots are added rather than reused, and memory is taken a chunk
    // at a time. With pages of 4096 bytes a chunk holds 1024 slots, so the slot of index 1024
    // starts the second chunk. Growing chunks_ moves the owning pointers, not the memory, so the
    // `bytes` of older slots stay valid.
    if (slots_.size() < cacheLimit_) {
        const std::size_t perChunk = kChunkBytes / pageSize_, k = slots_.size();
        if (k % perChunk == 0)
            chunks_.emplace_back(newChunk());
        slots_.emplace_back();
        slots_.back().bytes = chunks_.back().get() + (k % perChunk) * pageSize_;
        victim = slots_.size() - 1;
    } else {
        // The loop ends within one full turn, since it clears the flags it passes and would meet
        // the first cleared slot again.
        while (slots_[hand_].used) {
            slots_[hand_].used = false;
            hand_ = (hand_ + 1) % slots_.size();
        }
        victim = hand_;
        hand_ = (hand_ + 1) % slots_.size();
        // The old page is forgotten before its bytes are overwritten. If the read below then
        // fails, perhaps halfway, no entry leads to the damaged bytes.
        slotOf_.erase(slots_[victim].page, static_cast<std::uint32_t>(victim + 1));
    }
    Slot& slot = slots_[victim];
    if (!source_->readAt(std::uint64_t(n) * pageSize_, slot.bytes, pageSize_)) {
        slot.page = 0;
        failPage(n, 0, "Не удается прочитать страницу " + std::to_string(n));
    }
    bytesRead_ += pageSize_;
    slot.page = n;
    slot.used = true;
    // The page is entered only after its read has succeeded, so find cannot return a slot without
    // valid contents.
    slotOf_.insert(n, static_cast<std::uint32_t>(victim + 1));
    return slot.bytes;
}

// Copies out under the lock, since another thread's read could reuse the slot as soon as it is
// released. The range must lie within one page; only the page number is checked here, and Object
// splits longer reads accordingly.
void PagedFile::read(std::uint32_t n, std::uint32_t offset, std::uint32_t count,
                     std::uint8_t* out) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::memcpy(out, page(n) + offset, count);
}

// For single lookups that should not disturb the cache. A cached page is copied without being
// marked as used; while there are still free slots the page is cached as usual; once the cache is
// full just the requested bytes are read from the source, and no page is evicted for them.
void PagedFile::readUncached(std::uint32_t n, std::uint32_t offset, std::uint32_t count,
                             std::uint8_t* out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (const std::uint32_t slot = n < pageCount_ ? slotOf_.find(n) : 0) {
        std::memcpy(out, slots_[slot - 1].bytes + offset, count);
        return;
    }
    if (n >= pageCount_ || slots_.size() < cacheLimit_) {
        std::memcpy(out, page(n) + offset, count);  // fails naming a page past the end
        return;
    }
    if (!source_->readAt(std::uint64_t(n) * pageSize_ + offset, out, count))
        failPage(n, offset, "Не удается прочитать страницу " + std::to_string(n));
    bytesRead_ += count;
}

// Reads a run of consecutive pages straight into the caller's buffer, neither consulting nor
// filling the cache. Unlike the other reads, the range may cross page boundaries, so its end is
// checked against the file as well as its first page.
void PagedFile::readDirect(std::uint32_t n, std::uint32_t offset, std::size_t count,
                           std::uint8_t* out) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::uint64_t end = std::uint64_t(n) * pageSize_ + offset + count;
    // Must come before the subtraction below: with an empty range at the start of page 0, `end -
    // 1` would wrap around.
    if (count == 0)
        return;
    if (n >= pageCount_ || end > fileSize()) {
        // Names the last page the range touches. With 10 pages of 4096 bytes, 8192 bytes from page
        // 9 end at 45056, so the message names page 10 rather than page 9, which exists.
        const std::uint64_t past = std::max<std::uint64_t>(n, (end - 1) / pageSize_);
        failAt("Страница " + std::to_string(past) +
                   " за пределами файла (страниц в файле: " + std::to_string(pageCount_) + ")",
               fileSize());
    }
    if (!source_->readAt(std::uint64_t(n) * pageSize_ + offset, out, count))
        failPage(n, offset, "Не удается прочитать страницу " + std::to_string(n));
    bytesRead_ += count;
}

// Hints the processor about bytes already in the cache, one hint per 64 bytes. A page that is not
// cached is left alone: nothing is read from the source, and the slot is not marked as used. The
// lock is needed because slotOf_ and slots_ may change meanwhile.
void PagedFile::prefetch(std::uint32_t n, std::uint32_t offset, std::uint32_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::uint32_t slot = n < pageCount_ ? slotOf_.find(n) : 0;
    if (!slot || offset >= pageSize_)
        return;
    const std::uint8_t* p = slots_[slot - 1].bytes + offset;
    const std::uint32_t end = std::min(count, pageSize_ - offset);
#if defined(__GNUC__) || defined(__clang__)
    for (std::uint32_t k = 0; k < end; k += 64)
        __builtin_prefetch(p + k);
#else
    (void)p;
    (void)end;
#endif
}

// ---- Object ----

namespace {
// Rounds up: 4097 bytes in pages of 4096 take 2, and 0 bytes take 0, so an empty object needs no
// data pages. The sum does not overflow here because object lengths are first checked against the
// file size.
std::uint64_t ceilDiv(std::uint64_t a, std::uint64_t b) {
    return (a + b - 1) / b;
}
}  // namespace

// Collects the complete list of data pages at once, so that later reads find a page by a plain
// division. After construction pages_ holds exactly as many pages as length_ needs, none of them
// page 0 or past the file's end. Read methods index pages_ on the strength of that.
Object::Object(PagedFile& file, std::uint32_t headerPage) : file_(&file), header_(headerPage) {
    const std::uint32_t P = file.pageSize();
    if (headerPage == 0 || headerPage >= file.pageCount())
        file.failAt(
            "Страница заголовка объекта " + std::to_string(headerPage) + " за пределами файла",
            file.fileSize());
    std::vector<std::uint8_t> h(P);
    file.read(headerPage, 0, P, h.data());
    auto checkPage = [&](std::uint32_t page, std::uint32_t slotOffset, std::uint32_t inPage) {
        if (page == 0 || page >= file.pageCount())
            file.failPage(inPage, slotOffset,
                          "Объект на странице " + std::to_string(headerPage) +
                              " ссылается на страницу " + std::to_string(page) +
                              " за пределами файла (страниц в файле: " +
                              std::to_string(file.pageCount()) + ")");
    };
    // Both formats list the data pages in index pages whose numbers follow the header at
    // byte 24; 8.3.8 may instead list the data pages there directly (fat level 0).
    // What differs is read here; one loop below collects the pages.
    bool direct = false;
    std::uint64_t indexPages = 0;
    std::uint32_t entriesAt = 0;  // first entry within an index page
    std::uint64_t perIndex = 0;   // entries an index page holds
    bool countedIndex = false;    // an index page states its entry count first
    std::uint64_t needed = 0;
    if (file.format() == Format::V8_2_14) {
        if (std::memcmp(h.data(), "1CDBOBV8", 8) != 0)
            file.failPage(
                headerPage, 0,
                "Нет сигнатуры объекта 1CDBOBV8 на странице " + std::to_string(headerPage));
        length_ = readU32(h.data() + 8);
        // This bound also limits all that is derived from the length: the number of pages, the
        // index pages and the strings that callers size by length().
        if (length_ > file.fileSize())
            file.failPage(headerPage, 8,
                          "Длина объекта " + std::to_string(length_) + " больше размера файла");
        needed = ceilDiv(length_, P);
        // An index page of 4096 bytes holds a count and 1023 entries. The header page has room for
        // (4096 - 24) / 4 = 1018 index page numbers, which is the limit checked next.
        indexPages = ceilDiv(needed, 1023);
        if (indexPages > 1018)
            file.failPage(headerPage, 8, "Для длины объекта нужно больше 1018 страниц размещения");
        entriesAt = 4;
        perIndex = 1023;
        countedIndex = true;
    } else {
        if (h[0] != 0x1C || h[1] != 0xFD)
            file.failPage(headerPage, 0,
                          "Нет сигнатуры объекта 1C FD на странице " + std::to_string(headerPage));
        auto fat = static_cast<std::int16_t>(readU16(h.data() + 2));
        length_ = readU64(h.data() + 16);
        if (length_ > file.fileSize())
            file.failPage(headerPage, 16,
                          "Длина объекта " + std::to_string(length_) + " больше размера файла");
        needed = ceilDiv(length_, P);
        // The 24 bytes of the header take the place of six entries: a page of 8192 bytes leaves
        // 2042.
        const std::uint64_t slots = P / 4 - 6;
        if (fat == 0) {
            if (needed > slots)
                file.failPage(headerPage, 16,
                              "Для длины объекта нужно больше страниц, чем вмещает прямой список");
            direct = true;
        } else if (fat == 1) {
            perIndex = P / 4;
            indexPages = ceilDiv(needed, perIndex);
            if (indexPages > slots)
                file.failPage(
                    headerPage, 16,
                    "Для длины объекта нужно больше страниц размещения, чем вмещает заголовок");
        } else {
            file.failPage(headerPage, 2,
                          "Неизвестный уровень размещения объекта: " + std::to_string(fat));
        }
    }
    // What the lists really hold is counted below; a stated length reserves no more than
    // a sparse file could back.
    pages_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(needed, 1u << 16)));
    std::vector<std::uint8_t> idx(P);
    // A direct list is one index page: the header itself, its entries from byte 24.
    const std::uint64_t lists = direct ? 1 : indexPages;
    for (std::uint64_t i = 0; i < lists; ++i) {
        std::uint32_t ip = headerPage;
        const std::uint8_t* list = h.data();
        std::uint32_t first = 24;
        std::uint64_t count = needed;
        if (!direct) {
            auto slot = static_cast<std::uint32_t>(24 + 4 * i);
            ip = readU32(h.data() + slot);
            checkPage(ip, slot, headerPage);
            file.read(ip, 0, P, idx.data());
            list = idx.data();
            first = entriesAt;
            count = perIndex;
            if (countedIndex) {
                // Read as signed so that a count with its top bit set is refused as negative.
                auto stated = static_cast<std::int32_t>(readU32(idx.data()));
                if (stated < 0 || stated > 1023)
                    file.failPage(
                        ip, 0,
                        "Неверное число записей на странице размещения: " + std::to_string(stated));
                count = static_cast<std::uint64_t>(stated);
            }
        }
        // Stops once the length is covered, so surplus entries in a list are neither checked nor
        // kept.
        for (std::uint64_t k = 0; k < count && pages_.size() < needed; ++k) {
            auto off = static_cast<std::uint32_t>(first + 4 * k);
            std::uint32_t dp = readU32(list + off);
            // The error points at the entry itself: `ip` is the page holding the list, which for a
            // direct list is the header page, and `off` is the entry's place on it.
            checkPage(dp, off, ip);
            pages_.push_back(dp);
        }
    }
    // Can happen only where index pages state their own count, as these may add up to less than
    // the length needs. In the other layouts the counts above always suffice.
    if (pages_.size() < needed)
        file.failPage(headerPage, 8,
                      "Объект на странице " + std::to_string(headerPage) +
                          " перечисляет страниц: " + std::to_string(pages_.size()) +
                          ", а для его длины нужно " + std::to_string(needed));
}

void Object::read(std::uint64_t offset, std::size_t n, std::uint8_t* out) const {
    readSpan(offset, n, out, true);
}

void Object::readUncached(std::uint64_t offset, std::size_t n, std::uint8_t* out) const {
    readSpan(offset, n, out, false);
}

void Object::readDirect(std::uint64_t offset, std::size_t n, std::uint8_t* out) const {
    if (offset > length_ || n > length_ - offset || n == 0) {
        readSpan(offset, n, out, true);  // fails as the other reads do, or reads nothing
        return;
    }
    const std::uint32_t P = file_->pageSize();
    while (n > 0) {
        auto k = static_cast<std::size_t>(offset / P);
        auto in = static_cast<std::uint32_t>(offset % P);
        // The run of pages that follow each other in the file, read at once.
        std::size_t take = std::min<std::uint64_t>(n, P - in);
        std::size_t last = k;
        // Pages that are neighbours in the file join one read. With pages 7, 8 and 12 of 4096
        // bytes, 10000 bytes from offset 100 become 3996 + 4096 = 8092 bytes from pages 7 and 8,
        // then 1908 bytes from page 12.
        while (take < n && last + 1 < pages_.size() && pages_[last + 1] == pages_[last] + 1) {
            ++last;
            take = std::min<std::uint64_t>(n, take + P);
        }
        file_->readDirect(pages_[k], in, take, out);
        out += take;
        offset += take;
        n -= take;
    }
}

// Covers at most two pages, which suits a record crossing a page boundary; PagedFile cuts the
// second part off at the page's end. An object without a file, as a table without a data page has,
// is passed over, and so is an offset past the end.
void Object::prefetch(std::uint64_t offset, std::size_t n) const {
    const std::uint32_t P = file_ ? file_->pageSize() : 0;
    if (!file_ || offset >= length_ || offset / P >= pages_.size())
        return;
    const auto in = static_cast<std::uint32_t>(offset % P);
    const auto k = static_cast<std::size_t>(offset / P);
    const auto take = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, P - in));
    file_->prefetch(pages_[k], in, take);
    if (take < n && k + 1 < pages_.size())
        file_->prefetch(pages_[k + 1], 0, static_cast<std::uint32_t>(n - take));
}

// Splits a byte range at page boundaries and copies it piece by piece. The whole range is checked
// first, by subtraction to avoid wrapping, so a bad range fails before a byte is written. An
// object without a file can serve only empty reads; a longer one throws with no file position to
// name.
void Object::readSpan(std::uint64_t offset, std::size_t n, std::uint8_t* out, bool cached) const {
    if (offset > length_ || n > length_ - offset) {
        if (!file_)
            throw automation::AutomationError::server("Чтение из пустого объекта");
        file_->failPage(header_, 0,
                        "Чтение " + std::to_string(n) + " байт с позиции " +
                            std::to_string(offset) + " выходит за конец объекта на странице " +
                            std::to_string(header_) + " (длина " + std::to_string(length_) + ")");
    }
    if (n == 0)
        return;  // an empty object has no file to read from
    const std::uint32_t P = file_->pageSize();
    while (n > 0) {
        auto k = static_cast<std::size_t>(offset / P);
        auto in = static_cast<std::uint32_t>(offset % P);
        auto take = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, P - in));
        if (cached)
            file_->read(pages_[k], in, take, out);
        else
            file_->readUncached(pages_[k], in, take, out);
        out += take;
        offset += take;
        n -= take;
    }
}

std::string Object::readString(std::uint64_t offset, std::size_t n) const {
    std::string s(n, '\0');
    if (n)
        read(offset, n, reinterpret_cast<std::uint8_t*>(s.data()));
    return s;
}

// Gives the place in the file for error messages. With pages 7 and 12 of 4096 bytes, offset 5000
// lies 904 bytes into page 12, at 50056. An offset past the listed pages gives the header page
// instead of failing, so that reporting a fault cannot raise another.
std::uint64_t Object::fileOffset(std::uint64_t offset) const {
    if (!file_)
        return 0;
    const std::uint32_t P = file_->pageSize();
    auto k = offset / P;
    if (k >= pages_.size())
        return std::uint64_t(header_) * P;
    return std::uint64_t(pages_[k]) * P + offset % P;
}

// ---- BlobObject ----

std::string BlobObject::read(std::uint32_t start, std::optional<std::uint32_t> expected) const {
    // Start 0 with length 0 is how an empty blob is written. Block 0 with a length, or with none
    // expected, is refused below.
    if (expected && *expected == 0 && start == 0)
        return {};
    const std::uint64_t blocks = obj_.length() / 256;
    auto at = [&](std::uint64_t block) { return obj_.fileOffset(block * 256); };
    if (start == 0)
        file_->failAt(
            "Ссылка на блоб с блоком 0 и длиной " + std::to_string(expected ? *expected : 0),
            at(0));
    // Checked before the reserve, so a false length cannot ask for more memory than the blob
    // object's own size.
    if (expected && *expected > obj_.length())
        file_->failAt("Длина блоба " + std::to_string(*expected) + " больше объекта блобов",
                      at(start < blocks ? start : 0));
    std::string out;
    if (expected)
        out.reserve(*expected);
    // Each 256-byte block holds the number of the next block in 4 bytes, the count of used bytes
    // in 2 and up to 250 bytes of data; next 0 ends the chain. A blob of 600 bytes could lie as
    // 250, 250 and 100 in three blocks.
    std::uint64_t block = start;
    std::uint64_t steps = 0;
    std::uint8_t b[256];
    for (;;) {
        if (block >= blocks)
            file_->failAt("Блок блоба " + std::to_string(block) +
                              " за пределами объекта блобов (блоков: " + std::to_string(blocks) +
                              ")",
                          at(0));
        // A chain longer than the number of blocks must have visited one twice, so this ends a
        // loop without keeping track of visited blocks.
        if (++steps > blocks)
            file_->failAt("Цепочка блоков блоба зациклена", at(block));
        obj_.read(block * 256, 256, b);
        std::uint32_t next = readU32(b);
        std::uint16_t used = readU16(b + 4);
        if (used > 250)
            file_->failAt("Блок блоба занимает " + std::to_string(used) + " байт из 250",
                          at(block) + 4);
        // Compared before appending, so the result does not outgrow the expected length. A chain
        // that ends too early is caught after the loop.
        if (expected && out.size() + used > *expected)
            file_->failAt("Цепочка блоков блоба длиннее длины блоба " + std::to_string(*expected),
                          at(block));
        out.append(reinterpret_cast<const char*>(b + 6), used);
        if (next == 0)
            break;
        block = next;
    }
    if (expected && out.size() != *expected)
        file_->failAt("В цепочке блоков блоба " + std::to_string(out.size()) +
                          " байт, а длина блоба " + std::to_string(*expected),
                      at(start));
    return out;
}

// ---- Table descriptions ----

int TableDesc::find(std::string_view n) const {
    // Compares without regard to case for ASCII letters only and without building upper-case
    // copies. Other bytes must be equal, so Cyrillic names match case for case. The first match
    // wins; the equal sizes checked first keep f[k] in range.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto& f = fields[i].name;
        if (f.size() != n.size())
            continue;
        bool eq = true;
        for (std::size_t k = 0; k < n.size() && eq; ++k) {
            char a = f[k], b = n[k];
            if (a >= 'a' && a <= 'z')
                a = static_cast<char>(a - 32);
            if (b >= 'a' && b <= 'z')
                b = static_cast<char>(b - 32);
            eq = a == b;
        }
        if (eq)
            return static_cast<int>(i);
    }
    return -1;
}

namespace {

// The bytes a field's value takes in the record, without its NULL flag.
std::uint32_t valueSize(const FieldDesc& f) {
    // Sizes follow from the declared length, not the content, which keeps records at a fixed
    // length. An N of 5 digits takes (5 + 2) / 2 = 3 bytes for sign and digits, an NVC of 10
    // characters 22 bytes including its count, and an NC of 10 takes 20.
    switch (f.type) {
        case FieldType::B:
            return static_cast<std::uint32_t>(f.length);
        case FieldType::L:
            return 1;
        case FieldType::N:
            return static_cast<std::uint32_t>(f.length + 2) / 2;
        case FieldType::NC:
            return static_cast<std::uint32_t>(f.length) * 2;
        case FieldType::NVC:
            return static_cast<std::uint32_t>(f.length) * 2 + 2;
        case FieldType::RV:
            return 16;
        case FieldType::NT:
        case FieldType::I:
        case FieldType::T:
            return 8;
        case FieldType::DT:
            return 7;
        case FieldType::VB:
            return static_cast<std::uint32_t>(f.length) + 2;
    }
    return 0;
}

// One entry of the Fields list: {name, type, nullable, length, precision, case}.
FieldDesc parseField(const BraceNode& f, std::size_t i,
                     const std::function<void(const std::string&)>& bad) {
    // `bad` is relied on not to return, because the code after each call goes on to use the value
    // just refused. Only the first five items are read.
    if (!f.isList() || f.size() < 5)
        bad("поле " + std::to_string(i) + " записано неверно");
    FieldDesc fd;
    fd.name = braceText(f.at(0));
    std::string type = braceText(f.at(1));
    static const std::pair<const char*, FieldType> kTypes[] = {
        {"B", FieldType::B},   {"L", FieldType::L},     {"N", FieldType::N},
        {"NC", FieldType::NC}, {"NVC", FieldType::NVC}, {"RV", FieldType::RV},
        {"NT", FieldType::NT}, {"I", FieldType::I},     {"T", FieldType::T},
        {"DT", FieldType::DT}, {"VB", FieldType::VB}};
    bool known = false;
    for (const auto& [name, ft] : kTypes)
        if (type == name) {
            fd.type = ft;
            known = true;
        }
    if (!known)
        bad("у поля " + fd.name + " неизвестный тип \"" + type + "\"");
    fd.nullable = braceInt(f.at(2), 0) != 0;
    // The fallback of -1 falls into the refused range, so an unreadable number ends as an error
    // rather than as a length of 0. A precision within the length is also what decodeBcd demands.
    long long len = braceInt(f.at(3), -1), prec = braceInt(f.at(4), -1);
    if (len < 0 || len > 65535 || prec < 0 || prec > len)
        bad("у поля " + fd.name + " неверная длина или точность");
    fd.length = static_cast<int>(len);
    fd.precision = static_cast<int>(prec);
    if (fd.type == FieldType::N && fd.length > 99)
        bad("у поля " + fd.name + " слишком много цифр");
    if (fd.type == FieldType::B && fd.length == 0)
        bad("у поля " + fd.name + " нулевая длина");
    return fd;
}

}  // namespace

TableDesc parseTableDescription(std::string_view text, const std::string& file,
                                std::uint64_t offset) {
    BraceNode root;
    try {
        root = parseBrace(text);
    } catch (const BraceError& e) {
        failAt(file,
               std::string("Описание таблицы не разбирается: ") + e.what() + ", символ " +
                   std::to_string(e.offset) + " текста, начинающегося здесь",
               offset);
    }
    // Null if the text holds nothing, which is why `bad` tests it before taking the table's name.
    // It points into root, so root has to stay alive while the parts are read.
    const BraceNode* t = root.at(0);
    const std::function<void(const std::string&)> bad = [&](const std::string& what) {
        failAt(file, "Описание таблицы " + (t ? braceText(t->at(0)) : std::string()) + ": " + what,
               offset);
    };
    if (!t || !t->isList() || t->size() < 1 || t->items[0].kind != BraceNode::Kind::String)
        bad("это не описание таблицы");
    TableDesc d;
    d.name = t->items[0].text;
    bool haveFields = false, haveFiles = false;
    // Parts are recognised by their first item and may come in any order; those with other keys
    // are passed over, as is the table's name, which is no list.
    for (const auto& part : t->items) {
        if (!part.isList() || part.size() == 0)
            continue;
        std::string key = braceText(part.at(0));
        if (key == "Fields") {
            haveFields = true;
            for (std::size_t i = 1; i < part.size(); ++i)
                d.fields.push_back(parseField(part.items[i], i, bad));
        } else if (key == "Recordlock") {
            d.recordLock = braceText(part.at(1)) == "1";
        } else if (key == "Files") {
            haveFiles = true;
            long long v[3];
            for (std::size_t i = 0; i < 3; ++i) {
                v[i] = braceInt(part.at(i + 1), -1);
                // The three numbers are object header pages and must fit 32 bits. Zero is let
                // through: Table takes it to mean that there is no such object.
                if (v[i] < 0 || v[i] > 0xFFFFFFFFll)
                    bad("список Files записан неверно");
            }
            d.dataPage = static_cast<std::uint32_t>(v[0]);
            d.blobPage = static_cast<std::uint32_t>(v[1]);
            d.indexPage = static_cast<std::uint32_t>(v[2]);
        }
    }
    if (!haveFields)
        bad("нет списка Fields");
    if (!haveFiles)
        bad("нет списка Files");
    // Offsets depend on the record lock as well as on the fields, and the lock may be listed after
    // them, so the layout waits until all parts are read.
    if (!layOutRecord(d))
        bad("запись длиннее 1 МиБ");
    return d;
}

// Sets each field's size and offset and the record's length. Byte 0 is the flag that Table tests
// for a deleted record, then come RV fields, then the rest in the order listed, each nullable one
// after a flag byte. A nullable N of 10 digits with a plain RV gives: RV at 1, N at 17, length 24.
bool layOutRecord(TableDesc& d) {
    std::uint64_t at = 1;
    bool hasRv = false;
    for (auto& f : d.fields) {
        f.size = valueSize(f);
        if (f.type == FieldType::RV) {
            hasRv = true;
            f.offset = static_cast<std::uint32_t>(at);
            at += f.size + (f.nullable ? 1 : 0);
        }
    }
    // A record lock without a row version still keeps the version's 8 bytes.
    if (d.recordLock && !hasRv)
        at += 8;
    for (auto& f : d.fields)
        if (f.type != FieldType::RV) {
            f.offset = static_cast<std::uint32_t>(at);
            at += f.size + (f.nullable ? 1 : 0);
            if (at > (1u << 20))
                return false;
        }
    // The length is at least 5 even for a table without fields, so Table can divide by it.
    d.recordLength = static_cast<std::uint32_t>(std::max<std::uint64_t>(at, 5));
    return true;
}

// ---- Record ----

void Record::fail(int field, const std::string& what) const {
    const auto& f = desc_->fields[static_cast<std::size_t>(field)];
    failAt(*file_, "Таблица " + desc_->name + ", поле " + f.name + ": " + what, at_ + f.offset);
}

bool Record::isNull(int field) const {
    const auto& f = desc_->fields[static_cast<std::size_t>(field)];
    // The flag precedes the value, and 0 stands for NULL. A field not declared nullable has no
    // flag byte, so its first byte must not be tested.
    return f.nullable && p_[f.offset] == 0;
}

const std::uint8_t* Record::value(int field) const {
    const auto& f = desc_->fields[static_cast<std::size_t>(field)];
    // Steps over the flag without looking at it. The typed readers below build on this and do not
    // check for NULL either, so callers ask isNull first if the field allows it.
    return p_ + f.offset + (f.nullable ? 1 : 0);
}

std::string Record::string(int field) const {
    const auto& f = desc_->fields[static_cast<std::size_t>(field)];
    const std::uint8_t* v = value(field);
    if (f.type == FieldType::NVC) {
        std::uint16_t c = readU16(v);
        // The count comes from the record and the space from the description; a larger count would
        // take the conversion into the next field.
        if (c > f.length)
            fail(field, "длина строки " + std::to_string(c) + " больше длины поля " +
                            std::to_string(f.length));
        return utf16ToUtf8(v + 2, c);
    }
    // An NC field has no count, so its trailing spaces are part of the result.
    if (f.type == FieldType::NC)
        return utf16ToUtf8(v, static_cast<std::size_t>(f.length));
    fail(field, "поле не строковое");
}

automation::Decimal Record::number(int field) const {
    const auto& f = desc_->fields[static_cast<std::size_t>(field)];
    if (f.type != FieldType::N)
        fail(field, "поле не числовое");
    auto d = decodeBcd(value(field), f.length, f.precision);
    if (!d)
        fail(field, "неверное упакованное число");
    return *d;
}

bool Record::boolean(int field) const {
    const auto& f = desc_->fields[static_cast<std::size_t>(field)];
    if (f.type != FieldType::L)
        fail(field, "поле не булево");
    return *value(field) != 0;
}

automation::DateTime Record::date(int field) const {
    const auto& f = desc_->fields[static_cast<std::size_t>(field)];
    if (f.type != FieldType::DT)
        fail(field, "поле не типа дата");
    auto d = decodeDate(value(field));
    if (!d)
        fail(field, "неверная дата");
    return *d;
}

std::string Record::bytes(int field) const {
    const auto& f = desc_->fields[static_cast<std::size_t>(field)];
    const std::uint8_t* v = value(field);
    // VB carries its used length in front, checked like a string's. For other types the stored
    // bytes are returned as they lie, for instance packed digits for an N.
    if (f.type == FieldType::VB) {
        std::uint16_t n = readU16(v);
        if (n > f.length)
            fail(field, "длина двоичных данных больше длины поля");
        return std::string(reinterpret_cast<const char*>(v + 2), n);
    }
    return std::string(reinterpret_cast<const char*>(v), f.size);
}

Guid Record::guid(int field) const {
    const auto& f = desc_->fields[static_cast<std::size_t>(field)];
    if (f.type != FieldType::B || f.length != 16)
        fail(field, "поле не 16-байтовая ссылка");
    return guidFromBytes(value(field));
}

Record::BlobRef Record::blob(int field) const {
    const auto& f = desc_->fields[static_cast<std::size_t>(field)];
    if (f.type != FieldType::NT && f.type != FieldType::I && f.type != FieldType::T)
        fail(field, "поле не хранится в блобах");
    // The 8 bytes are two numbers: the first block in the blob object, then the length in bytes.
    const std::uint8_t* v = value(field);
    return {readU32(v), readU32(v + 4)};
}

// ---- Table ----

Table::Table(PagedFile& file, const TableDesc& desc) : file_(&file), desc_(&desc) {
    // Page 0 means no object. data_ then stays empty, the table has no slots and its reads return
    // false. The description is kept by pointer, so it must outlive the table.
    if (desc.dataPage != 0)
        data_ = Object(file, desc.dataPage);
    if (desc.blobPage != 0)
        blobs_ = BlobObject(file, desc.blobPage);
    if (data_.length() % desc.recordLength != 0)
        file.failPage(desc.dataPage, 0,
                      "Таблица " + desc.name + ": длина объекта записей " +
                          std::to_string(data_.length()) + " не кратна длине записи " +
                          std::to_string(desc.recordLength));
    // Counts slot 0 too, though the reads below start from 1.
    slots_ = data_.length() / desc.recordLength;
}

// False means slot 0, a slot past the end or a deleted record, whose first byte is not 0. For a
// deleted record buf is filled all the same, so callers must go by the result, not the buffer.
bool Table::read(std::uint64_t i, std::vector<std::uint8_t>& buf) const {
    if (i == 0 || i >= slots_)
        return false;
    buf.resize(desc_->recordLength);
    data_.read(i * desc_->recordLength, desc_->recordLength, buf.data());
    return buf[0] == 0;
}

// Same results as read, but a lone lookup does not push pages out of a full cache.
bool Table::readOne(std::uint64_t i, std::vector<std::uint8_t>& buf) const {
    if (i == 0 || i >= slots_)
        return false;
    buf.resize(desc_->recordLength);
    data_.readUncached(i * desc_->recordLength, desc_->recordLength, buf.data());
    return buf[0] == 0;
}

// Walks the live records in slot order through large direct reads that bypass the page cache. The
// Record passed to `each` points into a buffer that the next window overwrites, so it must not be
// kept after the call returns.
void Table::scan(const std::function<void(std::uint64_t, const Record&)>& each,
                 std::size_t windowBytes) const {
    const std::uint32_t L = desc_->recordLength;
    // At least one record, even if it is longer than the window. A window of 1 MiB with records of
    // 100 bytes holds 10485 of them; for a smaller table the buffer shrinks to the table's slots.
    const std::uint64_t perWindow = std::max<std::uint64_t>(1, windowBytes / L);
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(std::min<std::uint64_t>(
                                      perWindow, std::max<std::uint64_t>(slots_, 1))) *
                                  L);
    for (std::uint64_t first = 1; first < slots_; first += perWindow) {
        const std::uint64_t count = std::min(perWindow, slots_ - first);
        data_.readDirect(first * L, static_cast<std::size_t>(count * L), buf.data());
        for (std::uint64_t k = 0; k < count; ++k) {
            const std::uint8_t* p = buf.data() + k * L;
            if (p[0] == 0)
                each(first + k, record(p, first + k));
        }
    }
}

void Table::prefetch(std::uint64_t i) const {
    if (i != 0 && i < slots_)
        data_.prefetch(i * desc_->recordLength, desc_->recordLength);
}

std::string Table::blobBytes(const Record& r, int field) const {
    auto ref = r.blob(field);
    // An empty reference is settled first, so a table without a blob object can still hold empty
    // values.
    if (ref.start == 0 && ref.length == 0)
        return {};
    if (!blobs_.present())
        r.fail(field, "у таблицы нет объекта блобов");
    return blobs_.read(ref.start, ref.length);
}

std::string Table::blobText(const Record& r, int field) const {
    std::string b = blobBytes(r, field);
    const auto& f = desc_->fields[static_cast<std::size_t>(field)];
    // T is stored in code page 1251, one byte a character. Other blob types are taken as UTF-16LE,
    // and an odd last byte is dropped by the division.
    if (f.type == FieldType::T)
        return automation::cp1251ToUtf8(b);
    return utf16ToUtf8(reinterpret_cast<const std::uint8_t*>(b.data()), b.size() / 2);
}

// ---- Database ----

Database::Database(std::unique_ptr<PagedFile> file) : file_(std::move(file)) {
    PagedFile& f = *file_;
    std::uint8_t h[12];
    // Page 1 belongs to the free-page object in both formats. They differ in its signature and in
    // where the count stands: at byte 8 in 8.2.14, at byte 4 in 8.3.8.
    f.read(1, 0, 12, h);
    if (f.format() == Format::V8_2_14) {
        if (std::memcmp(h, "1CDBOBV8", 8) != 0)
            f.failPage(1, 0, "Нет сигнатуры 1CDBOBV8 у объекта свободных страниц");
        freePages_ = readU32(h + 8);
    } else {
        if (h[0] != 0x1C || h[1] != 0xFF)
            f.failPage(1, 0, "Нет сигнатуры 1C FF у объекта свободных страниц");
        freePages_ = readU32(h + 4);
    }
    if (freePages_ > f.pageCount())
        f.failPage(1, 4, "Свободных страниц больше, чем страниц в файле");

    std::string r;
    std::vector<std::uint32_t> refs;
    std::unique_ptr<BlobObject> rootBlobs;
    // References may repeat in a hostile root; bound what all descriptions may read.
    std::uint64_t budget = 2 * f.fileSize();
    // With a file of 10 MiB the budget is 20 MiB, so a root that names the same 1 MiB description
    // again and again is stopped at the 21st.
    auto spend = [&](std::uint64_t n, std::uint64_t at) {
        if (n > budget)
            f.failAt("Описания таблиц занимают больше двух размеров файла", at);
        budget -= n;
    };
    auto parseRoot = [&](std::uint64_t at) {
        // The root starts with 32 bytes for the language, ended early by a zero byte, then the
        // table count in 4 bytes and one 4-byte reference per table. Three tables need 48 bytes.
        if (r.size() < 36)
            f.failAt("Корневой объект короче своего заголовка", at);
        language_ = std::string(r.data(), static_cast<std::size_t>(
                                              std::find(r.data(), r.data() + 32, '\0') - r.data()));
        auto n = static_cast<std::int32_t>(
            readU32(reinterpret_cast<const std::uint8_t*>(r.data() + 32)));
        // Computed in 64 bits, as four times a large count would not fit in 32.
        if (n < 0 || 36 + 4 * std::uint64_t(n) > r.size())
            f.failAt("Число таблиц корневого объекта " + std::to_string(n) +
                         " не согласуется с его длиной",
                     at + 32);
        for (std::int32_t i = 0; i < n; ++i)
            refs.push_back(readU32(reinterpret_cast<const std::uint8_t*>(r.data() + 36 + 4 * i)));
    };
    // Here the root is a plain object and the references are header pages of further objects, each
    // holding one description in UTF-16. The length is known beforehand, so it is charged to the
    // budget before the text is read.
    if (f.format() == Format::V8_2_14) {
        Object root(f, 2);
        r = root.readString(0, static_cast<std::size_t>(root.length()));
        parseRoot(root.fileOffset(0));
        for (auto page : refs) {
            Object d(f, page);
            spend(d.length(), d.fileOffset(0));
            std::string raw = d.readString(0, static_cast<std::size_t>(d.length()));
            std::string text =
                utf16ToUtf8(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size() / 2);
            tables_.push_back(parseTableDescription(text, f.path(), d.fileOffset(0)));
        }
    } else {
        // Here the root is a blob object: block 1 starts the table list, hence the offset 256, and
        // the references are first blocks of the descriptions, whose text is used without
        // conversion. Their lengths are known only after reading, so the charge follows; a single
        // blob is already bounded by the object's size.
        rootBlobs = std::make_unique<BlobObject>(f, 2);
        r = rootBlobs->read(1, std::nullopt);
        parseRoot(rootBlobs->object().fileOffset(256));
        for (auto block : refs) {
            std::string text = rootBlobs->read(block, std::nullopt);
            spend(text.size(), rootBlobs->object().fileOffset(std::uint64_t(block) * 256));
            tables_.push_back(parseTableDescription(
                text, f.path(), rootBlobs->object().fileOffset(std::uint64_t(block) * 256)));
        }
    }
    // Stores indexes, which is possible once tables_ is complete. find returns a pointer into
    // tables_, so the vector must not change while such pointers, among them those kept by Table,
    // are in use.
    for (std::size_t i = 0; i < tables_.size(); ++i)
        byName_.emplace(upperAscii(tables_[i].name), i);
}

const TableDesc* Database::find(std::string_view name) const {
    auto it = byName_.find(upperAscii(name));
    return it == byName_.end() ? nullptr : &tables_[it->second];
}

}  // namespace enterprise::onecd

// ---- RecordArena ----

namespace enterprise::onecd {

namespace {

inline std::uint16_t u16At(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// `units` UTF-16LE units at `v`, after a header: a byte holding the count and whether the
// units are kept a byte each (all ASCII or in the Cyrillic block U+0400..U+047F), or for a
// long string 0xFF, the count in two bytes and a kind (kNarrow, kWide).
constexpr std::uint8_t kWide = 0, kNarrow = 1, kRaw = 2;

// Five ASCII characters become the byte 5 and five bytes; five units outside the narrow ranges
// become 0x85 and ten bytes. The wide short form stops at 126 units because 0x80 + 127 would be
// 0xFF, the mark of the long form. An empty string is the single byte 0.
std::uint8_t* putUnits(std::uint8_t* o, const std::uint8_t* v, std::size_t units) {
    bool narrow = true;
    for (std::size_t k = 0; k < units && narrow; ++k)
        narrow = v[2 * k] < 0x80 && (v[2 * k + 1] == 0 || v[2 * k + 1] == 4);
    if (narrow && units < 0x80) {
        *o++ = static_cast<std::uint8_t>(units);
    } else if (!narrow && units < 0x7F) {
        *o++ = static_cast<std::uint8_t>(0x80 + units);
    } else {
        *o++ = 0xFF;
        *o++ = static_cast<std::uint8_t>(units & 0xFF);
        *o++ = static_cast<std::uint8_t>(units >> 8);
        *o++ = narrow ? kNarrow : kWide;
    }
    if (!narrow) {
        std::memcpy(o, v, 2 * units);
        return o + 2 * units;
    }
    // The top bit stands for a high byte of 4: U+0416 is stored as 0x96, and getUnits turns 0x96
    // back into 0x16 and 4.
    for (std::size_t k = 0; k < units; ++k)
        *o++ = static_cast<std::uint8_t>(v[2 * k] | (v[2 * k + 1] ? 0x80 : 0));
    return o;
}

// The header putUnits wrote: the count and the kind.
const std::uint8_t* unitsHeader(const std::uint8_t* p, std::size_t& units, std::uint8_t& kind) {
    // Returns the position of the first unit. The ranges must mirror putUnits: below 0x80 narrow,
    // up to 0xFE wide, and 0xFF for the long form, the only one that can also say kRaw.
    const std::uint8_t b = *p++;
    if (b < 0x80) {
        units = b;
        kind = kNarrow;
    } else if (b < 0xFF) {
        units = b - 0x80u;
        kind = kWide;
    } else {
        units = p[0] | (std::size_t(p[1]) << 8);
        kind = p[2];
        p += 3;
    }
    return p;
}

const std::uint8_t* getUnits(std::uint8_t* v, const std::uint8_t* p, std::size_t units,
                             std::uint8_t kind) {
    if (kind != kNarrow) {
        std::memcpy(v, p, 2 * units);
        return p + 2 * units;
    }
    for (std::size_t k = 0; k < units; ++k) {
        v[2 * k] = p[k] & 0x7F;
        v[2 * k + 1] = p[k] < 0x80 ? 0 : 4;
    }
    return p + units;
}

}  // namespace

RecordArena::RecordArena(const TableDesc& desc, std::vector<int> fields, std::uint64_t slots,
                         std::size_t blockBytes)
    : desc_(&desc),
      fields_(std::move(fields)),
      blockBytes_(std::clamp<std::size_t>(blockBytes, 64, std::size_t(1) << kOffsetBits)) {
    // Packed records carry no field numbers. add and expand find the fields by walking this same
    // list in the same order, so it must not change once records are stored. A repeated index
    // would store its field twice, and one outside the description would read past desc.fields.
    std::sort(fields_.begin(), fields_.end());
    fields_.erase(std::unique(fields_.begin(), fields_.end()), fields_.end());
    fields_.erase(
        std::remove_if(
            fields_.begin(), fields_.end(),
            [&](int f) { return f < 0 || static_cast<std::size_t>(f) >= desc.fields.size(); }),
        fields_.end());
    // Slots as the table's length states them: reserved up to a bound, as a hostile file may
    // state many more than it holds records.
    loc_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(slots, 1u << 24)));
    // A field grows by at most five bytes: its NULL flag, a tag or a string's header.
    scratch_.resize(desc.recordLength + 5 * fields_.size() + 8);
}

// Packs the chosen fields into scratch_ first, as the packed size is known only afterwards, then
// copies them to the end of the last block. The buffer must hold a whole record laid out by the
// same description.
bool RecordArena::add(std::uint64_t slot, const std::uint8_t* rec) {
    std::uint8_t* const start = scratch_.data();
    std::uint8_t* o = start;
    for (int i : fields_) {
        const FieldDesc& f = desc_->fields[static_cast<std::size_t>(i)];
        const std::uint8_t* v = rec + f.offset;
        if (f.nullable)
            *o++ = *v++;
        switch (f.type) {
            case FieldType::B: {
                // A value of nothing but zero bytes shrinks to one byte; any other costs one byte
                // more than its size.
                const bool zero = std::all_of(v, v + f.size, [](std::uint8_t b) { return b == 0; });
                *o++ = zero ? 0 : 1;
                if (!zero) {
                    std::memcpy(o, v, f.size);
                    o += f.size;
                }
                break;
            }
            case FieldType::VB: {
                const std::uint16_t n = u16At(v);
                // A count past the field's length is stored unchanged with all the field's bytes,
                // so that reading the expanded record reports the same fault as the original
                // would.
                const std::size_t take = n <= f.length ? n : f.size - 2;
                std::memcpy(o, v, 2 + take);
                o += 2 + take;
                break;
            }
            case FieldType::NVC: {
                const std::uint16_t c = u16At(v);
                if (c <= f.length) {
                    o = putUnits(o, v + 2, c);
                } else {
                    // A length past the field's, which reading reports: kept as it is.
                    *o++ = 0xFF;
                    *o++ = v[0];
                    *o++ = v[1];
                    *o++ = kRaw;
                    std::memcpy(o, v + 2, f.size - 2);
                    o += f.size - 2;
                }
                break;
            }
            case FieldType::NC: {
                std::size_t k = static_cast<std::size_t>(f.length);
                // The spaces that pad the field are dropped and put back by expand from the
                // declared length. "ABC" in a field of 10 takes 4 bytes instead of 20.
                while (k > 0 && v[2 * k - 2] == 0x20 && v[2 * k - 1] == 0)
                    --k;
                o = putUnits(o, v, k);
                break;
            }
            default:
                std::memcpy(o, v, f.size);
                o += f.size;
                break;
        }
    }
    const auto n = static_cast<std::size_t>(o - start);
    // A record is not split between blocks; what is left of the last block stays unused.
    if (blocks_.empty() || used_ + n > blockSizes_.back()) {
        // Refused before anything but the scratch buffer has changed, so the records already
        // stored remain readable and the caller can stop adding.
        if (blocks_.size() + 1 >= (std::size_t(1) << (32 - kOffsetBits)))
            return false;  // past what a location numbers
        // A record larger than the usual block gets a block of its own size, where it starts at
        // offset 0.
        const std::size_t size = std::max(blockBytes_, n);
        blocks_.emplace_back(newChunk(size));
        blockSizes_.push_back(size);
        bytes_ += size;
        used_ = 0;
    }
    std::memcpy(blocks_.back().get() + used_, start, n);
    // The block's number goes into the high bits and the offset into the low kOffsetBits: block 3
    // at offset 100 is (3 << kOffsetBits) | 100. The clamp on blockBytes_ in the constructor keeps
    // offsets within those bits.
    const auto loc = static_cast<std::uint32_t>(((blocks_.size() - 1) << kOffsetBits) | used_);
    used_ += n;
    // Slots may arrive with gaps; those skipped hold kNone, and expand answers false for them.
    // Adding a slot again points it to the newer copy, while the older bytes stay in their block.
    if (slot >= loc_.size())
        loc_.resize(static_cast<std::size_t>(slot) + 1, kNone);
    loc_[static_cast<std::size_t>(slot)] = loc;
    return true;
}

std::string RecordArena::Text::utf8() const {
    // Room for two bytes a unit plus the padding, all spaces to begin with. Three ASCII units with
    // pad 2 start as 8 spaces; three are overwritten and the string is cut to 5.
    std::string out(2 * std::size_t(units) + pad, ' ');
    char* o = out.data();
    for (std::uint32_t k = 0; k < units; ++k) {
        const std::uint8_t b = bytes[k];
        if (b < 0x80) {
            *o++ = static_cast<char>(b);
        } else {
            // The byte 0x96 gives U+0416, written as D0 96.
            const unsigned cp = 0x400u + (b & 0x7Fu);  // as UTF-16 to UTF-8 writes it
            *o++ = static_cast<char>(0xC0 | (cp >> 6));
            *o++ = static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    out.resize(static_cast<std::size_t>(o - out.data()) + pad);  // the spaces stay at the end
    return out;
}

// Rebuilds the record in `out`, which needs room for a full record; fields that were not chosen
// are left untouched. With `texts`, an array indexed by field number, narrow strings are not
// unpacked but handed out as views into the arena's blocks, good for as long as the arena keeps
// them.
bool RecordArena::expand(std::uint64_t slot, std::uint8_t* out, Text* texts) const {
    if (slot >= loc_.size() || loc_[static_cast<std::size_t>(slot)] == kNone)
        return false;
    const std::uint8_t* p = at(loc_[static_cast<std::size_t>(slot)]);
    // Marks the record as live, like the first byte of one read from the table.
    out[0] = 0;
    for (int i : fields_) {
        const FieldDesc& f = desc_->fields[static_cast<std::size_t>(i)];
        std::uint8_t* v = out + f.offset;
        if (f.nullable)
            *v++ = *p++;
        switch (f.type) {
            case FieldType::B:
                if (*p++) {
                    std::memcpy(v, p, f.size);
                    p += f.size;
                } else {
                    std::memset(v, 0, f.size);
                }
                break;
            case FieldType::VB: {
                const std::uint16_t n = u16At(p);
                const std::size_t take = n <= f.length ? n : f.size - 2;
                std::memcpy(v, p, 2 + take);
                // Bytes behind the used part were not stored, so they come back as zeros, whatever
                // the original held there.
                std::memset(v + 2 + take, 0, f.size - 2 - take);
                p += 2 + take;
                break;
            }
            case FieldType::NVC: {
                std::size_t c = 0;
                std::uint8_t kind = kWide;
                p = unitsHeader(p, c, kind);
                // The count is written for the raw kind too, so Record::string meets the excessive
                // length and reports it.
                v[0] = static_cast<std::uint8_t>(c & 0xFF);
                v[1] = static_cast<std::uint8_t>(c >> 8);
                if (texts)
                    texts[i] = {};
                if (kind == kRaw) {
                    std::memcpy(v + 2, p, f.size - 2);
                    p += f.size - 2;
                } else if (texts && kind == kNarrow) {
                    // The characters are not copied to `out`, where just the count is set; the
                    // caller must take the string from texts. An entry left empty, as the reset
                    // above does, means that the string is in `out`.
                    texts[i] = {p, static_cast<std::uint32_t>(c), 0};
                    p += c;
                } else {
                    p = getUnits(v + 2, p, c, kind);
                    std::memset(v + 2 + 2 * c, 0, f.size - 2 - 2 * c);
                }
                break;
            }
            case FieldType::NC: {
                std::size_t k = 0;
                std::uint8_t kind = kWide;
                p = unitsHeader(p, k, kind);
                if (texts && kind == kNarrow) {
                    // The dropped spaces become the view's pad: 3 units stored for a field of 10
                    // give pad 7, which utf8 appends.
                    texts[i] = {p, static_cast<std::uint32_t>(k),
                                static_cast<std::uint32_t>(f.length - k)};
                    p += k;
                    break;
                }
                if (texts)
                    texts[i] = {};
                p = getUnits(v, p, k, kind);
                for (std::size_t u = k; u < static_cast<std::size_t>(f.length); ++u) {
                    v[2 * u] = 0x20;
                    v[2 * u + 1] = 0;
                }
                break;
            }
            default:
                std::memcpy(v, p, f.size);
                p += f.size;
                break;
        }
    }
    return true;
}

void RecordArena::prefetch(std::uint64_t slot) const {
#if defined(__GNUC__) || defined(__clang__)
    // Two steps: the slot's location now, and the bytes of the slot asked for a few calls
    // ago, whose location has come in meanwhile; reading a location at once would wait.
    if (slot < loc_.size())
        __builtin_prefetch(loc_.data() + slot);
    // ahead_ is a ring, so the entry replaced here was stored ahead_.size() calls earlier. Callers
    // should name slots some way ahead of the one they expand, or the second step comes too late
    // to help. The method is const but moves the ring on, so concurrent calls share that state.
    const std::uint64_t earlier = ahead_[aheadAt_];
    ahead_[aheadAt_] = slot;
    aheadAt_ = (aheadAt_ + 1) % ahead_.size();
    if (earlier < loc_.size() && loc_[static_cast<std::size_t>(earlier)] != kNone) {
        const std::uint8_t* p = at(loc_[static_cast<std::size_t>(earlier)]);
        __builtin_prefetch(p);
        __builtin_prefetch(p + 64);
    }
#else
    (void)slot;
#endif
}

std::size_t RecordArena::bytes() const {
    // Counts whole blocks, including their unused ends, and the reserved part of the location
    // table, not just the bytes of stored records.
    return bytes_ + loc_.capacity() * sizeof(std::uint32_t);
}

}  // namespace enterprise::onecd
