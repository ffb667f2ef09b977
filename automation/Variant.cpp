#include "automation/Variant.h"

#include <cstdio>

#include "automation/AutomationError.h"
#include "automation/Names.h"

namespace automation {

// A null pointer leaves the variant Empty instead of an Object with nothing behind it; target()
// relies on this when it dereferences the pointer without a test.
Variant::Variant(DispatchPtr v) {
    if (v)
        value_ = std::move(v);
}

static AutomationError mismatch() {
    return AutomationError(hresult::kTypeMismatch);
}

bool Variant::getBool() const {
    if (auto p = std::get_if<bool>(&value_))
        return *p;
    throw mismatch();
}
std::int32_t Variant::getInt() const {
    if (auto p = std::get_if<std::int32_t>(&value_))
        return *p;
    throw mismatch();
}
const Decimal& Variant::getNumber() const {
    if (auto p = std::get_if<Decimal>(&value_))
        return *p;
    throw mismatch();
}
const DateTime& Variant::getDate() const {
    if (auto p = std::get_if<DateTime>(&value_))
        return *p;
    throw mismatch();
}
const std::string& Variant::getString() const {
    if (auto p = std::get_if<std::string>(&value_))
        return *p;
    throw mismatch();
}
const DispatchPtr& Variant::getObject() const {
    if (auto p = std::get_if<DispatchPtr>(&value_))
        return *p;
    throw mismatch();
}

std::string Variant::toText() const {
    switch (kind()) {
        case Kind::Empty:
        case Kind::Null:
            return {};
        case Kind::Boolean:
            return std::get<bool>(value_) ? "True" : "False";
        case Kind::Integer:
            return std::to_string(std::get<std::int32_t>(value_));
        case Kind::Number:
            return std::get<Decimal>(value_).toString(',');
        case Kind::Date: {
            const auto& d = std::get<DateTime>(value_);
            char buf[40];
            if (d.hasTime())
                std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %d:%02d:%02d", d.day, d.month,
                              d.year, d.hour, d.minute, d.second);
            else
                std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", d.day, d.month, d.year);
            return buf;
        }
        case Kind::String:
            return std::get<std::string>(value_);
        case Kind::Object:
            break;
    }
    throw mismatch();
}

// Empty counts as 0, but Null is refused along with dates and objects in the default branch. Text
// fails in two ways: what is no number is a type mismatch, while a number such as 3000000000 is an
// overflow.
std::int32_t Variant::toInt32() const {
    switch (kind()) {
        case Kind::Empty:
            return 0;
        case Kind::Boolean:
            return std::get<bool>(value_) ? -1 : 0;
        case Kind::Integer:
            return std::get<std::int32_t>(value_);
        case Kind::Number: {
            auto v = std::get<Decimal>(value_).toInt32();
            if (!v)
                throw AutomationError(hresult::kOverflow);
            return *v;
        }
        case Kind::String: {
            auto d = Decimal::parse(std::get<std::string>(value_));
            if (!d)
                throw mismatch();
            auto v = d->toInt32();
            if (!v)
                throw AutomationError(hresult::kOverflow);
            return *v;
        }
        default:
            throw mismatch();
    }
}

bool Variant::toBool() const {
    switch (kind()) {
        case Kind::Empty:
            return false;
        case Kind::Boolean:
            return std::get<bool>(value_);
        case Kind::Integer:
            return std::get<std::int32_t>(value_) != 0;
        case Kind::Number:
            return !std::get<Decimal>(value_).isZero();
        case Kind::String: {
            // The two words are tested first because they would not parse as numbers; after them
            // "0" is false, "2" is true and text that is no number is a type mismatch.
            const auto folded = foldName(std::get<std::string>(value_));
            if (folded == "TRUE")
                return true;
            if (folded == "FALSE")
                return false;
            auto d = Decimal::parse(std::get<std::string>(value_));
            if (!d)
                throw mismatch();
            return !d->isZero();
        }
        default:
            throw mismatch();
    }
}

// The reference is borrowed from the pointer held here, so it is good only while this variant
// keeps its object. The member name serves the error text alone.
const Dispatch& Variant::target(std::string_view member) const {
    if (auto p = std::get_if<DispatchPtr>(&value_))
        return **p;
    // Null counts as a value that is not an object; only Empty has its own wording.
    std::string what = isEmpty() ? "пустое значение" : "значение, не являющееся объектом";
    throw AutomationError(hresult::kTypeMismatch,
                          "Обращение к члену \"" + std::string(member) + "\" через " + what);
}

Variant Variant::get(std::string_view name) const {
    return target(name).get(name);
}

Variant Variant::call(std::string_view name) const {
    return target(name).call(name, {});
}

Variant Variant::call(std::string_view name, std::int32_t arg) const {
    // The span below points at this local, so the callee can use it only until the call returns.
    Variant a(arg);
    return target(name).call(name, std::span<const Variant>(&a, 1));
}

Variant Variant::call(std::string_view name, const Variant& arg) const {
    return target(name).call(name, std::span<const Variant>(&arg, 1));
}

// Only the result is dropped; an error thrown by the call still reaches the caller.
void Variant::callVoid(std::string_view name, const Variant& arg) const {
    target(name).call(name, std::span<const Variant>(&arg, 1));
}

Variant Dispatch::getResolved(int) const {
    throw AutomationError::unknownName();
}

Variant Dispatch::callResolved(int, std::span<const Variant>) const {
    throw AutomationError::unknownName();
}

int ResolvedMember::idOn(const Variant& on) const {
    if (on.kind() != Variant::Kind::Object)
        return -1;
    const DispatchPtr& object = on.getObject();
    if (object != on_) {
        on_ = object;
        id_ = object ? object->resolve(name_) : -1;
    }
    return id_;
}

Variant ResolvedMember::get(const Variant& on) const {
    if (int id = idOn(on); id >= 0)
        return on_->getResolved(id);
    return on.get(name_);
}

Variant ResolvedMember::call(const Variant& on, std::span<const Variant> args) const {
    if (int id = idOn(on); id >= 0)
        return on_->callResolved(id, args);
    return on.target(name_).call(name_, args);
}

}  // namespace automation
