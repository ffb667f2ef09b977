/*
 * Builds a zip archive front to back on an open descriptor, through one output buffer. A member
 * whose data is at hand goes in with add(); a streamed one takes begin(), its write() calls and
 * end(), and is deflated on a worker thread. The zlib stream, the buffer and the last entry have
 * no lock: from the first write() until end() returns they belong to the worker, so add(), begin()
 * and finish() must stay outside that span. end() goes back to complete the member's header, so
 * the descriptor must be seekable once that header has left the buffer. finish() writes the
 * directory from the gathered entries and comes last.
 */
#include "cli/ZipWriter.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "cli/Platform.h"

#ifdef _WIN32
#include <io.h>
#include <stdio.h>
#else
#include <unistd.h>
#endif

namespace cli {

namespace {

// 1 MiB of output is gathered before each write to the descriptor.
constexpr std::size_t kBuffer = 1 << 20;
constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::uint32_t kCentralHeader = 0x02014b50;
constexpr std::uint32_t kEnd = 0x06054b50;
constexpr std::uint32_t kEnd64 = 0x06064b50;
constexpr std::uint32_t kEnd64Locator = 0x07064b50;
constexpr std::uint64_t k32 = 0xFFFFFFFF;         // a 32-bit field at this value: see the zip64 one
constexpr std::uint16_t kDosDate = (1 << 5) | 1;  // 1980-01-01, the earliest there is

// Appends the low `bytes` bytes of `v`, lowest first: 0x1234 in 2 bytes becomes 34 12. Higher bits
// are dropped without notice, so a value that may not fit goes through field32() first.
void le(std::string& s, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        s += char((v >> (8 * i)) & 0xFF);
}

// A 32-bit size or offset field: the value, or the mark that the zip64 field holds it.
std::uint64_t field32(std::uint64_t v) {
    // A value of exactly 0xFFFFFFFF moves to zip64 as well, since a reader takes that number for
    // the mark. finish() uses the same limit to decide which values its extra field gets; the two
    // must agree.
    return v >= k32 ? k32 : v;
}

}  // namespace

// `ready` keeps deflateEnd() away from a stream that deflateInit2() did not set up.
struct ZipWriter::Deflater {
    z_stream z{};
    bool ready = false;
    ~Deflater() {
        if (ready)
            deflateEnd(&z);
    }
};

// The handover between the caller and the thread deflating a streamed member: one piece
// waiting, one being deflated.
struct ZipWriter::Worker {
    // Guards the handover fields below; `changed` is notified after each change to them, and both
    // sides wait on it with their own condition.
    std::mutex mutex;
    std::condition_variable changed;
    std::string waiting;  // the next piece, taken by the thread
    bool hasPiece = false, lastPiece = false;
    bool busy = false;  // deflating a piece, or about to
    bool quit = false;
    std::string error;  // the first failure, for the caller
    std::thread thread;
};

ZipWriter::ZipWriter(int fd, int level)
    : fd_(fd), z_(std::make_unique<Deflater>()), out_(new unsigned char[kBuffer]) {
    // Negative window bits give raw deflate data, as a zip member carries no zlib header or
    // checksum of its own.
    if (deflateInit2(&z_->z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw ZipWriteError("недостаточно памяти");
    z_->ready = true;
}

ZipWriter::~ZipWriter() {
    // There is a thread only if a member was streamed. Bytes still in the buffer are not written
    // here; that is for finish().
    if (!worker_)
        return;
    {
        const std::lock_guard<std::mutex> lock(worker_->mutex);
        worker_->quit = true;
    }
    worker_->changed.notify_all();
    // The thread works on this object's members, so it has to end before they are destroyed.
    worker_->thread.join();
}

void ZipWriter::work() {
    Worker& w = *worker_;
    std::string piece;
    for (;;) {
        bool last;
        {
            std::unique_lock<std::mutex> lock(w.mutex);
            w.changed.wait(lock, [&] { return w.hasPiece || w.quit; });
            // Quitting goes before a waiting piece, which is then dropped.
            if (w.quit)
                return;
            // Swapping leaves the old piece's memory in `waiting` for the next assign(), so the
            // two strings take turns instead of being allocated anew.
            piece.swap(w.waiting);
            last = w.lastPiece;
            w.hasPiece = false;
            // Set under the same lock that clears hasPiece; otherwise hand() could see neither
            // flag in between and take the member for finished.
            w.busy = true;
        }
        w.changed.notify_all();
        std::string error;
        // Read without the lock, which is enough here because only this thread writes it. Pieces
        // are still taken after a failure so that a caller waiting in hand() wakes up and gets the
        // error.
        if (w.error.empty()) {  // after a failure the pieces are only taken
            try {
                deflateInto(reinterpret_cast<const unsigned char*>(piece.data()), piece.size(),
                            last);
            } catch (const ZipWriteError& e) {
                error = e.what();
            } catch (const std::bad_alloc&) {
                error = "недостаточно памяти";
            }
        }
        {
            const std::lock_guard<std::mutex> lock(w.mutex);
            if (!error.empty())
                w.error = error;
            w.busy = false;
        }
        w.changed.notify_all();
    }
}

// Gives the thread the piece once it has taken the one before; the last one waits for the
// thread to end the member. Throws what the thread met.
void ZipWriter::hand(std::string_view data, bool last) {
    Worker& w = *worker_;
    std::unique_lock<std::mutex> lock(w.mutex);
    // Waits for the slot only, not for the deflating, so the caller can prepare a piece while the
    // one before is compressed. An error may therefore surface at a later write() or at end().
    w.changed.wait(lock, [&] { return !w.hasPiece; });
    if (!w.error.empty())
        throw ZipWriteError(w.error);
    w.waiting.assign(data);
    w.hasPiece = true;
    w.lastPiece = last;
    lock.unlock();
    w.changed.notify_all();
    if (!last)
        return;
    lock.lock();
    // After this the thread is idle, and the caller may use the buffer and the last entry again.
    w.changed.wait(lock, [&] { return !w.hasPiece && !w.busy; });
    if (!w.error.empty())
        throw ZipWriteError(w.error);
}

void ZipWriter::put(const std::string& bytes) {
    // Splits the bytes where the buffer fills up, so they may be longer than the space left or
    // than the whole buffer.
    for (std::size_t at = 0; at < bytes.size();) {
        if (used_ == kBuffer)
            flush();
        const std::size_t n = std::min(bytes.size() - at, kBuffer - used_);
        std::memcpy(out_.get() + used_, bytes.data() + at, n);
        used_ += n;
        at += n;
    }
}

void ZipWriter::flush() {
    if (used_ == 0)
        return;
    errno = 0;
    if (!platform::writeAll(fd_, reinterpret_cast<const char*>(out_.get()), used_))
        throw ZipWriteError(platform::lastError());
    // Counts the bytes already in the file; the buffer's first byte stands at this offset, which
    // patch() relies on.
    flushed_ += used_;
    used_ = 0;
}

void ZipWriter::patch(std::uint64_t at, const std::string& bytes) {
    // The place is still in the buffer, so the bytes are changed there and no write is needed.
    if (at >= flushed_) {
        std::memcpy(out_.get() + (at - flushed_), bytes.data(), bytes.size());
        return;
    }
    // The header may lie partly in the file and partly in the buffer; after the flush all of it is
    // in the file.
    flush();
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    errno = 0;
#ifdef _WIN32
    const bool moved = _lseeki64(fd_, static_cast<long long>(at), SEEK_SET) >= 0;
    const bool written = moved && platform::writeAll(fd_, p, left);
    // Returns to the end, as the later writes go on from the current position; pwrite() below
    // doesn't move it.
    if (!written || _lseeki64(fd_, 0, SEEK_END) < 0)
        throw ZipWriteError(platform::lastError());
#else
    while (left > 0) {
        const ssize_t n = ::pwrite(fd_, p, left, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw ZipWriteError(platform::lastError());
        p += n;
        at += std::uint64_t(n);
        left -= std::size_t(n);
    }
#endif
}

// The local header; a streamed member's has the zip64 field, its sizes filled in at the end.
std::string ZipWriter::localHeader(const Entry& e, bool streamed) {
    std::string h;
    le(h, kLocalHeader, 4);
    // The version a reader needs: 45 for zip64, 20 for plain deflate.
    le(h, streamed ? 45 : 20, 2);
    le(h, 0, 2);  // no flags: the sizes are in the header, not after the data
    le(h, 8, 2);  // deflated
    le(h, 0, 2);
    le(h, kDosDate, 2);
    le(h, e.crc, 4);
    le(h, field32(e.packed), 4);
    le(h, field32(e.unpacked), 4);
    le(h, e.name.size(), 2);
    le(h, streamed ? 20 : 0, 2);
    h += e.name;
    // The zip64 field is there from the start, since the final size isn't known and nothing can be
    // inserted later. Its size, 2 + 2 + 8 + 8 = 20 bytes, doesn't depend on the values, so the
    // second header fits over the first.
    if (streamed) {
        le(h, 1, 2);
        le(h, 16, 2);
        le(h, e.unpacked, 8);
        le(h, e.packed, 8);
    }
    return h;
}

void ZipWriter::deflateInto(const unsigned char* data, std::size_t size, bool last) {
    z_stream& z = z_->z;
    Entry& e = entries_.back();
    if (size > 0)  // a null buffer would give the initial value back
        e.crc = std::uint32_t(crc32_z(e.crc, data, size));
    e.unpacked += size;
    const std::uint64_t start = position();
    // Runs with no data too when `last` is set, as the stream's end still has to be written.
    while (size > 0 || last) {
        // zlib counts input in an unsigned int, so a larger piece goes in parts of 1 GiB; only the
        // part that takes in all the remaining bytes may finish the stream.
        const std::size_t n = std::min<std::size_t>(size, 1u << 30);
        z.next_in = const_cast<unsigned char*>(data);
        z.avail_in = uInt(n);
        const bool finishing = last && n == size;
        int r = Z_OK;
        do {
            if (used_ == kBuffer)
                flush();
            z.next_out = out_.get() + used_;
            z.avail_out = uInt(kBuffer - used_);
            r = deflate(&z, finishing ? Z_FINISH : Z_NO_FLUSH);
            used_ = kBuffer - z.avail_out;
            // Z_BUF_ERROR only says that no progress was possible in this call; it does not spoil
            // the stream.
            if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR)
                throw ZipWriteError("сжатие не удалось");
        } while (finishing ? r != Z_STREAM_END : z.avail_in > 0);
        data += n;
        size -= n;
        if (finishing)
            break;
    }
    // Measured by position, which includes what was flushed on the way.
    e.packed += position() - start;
}

void ZipWriter::add(std::string_view name, std::string_view data) {
    // Compressed apart first: the header ahead of the data holds its sizes.
    uLongf packedSize = compressBound(uLong(data.size()));
    std::string packed(packedSize, '\0');
    z_stream& z = z_->z;
    // One stream serves all members: the reset keeps its memory and level but forgets the earlier
    // data, so each member can be unpacked alone.
    deflateReset(&z);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(packed.data());
    z.avail_out = uInt(packed.size());
    // The buffer has room for the whole result, so one call must reach the end.
    if (deflate(&z, Z_FINISH) != Z_STREAM_END)
        throw ZipWriteError("сжатие не удалось");
    packed.resize(packed.size() - z.avail_out);
    Entry e;
    e.name = std::string(name);
    e.crc =
        std::uint32_t(crc32_z(0, reinterpret_cast<const unsigned char*>(data.data()), data.size()));
    e.packed = packed.size();
    e.unpacked = data.size();
    // Taken before the header is put, as the directory points to the header and not to the data.
    e.offset = position();
    put(localHeader(e, false));
    put(packed);
    entries_.push_back(std::move(e));
}

void ZipWriter::begin(std::string_view name) {
    deflateReset(&z_->z);
    Entry e;
    e.name = std::string(name);
    e.offset = position();
    put(localHeader(e, true));
    entries_.push_back(std::move(e));
    // Started at the first streamed member and kept for the later ones.
    if (!worker_) {
        worker_ = std::make_unique<Worker>();
        worker_->thread = std::thread([this] { work(); });
    }
}

void ZipWriter::write(std::string_view data) {
    if (!data.empty())
        hand(data, false);
}

void ZipWriter::end() {
    hand({}, true);
    // The same header again, its sizes known now.
    const Entry& e = entries_.back();
    // The first 14 bytes (4 for the signature, five fields of 2) don't change; the rewrite starts
    // at the CRC-32.
    patch(e.offset + 14, localHeader(e, true).substr(14));
}

void ZipWriter::finish() {
    const std::uint64_t directoryAt = position();
    for (const Entry& e : entries_) {
        std::string extra;
        // Only the values that don't fit, in the order the format sets: unpacked, packed, offset.
        // A 5 GiB member packed to 1 GiB near the file's start gets 8 bytes here, for the unpacked
        // size alone.
        if (e.unpacked >= k32)
            le(extra, e.unpacked, 8);
        if (e.packed >= k32)
            le(extra, e.packed, 8);
        if (e.offset >= k32)
            le(extra, e.offset, 8);
        std::string h;
        le(h, kCentralHeader, 4);
        const int version = extra.empty() ? 20 : 45;
        le(h, version, 2);  // made by: MS-DOS, as the attributes are
        le(h, version, 2);
        le(h, 0, 2);
        le(h, 8, 2);
        le(h, 0, 2);
        le(h, kDosDate, 2);
        le(h, e.crc, 4);
        le(h, field32(e.packed), 4);
        le(h, field32(e.unpacked), 4);
        le(h, e.name.size(), 2);
        // The extra 4 are the block's own id and length, which are written after the name.
        le(h, extra.empty() ? 0 : extra.size() + 4, 2);
        le(h, 0, 2);  // comment
        le(h, 0, 2);  // disk
        le(h, 0, 2);  // internal attributes
        le(h, 0, 4);  // external attributes
        le(h, field32(e.offset), 4);
        h += e.name;
        if (!extra.empty()) {
            le(h, 1, 2);
            le(h, extra.size(), 2);
            h += extra;
        }
        put(h);
    }
    const std::uint64_t directorySize = position() - directoryAt;
    const std::uint64_t count = entries_.size();
    std::string end;
    // The zip64 records are added as soon as one of the three values reaches its field's maximum;
    // the plain record still follows, with that maximum as the mark.
    if (count >= 0xFFFF || directorySize >= k32 || directoryAt >= k32) {
        const std::uint64_t at = position();
        le(end, kEnd64, 4);
        // The record is 56 bytes long, and the 12 up to and including this field are not counted.
        le(end, 44, 8);  // the record's size past this field
        le(end, 45, 2);
        le(end, 45, 2);
        le(end, 0, 4);
        le(end, 0, 4);
        le(end, count, 8);
        le(end, count, 8);
        le(end, directorySize, 8);
        le(end, directoryAt, 8);
        le(end, kEnd64Locator, 4);
        le(end, 0, 4);
        le(end, at, 8);
        le(end, 1, 4);
    }
    le(end, kEnd, 4);
    le(end, 0, 2);
    le(end, 0, 2);
    le(end, std::min<std::uint64_t>(count, 0xFFFF), 2);
    le(end, std::min<std::uint64_t>(count, 0xFFFF), 2);
    le(end, field32(directorySize), 4);
    le(end, field32(directoryAt), 4);
    le(end, 0, 2);
    put(end);
    flush();
}

}  // namespace cli
