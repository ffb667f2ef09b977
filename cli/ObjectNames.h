#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "automation/DateTime.h"

namespace cli {

// The classes of metadata objects the command line names.
enum class ObjectKind {
    Catalog,
    Document,
    InformationRegister,
    AccumulationRegister,
    Constants,
    Enum
};

struct ObjectName {
    ObjectKind kind = ObjectKind::Catalog;
    std::string name;  // as typed; empty for the constants
};

// "Документ.X", "РегистрСведений.X", "РегистрНакопления.X", "Перечисление.X",
// "Справочник.X", "Константы", their English forms, any letter case; a bare name is a
// catalog. Throws UsageError for an unknown class or an empty name.
ObjectName parseObjectName(const std::string& text);

// The Russian full name: "Документ.X", "Константы".
std::string fullObjectName(const ObjectName& n);
// The class in the program's messages: "справочник", "регистр сведений" …
std::string kindTitle(ObjectKind kind);

// A date of the command line, "YYYY-MM-DD" or "YYYY-MM-DDTHH:MM:SS"; throws UsageError
// naming `option` otherwise.
automation::DateTime parseCommandDate(std::string_view text, std::string_view option);
// Whether `text` is a date as parseCommandDate takes it (an optional value's test).
bool looksLikeDate(std::string_view text);

}  // namespace cli
