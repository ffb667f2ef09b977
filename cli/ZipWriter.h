#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// Writing the archive failed: what() is the reason (the system's text, in Russian).
class ZipWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A zip archive written front to back into a file opened for writing, each member deflated
// as its bytes come, so that nothing of a large member is held in memory. A streamed member
// has its local header written ahead with room for the zip64 sizes and filled in once the
// member ends (in the buffer when it is still there, else in the file); the central
// directory and the end records take the zip64 forms only where a size or an offset needs
// them. Members carry no time (1980-01-01), so that the same content gives the same bytes.
//
// A streamed member is deflated by a thread of the writer's own while the caller makes its
// next piece: write() waits only while the piece before the last is not yet taken. A
// failure there comes back from the next write() or from end().
class ZipWriter {
public:
    // `fd` stays the caller's; `level` is zlib's (1 the fastest).
    ZipWriter(int fd, int level);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // A whole member at once. Throws ZipWriteError, as do all below.
    void add(std::string_view name, std::string_view data);
    // A member written piece by piece: begin, any number of writes, end.
    void begin(std::string_view name);
    void write(std::string_view data);
    void end();
    // The central directory and the end records; everything is in the file after it.
    void finish();

private:
    struct Entry {
        std::string name;
        std::uint32_t crc = 0;
        std::uint64_t packed = 0, unpacked = 0, offset = 0;
    };
    struct Deflater;
    struct Worker;

    static std::string localHeader(const Entry& e, bool streamed);
    void deflateInto(const unsigned char* data, std::size_t size, bool last);
    void put(const std::string& bytes);
    void flush();
    void patch(std::uint64_t at, const std::string& bytes);
    void work();
    void hand(std::string_view data, bool last);
    std::uint64_t position() const { return flushed_ + used_; }

    int fd_;
    std::unique_ptr<Deflater> z_;
    std::unique_ptr<Worker> worker_;        // from the first streamed member on
    std::unique_ptr<unsigned char[]> out_;  // kBuffer bytes, used_ of them taken
    std::size_t used_ = 0;
    std::uint64_t flushed_ = 0;
    std::vector<Entry> entries_;
};

}  // namespace cli
