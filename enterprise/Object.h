#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "automation/AutomationError.h"
#include "automation/Names.h"
#include "automation/Variant.h"
#include "enterprise/store/Store.h"

namespace enterprise {

using automation::Variant;

// Attribute and tabular-section names of a catalog, looked up on every field read.
struct FieldIndex {
    std::unordered_map<std::string, int> attributes;
    std::unordered_map<std::string, int> sections;
};

// What every object of the built-in server shares: an open infobase.
struct OpenInfobase {
    std::unique_ptr<Store> store;
    std::vector<FieldIndex> fieldIndexes;  // per catalog, built on first use
    const Configuration& config() const { return store->configuration(); }
};
using OpenInfobasePtr = std::shared_ptr<OpenInfobase>;

// Base of the built-in server's objects: members by name from a static table, with a
// hook for members named by the configuration (catalog names, attribute names).
// A property may be read by a call and a method by a get, as OLE clients do both.
class Object : public automation::Dispatch {
public:
    Variant get(std::string_view name) const final;
    Variant call(std::string_view name, std::span<const Variant> args) const final;
    int resolve(std::string_view name) const final;
    Variant getResolved(int id) const final;
    Variant callResolved(int id, std::span<const Variant> args) const final;

    // The text "String" gives for this object.
    virtual std::string presentation() const { return {}; }
    // The text "XMLСтрока" gives for this object; nullopt where it takes no such object.
    virtual std::optional<std::string> xmlText() const { return std::nullopt; }
    // How many items this selection walks in all, where its store knows before the walk.
    virtual std::optional<std::uint64_t> selectionSize() const { return std::nullopt; }

protected:
    virtual const automation::MemberTable& members() const = 0;
    virtual Variant invoke(int id, std::span<const Variant> args) const = 0;
    // Members named by the configuration; nullopt when the name is not one.
    virtual std::optional<Variant> named(std::string_view /*name*/) const { return std::nullopt; }
    // A member named by the configuration resolved ahead: its index (>= 0), or -1 where it
    // is none or the object reads it only by name; then namedAt(index) reads it as named()
    // does.
    virtual int namedIndex(std::string_view /*name*/) const { return -1; }
    virtual Variant namedAt(int /*index*/) const { return {}; }

    static void expectArgs(std::span<const Variant> args, std::size_t count);
};

// An object with no members of its own: a value that only "String" looks into, or one
// whose members are all named by the configuration.
class MemberlessObject : public Object {
protected:
    const automation::MemberTable& members() const override {
        static const automation::MemberTable t{};
        return t;
    }
    Variant invoke(int, std::span<const Variant>) const override { return {}; }
};

[[noreturn]] void fail(std::string text);

// Where a selection stands over its store cursor: before the first item, on one, or past the
// last, where it stays without asking the cursor again.
template <class Cursor>
class SelectionPosition {
public:
    explicit SelectionPosition(std::unique_ptr<Cursor> cursor) : cursor_(std::move(cursor)) {}
    bool next() {
        if (state_ == State::End)
            return false;
        state_ = cursor_->next() ? State::On : State::End;
        return state_ == State::On;
    }
    // `item` and `items` name what the selection holds in the message when it is on none.
    std::optional<std::uint64_t> size() const { return cursor_->size(); }
    const auto& current(std::string_view item, std::string_view items) const {
        if (state_ != State::On)
            fail(state_ == State::Before ? "Выборка не установлена на " + std::string(item) +
                                               ": не вызван метод Следующий()"
                                         : "Выборка не установлена на " + std::string(item) + ": " +
                                               std::string(items) + " выборки закончились");
        return cursor_->current();
    }

private:
    enum class State { Before, On, End };
    std::unique_ptr<Cursor> cursor_;
    State state_ = State::Before;
};

// The text "String" gives for any value.
std::string presentationOf(const Variant& value);
// The text "XMLСтрока" gives: numbers with a dot, dates "2012-08-12T14:07:00", booleans
// "true"/"false", Undefined and Null "", strings as they are, value storage and binary
// data as the base64 of their bytes; another object is a type mismatch.
std::string xmlTextOf(const Variant& value);

template <typename T, typename... A>
Variant makeObject(A&&... args) {
    return Variant(automation::DispatchPtr(std::make_shared<T>(std::forward<A>(args)...)));
}

// A manager whose members are the configuration's objects of one class, by name:
// "Документы", "Константы", "РегистрыСведений" …
template <typename Manager>
class ClassManager final : public MemberlessObject {
public:
    using Find = int (Configuration::*)(std::string_view) const;
    ClassManager(OpenInfobasePtr s, Find find) : session_(std::move(s)), find_(find) {}

protected:
    std::optional<Variant> named(std::string_view name) const override {
        int i = (session_->config().*find_)(name);
        if (i < 0)
            return std::nullopt;
        return makeObject<Manager>(session_, i);
    }

private:
    OpenInfobasePtr session_;
    Find find_;
};

// Objects by kind, created where a value or a member asks for them.
Variant toVariant(const OpenInfobasePtr& session, const Value& value);
Variant metadataRoot(const OpenInfobasePtr& session);
Variant catalogsManager(const OpenInfobasePtr& session);
Variant catalogRef(const OpenInfobasePtr& session, int catalog, ElementId id);
Variant documentsManager(const OpenInfobasePtr& session);
Variant enumsManager(const OpenInfobasePtr& session);
Variant constantsManager(const OpenInfobasePtr& session);
Variant informationRegistersManager(const OpenInfobasePtr& session);
Variant accumulationRegistersManager(const OpenInfobasePtr& session);

// A tabular section as a collection of its rows ("Количество", "Получить"; each row with
// "НомерСтроки" and the section's attributes), read by `load` when first asked for.
Variant tabularSection(OpenInfobasePtr s, const TabularSectionMeta& meta, std::string presentation,
                       std::function<std::vector<TabularRow>()> load);

// Arguments a method may leave out: those given, the rest Undefined; more than `most` refused.
std::vector<Variant> optionalArgs(std::span<const Variant> args, std::size_t most);
// A date argument: Undefined (or left out) is none; anything but a date is refused.
std::optional<automation::DateTime> dateArg(const Variant& v);

}  // namespace enterprise
