/*
 * Parses JSON from a stream in blocks and reports it as events, and holds the flat document such
 * events can be stored in. JsonParser::parse drives the work: it takes bytes through a buffer that
 * fill() reloads, and hands keys, scalars and container bounds to a JsonEvents receiver.
 * JsonDocument::add appends nodes to one vector and their text to one pool, linked by index, and
 * JsonNode reads them back. The parser's methods share the buffer pointers, so a reload can happen
 * at almost any byte. Events go out as the text is read, so a receiver may have seen many before a
 * fault is thrown.
 */
#include "enterprise/store/json/JsonText.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "automation/AutomationError.h"
#include "automation/Text.h"
#include "enterprise/store/Cancel.h"

namespace enterprise {

// A container's children form a linked list: its value is the index of the first child, last that
// of the newest, length their count, and each child's next leads to its sibling. Children must
// therefore be added in document order. For [7,8] as node 0, the 7 becomes node 1 and sets value
// to 1; the 8 becomes node 2 and is linked from node 1. hasParent is separate because 0 is a valid
// index.
std::uint32_t JsonDocument::add(std::uint32_t parent, bool hasParent, std::string_view key,
                                Type type, std::uint64_t value, std::string_view text) {
    // Node numbers and string lengths are 32 bits wide: beyond that the text does not fit.
    if (nodes_.size() >= 0xFFFFFFFFu || key.size() > 0xFFFFFFFFu || text.size() > 0xFFFFFFFFu)
        throw std::bad_alloc();
    const auto index = static_cast<std::uint32_t>(nodes_.size());
    Node n;
    n.type = type;
    if (!key.empty()) {
        n.keyAt = pool_.size();
        n.keyLen = static_cast<std::uint32_t>(key.size());
        pool_.append(key);
    }
    if (type == Type::String) {
        n.value = pool_.size();
        n.length = static_cast<std::uint32_t>(text.size());
        pool_.append(text);
    } else {
        n.value = value;
    }
    // Pushed before the parent is looked up: push_back may move the nodes, and a reference taken
    // earlier would dangle.
    nodes_.push_back(n);
    if (hasParent) {
        Node& p = nodes_[parent];
        if (p.length == 0)
            p.value = index;
        else
            nodes_[p.last].next = index;
        p.last = index;
        ++p.length;
    }
    return index;
}

// Integers beyond 53 bits are rounded: 9007199254740993 comes back as 9007199254740992. A node
// that is not a number gives 0, so a caller that must tell the two apart has to check the type.
double JsonNode::number() const {
    switch (type()) {
        case Type::Integer:
            return static_cast<double>(int64());
        case Type::Unsigned:
            return static_cast<double>(uint64());
        case Type::Float: {
            double d;
            // Reverses the memcpy in JsonParser::number, which stores a double as its bit pattern.
            const std::uint64_t bits = n().value;
            std::memcpy(&d, &bits, sizeof d);
            return d;
        }
        default:
            return 0;
    }
}

// A linear walk over the members. add() does not reject repeated keys, so of duplicates the first
// one wins; an absent name, or a node that is not an object, gives a default JsonNode.
JsonNode JsonNode::find(std::string_view name) const {
    if (!isObject())
        return {};
    for (auto m : *this)
        if (m.key() == name)
            return m;
    return {};
}

namespace {

bool isSpace(int c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// Bytes a string may hold as they are: printable ASCII other than the quote and backslash.
struct PlainBytes {
    bool plain[256] = {};
    constexpr PlainBytes() {
        for (int c = 0x20; c < 0x80; ++c)
            plain[c] = c != '"' && c != '\\';
    }
};
constexpr PlainBytes kPlain;

// The first byte from `p` on that is not plain, or `end`.
const char* plainRun(const char* p, const char* end) {
#ifdef __SSE2__
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'),
                  space = _mm_set1_epi8(0x20);
    for (; end - p >= 16; p += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Signed: the bytes from 0x80 on are below the space too.
        const __m128i special =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(b, quote), _mm_cmpeq_epi8(b, backslash)),
                         _mm_cmplt_epi8(b, space));
        // Bit i of the mask stands for byte i, so the count of trailing zeros is the offset of the
        // first special byte. The loop stops with fewer than 16 bytes left, so the load never
        // passes end; the table finishes the tail.
        if (const int mask = _mm_movemask_epi8(special))
            return p + __builtin_ctz(static_cast<unsigned>(mask));
    }
#endif
    while (p < end && kPlain.plain[static_cast<unsigned char>(*p)])
        ++p;
    return p;
}

}  // namespace

