#include "enterprise/store/v8/Brace.h"

#include <charconv>

#include "enterprise/store/v8/Bytes.h"

namespace enterprise::v8 {

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

class Parser {
public:
    Parser(std::string_view text, std::size_t maxValues) : s_(text), max_(maxValues) {}

    BraceNode parseAll() {
        BraceNode root;
        root.kind = BraceNode::Kind::List;
        skipSpace();
        while (pos_ < s_.size()) {
            root.items.push_back(value(0));
            skipSpace();
            if (pos_ < s_.size() && s_[pos_] == ',') {
                ++pos_;
                skipSpace();
            } else if (pos_ < s_.size()) {
                throw BraceError(pos_, "лишний символ после значения");
            }
        }
        return root;
    }

private:
    void skipSpace() {
        while (pos_ < s_.size() && isSpace(s_[pos_]))
            ++pos_;
    }

    void count() {
        if (++values_ > max_)
            throw BraceError(pos_, "больше " + std::to_string(max_) + " значений");
    }

    BraceNode value(int depth) {
        count();
        skipSpace();
        if (pos_ >= s_.size())
            throw BraceError(pos_, "неожиданный конец текста");
        char c = s_[pos_];
        if (c == '{')
            return list(depth + 1);
        if (c == '"')
            return quoted();
        return token();
    }

    BraceNode list(int depth) {
        if (depth > kMaxBraceDepth)
            throw BraceError(pos_, "слишком глубокая вложенность списков");
        std::size_t start = pos_;
        ++pos_;  // '{'
        BraceNode node;
        node.kind = BraceNode::Kind::List;
        skipSpace();
        if (pos_ < s_.size() && s_[pos_] == '}') {
            ++pos_;
            return node;
        }
        for (;;) {
            skipSpace();
            if (pos_ >= s_.size())
                throw BraceError(start, "список не закрыт");
            char c = s_[pos_];
            if (c == ',' || c == '}') {
                count();
                node.items.emplace_back();  // an empty slot
            } else
                node.items.push_back(value(depth));
            skipSpace();
            if (pos_ >= s_.size())
                throw BraceError(start, "список не закрыт");
            c = s_[pos_];
            ++pos_;
            if (c == '}')
                return node;
            if (c != ',')
                throw BraceError(pos_ - 1, "ожидается ',' или '}'");
            skipSpace();
            if (pos_ < s_.size() && s_[pos_] == '}') {
                node.items.emplace_back();  // trailing empty slot "a,}"
                ++pos_;
                return node;
            }
        }
    }

    BraceNode quoted() {
        std::size_t start = pos_;
        ++pos_;
        BraceNode node;
        node.kind = BraceNode::Kind::String;
        for (;;) {
            auto q = s_.find('"', pos_);
            if (q == std::string_view::npos)
                throw BraceError(start, "строка не закрыта");
            node.text.append(s_.substr(pos_, q - pos_));
            pos_ = q + 1;
            if (pos_ < s_.size() && s_[pos_] == '"') {
                node.text.push_back('"');
                ++pos_;
                continue;
            }
            return node;
        }
    }

    BraceNode token() {
        BraceNode node;
        node.kind = BraceNode::Kind::Token;
        while (pos_ < s_.size()) {
            char c = s_[pos_];
            if (c == ',' || c == '{' || c == '}')
                break;
            if (!isSpace(c))
                node.text.push_back(c);
            ++pos_;
        }
        return node;
    }

    std::string_view s_;
    std::size_t pos_ = 0;
    std::size_t values_ = 0;
    std::size_t max_;
};

}  // namespace

BraceNode parseBrace(std::string_view text, std::size_t maxValues) {
    std::string_view body = stripBom(text);
    Parser p(body, maxValues);
    try {
        return p.parseAll();
    } catch (BraceError& e) {
        e.offset += text.size() - body.size();
        throw;
    }
}

const BraceNode* bracePath(const BraceNode* node, std::initializer_list<std::size_t> path) {
    for (auto i : path) {
        if (!node)
            return nullptr;
        node = node->at(i);
    }
    return node;
}

std::string braceText(const BraceNode* node) {
    if (!node || node->isList())
        return {};
    return node->text;
}

long long braceInt(const BraceNode* node, long long fallback) {
    if (!node || node->kind != BraceNode::Kind::Token || node->text.empty())
        return fallback;
    long long v = 0;
    const char* b = node->text.data();
    const char* e = b + node->text.size();
    auto [ptr, ec] = std::from_chars(b, e, v);
    if (ec != std::errc() || ptr != e)
        return fallback;
    return v;
}

}  // namespace enterprise::v8
