#include "catalog/ExportLine.h"

#include "automation/AutomationError.h"
#include "automation/Text.h"

namespace catalog {

using automation::Variant;

void appendVariantText(std::string& out, const Variant& value) {
    if (value.kind() == Variant::Kind::String)
        out += value.getString();
    else
        out += value.toText();
}

ExportLineBuilder::ExportLineBuilder(Variant app, std::vector<ExportRow> rows)
    : app_(std::move(app)), rows_(std::move(rows)) {
    prepared_.reserve(rows_.size());
    for (const ExportRow& r : rows_) {
        Prepared p;
        const std::string_view t = r.typeName;
        if (r.name == "Родитель")
            p.rule = Rule::Parent;
        else if (t.empty() || t == "Строка" || t == "Число" || t == "Дата" || t == "Булево")
            p.rule = Rule::Plain;
        else
            p.rule = Rule::Guarded;
        p.member = std::string(automation::trimmed(r.name));
        fieldCount_ += p.rule == Rule::Parent ? 2 : 1;
        prepared_.push_back(std::move(p));
    }
}

void ExportLineBuilder::appendValue(std::string& out, const Variant& selection,
                                    const std::string& member) const {
    const Variant value = selection.get(member);
    appendVariantText(out, app_.call("String", value));
}

void ExportLineBuilder::appendLine(std::string& line, const Variant& selection,
                                   std::string_view separator) const {
    for (const Prepared& p : prepared_) {
        switch (p.rule) {
            case Rule::Parent: {
                const Variant parent = selection.get("Родитель");
                // The description is read (and converted) before the code, but written after it.
                const std::string description = parent.get("Наименование").toText();
                appendVariantText(line, parent.get("Код"));
                line += separator;
                line += description;
                line += separator;
                break;
            }
            case Rule::Plain:
                appendValue(line, selection, p.member);
                line += separator;
                break;
            case Rule::Guarded: {
                const std::size_t mark = line.size();
                try {
                    appendValue(line, selection, p.member);
                    line += separator;
                } catch (const automation::AutomationError&) {
                    line.resize(mark);
                }
                break;
            }
        }
    }
}

std::string ExportLineBuilder::buildLine(const Variant& selection,
                                         std::string_view separator) const {
    std::string line;
    appendLine(line, selection, separator);
    return line;
}

std::string buildExportLine(const Variant& selection, const Variant& app,
                            const std::vector<ExportRow>& rows, std::string_view separator) {
    return ExportLineBuilder(app, rows).buildLine(selection, separator);
}

void ExportLineBuilder::readFields(const Variant& selection,
                                   std::vector<ExportField>& fields) const {
    fields.resize(fieldCount_);
    std::size_t k = 0;
    for (std::size_t i = 0; i < prepared_.size(); ++i) {
        const Prepared& p = prepared_[i];
        ExportField& f = fields[k++];
        f.row = i;
        f.parentDescription = false;
        f.text.clear();
        switch (p.rule) {
            case Rule::Parent: {
                ExportField& d = fields[k++];
                d.row = i;
                d.parentDescription = true;
                const Variant parent = selection.get("Родитель");
                d.text = parent.get("Наименование").toText();
                appendVariantText(f.text, parent.get("Код"));
                f.present = d.present = true;
                break;
            }
            case Rule::Plain:
                appendValue(f.text, selection, p.member);
                f.present = true;
                break;
            case Rule::Guarded:
                try {
                    appendValue(f.text, selection, p.member);
                    f.present = true;
                } catch (const automation::AutomationError&) {
                    f.text.clear();
                    f.present = false;
                }
                break;
        }
    }
}

}  // namespace catalog