JsonParser::JsonParser(std::istream& in, const std::string& name)
    : in_(in), name_(name), buf_(1 << 16) {
    // An empty window makes the first read call fill().
    p_ = end_ = buf_.data();
}

// Replaces the whole block, so pointers and views into the buffer are dead afterwards. False means
// the end of the input, and it stays so: eof_ keeps later calls from advancing base_ again.
bool JsonParser::fill() {
    if (eof_)
        return false;
    checkLoadCancelled();
    // base_ is the stream offset of the buffer's first byte; the old block's length must be added
    // before end_ changes.
    base_ += static_cast<std::uint64_t>(end_ - buf_.data());
    in_.read(buf_.data(), static_cast<std::streamsize>(buf_.size()));
    const auto n = static_cast<std::size_t>(in_.gcount());
    // A short last block sets only the eof and fail bits, which is normal; the bad bit marks a
    // real read error.
    if (in_.bad())
        throw automation::AutomationError::server("Ошибка в файле информационной базы " + name_ +
                                                  ": ошибка чтения файла");
    p_ = buf_.data();
    end_ = p_ + n;
    if (n == 0) {
        eof_ = true;
        return false;
    }
    // A digest to tell two readings apart, cheap enough to take of every byte; no defence
    // against a file made to collide, which could only fool its own reading.
    // Four lanes, so that the multiplications overlap.
    const char* q = p_;
    std::size_t left = n;
    // Each block is folded into the digest separately, starting from the previous result and the
    // block's length, so the digest depends on the block size as well as on the bytes. A block of
    // 100 bytes takes three rounds of 32, then 4 single bytes.
    std::uint64_t h[4] = {digest_ ^ n, digest_ + 1, digest_ + 2, digest_ + 3};
    for (; left >= 32; q += 32, left -= 32)
        for (int i = 0; i < 4; ++i) {
            std::uint64_t w;
            std::memcpy(&w, q + 8 * i, 8);
            h[i] = (h[i] ^ w) * 0x9E3779B97F4A7C15ull;
            h[i] ^= h[i] >> 29;
        }
    std::uint64_t d = h[0] ^ (h[1] * 3) ^ (h[2] * 5) ^ (h[3] * 7);
    for (; left > 0; ++q, --left)
        d = (d ^ static_cast<unsigned char>(*q)) * 0x100000001B3ull;
    digest_ = d;
    return true;
}

// Always throws, and the callers rely on that: they carry on below a failed check as if it had
// passed. The offset is that of the next unread byte: with base_ 65536 and p_ ten bytes into the
// buffer, it is 65546.
void JsonParser::fault() const {
    throw JsonSyntaxFault{base_ + static_cast<std::uint64_t>(p_ - buf_.data())};
}

// Consumes the byte it returns. The cast to unsigned char keeps byte 0xFF apart from the -1 of the
// end.
int JsonParser::nonSpace() {
    for (;;) {
        while (p_ < end_ && isSpace(static_cast<unsigned char>(*p_)))
            ++p_;
        if (p_ < end_)
            return static_cast<unsigned char>(*p_++);
        if (!fill())
            return -1;
    }
}

unsigned JsonParser::hex4() {
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
        const int c = get();
        const int digit = c < 0 ? -1 : automation::hexValue(static_cast<char>(c));
        if (digit < 0)
            fault();
        v = (v << 4) | static_cast<unsigned>(digit);
    }
    return v;
}

