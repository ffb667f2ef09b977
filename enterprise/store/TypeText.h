#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "enterprise/store/Configuration.h"

namespace enterprise {

// Reads one type as 1C writes it: "Строка(25)", "Число(15,2)", "Дата", "Булево",
// "СправочникСсылка.Номенклатура", "ПеречислениеСсылка", "ПланСчетовСсылка.Основной",
// "ВнешнийИсточникДанныхТаблицаСсылка.<source>.<table>", … ; nullopt when unknown.
std::optional<TypeRef> parseTypeText(std::string_view text);

// The text of a type as "String" gives it for a value of type Тип: "Строка", "Число",
// "Справочник ссылка: <synonym>" …; `synonym` is the target's synonym or name.
std::string typePresentation(const TypeRef& type, std::string_view synonym);

}  // namespace enterprise
