#include "enterprise/store/json/JsonFaults.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <unordered_set>
#include <vector>

#include "automation/AutomationError.h"
#include "enterprise/store/Cancel.h"

namespace enterprise {

using nlohmann::json;

namespace {

[[noreturn]] void refuse(const std::string& file, const std::string& what) {
    throw automation::AutomationError::server("Ошибка в файле информационной базы " + file + ": " +
                                              what);
}

// Feeds the parser from the stream in blocks. It keeps what the second pass and the error
// messages need: the size read, a digest of every byte, and where in the file each byte
// handed on stood. Runs of whitespace between tokens reach the parser as their first byte
// only, since the parser keeps all the whitespace before a token in memory until the
// token ends.
class Source : public std::streambuf {
public:
    Source(std::istream& in, const std::string& name) : in_(in), name_(name), buf_(1 << 16) {}

    // Bytes of the file read so far.
    std::uint64_t size() const { return rawBase_ + rawLen_; }
    bool atEnd() const { return eof_; }
    std::uint64_t digest() const { return digest_; }
    // Offset in the file of the last byte handed on.
    std::uint64_t last() const {
        const auto pos = static_cast<std::size_t>(gptr() - eback());
        if (pos == 0)
            return lastOfPrevious_;
        // Whitespace skipped in this block before the byte: from the last gap before it.
        const auto p = static_cast<std::uint32_t>(pos - 1);
        auto it = std::upper_bound(gaps_.begin(), gaps_.end(), p,
                                   [](std::uint32_t v, const Gap& g) { return v < g.at; });
        return rawBase_ + p + (it == gaps_.begin() ? 0 : std::prev(it)->skipped);
    }
    // Offset of the byte the parser stopped at; the end of the file once it met the end.
    std::uint64_t stop() const { return eof_ ? size() : last(); }
    // The same for a fault the parser placed at its byte count `parsed`: it counts the end
    // of the file as a byte, and may have stepped back over the byte after a number.
    std::uint64_t stop(std::uint64_t parsed) const {
        const std::uint64_t lag =
            handedBase_ + static_cast<std::uint64_t>(gptr() - eback()) + (eof_ ? 1 : 0) - parsed;
        return lag == 1 && stop() > 0 ? stop() - 1 : stop();
    }

private:
    struct Gap {
        std::uint32_t at;       // the first byte kept after skipped whitespace
        std::uint32_t skipped;  // whitespace skipped in the block before it
    };
    static bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

    int_type underflow() override {
        if (gptr() < egptr())
            return traits_type::to_int_type(*gptr());
        if (!fill())
            return traits_type::eof();
        setg(buf_.data(), buf_.data(), buf_.data() + len_);
        return traits_type::to_int_type(buf_[0]);
    }
    // A digest to tell two readings apart, cheap enough to take of every byte; no defence
    // against a file made to collide, which could only fool its own reading.
    void mix(const char* p, std::size_t n) {
        std::uint64_t h = digest_ ^ n;
        for (; n >= 8; p += 8, n -= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            h = (h ^ w) * 0x9E3779B97F4A7C15ull;
            h ^= h >> 29;
        }
        for (; n > 0; ++p, --n)
            h = (h ^ static_cast<unsigned char>(*p)) * 0x100000001B3ull;
        digest_ = h;
    }
    bool fill() {
        while (!eof_) {
            if (len_ > 0)
                lastOfPrevious_ = last_;
            handedBase_ += len_;
            rawBase_ += rawLen_;
            len_ = rawLen_ = 0;
            setg(buf_.data(), buf_.data(), buf_.data());
            gaps_.clear();
            in_.read(buf_.data(), static_cast<std::streamsize>(buf_.size()));
            rawLen_ = static_cast<std::size_t>(in_.gcount());
            if (in_.bad())
                refuse(name_, "ошибка чтения файла");
            if (rawLen_ == 0) {
                eof_ = true;
                break;
            }
            mix(buf_.data(), rawLen_);
            keep();
            if (len_ > 0)
                return true;
        }
        return false;
    }
    // Drops from the block read the whitespace after the first byte of a run outside
    // strings, remembering where it was. The state is kept in locals, since the stores into
    // the block could otherwise alias it; the inside of a string is searched, not walked.
    void keep() {
        char* const data = buf_.data();
        const std::size_t n = rawLen_;
        std::size_t r = 0, w = 0;
        std::uint32_t skipped = 0;
        bool inString = inString_, escaped = escaped_, spaceBefore = spaceBefore_;
        bool gap = false;  // whitespace skipped since the last byte kept
        auto put = [&](std::size_t from, std::size_t to) __attribute__((always_inline)) {
            if (gap) {
                gaps_.push_back({static_cast<std::uint32_t>(w), skipped});
                gap = false;
            }
            if (w != from)
                std::memmove(data + w, data + from, to - from);
            w += to - from;
        };
        while (r < n) {
            if (escaped) {
                escaped = false;
                put(r, r + 1);
                ++r;
            } else if (inString) {
                const void* quote = std::memchr(data + r, '"', n - r);
                const std::size_t q = quote ? static_cast<const char*>(quote) - data : n;
                const void* backslash = std::memchr(data + r, '\\', q - r);
                const std::size_t end = backslash ? static_cast<const char*>(backslash) - data : q;
                if (end == n) {
                    put(r, n);
                    break;
                }
                put(r, end + 1);
                if (backslash)
                    escaped = true;
                else
                    inString = false;
                r = end + 1;
            } else {
                const char c = data[r];
                if (isSpace(c)) {
                    if (spaceBefore) {
                        ++skipped;
                        gap = true;
                        ++r;
                        continue;
                    }
                    spaceBefore = true;
                } else {
                    spaceBefore = false;
                    inString = c == '"';
                }
                put(r, r + 1);
                ++r;
            }
        }
        inString_ = inString;
        escaped_ = escaped;
        spaceBefore_ = spaceBefore;
        len_ = w;
        if (w > 0)
            last_ = rawBase_ + (w - 1) + (gaps_.empty() ? 0 : gaps_.back().skipped);
    }