void JsonParser::escape(std::string& out) {
    const int c = get();
    switch (c) {
        case '"':
        case '\\':
        case '/':
            out.push_back(static_cast<char>(c));
            return;
        case 'b':
            out.push_back('\b');
            return;
        case 'f':
            out.push_back('\f');
            return;
        case 'n':
            out.push_back('\n');
            return;
        case 'r':
            out.push_back('\r');
            return;
        case 't':
            out.push_back('\t');
            return;
        case 'u':
            break;
        default:
            fault();
    }
    unsigned cp = hex4();
    if (cp >= 0xDC00 && cp <= 0xDFFF)
        fault();
    if (cp >= 0xD800 && cp <= 0xDBFF) {
        if (get() != '\\' || get() != 'u')
            fault();
        const unsigned low = hex4();
        if (low < 0xDC00 || low > 0xDFFF)
            fault();
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    automation::appendUtf8(out, static_cast<char32_t>(cp));
}

// The rest of a string after its opening quote, decoded into out.
std::string_view JsonParser::string(std::string& out, bool copy) {
    // When a string is returned straight from the buffer, out stays empty and only the returned
    // view has the text, valid until the next fill(). A caller that reads out itself must pass
    // copy as true, as parse() does for keys.
    out.clear();
    for (bool first = true;; first = false) {
        const char* start = p_;
        // Plain bytes and whole two-byte sequences (Cyrillic) within the block; anything
        // else is taken below, byte by byte.
        p_ = plainRun(p_, end_);
        // A two-byte sequence cut by the end of the block is left for get() below, which can
        // reload between its bytes.
        while (end_ - p_ >= 2) {
            const auto b0 = static_cast<unsigned char>(p_[0]);
            if (kPlain.plain[b0])
                ++p_;
            else if (b0 >= 0xC2 && b0 <= 0xDF && (static_cast<unsigned char>(p_[1]) & 0xC0) == 0x80)
                p_ += 2;
            else
                break;
        }
        // A string met whole within the block, as most are, is not copied.
        if (first && !copy && p_ < end_ && *p_ == '"')
            return {start, static_cast<std::size_t>(p_++ - start)};
        out.append(start, p_);
        const int c = get();
        if (c == '"')
            return out;
        if (c == '\\') {
            escape(out);
            continue;
        }
        if (c < 0x20)  // a control character, or the end of the file
            fault();
        if (c < 0x80) {  // the block ended in the middle of plain bytes
            out.push_back(static_cast<char>(c));
            continue;
        }
        // A UTF-8 sequence, well formed: the ranges of its second byte depend on the first.
        int more = 0;
        // The narrowed ranges shut out overlong forms (after E0 and F0), surrogates (after ED) and
        // code points above U+10FFFF (after F4). They apply to the second byte alone, so the loop
        // resets them after it.
        int low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            if (c == 0xE0)
                low = 0xA0;
            else if (c == 0xED)
                high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F;
        } else {
            // Steps back so that the offset points at the bad lead byte itself; get() has just
            // taken it from this block, so there is room.
            --p_;
            fault();
        }
        out.push_back(static_cast<char>(c));
        for (int i = 0; i < more; ++i) {
            const int b = get();
            if (b < low || b > high)
                fault();
            out.push_back(static_cast<char>(b));
            low = 0x80;
            high = 0xBF;
        }
    }
}

// The caller has already consumed the first character, hence the parameter. The text is gathered
// in token_ because a number may run across blocks.
void JsonParser::number(int first, JsonEvents& events) {
    token_.clear();
    int c = first;
    bool integer = true;
    auto digits = [&] {
        int d = peek();
        if (d < '0' || d > '9')
            fault();
        while (d >= '0' && d <= '9') {
            token_.push_back(static_cast<char>(d));
            ++p_;
            d = peek();
        }
    };
    if (c == '-') {
        token_.push_back('-');
        c = get();
    }
    // Nothing more is taken after a leading zero: in 012 the 0 is reported as a number, and
    // parse() then faults on the 1, where it wants a comma or a closing bracket.
    if (c == '0') {
        token_.push_back('0');
    } else if (c >= '1' && c <= '9') {
        token_.push_back(static_cast<char>(c));
        int d = peek();
        while (d >= '0' && d <= '9') {
            token_.push_back(static_cast<char>(d));
            ++p_;
            d = peek();
        }
    } else {
        fault();
    }
    if (peek() == '.') {
        integer = false;
        token_.push_back('.');
        ++p_;
        digits();
    }
    if (const int e = peek(); e == 'e' || e == 'E') {
        integer = false;
        token_.push_back('e');
        ++p_;
        if (const int s = peek(); s == '+' || s == '-') {
            token_.push_back(static_cast<char>(s));
            ++p_;
        }
        digits();
    }
    const char* b = token_.data();
    const char* e = b + token_.size();
    if (integer) {
        // The sign picks the type: 5 is Unsigned, -5 is Integer. 18446744073709551615 still fits,
        // while one more fails in from_chars and goes on to the double below.
        if (token_[0] == '-') {
            std::int64_t v;
            if (auto r = std::from_chars(b, e, v); r.ec == std::errc()) {
                events.scalar(JsonDocument::Type::Integer, {}, static_cast<std::uint64_t>(v));
                return;
            }
        } else {
            std::uint64_t v;
            if (auto r = std::from_chars(b, e, v); r.ec == std::errc()) {
                events.scalar(JsonDocument::Type::Unsigned, {}, v);
                return;
            }
        }
    }
    // Integers too large for 64 bits, too, become a double, as a double can hold them.
    double d = 0;
    if (auto r = std::from_chars(b, e, d); r.ec != std::errc())
        d = std::strtod(token_.c_str(), nullptr);  // out of range: infinity, or tiny
    // 1e400 becomes infinity and is refused; 1e-400 underflows and is accepted.
    if (!std::isfinite(d))
        fault();
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    events.scalar(JsonDocument::Type::Float, {}, bits);
}

