#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "automation/Variant.h"

namespace catalog {

// A ticked details row as the export sees it: its Name and TypeName (Kind is not read).
struct ExportRow {
    std::string name;
    std::string typeName;
};

// One field of an element's export: the "Родитель" row gives two (the parent's code, then
// its description), every other row one.
struct ExportField {
    std::size_t row = 0;             // index into the rows the builder was made with
    bool parentDescription = false;  // the second field of a "Родитель" row
    bool present = false;            // false: a guarded read failed; the window drops the field
    std::string text;                // the value's text, as the window shows it
    automation::Variant value;       // the value itself, for the typed formats
};

// Receives the fields of one element as the walk reads them, in order. `index` counts
// fields (a "Родитель" row gives two); `row` is the row's index. `value` is the value as
// read, `text` its text by the window's rules. Neither outlives the call.
class ExportSink {
public:
    virtual ~ExportSink() = default;
    virtual void field(std::size_t index, std::size_t row, bool parentDescription,
                       const automation::Variant& value, std::string_view text) = 0;
    // A guarded read failed: the field has no value.
    virtual void dropped(std::size_t index, std::size_t row) = 0;
};

// Builds the export line of the element a selection stands on, from the ticked rows in the
// grid's order:
//  - Name "Родитель": the selection's "Родитель", its "Наименование" then "Код", each
//    converted to text directly; adds the code and the description.
//  - TypeName empty or "Строка", "Число", "Дата", "Булево": the selection's member named by
//    the trimmed Name, passed to app."String", converted to text. Errors propagate.
//  - any other row: the same as a guarded read; any AutomationError drops the field.
// Every field is followed by the separator. The rules are decided once, when the builder
// is made; the separator may change from line to line (the window reads it anew).
class ExportLineBuilder {
public:
    ExportLineBuilder(automation::Variant app, std::vector<ExportRow> rows);

    // Reads the fields of the current element, by the rules above, into `sink`. Errors of
    // the unguarded reads propagate.
    void walk(const automation::Variant& selection, ExportSink& sink) const;

    // Reads the fields of the current element into `fields` (resized; its strings are
    // reused from call to call).
    void readFields(const automation::Variant& selection, std::vector<ExportField>& fields) const;

    // Appends the line (no line break) for the current element to `line`.
    void appendLine(std::string& line, const automation::Variant& selection,
                    std::string_view separator) const;
    std::string buildLine(const automation::Variant& selection, std::string_view separator) const;

    const std::vector<ExportRow>& rows() const { return rows_; }
    // How many fields readFields() yields per element.
    std::size_t fieldCount() const { return fieldCount_; }

private:
    enum class Rule : std::uint8_t { Parent, Plain, Guarded };
    struct Prepared {
        Rule rule;
        automation::ResolvedMember member;  // the trimmed name
    };
    // Reads selection[member] and its "String" text and hands both to the sink.
    void readValue(const automation::Variant& selection, const automation::ResolvedMember& member,
                   std::size_t index, std::size_t row, ExportSink& sink) const;

    // What a reference with an identity gave once, reused for every element that points at
    // the same target (a thousand parents of a million elements are read a thousand times).
    using IdentityHash = automation::Dispatch::IdentityHash;
    struct ParentFields {
        automation::Variant code;
        automation::Variant description;
        std::string descriptionText;
    };
    template <typename T>
    using ByIdentity = std::unordered_map<automation::Dispatch::Identity, T, IdentityHash>;
    // The identity of a reference value, when it has one.
    static std::optional<automation::Dispatch::Identity> identityOf(const automation::Variant& v);
    const ParentFields& parentFields(const automation::Variant& parent,
                                     ParentFields& scratch) const;

    automation::Variant app_;
    automation::ResolvedMember string_{"String"};
    automation::ResolvedMember parent_{"Родитель"};
    std::vector<ExportRow> rows_;
    mutable ByIdentity<ParentFields> parents_;
    mutable ByIdentity<std::string> texts_;  // app."String" of a reference
    std::vector<Prepared> prepared_;
    std::size_t fieldCount_ = 0;
};

// BuildExportLine in one call, for a caller whose rows or separator may change from line
// to line (the window reads its grid and separator box anew for every line).
std::string buildExportLine(const automation::Variant& selection, const automation::Variant& app,
                            const std::vector<ExportRow>& rows, std::string_view separator);

// The text of a value, appended; a string is appended without an intermediate copy.
void appendVariantText(std::string& out, const automation::Variant& value);

}  // namespace catalog
