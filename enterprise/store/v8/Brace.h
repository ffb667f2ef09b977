#pragma once

// The brace text ("скобочный" format) the platform uses for metadata, table descriptions
// and parameters: lists in braces, quoted strings with doubled quotes, bare tokens, and
// empty slots that must keep their position.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace enterprise::v8 {

struct BraceNode {
    enum class Kind { List, String, Token };
    Kind kind = Kind::Token;
    std::string text;  // String: the unquoted text; Token: the token without whitespace
    std::vector<BraceNode> items;

    bool isList() const { return kind == Kind::List; }
    std::size_t size() const { return items.size(); }
    // The child at i, or nullptr when this is not a list or has no such child.
    const BraceNode* at(std::size_t i) const {
        return kind == Kind::List && i < items.size() ? &items[i] : nullptr;
    }
};

// Thrown on text that does not parse; `offset` is the byte offset in the parsed text.
class BraceError : public std::runtime_error {
public:
    BraceError(std::size_t offset, const std::string& what)
        : std::runtime_error(what), offset(offset) {}
    std::size_t offset;
};

// Parses every top-level value of the text (usually one list) into a list node, so that
// the outermost list is result.items[0]. A leading byte order mark is skipped. Nesting
// deeper than kMaxBraceDepth is an error, so hostile text cannot exhaust the stack.
// More than kMaxBraceValues values is an error too, which bounds the memory a text costs.
inline constexpr int kMaxBraceDepth = 256;
inline constexpr std::size_t kMaxBraceValues = 8u << 20;
BraceNode parseBrace(std::string_view text, std::size_t maxValues = kMaxBraceValues);

// Walks a path of child indices; nullptr when any step is missing.
const BraceNode* bracePath(const BraceNode* node, std::initializer_list<std::size_t> path);
// The text of a String or Token node, or "" for a missing node or a list.
std::string braceText(const BraceNode* node);
// An integer token, or `fallback` when the node is missing or not an integer.
long long braceInt(const BraceNode* node, long long fallback = 0);

}  // namespace enterprise::v8