// Does not look at what follows the word: truex reports True first, and parse() faults on the x.
void JsonParser::literal(const char* rest) {
    for (; *rest; ++rest)
        if (get() != static_cast<unsigned char>(*rest))
            fault();
}

// Nesting is kept in a vector instead of recursion, so deep input does not use up the call stack.
// {"a":[1]} yields beginObject, key a, beginArray, scalar 1, endArray, endObject.
void JsonParser::parse(JsonEvents& events) {
    // A byte-order mark may stand before the text.
    if (peek() == 0xEF) {
        ++p_;
        if (get() != 0xBB || get() != 0xBF)
            fault();
    }
    std::vector<char> open;  // '{' or '[' of each container around the place
    int c = nonSpace();
    for (;;) {
        // A value starts at c.
        switch (c) {
            case '{':
                events.beginObject();
                c = nonSpace();
                // An empty container is closed here and never pushed. This is also the one place
                // where a bracket may follow directly: after a comma a closing one is a fault, so
                // [1,] is refused.
                if (c == '}') {
                    events.endObject();
                    break;
                }
                open.push_back('{');
                if (c != '"')
                    fault();
                string(key_, true);
                events.key(key_);
                if (nonSpace() != ':')
                    fault();
                c = nonSpace();
                continue;
            case '[':
                events.beginArray();
                c = nonSpace();
                if (c == ']') {
                    events.endArray();
                    break;
                }
                open.push_back('[');
                continue;
            case '"':
                // The view may point into the buffer, so the receiver must copy the text if it
                // keeps it.
                events.scalar(JsonDocument::Type::String, string(token_, false), 0);
                break;
            case 't':
                literal("rue");
                events.scalar(JsonDocument::Type::True, {}, 0);
                break;
            case 'f':
                literal("alse");
                events.scalar(JsonDocument::Type::False, {}, 0);
                break;
            case 'n':
                literal("ull");
                events.scalar(JsonDocument::Type::Null, {}, 0);
                break;
            default:
                if (c == '-' || (c >= '0' && c <= '9'))
                    number(c, events);
                else
                    fault();
        }
        // After a value: a comma, or the end of containers.
        for (;;) {
            if (open.empty()) {
                // Only white space may follow the outermost value. Reading on to the end also
                // means that the digest covers the whole input once parse() returns.
                if (nonSpace() != -1)
                    fault();
                return;
            }
            c = nonSpace();
            if (c == ',') {
                c = nonSpace();
                if (open.back() == '{') {
                    if (c != '"')
                        fault();
                    string(key_, true);
                    events.key(key_);
                    if (nonSpace() != ':')
                        fault();
                    c = nonSpace();
                }
                // Leaves the inner loop with c at the first character of the next value, as the
                // outer loop expects.
                break;
            }
            if (c == (open.back() == '{' ? '}' : ']')) {
                if (open.back() == '{')
                    events.endObject();
                else
                    events.endArray();
                open.pop_back();
                continue;
            }
            fault();
        }
    }
}

}  // namespace enterprise
