#include "catalog/ExportLine.h"

#include "automation/AutomationError.h"
#include "automation/Text.h"

namespace catalog {

using automation::Variant;

namespace {

// Hands `text` to `take` as a view, without a copy when it already is a string.
template <typename Take>
void withText(const Variant& text, Take&& take) {
    if (text.kind() == Variant::Kind::String) {
        take(std::string_view(text.getString()));
    } else {
        // The converted string lives only until `take` returns, so `take` must not keep the view.
        const std::string converted = text.toText();
        take(std::string_view(converted));
    }
}

// The window's line: every field followed by the separator, a dropped field left out.
class LineSink final : public ExportSink {
public:
    LineSink(std::string& line, std::string_view separator) : line_(line), separator_(separator) {}
    void field(std::size_t, std::size_t, bool, const Variant&, std::string_view text) override {
        line_ += text;
        line_ += separator_;
    }
    // Not even the separator is written, so later fields move up: A, a dropped field and C with
    // ";" give "A;C;", whereas an empty text in the middle gives "A;;C;".
    void dropped(std::size_t, std::size_t) override {}

private:
    std::string& line_;
    // A view, so the caller's separator must outlive the sink.
    std::string_view separator_;
};

// The fields apart, for records; the strings of `fields` are reused from call to call.
class FieldsSink final : public ExportSink {
public:
    explicit FieldsSink(std::vector<ExportField>& fields) : fields_(fields) {}
    void field(std::size_t index, std::size_t row, bool parentDescription, const Variant& value,
               std::string_view text) override {
        // The index is in range because readFields() sizes the vector to fieldCount_ first.
        ExportField& f = fields_[index];
        f.row = row;
        f.parentDescription = parentDescription;
        f.present = true;
        f.text.assign(text);
        f.value = value;
    }
    // The entry may still hold the previous element's field, so everything in it is reset.
    void dropped(std::size_t index, std::size_t row) override {
        ExportField& f = fields_[index];
        f.row = row;
        f.parentDescription = false;
        f.present = false;
        f.text.clear();
        f.value = Variant();
    }

private:
    std::vector<ExportField>& fields_;
};

}  // namespace

void appendVariantText(std::string& out, const Variant& value) {
    withText(value, [&](std::string_view t) { out += t; });
}

ExportLineBuilder::ExportLineBuilder(Variant app, std::vector<ExportRow> rows)
    : app_(std::move(app)), rows_(std::move(rows)) {
    prepared_.reserve(rows_.size());
    for (const ExportRow& r : rows_) {
        Rule rule;
        const std::string_view t = r.typeName;
        if (r.name == "Родитель")
            rule = Rule::Parent;
        else if (t.empty() || t == "Строка" || t == "Число" || t == "Дата" || t == "Булево")
            rule = Rule::Plain;
        else
            rule = Rule::Guarded;
        fieldCount_ += rule == Rule::Parent ? 2 : 1;
        prepared_.push_back(
            {rule, automation::ResolvedMember(std::string(automation::trimmed(r.name)))});
    }
}

namespace {
// Past this many targets a cache starts over: a reference column may point at as many
// targets as there are elements, and the cache must not grow with the export.
constexpr std::size_t kCacheLimit = 1 << 16;

template <typename Map>
void makeRoom(Map& map) {
    if (map.size() >= kCacheLimit)
        map.clear();
}
}  // namespace

std::optional<automation::Dispatch::Identity> ExportLineBuilder::identityOf(const Variant& v) {
    if (v.kind() != Variant::Kind::Object || !v.getObject())
        return std::nullopt;
    return v.getObject()->identity();
}

const ExportLineBuilder::ParentFields& ExportLineBuilder::parentFields(
    const Variant& parent, ParentFields& scratch) const {
    const auto id = identityOf(parent);
    if (id) {
        if (auto it = parents_.find(*id); it != parents_.end())
            return it->second;
    }
    // The description is read (and converted) before the code.
    scratch.description = parent.get("Наименование");
    scratch.descriptionText = scratch.description.toText();
    scratch.code = parent.get("Код");
    if (!id)
        return scratch;
    makeRoom(parents_);
    return parents_.emplace(*id, std::move(scratch)).first->second;
}

void ExportLineBuilder::readValue(const Variant& selection,
                                  const automation::ResolvedMember& member, std::size_t index,
                                  std::size_t row, ExportSink& sink) const {
    const Variant value = member.get(selection);
    if (const auto id = identityOf(value)) {
        auto it = texts_.find(*id);
        if (it == texts_.end()) {
            std::string text;
            appendVariantText(text, string_.call(app_, std::span<const Variant>(&value, 1)));
            makeRoom(texts_);
            it = texts_.emplace(*id, std::move(text)).first;
        }
        sink.field(index, row, false, value, it->second);
        return;
    }
    const Variant text = string_.call(app_, std::span<const Variant>(&value, 1));
    withText(text, [&](std::string_view t) { sink.field(index, row, false, value, t); });
}

void ExportLineBuilder::walk(const Variant& selection, ExportSink& sink) const {
    std::size_t index = 0;
    for (std::size_t row = 0; row < prepared_.size(); ++row) {
        const Prepared& p = prepared_[row];
        switch (p.rule) {
            case Rule::Parent: {
                ParentFields scratch;
                const ParentFields& f = parentFields(parent_.get(selection), scratch);
                // The code is given before the description, though read after it.
                withText(f.code,
                         [&](std::string_view t) { sink.field(index, row, false, f.code, t); });
                sink.field(index + 1, row, true, f.description, f.descriptionText);
                index += 2;
                break;
            }
            case Rule::Plain:
                readValue(selection, p.member, index++, row, sink);
                break;
            case Rule::Guarded:
                try {
                    readValue(selection, p.member, index, row, sink);
                } catch (const automation::AutomationError&) {
                    sink.dropped(index, row);
                }
                ++index;
                break;
        }
    }
}

// Fields go straight into `line`, so if an unguarded read throws, those already appended remain
// there.
void ExportLineBuilder::appendLine(std::string& line, const Variant& selection,
                                   std::string_view separator) const {
    LineSink sink(line, separator);
    walk(selection, sink);
}

std::string ExportLineBuilder::buildLine(const Variant& selection,
                                         std::string_view separator) const {
    std::string line;
    appendLine(line, selection, separator);
    return line;
}

// Copies the rows and decides the rules anew on each call; for many lines with fixed rows, one
// ExportLineBuilder saves that work.
std::string buildExportLine(const Variant& selection, const Variant& app,
                            const std::vector<ExportRow>& rows, std::string_view separator) {
    return ExportLineBuilder(app, rows).buildLine(selection, separator);
}

// If an unguarded read throws, the entries not yet reached keep what they held before the call.
void ExportLineBuilder::readFields(const Variant& selection,
                                   std::vector<ExportField>& fields) const {
    fields.resize(fieldCount_);
    FieldsSink sink(fields);
    walk(selection, sink);
}

}  // namespace catalog
