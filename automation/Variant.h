#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "automation/DateTime.h"
#include "automation/Decimal.h"

namespace automation {

class Dispatch;
class ResolvedMember;
using DispatchPtr = std::shared_ptr<Dispatch>;

// A late-bound value. Strict accessors (`getString`, `getInt` …) throw on a wrong kind;
// the converting ones (`toText`, `toInt32`, `toBool`) convert as an OLE client does, so the
// call site shows which of the two it relies on.
class Variant {
public:
    enum class Kind { Empty, Null, Boolean, Integer, Number, Date, String, Object };
    struct NullTag {
        friend bool operator==(NullTag, NullTag) = default;
    };

    Variant() = default;
    static Variant null() { return Variant(NullTag{}); }
    Variant(bool v) : value_(v) {}
    Variant(std::int32_t v) : value_(v) {}
    Variant(Decimal v) : value_(std::move(v)) {}
    Variant(DateTime v) : value_(v) {}
    Variant(std::string v) : value_(std::move(v)) {}
    Variant(std::string_view v) : value_(std::string(v)) {}
    Variant(const char* v) : value_(std::string(v)) {}
    Variant(DispatchPtr v);

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    bool isEmpty() const { return kind() == Kind::Empty; }
    bool isNull() const { return kind() == Kind::Null; }
    bool isObject() const { return kind() == Kind::Object; }

    // Strict accessors: an AutomationError (type mismatch) on any other kind.
    bool getBool() const;
    std::int32_t getInt() const;
    const Decimal& getNumber() const;
    const DateTime& getDate() const;
    const std::string& getString() const;
    const DispatchPtr& getObject() const;

    // Converting accessors, the rules of a Windows client with Russian regional settings:
    //  - empty and null give "";
    //  - integers plain digits ("1234", "-5"); fractions with a decimal comma ("0,5"),
    //    never through floating point;
    //  - dates "05.03.2012", or "05.03.2012 14:07:00" when there is a time of day
    //    (hours without a leading zero);
    //  - booleans "True" / "False";
    //  - an object cannot be converted (type mismatch).
    std::string toText() const;
    // Integers as they are, numbers rounded half to even, booleans -1/0 as OLE has them,
    // numeric text parsed; overflow and anything else raise an AutomationError.
    std::int32_t toInt32() const;
    // Booleans as they are, numbers non-zero, text "True"/"False" (any case) or a number.
    bool toBool() const;

    // Late-bound access on the object this variant holds; on any other kind an
    // AutomationError says that there is no object to ask.
    Variant get(std::string_view name) const;
    Variant call(std::string_view name) const;
    Variant call(std::string_view name, std::int32_t arg) const;
    Variant call(std::string_view name, const Variant& arg) const;
    // "Connect" and the like: a call whose result is not asked for.
    void callVoid(std::string_view name, const Variant& arg) const;

    friend bool operator==(const Variant&, const Variant&) = default;

private:
    friend class ResolvedMember;
    explicit Variant(NullTag t) : value_(t) {}
    const Dispatch& target(std::string_view member) const;

    std::variant<std::monostate, NullTag, bool, std::int32_t, Decimal, DateTime, std::string,
                 DispatchPtr>
        value_;
};

// The dispatch interface of an automation object: properties and methods by name.
// Member names match case-insensitively (Cyrillic included) and every member also answers
// to its English name. Failures are AutomationErrors.
class Dispatch {
public:
    virtual ~Dispatch() = default;
    virtual Variant get(std::string_view name) const = 0;
    virtual Variant call(std::string_view name, std::span<const Variant> args) const = 0;

    // What the object stands for, where the server can tell: two objects with the same
    // identity answer the same members with the same values and have the same text, so a
    // caller may read one of them once and reuse what it read. None by default (an object
    // over COM gives none).
    struct Identity {
        std::uint64_t space = 0;  // which kind of target: a catalog, a class of objects …
        std::uint64_t id = 0;     // which target of that kind
        friend bool operator==(const Identity&, const Identity&) = default;
    };
    // For a cache by identity (unordered_map<Identity, T, IdentityHash>).
    struct IdentityHash {
        std::size_t operator()(const Identity& i) const {
            return std::hash<std::uint64_t>()(i.id * 0x9E3779B97F4A7C15ull ^ i.space);
        }
    };
    virtual std::optional<Identity> identity() const { return std::nullopt; }

    // A member resolved once, to be read many times without its name: the id stays valid
    // for this object. -1 where the object cannot resolve names ahead (a caller goes on by
    // name). getResolved and callResolved take only an id resolve() gave.
    virtual int resolve(std::string_view /*name*/) const { return -1; }
    virtual Variant getResolved(int id) const;
    virtual Variant callResolved(int id, std::span<const Variant> args) const;
};

// A member read many times on one object (a selection's field for every element): resolved
// on the first read, and again when asked of another object; by name where the object
// cannot resolve ahead (over COM). Errors are those of Variant::get and Variant::call.
class ResolvedMember {
public:
    explicit ResolvedMember(std::string name) : name_(std::move(name)) {}
    const std::string& name() const { return name_; }
    Variant get(const Variant& on) const;
    Variant call(const Variant& on, std::span<const Variant> args) const;

private:
    // The id on `on`, or -1 to go by name.
    int idOn(const Variant& on) const;
    std::string name_;
    mutable DispatchPtr on_;  // held, so that another object cannot take its address
    mutable int id_ = -1;
};

}  // namespace automation
