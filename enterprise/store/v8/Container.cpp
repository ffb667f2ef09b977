#include "enterprise/store/v8/Container.h"

#include <zlib.h>

#include <cstdint>
#include <set>

#include "automation/Text.h"
#include "enterprise/store/v8/Bytes.h"

namespace enterprise::v8 {

std::optional<std::string> rawInflate(std::string_view packed, std::size_t limit) {
    z_stream zs{};
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK)
        return std::nullopt;
    std::string out;
    char buf[16384];
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    zs.avail_in = static_cast<uInt>(packed.size());
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END)
            break;
        std::size_t got = sizeof buf - zs.avail_out;
        if (out.size() + got > limit) {
            rc = Z_MEM_ERROR;
            break;
        }
        out.append(buf, got);
        if (rc == Z_OK && got == 0 && zs.avail_in == 0) {
            rc = Z_BUF_ERROR;  // input ended before the stream did
            break;
        }
    }
    inflateEnd(&zs);
    if (rc != Z_STREAM_END)
        return std::nullopt;
    return out;
}

namespace {

constexpr std::uint32_t kNone = 0x7FFFFFFF;
constexpr std::size_t kHeaderSize = 31;

bool hex8(std::string_view s, std::size_t pos, std::uint32_t& out) {
    out = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        char c = s[pos + i];
        const int v = automation::hexValue(c);
        if (v < 0)
            return false;
        out = out * 16 + static_cast<std::uint32_t>(v);
    }
    return true;
}

struct BlockHeader {
    std::uint32_t total = 0, capacity = 0, next = 0;
};

bool parseHeader(std::string_view d, std::size_t pos, BlockHeader& h) {
    if (pos > d.size() || d.size() - pos < kHeaderSize)
        return false;
    if (d[pos] != '\r' || d[pos + 1] != '\n' || d[pos + 10] != ' ' || d[pos + 19] != ' ' ||
        d[pos + 28] != ' ' || d[pos + 29] != '\r' || d[pos + 30] != '\n')
        return false;
    return hex8(d, pos + 2, h.total) && hex8(d, pos + 11, h.capacity) && hex8(d, pos + 20, h.next);
}

std::string readBlock(std::string_view d, std::uint32_t address) {
    BlockHeader first;
    if (!parseHeader(d, address, first))
        throw ContainerError(address, "неверный заголовок блока");
    if (first.total > d.size())
        throw ContainerError(address, "длина блока выходит за пределы контейнера");
    std::string out;
    out.reserve(first.total);
    std::uint32_t at = address;
    std::set<std::uint32_t> visited;
    while (out.size() < first.total) {
        if (!visited.insert(at).second)
            throw ContainerError(at, "цепочка блоков зациклена");
        BlockHeader h;
        if (!parseHeader(d, at, h))
            throw ContainerError(at, "неверный заголовок блока");
        std::size_t dataAt = std::size_t(at) + kHeaderSize;
        std::size_t take = std::min<std::size_t>(h.capacity, first.total - out.size());
        if (take > d.size() - dataAt)
            throw ContainerError(at, "страница блока выходит за пределы контейнера");
        out.append(d.substr(dataAt, take));
        if (out.size() >= first.total)
            break;
        if (h.next == kNone)
            throw ContainerError(at, "цепочка блоков короче своей длины");
        at = h.next;
    }
    return out;
}

}  // namespace

bool isContainer(std::string_view data) {
    if (data.size() < 16)
        return false;
    auto p = reinterpret_cast<const std::uint8_t*>(data.data());
    std::uint32_t firstFree = readU32(p);
    if (firstFree != kNone && firstFree >= data.size())
        return false;
    if (data.size() == 16)
        return firstFree == kNone;
    BlockHeader h;
    return parseHeader(data, 16, h);
}

std::vector<ContainerEntry> readContainer(std::string_view data) {
    std::vector<ContainerEntry> out;
    if (data.size() < 16)
        throw ContainerError(0, "контейнер короче своего заголовка");
    if (data.size() == 16)
        return out;
    std::string toc = readBlock(data, 16);
    // Elements may share blocks in a hostile container; cap what all of them may copy.
    std::size_t budget = 4 * data.size() + (1u << 20);
    for (std::size_t i = 0; i + 12 <= toc.size(); i += 12) {
        auto p = reinterpret_cast<const std::uint8_t*>(toc.data() + i);
        std::uint32_t headerAt = readU32(p), dataAt = readU32(p + 4);
        if (headerAt == kNone && dataAt == kNone)
            continue;
        std::string header = readBlock(data, headerAt);
        if (header.size() < 20)
            throw ContainerError(headerAt, "заголовок элемента слишком короткий");
        std::size_t units = (header.size() - 20) / 2;
        auto name = reinterpret_cast<const std::uint8_t*>(header.data() + 20);
        std::size_t len = 0;
        while (len < units && readU16(name + 2 * len) != 0)
            ++len;
        ContainerEntry e;
        e.name = utf16ToUtf8(name, len);
        if (dataAt != kNone)
            e.data = readBlock(data, dataAt);
        if (e.data.size() + header.size() > budget)
            throw ContainerError(dataAt, "элементы делят блоки сверх размера контейнера");
        budget -= e.data.size() + header.size();
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace enterprise::v8
