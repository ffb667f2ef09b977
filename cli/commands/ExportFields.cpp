// The fields an export writes, as --fields and --section choose them, and the names in its
// messages.
#include <algorithm>
#include <cstdio>

#include "automation/AutomationError.h"
#include "automation/Names.h"
#include "automation/Text.h"
#include "cli/Formats.h"
#include "cli/commands/Command.h"

namespace cli::commands {

// Quotes inside `s` are left as they are: the result is for messages, not for parsing.
std::string quoteName(std::string_view s) {
    return "\"" + std::string(s) + "\"";
}

// The euro sign gives "U+20AC '€'". Codes are padded to four hex digits, so a tab begins with
// "U+0009"; impossibleName relies on this when it keeps just the first six characters of a control
// character's text.
std::string codePointText(char32_t cp) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
    std::string s = buf;
    std::string ch;
    automation::appendUtf8(ch, cp);
    return s + " '" + ch + "'";
}

// Both values are read before anything is appended, so if either cannot be read the result is just
// "элемент 17", without a half-filled bracket. The AutomationError is swallowed because callers
// are already composing the message of another error, which it would replace.
std::string describeElement(const Variant& selection, std::uint64_t number) {
    std::string s = "элемент " + std::to_string(number);
    try {
        const std::string code = selection.get("Код").toText();
        const std::string description = selection.get("Наименование").toText();
        s += " (код " + quoteName(code) + ", наименование " + quoteName(description) + ")";
    } catch (const automation::AutomationError&) {
    }
    return s;
}

// The standard fields every element has, by their 1C names, for --fields.
constexpr const char* kStandardFields[] = {"Ссылка", "ЭтоГруппа", "ПометкаУдаления",
                                           "Предопределенный"};

// Without --fields the result is the checked rows in the structure's order. With it the order is
// that of the option, a name given twice gives two columns, and the checked state plays no part.
// Names are compared exactly here, letter case included.
std::vector<catalog::ExportRow> chooseFields(const std::vector<catalog::DetailRow>& rows,
                                             const Options& o) {
    std::vector<catalog::ExportRow> chosen;
    if (!o.fields) {
        for (const auto& r : rows)
            if (r.checked)
                chosen.push_back({r.data.Name, r.data.TypeName});
        return chosen;
    }
    for (const std::string& name : *o.fields) {
        // Only the catalog's own fields (depth 0): a tabular section's column has a value
        // per row, not per element.
        const catalog::DetailRow* found = nullptr;
        for (const auto& r : rows)
            if (r.level == 0 && r.data.Name == name) {
                found = &r;
                break;
            }
        if (!found) {
            // Reached only when the catalog lists no such field of its own, so a listed field
            // takes precedence. The string_view makes find compare the text of the names rather
            // than pointers.
            const auto standard = std::find(std::begin(kStandardFields), std::end(kStandardFields),
                                            std::string_view(name));
            if (standard != std::end(kStandardFields)) {
                // The reference is written as its GUID; the flags are booleans.
                chosen.push_back({name, name == "Ссылка" ? "Ссылка" : "Булево"});
                continue;
            }
            std::string valid;
            for (const auto& r : rows)
                if (r.level == 0)
                    valid += (valid.empty() ? "" : ", ") + r.data.Name;
            std::string where;
            const catalog::DetailRow* owner = nullptr;
            // A section's columns follow its own row, so the last level 0 row seen is the owner of
            // a deeper one. For the rows Товары (0), Количество (1), asking for "Количество" adds
            // the hint that it belongs to "Товары". The hint only explains the refusal; the error
            // is thrown either way.
            for (const auto& r : rows) {
                if (r.level == 0)
                    owner = &r;
                else if (r.data.Name == name && owner) {
                    where = " (это поле табличной части " + quoteName(owner->data.Name) +
                            ", его нельзя выгрузить отдельно)";
                    break;
                }
            }
            for (const char* f : kStandardFields)
                valid += std::string(", ") + f;
            throw UsageError("в справочнике " + quoteName(o.catalog) + " нет поля " +
                             quoteName(name) + where + "; поля справочника: " + valid);
        }
        chosen.push_back({found->data.Name, found->data.TypeName});
    }
    return chosen;
}