    std::istream& in_;
    const std::string& name_;
    std::vector<char> buf_;
    std::size_t len_ = 0, rawLen_ = 0;  // bytes kept, bytes read
    std::vector<Gap> gaps_;
    std::uint64_t rawBase_ = 0, handedBase_ = 0;  // bytes before the block: read, kept
    std::uint64_t last_ = 0, lastOfPrevious_ = 0, digest_ = 0;
    bool eof_ = false, inString_ = false, escaped_ = false, spaceBefore_ = false;
};

// What a place in the file points at: the byte itself, or the string or number ending there.
enum class Token { Byte, String, Number };

// A fault found while parsing, to be reported with its line and column.
struct FaultAt {
    std::uint64_t offset;
    Token token;
    std::string what;
};

// Line and column of a place, counted as the parser counts them: lines from 1, columns in
// bytes from 1. Read again from the start, so that parsing never had to count.
std::string placeText(std::istream& in, std::uint64_t offset, Token token, int* byte = nullptr) {
    in.clear();
    in.seekg(0);
    std::uint64_t line = 1, column = 0, startLine = 1, startColumn = 0;
    bool inString = false, escaped = false, inNumber = false;
    std::vector<char> buf(1 << 16);
    std::uint64_t at = 0;
    int found = -1;
    while (at <= offset && in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        const auto n = static_cast<std::size_t>(in.gcount());
        for (std::size_t i = 0; i < n && at <= offset; ++i, ++at) {
            const char c = buf[i];
            ++column;
            if (inString) {
                if (escaped)
                    escaped = false;
                else if (c == '\\')
                    escaped = true;
                else if (c == '"')
                    inString = false;
            } else if (c == '"') {
                inString = true;
                startLine = line;
                startColumn = column;
            }
            const bool numeric =
                !inString && c != '"' && c != 0 && std::strchr("0123456789+-.eE", c);
            if (numeric && !inNumber) {
                startLine = line;
                startColumn = column;
            }
            inNumber = numeric;
            if (at == offset)
                found = static_cast<unsigned char>(c);
            if (c == '\n') {
                ++line;
                column = 0;
            }
        }
        if (n == 0)
            break;
    }
    if (found < 0)
        ++column;  // the end of the file, a place of its own
    if (token != Token::Byte) {
        line = startLine;
        column = startColumn;
    }
    if (byte)
        *byte = found;
    return "строка " + std::to_string(line) + ", колонка " + std::to_string(column);
}

std::string byteText(int byte) {
    if (byte < 0)
        return "неожиданный конец файла";
    if (byte == '\n')
        return "неожиданный перевод строки";
    if (byte >= 0x20 && byte < 0x7F)
        return std::string("неожиданный символ '") + char(byte) + "'";
    char hex[16];
    std::snprintf(hex, sizeof hex, "%02X", byte);
    return std::string("неожиданный байт 0x") + hex;
}

[[noreturn]] void refuseAt(std::istream& in, const std::string& name, const FaultAt& f) {
    int byte = -1;
    std::string place = placeText(in, f.offset, f.token, &byte);
    refuse(name, place + ": " + (f.what.empty() ? "неверный JSON: " + byteText(byte) : f.what));
}

// Names met in one object, to refuse a name written twice.
class KeySet {
public:
    bool insert(const std::string& key) {
        if (many_.empty()) {
            if (std::find(few_.begin(), few_.end(), key) != few_.end())
                return false;
            if (few_.size() < 16) {
                few_.push_back(key);
                return true;
            }
            many_.insert(few_.begin(), few_.end());
        }
        return many_.insert(key).second;
    }
    void clear() {
        few_.clear();
        if (!many_.empty())
            many_ = {};
    }

private:
    std::vector<std::string> few_;
    std::unordered_set<std::string> many_;
};

// Refuses a key written twice in the same object, wherever it is: a later one would
// silently take the place of the first.
class DuplicateKeys {
public:
    void step(int depth, json::parse_event_t event, const json& parsed, const Source& source) {
        using E = json::parse_event_t;
        const auto d = static_cast<std::size_t>(depth);
        if (event == E::object_start) {
            if (open_.size() <= d)
                open_.resize(d + 1);
            open_[d].clear();
        } else if (event == E::key && d >= 1 && d - 1 < open_.size()) {
            const auto& key = parsed.get_ref<const std::string&>();
            // The key was just read up to its closing quote.
            if (!open_[d - 1].insert(key))
                throw FaultAt{source.last(), Token::String,
                              "ключ \"" + key + "\" повторяется в объекте"};
        }
    }

private:
    std::vector<KeySet> open_;  // by the depth of the object
};

// Follows the parser through the document to tell when an element object of a catalog
// ends: catalogs[i].elements[k] sits at depth 4.
struct ElementTracker {
    std::string topKey, catalogKey;
    std::size_t catalog = 0, element = 0;
    bool inCatalogs() const { return topKey == "catalogs"; }

