// Documents, enumerations and constants on the data side of the built-in server.
#include "enterprise/Object.h"
#include "enterprise/store/Registers.h"

namespace enterprise {

using automation::MemberTable;

namespace {

const DocumentMeta& documentOf(const OpenInfobasePtr& s, int document) {
    return s->config().documents[static_cast<std::size_t>(document)];
}

FieldIndex fieldIndexOf(const DocumentMeta& m) {
    FieldIndex index;
    for (std::size_t i = 0; i < m.attributes.size(); ++i)
        index.attributes.emplace(automation::foldName(m.attributes[i].name), int(i));
    for (std::size_t i = 0; i < m.tabularSections.size(); ++i)
        index.sections.emplace(automation::foldName(m.tabularSections[i].name), int(i));
    return index;
}

class DocumentSelection final : public Object {
public:
    DocumentSelection(OpenInfobasePtr s, int document, std::unique_ptr<DocumentCursor> cursor)
        : session_(std::move(s)),
          document_(document),
          index_(fieldIndexOf(documentOf(session_, document))),
          position_(std::move(cursor)) {}
    std::string presentation() const override {
        return "ДокументВыборка." + documentOf(session_, document_).name;
    }
    std::optional<std::uint64_t> selectionSize() const override { return position_.size(); }

protected:
    enum { kNext, kRef, kNumber, kDate, kPosted, kDeletionMark };
    const MemberTable& members() const override {
        static const MemberTable t{
            {"Следующий", "Next", kNext},    {"Ссылка", "Ref", kRef},
            {"Номер", "Number", kNumber},    {"Дата", "Date", kDate},
            {"Проведен", "Posted", kPosted}, {"ПометкаУдаления", "DeletionMark", kDeletionMark}};
        return t;
    }
    Variant invoke(int id, std::span<const Variant> args) const override {
        expectArgs(args, 0);
        if (id == kNext)
            return position_.next();
        const DocumentData& d = current();
        switch (id) {
            case kRef:
                return toVariant(session_, RefValue{RefValue::Kind::Document, document_, d.id});
            case kNumber:
                return toVariant(session_, d.number);
            case kDate:
                return d.date;
            case kPosted:
                return d.posted;
            case kDeletionMark:
                return d.deletionMark;
        }
        return {};
    }
    std::optional<Variant> named(std::string_view name) const override {
        const DocumentData& d = current();
        const auto& meta = documentOf(session_, document_);
        const std::string key = automation::foldName(name);
        if (auto it = index_.attributes.find(key); it != index_.attributes.end()) {
            auto i = static_cast<std::size_t>(it->second);
            if (i < d.attributes.size())
                return toVariant(session_, d.attributes[i]);
            return toVariant(session_, emptyValueOf(meta.attributes[i].type, session_->config()));
        }
        if (auto it = index_.sections.find(key); it != index_.sections.end()) {
            const auto& section = meta.tabularSections[static_cast<std::size_t>(it->second)];
            auto s = session_;
            const int document = document_, k = it->second;
            const ElementId id = d.id;
            return tabularSection(
                s, section, "ДокументТабличнаяЧасть." + meta.name + "." + section.name,
                [s, document, id, k] { return s->store->documentRows(document, id, k); });
        }
        return std::nullopt;
    }

private:
    const DocumentData& current() const { return position_.current("элемент", "элементы"); }
    OpenInfobasePtr session_;
    int document_;
    FieldIndex index_;
    mutable SelectionPosition<DocumentCursor> position_;
};

class DocumentManager final : public Object {
public:
    DocumentManager(OpenInfobasePtr s, int document)
        : session_(std::move(s)), document_(document) {}
    std::string presentation() const override {
        return "ДокументМенеджер." + documentOf(session_, document_).name;
    }

protected:
    enum { kSelect, kEmptyRefMember };
    const MemberTable& members() const override {
        static const MemberTable t{{"Выбрать", "Select", kSelect},
                                   {"ПустаяСсылка", "EmptyRef", kEmptyRefMember}};
        return t;
    }
    Variant invoke(int id, std::span<const Variant> args) const override {
        if (id == kEmptyRefMember) {
            expectArgs(args, 0);
            return toVariant(session_, RefValue{RefValue::Kind::Document, document_, kEmptyRef});
        }
        const auto a = optionalArgs(args, 2);
        auto bounds = intervalBounds(dateArg(a[0]), dateArg(a[1]));
        return makeObject<DocumentSelection>(session_, document_,
                                             session_->store->selectDocuments(document_, bounds));
    }

private:
    OpenInfobasePtr session_;
    int document_;
};

// Перечисления.<Имя>: the values by name, and by their place in the enumeration's order.
class EnumManager final : public Object {
public:
    EnumManager(OpenInfobasePtr s, int e) : session_(std::move(s)), enum_(e) {}
    std::string presentation() const override { return "ПеречислениеМенеджер." + meta().name; }

protected:
    enum { kCount, kGet, kEmptyRefMember };
    const MemberTable& members() const override {
        static const MemberTable t{{"Количество", "Count", kCount},
                                   {"Получить", "Get", kGet},
                                   {"ПустаяСсылка", "EmptyRef", kEmptyRefMember}};
        return t;
    }
    Variant invoke(int id, std::span<const Variant> args) const override {
        const auto& values = meta().values;
        switch (id) {
            case kCount:
                expectArgs(args, 0);
                return static_cast<std::int32_t>(values.size());
            case kGet: {
                expectArgs(args, 1);
                const std::int32_t i = args[0].toInt32();
                if (i < 0 || static_cast<std::size_t>(i) >= values.size())
                    fail("Индекс находится за границами диапазона");
                return value(static_cast<ElementId>(i) + 1);
            }
            case kEmptyRefMember:
                expectArgs(args, 0);
                return value(kEmptyRef);
        }
        return {};
    }
    std::optional<Variant> named(std::string_view name) const override {
        const auto& values = meta().values;
        for (std::size_t k = 0; k < values.size(); ++k)
            if (automation::namesEqual(values[k].name, name))
                return value(k + 1);
        return std::nullopt;
    }

private:
    const EnumMeta& meta() const {
        return session_->config().enums[static_cast<std::size_t>(enum_)];
    }
    Variant value(ElementId id) const {
        return toVariant(session_, RefValue{RefValue::Kind::Enum, enum_, id});
    }
    OpenInfobasePtr session_;
    int enum_;
};

class ConstantManager final : public Object {
public:
    ConstantManager(OpenInfobasePtr s, int c) : session_(std::move(s)), constant_(c) {}
    std::string presentation() const override {
        return "КонстантаМенеджер." +
               session_->config().constants[static_cast<std::size_t>(constant_)].name;
    }

protected:
    enum { kGet };
    const MemberTable& members() const override {
        static const MemberTable t{{"Получить", "Get", kGet}};
        return t;
    }
    Variant invoke(int, std::span<const Variant> args) const override {
        expectArgs(args, 0);
        return toVariant(session_, session_->store->constant(constant_));
    }

private:
    OpenInfobasePtr session_;
    int constant_;
};

}  // namespace

Variant documentsManager(const OpenInfobasePtr& session) {
    return makeObject<ClassManager<DocumentManager>>(session, &Configuration::findDocument);
}

Variant enumsManager(const OpenInfobasePtr& session) {
    return makeObject<ClassManager<EnumManager>>(session, &Configuration::findEnum);
}

Variant constantsManager(const OpenInfobasePtr& session) {
    return makeObject<ClassManager<ConstantManager>>(session, &Configuration::findConstant);
}

}  // namespace enterprise