std::vector<catalog::ExportRow> chooseSectionFields(const std::vector<catalog::DetailRow>& rows,
                                                    const std::string& catalogName,
                                                    const Options& o) {
    // Kept as an index because the columns refer to their section by row number in `parent`; -1
    // means not found.
    int section = -1;
    std::string sections;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].level == 0 && rows[i].data.Kind == dkTabularSection) {
            // The loop goes on after a match, so `sections` lists every tabular section; the text
            // is used only if none matched.
            sections += (sections.empty() ? "" : ", ") + rows[i].data.Name;
            if (rows[i].data.Name == *o.section)
                section = int(i);
        }
    if (section < 0)
        throw UsageError("у справочника " + quoteName(catalogName) + " нет табличной части " +
                         quoteName(*o.section) +
                         "; его табличные части: " + (sections.empty() ? "нет" : sections));
    // All the section's direct columns are taken, whether checked or not, so the default export of
    // a section is complete.
    std::vector<catalog::ExportRow> all;
    for (const auto& r : rows)
        if (r.parent == section)
            all.push_back({r.data.Name, r.data.TypeName});
    if (!o.fields)
        return all;
    std::vector<catalog::ExportRow> chosen;
    for (const std::string& name : *o.fields) {
        // The search runs over this section's columns alone, so a field of the catalog itself is
        // refused even if it exists. Matching is exact, and the columns come out in the order of
        // the option.
        auto it = std::find_if(all.begin(), all.end(),
                               [&](const catalog::ExportRow& r) { return r.name == name; });
        if (it == all.end()) {
            std::string valid;
            for (const auto& r : all)
                valid += (valid.empty() ? "" : ", ") + r.name;
            throw UsageError("в табличной части " + quoteName(*o.section) + " нет поля " +
                             quoteName(name) + "; её поля: " + valid);
        }
        chosen.push_back(*it);
    }
    return chosen;
}

// Gives one name per output column, not per row: "Родитель" is written as two. The rows Код,
// Родитель, Артикул give four names, with Артикул at index 3 although its row is 2. An index into
// the result must therefore not be used on `rows`, nor the other way round.
std::vector<std::string> fieldNames(const std::vector<catalog::ExportRow>& rows) {
    std::vector<std::string> names;
    for (const auto& r : rows) {
        if (r.name == "Родитель") {
            names.push_back("Родитель.Код");
            names.push_back("Родитель.Наименование");
        } else {
            names.push_back(r.name);
        }
    }
    return names;
}

// Differs from chooseFields in three ways: the default takes only checked rows of level 0, names
// are matched by namesEqual, and tabular sections named in --fields are refused. The standard
// fields get no special treatment, so "Ссылка" works only if the object lists it.
std::vector<catalog::ExportRow> chooseObjectFields(const std::vector<catalog::DetailRow>& fields,
                                                   const ObjectName& name, const Options& o) {
    std::vector<catalog::ExportRow> chosen;
    if (!o.fields) {
        for (const auto& r : fields)
            if (r.level == 0 && r.checked)
                chosen.push_back({r.data.Name, r.data.TypeName});
        return chosen;
    }
    for (const std::string& wanted : *o.fields) {
        const auto it =
            std::find_if(fields.begin(), fields.end(), [&](const catalog::DetailRow& r) {
                return r.level == 0 && r.data.Kind != dkTabularSection &&
                       automation::namesEqual(r.data.Name, wanted);
            });
        if (it == fields.end()) {
            std::string valid;
            for (const auto& r : fields)
                if (r.level == 0 && r.data.Kind != dkTabularSection)
                    valid += (valid.empty() ? "" : ", ") + r.data.Name;
            throw UsageError("у объекта " + quoteName(fullObjectName(name)) + " нет поля " +
                             quoteName(wanted) + "; его поля: " + valid);
        }
        // The object's own spelling goes into the result, not the user's, since it becomes the
        // column's name and later code compares it exactly.
        chosen.push_back({it->data.Name, it->data.TypeName});
    }
    return chosen;
}

// `rows` must be the list the fields were read with, because f.row is an index into it; callers
// pass their builder's rows(). Both type and name are checked, so a field under another name is
// left as it is, and so are absent values.
void referencesAsGuids(std::vector<catalog::ExportField>& fields,
                       const std::vector<catalog::ExportRow>& rows) {
    for (auto& f : fields)
        if (f.present && rows[f.row].typeName == "Ссылка" && rows[f.row].name == "Ссылка") {
            // The GUID is taken from the value before the value is replaced. Both are set, so that
            // a format gets the GUID whichever of the two it writes.
            f.text = referenceGuid(f.value);
            f.value = Variant(f.text);
        }
}

}  // namespace cli::commands
