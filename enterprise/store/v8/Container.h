#pragma once

// Raw deflate and the platform's container ("v8 file") format, as CONFIG payloads use them.

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace enterprise::v8 {

// Inflates a raw deflate stream (no zlib header). nullopt when the stream is not valid
// deflate, is cut short, or would inflate beyond `limit` bytes.
std::optional<std::string> rawInflate(std::string_view packed, std::size_t limit);

// Thrown on a malformed container; `offset` is the byte offset in the container.
class ContainerError : public std::runtime_error {
public:
    ContainerError(std::size_t offset, const std::string& what)
        : std::runtime_error(what), offset(offset) {}
    std::size_t offset;
};

struct ContainerEntry {
    std::string name;  // UTF-8
    std::string data;
};

// True when the bytes look like a 32-bit container: a plausible first-free address and a
// block header at offset 16.
bool isContainer(std::string_view data);
// Reads every element of a 32-bit container. Block chains are followed with a step limit,
// so a looping chain is an error rather than a hang.
std::vector<ContainerEntry> readContainer(std::string_view data);

}  // namespace enterprise::v8
