/*
 * Parses the text form of a type, a head word with optional arguments in parentheses, into a
 * TypeRef, and renders a TypeRef as display text. Parsing matches the head against the primitive
 * words, then three reference prefixes, then the object classes, and gives nullopt at the first
 * thing that does not fit. Rendering is not its inverse: lengths, scale and date parts are
 * dropped, and a synonym may replace the target name.
 */
#include "enterprise/store/TypeText.h"

#include <charconv>
#include <vector>

#include "automation/Text.h"

namespace enterprise {

namespace {

// The index runs one past the end so that the last piece is closed too. Empty pieces are kept, and
// an empty inner text yields one empty argument rather than none, which is why "Число()" fails in
// toInt.
std::vector<std::string> splitArgs(std::string_view inner) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= inner.size(); ++i) {
        if (i == inner.size() || inner[i] == ',') {
            out.emplace_back(automation::trimmed(inner.substr(start, i - start)));
            start = i + 1;
        }
    }
    return out;
}

// The number must fill the whole string: "10x", an empty string, an overflow and a negative all
// fail. out may already be overwritten on failure; the callers then discard the TypeRef.
bool toInt(const std::string& s, int& out) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && out >= 0;
}

}  // namespace

std::optional<TypeRef> parseTypeText(std::string_view raw) {
    std::string_view text = automation::trimmed(raw);
    std::string_view head = text;
    std::vector<std::string> args;
    if (auto open = text.find('('); open != std::string_view::npos) {
        // The '(' just found makes back() valid, and a final ')' lies after it, so size - open - 2
        // below cannot wrap under zero.
        if (text.back() != ')')
            return std::nullopt;
        head = automation::trimmed(text.substr(0, open));
        args = splitArgs(text.substr(open + 1, text.size() - open - 2));
    }
    TypeRef t;
    // Accepts the bare prefix, leaving target empty, or the prefix, a dot and at least one more
    // character. Testing for the dot rejects a longer word that merely begins with the prefix. t
    // changes only on a match, so failed probes can be chained.
    auto refKind = [&](std::string_view prefix, TypeRef::Kind kind) -> bool {
        if (head == prefix) {
            t.kind = kind;
            return true;
        }
        if (head.size() > prefix.size() + 1 && head.substr(0, prefix.size()) == prefix &&
            head[prefix.size()] == '.') {
            t.kind = kind;
            t.target = std::string(head.substr(prefix.size() + 1));
            return true;
        }
        return false;
    };
    if (head == "Строка") {
        t.kind = TypeRef::Kind::String;
        if (args.size() > 2)
            return std::nullopt;
        // Without arguments the length keeps its TypeRef default; a number, by contrast, must
        // state its length.
        if (!args.empty() && !toInt(args[0], t.length))
            return std::nullopt;
        if (args.size() == 2) {
            if (args[1] == "Фиксированная")
                t.fixedLength = true;
            else if (args[1] != "Переменная")
                return std::nullopt;
        }
    } else if (head == "Число") {
        t.kind = TypeRef::Kind::Number;
        if (args.empty() || args.size() > 3 || !toInt(args[0], t.length))
            return std::nullopt;
        if (args.size() >= 2 && !toInt(args[1], t.scale))
            return std::nullopt;
        if (args.size() == 3) {
            if (args[2] == "Неотрицательное")
                t.nonNegative = true;
            else if (args[2] != "Любое")
                return std::nullopt;
        }
        // toInt has already excluded negatives, so this completes the range check: "Число(10,2)"
        // passes, while "Число(2,3)" and "Число(39)" do not.
        if (t.length < 1 || t.length > 38 || t.scale > t.length)
            return std::nullopt;
    } else if (head == "Дата") {
        t.kind = TypeRef::Kind::Date;
        if (args.size() > 1)
            return std::nullopt;
        if (args.size() == 1) {
            if (args[0] == "Дата")
                t.dateParts = TypeRef::DateParts::Date;
            else if (args[0] == "Время")
                t.dateParts = TypeRef::DateParts::Time;
            else if (args[0] != "ДатаВремя")
                return std::nullopt;
        }
    } else if (!args.empty()) {
        // The heads tested after this take no arguments, so even "Булево()" is refused.
        return std::nullopt;
    } else if (head == "Булево") {
        t.kind = TypeRef::Kind::Boolean;
    } else if (head == "ХранилищеЗначения") {
        t.kind = TypeRef::Kind::ValueStorage;
    } else if (head == "ДвоичныеДанные") {
        t.kind = TypeRef::Kind::Binary;
    } else if (head == "УникальныйИдентификатор") {
        t.kind = TypeRef::Kind::UUID;
    } else if (!refKind("СправочникСсылка", TypeRef::Kind::CatalogRef) &&
               !refKind("ПеречислениеСсылка", TypeRef::Kind::EnumRef) &&
               !refKind("ДокументСсылка", TypeRef::Kind::DocumentRef)) {
        // Reached only when all three prefixes failed; a match there has filled t within the
        // condition itself.
        for (std::size_t k = 0; k < kObjectClassCount; ++k) {
            auto c = static_cast<ObjectClass>(k);
            if (refKind(wordsOf(c).refType, TypeRef::Kind::ObjectRef)) {
                // For an external table a target needs a dot strictly inside: "A.B" passes, "A",
                // ".B" and "A." do not, and no target at all is accepted.
                t.objectClass = c;
                // An external table is named by its source and itself.
                if (c == ObjectClass::ExternalTable && !t.target.empty() &&
                    (t.target.find('.') == std::string::npos || t.target.front() == '.' ||
                     t.target.back() == '.'))
                    return std::nullopt;
                return t;
            }
        }
        return std::nullopt;
    }
    return t;
}

std::string typePresentation(const TypeRef& type, std::string_view synonym) {
    // The synonym counts only when the type names a target; a bare reference prints the word
    // alone.
    auto reference = [&](const char* word) {
        std::string s = word;
        if (!type.target.empty()) {
            s += ": ";
            s += synonym.empty() ? std::string_view(type.target) : synonym;
        }
        return s;
    };
    switch (type.kind) {
        case TypeRef::Kind::String:
            return "Строка";
        case TypeRef::Kind::Number:
            return "Число";
        case TypeRef::Kind::Date:
            return "Дата";
        case TypeRef::Kind::Boolean:
            return "Булево";
        case TypeRef::Kind::ValueStorage:
            return "Хранилище значения";
        case TypeRef::Kind::Binary:
            return "Двоичные данные";
        case TypeRef::Kind::UUID:
            return "Уникальный идентификатор";
        case TypeRef::Kind::CatalogRef:
            return reference("Справочник ссылка");
        case TypeRef::Kind::EnumRef:
            return reference("Перечисление ссылка");
        case TypeRef::Kind::DocumentRef:
            return reference("Документ ссылка");
        case TypeRef::Kind::ObjectRef:
            return reference(wordsOf(type.objectClass).typeText);
        case TypeRef::Kind::Other:
            // parseTypeText never sets this kind; its target is shown as it stands, and the
            // synonym is ignored.
            return type.target;
    }
    return {};
}

}  // namespace enterprise