    // True for a key of an element object other than its ref: the value is not needed yet.
    bool otherElementKey(int depth, json::parse_event_t event, const json& parsed) const {
        return event == json::parse_event_t::key && depth == 5 && inCatalogs() &&
               catalogKey == "elements" && parsed.get_ref<const std::string&>() != "ref";
    }

    // True when this event closes an element object.
    bool step(int depth, json::parse_event_t event, const json& parsed) {
        using E = json::parse_event_t;
        if (event == E::key && depth == 1) {
            topKey = parsed.get<std::string>();
        } else if (inCatalogs() && event == E::object_start && depth == 2) {
            catalogKey.clear();
            element = 0;
        } else if (inCatalogs() && event == E::object_end && depth == 2) {
            ++catalog;
        } else if (inCatalogs() && event == E::key && depth == 3) {
            catalogKey = parsed.get<std::string>();
        } else if (inCatalogs() && event == E::object_end && depth == 4 &&
                   catalogKey == "elements") {
            return true;
        }
        return false;
    }
};

}  // namespace

void refuseChanged(const std::string& name) {
    refuse(name, "файл изменился во время чтения, откройте базу заново");
}

// The reading of the text by nlohmann's parser, whose places the refusals name: element
// objects are dropped as they end, so that a large file never stands in memory.
void locateFault(std::istream& in, const std::string& name) {
    in.clear();
    if (!in.seekg(0))
        refuse(name, "файл нельзя прочитать повторно");
    Source source(in, name);
    try {
        ElementTracker tracker;
        DuplicateKeys keys;
        std::istream text(&source);
        json rest = json::parse(text, [&](int depth, json::parse_event_t event, json& parsed) {
            checkLoadCancelled();
            keys.step(depth, event, parsed, source);
            if (tracker.otherElementKey(depth, event, parsed))
                return false;
            return !tracker.step(depth, event, parsed);
        });
    } catch (const FaultAt& f) {
        refuseAt(in, name, f);
    } catch (const json::out_of_range& e) {
        // The only range fault of parsing: a number beyond double, the parser stopped
        // one byte past its end.
        if (e.id == 406)
            refuseAt(in, name,
                     {source.atEnd() ? source.size() - 1 : source.last() - 1, Token::Number,
                      "число вне допустимого диапазона"});
        refuseAt(in, name, {source.stop(), Token::Byte, {}});
    } catch (const json::parse_error& e) {
        refuseAt(in, name, {source.stop(e.byte), Token::Byte, {}});
    } catch (const json::exception&) {
        refuseAt(in, name, {source.stop(), Token::Byte, {}});
    }
}

void refuseSyntax(std::istream& in, const std::string& name, std::uint64_t offset) {
    refuseAt(in, name, {offset, Token::Byte, {}});
}

}  // namespace enterprise
