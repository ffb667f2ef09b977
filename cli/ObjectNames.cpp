/*
 * Parses object names and dates given by the user, and turns parsed names back into text.
 * parseObjectName and fullObjectName share the kClasses table, which ties the Russian and English
 * class words to an ObjectKind. Input that does not parse is thrown as UsageError with a message
 * for the user.
 */
#include "cli/ObjectNames.h"

#include "automation/Names.h"
#include "cli/Options.h"

namespace cli {

namespace {

struct ClassName {
    const char* russian;
    const char* english;
    ObjectKind kind;
};

// Constants have no row, since no name follows them; both functions handle them apart. A new kind
// needs a row here, a case in kindTitle and a mention in the error text of parseObjectName.
constexpr ClassName kClasses[] = {
    {"Справочник", "Catalog", ObjectKind::Catalog},
    {"Документ", "Document", ObjectKind::Document},
    {"РегистрСведений", "InformationRegister", ObjectKind::InformationRegister},
    {"РегистрНакопления", "AccumulationRegister", ObjectKind::AccumulationRegister},
    {"Перечисление", "Enum", ObjectKind::Enum},
};

}  // namespace

ObjectName parseObjectName(const std::string& text) {
    const std::size_t dot = text.find('.');
    if (dot == std::string::npos) {
        // The bare word wins over a catalog of that name, which can still be reached as
        // "Справочник.Константы".
        if (automation::namesEqual(text, "Константы") || automation::namesEqual(text, "Constants"))
            return {ObjectKind::Constants, {}};
        // A name without a class means a catalog: "Товары" equals "Catalog.Товары".
        return {ObjectKind::Catalog, text};
    }
    const std::string_view head = std::string_view(text).substr(0, dot);
    const std::string name = text.substr(dot + 1);
    for (const ClassName& c : kClasses)
        if (automation::namesEqual(head, c.russian) || automation::namesEqual(head, c.english)) {
            // The split is at the first dot, so "Документ." has an empty name and "Документ.А.Б" a
            // second dot; both are refused.
            if (name.empty() || name.find('.') != std::string::npos)
                throw UsageError("неверное имя объекта \"" + text + "\": нужно " + c.russian +
                                 ".Имя");
            return {c.kind, name};
        }
    throw UsageError("неизвестный вид объекта \"" + std::string(head) +
                     "\" (Справочник, Документ, РегистрСведений, РегистрНакопления, "
                     "Перечисление или Константы)");
}

// The class comes back in Russian however it was typed: "Catalog.Товары" gives
// "Справочник.Товары".
std::string fullObjectName(const ObjectName& n) {
    if (n.kind == ObjectKind::Constants)
        return "Константы";
    for (const ClassName& c : kClasses)
        if (c.kind == n.kind)
            return std::string(c.russian) + "." + n.name;
    return n.name;
}

std::string kindTitle(ObjectKind kind) {
    switch (kind) {
        case ObjectKind::Catalog:
            return "справочник";
        case ObjectKind::Document:
            return "документ";
        case ObjectKind::InformationRegister:
            return "регистр сведений";
        case ObjectKind::AccumulationRegister:
            return "регистр накопления";
        case ObjectKind::Constants:
            return "константы";
        case ObjectKind::Enum:
            return "перечисление";
    }
    // Reached only by a value outside the listed kinds.
    return {};
}

// `option` serves only the error message, to show which argument was wrong.
automation::DateTime parseCommandDate(std::string_view text, std::string_view option) {
    // Only the 'T' form: a space would make a date two arguments in a shell.
    const auto d = text.find(' ') == std::string_view::npos ? automation::DateTime::parseIso(text)
                                                            : std::nullopt;
    if (!d)
        throw UsageError("неверная дата \"" + std::string(text) + "\" у " + std::string(option) +
                         ": нужна ГГГГ-ММ-ДД или ГГГГ-ММ-ДДTЧЧ:ММ:СС, например 2024-03-31 или "
                         "2024-03-31T23:59:59");
    return *d;
}

bool looksLikeDate(std::string_view text) {
    // Four digits and a dash: meant as a date, so a wrong one is refused, not taken for the
    // object's name.
    if (text.size() < 5 || text[4] != '-')
        return false;
    // Tests the shape alone: "2024-3" passes although it is no full date, while "2024" is already
    // refused above as too short.
    for (int i = 0; i < 4; ++i)
        if (text[std::size_t(i)] < '0' || text[std::size_t(i)] > '9')
            return false;
    return true;
}

}  // namespace cli
