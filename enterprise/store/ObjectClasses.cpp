/*
 * Keeps a constant table with one row of facts for each ObjectClass and hands out the whole table,
 * a class's words or its table token. classRow picks a row by the enumerator's number, without
 * searching, so the order of the rows is part of the contract and is checked at compile time. The
 * table and its strings are static, so the returned references and pointers stay valid for the
 * whole run.
 */
#include "enterprise/store/ObjectClasses.h"

namespace enterprise {

namespace {

using C = ObjectClass;
// Values belong to fields by position: in the first row 13 is nameAt, true is wrapped and 3 is
// refAt. The external table row has a null jsonKey, so test it before using it as a string.
constexpr std::array<ObjectClassRow, kObjectClassCount> kRows{{
    {C::ChartOfCharacteristicTypes,
     {"ПланВидовХарактеристик", "ПланВидовХарактеристикСсылка", "План видов характеристик ссылка"},
     "chartsOfCharacteristicTypes",
     "Chrc",
     "82a1b659-b220-4d94-a9bd-14d757b95a48",
     13,
     true,
     3,
     "99892482-ed55-4fb5-a7f7-20888820a758"},
    {C::ChartOfAccounts,
     {"ПланСчетов", "ПланСчетовСсылка", "План счетов ссылка"},
     "chartsOfAccounts",
     "Acc",
     "238e7e88-3c5f-48b2-8a3b-81ebbecb20ed",
     15,
     true,
     3,
     "ac606d60-0209-4159-8e4c-794bc091ce38"},
    {C::ChartOfCalculationTypes,
     {"ПланВидовРасчета", "ПланВидовРасчетаСсылка", "План видов расчета ссылка"},
     "chartsOfCalculationTypes",
     "CKinds",
     "30b100d6-b29f-47ac-aec7-cb8ca8a54767",
     1,
     true,
     4,
     "593cd424-0877-470d-91f9-b90a982059b4"},
    {C::ExchangePlan,
     {"ПланОбмена", "ПланОбменаСсылка", "План обмена ссылка"},
     "exchangePlans",
     "Node",
     "857c4a91-e5f4-4fac-86ec-787626f1c108",
     12,
     false,
     3,
     "0a52f9de-73ea-4507-81e8-66217bead73a"},
    {C::BusinessProcess,
     {"БизнесПроцесс", "БизнесПроцессСсылка", "Бизнес-процесс ссылка"},
     "businessProcesses",
     "BPr",
     "fcd3404e-1523-48ce-9bc0-ecdb822684a1",
     1,
     false,
     5,
     "214fa4d8-6ba4-4748-a5e1-6332b5887780"},
    {C::Task,
     {"Задача", "ЗадачаСсылка", "Задача ссылка"},
     "tasks",
     "Task",
     "3e63355c-1378-4953-be9b-1deb5fb6bec5",
     1,
     false,
     5,
     "6291e9b3-8df5-44e1-b6b2-d9fe008016c0"},
    // External tables hang from their sources, in the configuration and in infobase.json,
    // and keep their rows outside the infobase.
    {C::ExternalTable,
     {"ВнешнийИсточникДанных", "ВнешнийИсточникДанныхТаблицаСсылка",
      "Внешний источник данных таблица ссылка"},
     nullptr,
     "",
     "",
     0,
     false,
     0,
     ""},
}};

// ChartOfAccounts, for example, has the number 1 and must be the second row. Swapped rows would
// otherwise give one class the words and GUIDs of another. A row left out at the end is caught
// too: it would be zero-filled, and its cls of 0 would not match its place.
constexpr bool inEnumOrder() {
    for (std::size_t k = 0; k < kRows.size(); ++k)
        if (static_cast<std::size_t>(kRows[k].cls) != k)
            return false;
    return true;
}
static_assert(inEnumOrder(), "the rows follow ObjectClass");

}  // namespace

const std::array<ObjectClassRow, kObjectClassCount>& objectClasses() {
    return kRows;
}

const ObjectClassWords& wordsOf(ObjectClass c) {
    return classRow(c).words;
}

const char* objectTableToken(ObjectClass c) {
    return classRow(c).tableToken;
}

}  // namespace enterprise
