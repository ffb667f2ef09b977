#pragma once

#include <memory>
#include <string>
#include <vector>

#include "automation/Variant.h"
#include "catalog/StructureReader.h"
#include "cli/ObjectNames.h"
#include "cli/Options.h"

namespace cli {

// The objects of every class other than catalogs, read through the late-bound object model
// only ("Метаданные", "Документы", "РегистрыСведений" …), so that a real 1C over COM
// answers the same calls as the built-in server.

// A metadata object as `objects` lists it.
struct ObjectEntry {
    ObjectName name;
    std::string className;  // "Справочник", "Документ" …, "Константа"
    std::string synonym;
    std::string fullName;  // "Документ.Реализация"
};

// Every object of the configuration: catalogs, documents, enumerations, information
// registers, accumulation registers, constants, each class in the configuration's order.
std::vector<ObjectEntry> listObjects(const automation::Variant& app);

// The object a name on the command line stands for, by its name in the configuration;
// throws a runtime_error naming it and the closest names when there is none.
ObjectName findObject(const automation::Variant& app, const ObjectName& name);

// The fields the export of a non-catalog object writes, as `structure` lists them: level 0
// for a field, a tabular section's fields at level 1 under it; `checked` the default ones.
std::vector<catalog::DetailRow> readObjectStructure(const automation::Variant& app,
                                                    const ObjectName& name);

// The rows of a non-catalog object's export as the options ask (the documents or a
// section's rows, a register's records, slice, balances or turnovers, the constants' one
// record, the values of an enumeration).
class ObjectRows {
public:
    virtual ~ObjectRows() = default;
    // The fields every row answers, in order, `checked` the default ones.
    const std::vector<catalog::DetailRow>& fields() const { return fields_; }
    // Moves to the next row; false at the end.
    virtual bool next() = 0;
    // The row: its fields by name.
    virtual const automation::Variant& row() const = 0;

protected:
    std::vector<catalog::DetailRow> fields_;
};

std::unique_ptr<ObjectRows> openObjectRows(const automation::Variant& app, const ObjectName& name,
                                           const Options& o);

// The table usage the built-in server tells by its own member "ИспользованиеТаблиц"
// (a real 1C lacks it): nullopt where it is unknown.
struct UsageFigures {
    std::string rows;
    std::string bytes;
};
class UsageReader {
public:
    explicit UsageReader(const automation::Variant& app) : app_(app) {}
    std::optional<UsageFigures> read(const std::string& fullName);

private:
    const automation::Variant& app_;
    bool missing_ = false;  // the server has no such member: no object's usage is known
};

}  // namespace cli
