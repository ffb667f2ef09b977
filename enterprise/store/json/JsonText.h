#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace enterprise {

// A JSON text held as compact nodes: strings in one pool, children linked, no allocation
// per node. Cleared and refilled, it keeps its capacity.
class JsonDocument {
public:
    enum class Type : std::uint8_t {
        Null,
        False,
        True,
        Integer,   // fits std::int64_t, written with a minus
        Unsigned,  // fits std::uint64_t, written without one
        Float,
        String,
        Array,
        Object
    };
    struct Node {
        Type type = Type::Null;
        std::uint32_t keyLen = 0;
        std::uint64_t keyAt = 0;
        std::uint64_t value = 0;           // the string's place, the number's bits, the first child
        std::uint32_t length = 0;          // the string's length, the number of children
        std::uint32_t next = 0, last = 0;  // the next sibling, the last child; 0 for none
    };

    void clear() {
        nodes_.clear();
        pool_.clear();
    }
    bool empty() const { return nodes_.empty(); }
    const Node& node(std::uint32_t i) const { return nodes_[i]; }
    std::string_view text(std::uint64_t at, std::uint32_t length) const {
        return {pool_.data() + at, length};
    }

    // Appends a node under `parent` (or the root when there is none yet), with `key` when
    // the parent is an object; returns its index.
    std::uint32_t add(std::uint32_t parent, bool hasParent, std::string_view key, Type type,
                      std::uint64_t value = 0, std::string_view text = {});

private:
    std::vector<Node> nodes_;
    std::string pool_;
};

// A read-only view of one node of a JsonDocument; an invalid view stands for "not there".
class JsonNode {
public:
    using Type = JsonDocument::Type;
    JsonNode() = default;
    JsonNode(const JsonDocument* doc, std::uint32_t index) : doc_(doc), index_(index) {}

    explicit operator bool() const { return doc_ != nullptr; }
    Type type() const { return doc_ ? n().type : Type::Null; }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::False || type() == Type::True; }
    bool isInteger() const { return type() == Type::Integer || type() == Type::Unsigned; }
    bool isUnsigned() const { return type() == Type::Unsigned; }
    bool isFloat() const { return type() == Type::Float; }
    bool isString() const { return type() == Type::String; }
    bool isArray() const { return type() == Type::Array; }
    bool isObject() const { return type() == Type::Object; }

    bool boolean() const { return type() == Type::True; }
    std::int64_t int64() const { return static_cast<std::int64_t>(n().value); }
    std::uint64_t uint64() const { return n().value; }
    double number() const;
    std::string_view str() const { return doc_->text(n().value, n().length); }
    std::string string() const { return std::string(str()); }
    // The member's name, for a node within an object.
    std::string_view key() const { return doc_->text(n().keyAt, n().keyLen); }

    std::uint32_t size() const { return isArray() || isObject() ? n().length : 0; }
    // The first member of that name; an invalid view when there is none.
    JsonNode find(std::string_view name) const;
    bool contains(std::string_view name) const { return static_cast<bool>(find(name)); }

    // The items of an array or the members of an object, in the order written.
    class Iterator {
    public:
        Iterator(const JsonDocument* doc, std::uint32_t index) : doc_(doc), index_(index) {}
        JsonNode operator*() const { return {doc_, index_}; }
        Iterator& operator++() {
            index_ = doc_->node(index_).next;
            return *this;
        }
        bool operator!=(const Iterator& o) const { return index_ != o.index_; }

    private:
        const JsonDocument* doc_;
        std::uint32_t index_;
    };
    Iterator begin() const { return {doc_, size() ? static_cast<std::uint32_t>(n().value) : 0u}; }
    Iterator end() const { return {doc_, 0}; }

private:
    const JsonDocument::Node& n() const { return doc_->node(index_); }
    const JsonDocument* doc_ = nullptr;
    std::uint32_t index_ = 0;
};

// What the parser hands on, token by token. A string is valid until the next call, a key
// until the next key.
class JsonEvents {
public:
    virtual ~JsonEvents() = default;
    virtual void beginObject() = 0;
    virtual void endObject() = 0;
    virtual void beginArray() = 0;
    virtual void endArray() = 0;
    virtual void key(std::string_view name) = 0;
    // A scalar: `text` for a string, `bits` for a number (the int64, uint64 or double).
    virtual void scalar(JsonDocument::Type type, std::string_view text, std::uint64_t bits) = 0;
};

// A fault of the text: the byte offset of the place where the parser gave up.
struct JsonSyntaxFault {
    std::uint64_t offset;
};

// A strict JSON parser over a stream read in blocks: the text as RFC 8259 has it (UTF-8
// checked, a leading byte-order mark skipped), one value and whitespace only after it.
// It keeps nothing of the text but the size and a digest of every byte read, to tell two
// readings of a file apart; it polls the load's cancellation at each block.
class JsonParser {
public:
    JsonParser(std::istream& in, const std::string& name);
    // Throws JsonSyntaxFault on a fault of the text; whatever `events` throws passes through.
    void parse(JsonEvents& events);
    std::uint64_t size() const { return base_ + static_cast<std::uint64_t>(end_ - buf_.data()); }
    std::uint64_t digest() const { return digest_; }

private:
    bool fill();
    int get() {
        if (p_ == end_ && !fill())
            return -1;
        return static_cast<unsigned char>(*p_++);
    }
    int peek() {
        if (p_ == end_ && !fill())
            return -1;
        return static_cast<unsigned char>(*p_);
    }
    int nonSpace();
    std::string_view string(std::string& out, bool copy);
    void escape(std::string& out);
    unsigned hex4();
    void number(int first, JsonEvents& events);
    void literal(const char* rest);
    [[noreturn]] void fault() const;

    std::istream& in_;
    const std::string& name_;
    std::vector<char> buf_;
    const char* p_ = nullptr;
    const char* end_ = nullptr;
    std::uint64_t base_ = 0;  // bytes before the block
    std::uint64_t digest_ = 0;
    bool eof_ = false;
    std::string token_, key_;  // the last value and the last key
};

}  // namespace enterprise
