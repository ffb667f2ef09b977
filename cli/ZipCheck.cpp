/*
 * Walks an archive from its end: the end record gives the place of the central directory, the
 * directory gives a list of Entry values, and each entry leads to a local header and its data.
 * check() runs that path, and inflateMember() streams a member's bytes through zlib into a Scan,
 * so a member is not held whole in memory. A failure travels as a thrown Problem, which ends the
 * check at once and which checkZipArchive() turns into the returned text. Offsets and lengths come
 * from the file itself, so File::read() compares them with the file's size before reading.
 */
#include "cli/ZipCheck.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

#include "cli/Platform.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace cli {

namespace {

// Signatures as le() reads them, low byte first: 0x04034b50 stands in the file as the bytes 50 4B
// 03 04, "PK" in front.
constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::uint32_t kCentralHeader = 0x02014b50;
constexpr std::uint32_t kEnd = 0x06054b50;
constexpr std::uint32_t kEnd64 = 0x06064b50;
constexpr std::uint32_t kEnd64Locator = 0x07064b50;

// Not derived from std::exception, so a catch of that type would miss it; checkZipArchive() must
// stay between this and the callers.
struct Problem {
    std::string text;
};

// Little-endian number of up to 8 bytes, built from the highest byte down: 34 12 gives 0x12, then
// 0x1200 | 0x34 = 0x1234. It reads byte by byte, so `p` needs no alignment; the caller makes sure
// the bytes are there.
std::uint64_t le(const unsigned char* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// Owns the descriptor and takes the size once, at opening; later range checks use that size.
// Copying is off because two copies would close the same descriptor.
class File {
public:
    explicit File(const std::string& path) : fd_(platform::openForReading(path)) {
        if (fd_ < 0)
            throw Problem{"не удалось открыть: " + platform::lastError()};
        if (!platform::fileSize(fd_, size_))
            throw Problem{"не удалось узнать размер: " + platform::lastError()};
    }
    ~File() { platform::closeQuietly(fd_); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    std::uint64_t size() const { return size_; }

    // Exactly `n` bytes at `offset`, or a problem.
    void read(std::uint64_t offset, unsigned char* into, std::size_t n) const {
        // Written as a subtraction because `offset` may be a 64-bit value from the archive, and
        // offset + n could wrap round to a small number. Zero bytes exactly at the end are
        // allowed.
        if (offset > size_ || n > size_ - offset)
            throw Problem{"запись выходит за конец файла"};
        while (n > 0) {
#ifdef _WIN32
            if (_lseeki64(fd_, static_cast<long long>(offset), SEEK_SET) < 0)
                throw Problem{"не удалось прочитать: " + platform::lastError()};
            // Takes at most 1 MiB a turn, as the count is an unsigned int here; the loop collects
            // the rest.
            const int got = _read(fd_, into, unsigned(std::min<std::size_t>(n, 1 << 20)));
#else
            const ssize_t got = ::pread(fd_, into, n, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR)
                continue;
#endif
            // Zero is a failure too: the range was inside the file when its size was taken, so the
            // file has become shorter since.
            if (got <= 0)
                throw Problem{"не удалось прочитать: " + platform::lastError()};
            into += got;
            offset += static_cast<std::uint64_t>(got);
            n -= static_cast<std::size_t>(got);
        }
    }
    std::vector<unsigned char> read(std::uint64_t offset, std::size_t n) const {
        // The memory is taken before the range is checked, so callers keep `n` bounded themselves;
        // the largest is the directory, limited to 1 GiB in check().
        std::vector<unsigned char> v(n);
        read(offset, v.data(), n);
        return v;
    }

private:
    int fd_;
    unsigned long long size_ = 0;
};

// One member as the central directory describes it, with the zip64 values already put in place of
// the 32-bit marks.
struct Entry {
    std::string name;
    std::uint16_t flags = 0, method = 0;
    std::uint32_t crc = 0;
    std::uint64_t packed = 0, unpacked = 0, offset = 0;
};

// What the member's bytes say about it: the head and the tail (for the root element), how
// many rows it holds.
class Scan {
public:
    explicit Scan(bool countRows) : countRows_(countRows) {}
    void add(const unsigned char* p, std::size_t n) {
        const std::string_view bytes(reinterpret_cast<const char*>(p), n);
        // Only the first 512 bytes are kept, gathered over several chunks if the first ones are
        // short; closedXml() has to find the root element's name within them.
        if (head_.size() < 512)
            head_.append(bytes.substr(0, 512 - head_.size()));
        if (countRows_) {
            // "<row " cannot stand in a cell's text, whose '<' is written as "&lt;". The
            // last four bytes seen are kept for a tag cut by the end of a chunk.
            const std::string boundary = carry_ + std::string(bytes.substr(0, 4));
            // Counts only tags that begin in the carried bytes; one that begins later lies wholly
            // in this chunk and is left to the next loop, so none is counted twice. With "x<ro"
            // carried and "w r=" arriving, the match is at 1, below 4, and counts here. The carry
            // alone is shorter than the five characters sought, so it holds no complete tag that
            // was counted before.
            for (std::size_t at = boundary.find(kRow);
                 at != std::string::npos && at < carry_.size(); at = boundary.find(kRow, at + 1))
                ++rows_;
            for (std::size_t at = bytes.find(kRow); at != std::string_view::npos;
                 at = bytes.find(kRow, at + 1))
                ++rows_;
            carry_ = (carry_ + std::string(bytes.substr(n > 4 ? n - 4 : 0)));
            carry_.erase(0, carry_.size() > 4 ? carry_.size() - 4 : 0);
        }
        // Keeps at least the last 512 bytes once that many have been seen. Trimming waits until
        // more than 1024 have gathered, so short chunks don't move the text each time.
        tail_.append(bytes.substr(n > 512 ? n - 512 : 0));
        if (tail_.size() > 1024)
            tail_.erase(0, tail_.size() - 512);
    }
    std::uint64_t rows() const { return rows_; }

    // "" when the text ends with the end tag of the element it starts with.
    std::string closedXml() const {
        // Works on the kept head and tail only, so it is meant to be called after the last add().
        // For a text starting `<?xml ...?><worksheet xmlns=...>` the root is "worksheet" and the
        // text has to end with "</worksheet>", white space aside. The elements between are not
        // looked at.
        std::size_t at = 0;
        if (head_.compare(0, 5, "<?xml") == 0) {
            at = head_.find("?>");
            if (at == std::string::npos)
                return "нет конца объявления XML";
            at += 2;
        }
        while (at < head_.size() &&
               std::string_view(" \t\r\n").find(head_[at]) != std::string::npos)
            ++at;
        if (at >= head_.size() || head_[at] != '<')
            return "нет корневого элемента";
        // The name ends at white space, "/" or ">". Finding none means that the kept head stops
        // inside the tag, or the text does.
        const std::size_t end = head_.find_first_of(" \t\r\n/>", at + 1);
        if (end == std::string::npos)
            return "нет корневого элемента";
        const std::string root = head_.substr(at + 1, end - at - 1);
        std::string_view tail = tail_;
        while (!tail.empty() && std::string_view(" \t\r\n").find(tail.back()) != std::string::npos)
            tail.remove_suffix(1);
        const std::string close = "</" + root + ">";
        if (tail.size() >= close.size() && tail.substr(tail.size() - close.size()) == close)
            return {};
        return "текст обрывается, нет конца элемента <" + root + ">";
    }

private:
    static constexpr std::string_view kRow = "<row ";
    bool countRows_;
    std::string head_, tail_, carry_;
    std::uint64_t rows_ = 0;
};

// Feeds one member's data to `scan` while measuring it, then compares length and CRC-32 with the
// directory's. Scan's answers count only if this returns, as a throw leaves it half fed.
void inflateMember(const File& file, const Entry& e, std::uint64_t dataAt, Scan& scan) {
    constexpr std::size_t kChunk = 1 << 18;
    std::vector<unsigned char> in(kChunk), out(kChunk);
    std::uint64_t left = e.packed, produced = 0;
    uLong crc = crc32(0, nullptr, 0);
    auto take = [&](const unsigned char* p, std::size_t n) {
        // Checked at each piece, before it is scanned, so data that unpacks to far more than
        // declared stops at the first excess piece instead of running on.
        produced += n;
        if (produced > e.unpacked)
            throw Problem{"данные длиннее, чем записано в оглавлении"};
        crc = crc32(crc, p, uInt(n));
        scan.add(p, n);
    };
    if (e.method == 0) {
        while (left > 0) {
            const std::size_t n = std::size_t(std::min<std::uint64_t>(left, kChunk));
            file.read(dataAt, in.data(), n);
            take(in.data(), n);
            dataAt += n;
            left -= n;
        }
    } else if (e.method == 8) {
        z_stream z{};
        // Negative window bits mean raw deflate: a zip member has no zlib header or trailer, and
        // its checksum stands in the directory.
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
            throw Problem{"не удалось начать распаковку"};
        // Frees zlib's state on every way out, the throws in the loop below included.
        struct End {
            z_stream& z;
            ~End() { inflateEnd(&z); }
        } end{z};
        int r = Z_OK;
        while (r != Z_STREAM_END) {
            if (z.avail_in == 0) {
                if (left == 0)
                    throw Problem{"сжатые данные обрываются"};
                const std::size_t n = std::size_t(std::min<std::uint64_t>(left, kChunk));
                file.read(dataAt, in.data(), n);
                dataAt += n;
                left -= n;
                z.next_in = in.data();
                z.avail_in = uInt(n);
            }
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            r = inflate(&z, Z_NO_FLUSH);
            if (r != Z_OK && r != Z_STREAM_END)
                throw Problem{"сжатые данные повреждены"};
            take(out.data(), out.size() - z.avail_out);
        }
        // The stream marks its own end, so the packed size can be tested exactly: bytes not yet
        // read (`left`) or read but not used (`avail_in`) mean that the directory's size is too
        // large.
        if (left != 0 || z.avail_in != 0)
            throw Problem{"после конца сжатых данных есть лишние байты"};
    } else {
        throw Problem{"неизвестный способ сжатия " + std::to_string(e.method)};
    }
    if (produced != e.unpacked)
        throw Problem{"данных меньше, чем записано в оглавлении"};
    if (crc != e.crc)
        throw Problem{"контрольная сумма не сходится"};
}

// The zip64 extra field's values, for the fields the central header left at their maximum.
void applyZip64(Entry& e, const unsigned char* extra, std::size_t size, bool bigUnpacked,
                bool bigPacked, bool bigOffset) {
    // Walks the extra field's blocks, each a 2-byte id, a 2-byte length and that many bytes.
    // Blocks with other ids are stepped over.
    for (std::size_t at = 0; at + 4 <= size;) {
        const auto id = std::uint16_t(le(extra + at, 2));
        const auto len = std::size_t(le(extra + at + 2, 2));
        if (at + 4 + len > size)
            throw Problem{"поле расширения выходит за запись"};
        if (id == 1) {
            std::size_t p = at + 4;
            // The block holds only the values whose 32-bit fields were at the maximum, in the
            // fixed order unpacked, packed, offset. If only the offset was, its 8 bytes come first
            // in the block; reading an absent size would shift the values after it.
            auto next = [&](std::uint64_t& v) {
                if (p + 8 > at + 4 + len)
                    throw Problem{"поле zip64 короче, чем нужно"};
                v = le(extra + p, 8);
                p += 8;
            };
            if (bigUnpacked)
                next(e.unpacked);
            if (bigPacked)
                next(e.packed);
            if (bigOffset)
                next(e.offset);
            return;
        }
        at += 4 + len;
    }
    // Without the block 0xFFFFFFFF would be taken for a real size or offset.
    if (bigUnpacked || bigPacked || bigOffset)
        throw Problem{"нет поля zip64 для больших размеров"};
}

void check(const std::string& path, const std::string& countedMember, std::uint64_t expectedRows) {
    const File file(path);
    const std::uint64_t size = file.size();
    // 22 bytes is the end record without a comment, the least an archive can have; the
    // subtractions below rely on it.
    if (size < 22)
        throw Problem{"файл короче записи о конце архива"};
    // The end record, its comment reaching exactly to the end of the file.
    const std::size_t back = std::size_t(std::min<std::uint64_t>(size, 22 + 0xFFFF));
    const auto tail = file.read(size - back, back);
    std::size_t endAt = std::string::npos;
    // Searches backwards from the last place where the record fits. The signature may also occur
    // by chance inside data or a comment, so the comment length must match as well: with no
    // comment i = back - 22, and the length has to be 0.
    for (std::size_t i = back - 22 + 1; i-- > 0;)
        if (le(&tail[i], 4) == kEnd && le(&tail[i + 20], 2) == back - i - 22) {
            endAt = i;
            break;
        }
    if (endAt == std::string::npos)
        throw Problem{"нет записи о конце архива"};
    const unsigned char* end = &tail[endAt];
    const std::uint64_t endOffset = size - back + endAt;
    std::uint64_t entries = le(end + 10, 2), directorySize = le(end + 12, 4),
                  directoryAt = le(end + 16, 4), directoryEnd = endOffset;
    // Both disk numbers must be 0 and the count on this disk equal to the total. A zip64 archive
    // passes too, since both counts are then held at the same maximum.
    if (le(end + 4, 2) != 0 || le(end + 6, 2) != 0 || le(end + 8, 2) != entries)
        throw Problem{"архив из нескольких томов"};
    // The zip64 locator is 20 bytes long and stands directly before the end record. Its absence is
    // normal for a small archive.
    if (endOffset >= 20) {
        const auto locator = file.read(endOffset - 20, 20);
        if (le(locator.data(), 4) == kEnd64Locator) {
            const std::uint64_t at = le(&locator[8], 8);
            const auto e64 = file.read(at, 56);
            if (le(e64.data(), 4) != kEnd64)
                throw Problem{"запись zip64 о конце архива не на своём месте"};
            entries = le(&e64[32], 8);
            directorySize = le(&e64[40], 8);
            directoryAt = le(&e64[48], 8);
            // The directory now ends at the zip64 record, which comes between it and the locator.
            directoryEnd = at;
        }
    }
    // The directory has to fill the space up to the end records exactly: starting at 1000 with the
    // records at 1200, its size must be 200. The first test keeps the subtraction from wrapping.
    if (directoryAt > directoryEnd || directorySize != directoryEnd - directoryAt)
        throw Problem{"оглавление не на своём месте"};
    // The directory is read into memory whole, so a size up to 1 GiB is accepted and no more.
    if (directorySize > (std::uint64_t(1) << 30))
        throw Problem{"оглавление слишком велико"};
    const auto directory = file.read(directoryAt, std::size_t(directorySize));
    std::vector<Entry> list;
    for (std::size_t at = 0; at < directory.size();) {
        if (directory.size() - at < 46 || le(&directory[at], 4) != kCentralHeader)
            throw Problem{"оглавление повреждено"};
        const unsigned char* h = &directory[at];
        Entry e;
        e.flags = std::uint16_t(le(h + 8, 2));
        e.method = std::uint16_t(le(h + 10, 2));
        e.crc = std::uint32_t(le(h + 16, 4));
        e.packed = le(h + 20, 4);
        e.unpacked = le(h + 24, 4);
        const std::size_t nameLen = le(h + 28, 2), extraLen = le(h + 30, 2),
                          commentLen = le(h + 32, 2);
        e.offset = le(h + 42, 4);
        // The three lengths are 16-bit values, so the sum cannot overflow. Everything read from
        // this entry below stays within it.
        if (directory.size() - at < 46 + nameLen + extraLen + commentLen)
            throw Problem{"оглавление повреждено"};
        e.name.assign(reinterpret_cast<const char*>(h + 46), nameLen);
        applyZip64(e, h + 46 + nameLen, extraLen, e.unpacked == 0xFFFFFFFF, e.packed == 0xFFFFFFFF,
                   e.offset == 0xFFFFFFFF);
        list.push_back(std::move(e));
        at += 46 + nameLen + extraLen + commentLen;
    }
    // The loop stops only at the directory's exact end, so this compares complete entries with the
    // declared count.
    if (list.size() != entries)
        throw Problem{"в оглавлении не столько членов, сколько объявлено"};
    // With no member to count there is nothing to miss, so it starts as found.
    bool counted = countedMember.empty();
    for (const Entry& e : list) {
        try {
            const auto local = file.read(e.offset, 30);
            if (le(local.data(), 4) != kLocalHeader)
                throw Problem{"нет заголовка на своём месте"};
            // The lengths are read again from the local header because its extra field may differ
            // from the directory's, and the data begins after the local one.
            const std::size_t nameLen = le(&local[26], 2), extraLen = le(&local[28], 2);
            const auto name = file.read(e.offset + 30, nameLen);
            if (std::string(name.begin(), name.end()) != e.name)
                throw Problem{"имя в заголовке не то, что в оглавлении"};
            const std::uint64_t dataAt = e.offset + 30 + nameLen + extraLen;
            // Members must lie wholly before the directory; the order of the tests keeps the
            // subtraction from going below zero.
            if (dataAt > directoryAt || e.packed > directoryAt - dataAt)
                throw Problem{"данные заходят на оглавление"};
            const bool xml =
                e.name.size() > 4 && (e.name.ends_with(".xml") || e.name.ends_with(".rels"));
            const bool isCounted = e.name == countedMember;
            Scan scan(isCounted);
            inflateMember(file, e, dataAt, scan);
            if (xml) {
                const std::string open = scan.closedXml();
                if (!open.empty())
                    throw Problem{open};
            }
            if (isCounted) {
                // Set before the rows are compared, so a wrong number is reported as such and not
                // as a missing member.
                counted = true;
                if (scan.rows() != expectedRows)
                    throw Problem{"строк " + std::to_string(scan.rows()) + " вместо " +
                                  std::to_string(expectedRows)};
            }
        } catch (const Problem& p) {
            // Puts the member's name in front of the problem, as the functions that throw it don't
            // know which member they work on.
            throw Problem{e.name + ": " + p.text};
        }
    }
    if (!counted)
        throw Problem{"нет члена " + countedMember};
}

}  // namespace

// The only way in from outside; an empty string means that check() ran to its end without a throw.
std::string checkZipArchive(const std::string& path, const std::string& countedMember,
                            std::uint64_t expectedRows) {
    try {
        check(path, countedMember, expectedRows);
        return {};
    } catch (const Problem& p) {
        return p.text;
    } catch (const std::bad_alloc&) {
        return "недостаточно памяти для проверки";
    }
}

}  // namespace cli
