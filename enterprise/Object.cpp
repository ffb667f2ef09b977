/*
 * Finds an object's members by name and turns values into text. A name is tried in the static
 * member table first and then among the object's own named members, either in one step (get, call)
 * or in two: resolve turns the name into an integer id, and getResolved or callResolved later uses
 * that id without the name. The free functions check optional and date arguments and give a value
 * its display or XML text. Failures leave as thrown AutomationErrors.
 */
#include "enterprise/Object.h"

#include <cstdio>

#include "enterprise/Presentation.h"

namespace enterprise {

using automation::AutomationError;

void fail(std::string text) {
    throw AutomationError::server(std::move(text));
}

void Object::expectArgs(std::span<const Variant> args, std::size_t count) {
    if (args.size() != count)
        throw AutomationError(automation::hresult::kBadParamCount);
}

Variant Object::get(std::string_view name) const {
    int id = members().find(name);
    if (id >= 0)
        return invoke(id, {});
    if (auto v = named(name))
        return std::move(*v);
    throw AutomationError::unknownName();
}

Variant Object::call(std::string_view name, std::span<const Variant> args) const {
    int id = members().find(name);
    if (id >= 0)
        return invoke(id, args);
    // A named member is read, not called, so any argument to it is a bad parameter count. The name
    // is looked up first, so an unknown one is reported as unknown even when arguments came with
    // it.
    if (auto v = named(name)) {
        expectArgs(args, 0);
        return std::move(*v);
    }
    throw AutomationError::unknownName();
}

namespace {
// Ids past this are named members: the tables' own ids are small.
constexpr int kNamedBase = 1 << 24;
}  // namespace

int Object::resolve(std::string_view name) const {
    if (int id = members().find(name); id >= 0)
        return id;
    // Offsetting the index keeps both id ranges apart in one int: named index 3 becomes 16777216 +
    // 3 = 16777219, and getResolved subtracts the base again.
    if (int index = namedIndex(name); index >= 0)
        return kNamedBase + index;
    return -1;
}

// Expects an id that resolve gave; its -1 must be handled by the caller, since here it would go to
// invoke as a table id.
Variant Object::getResolved(int id) const {
    return id >= kNamedBase ? namedAt(id - kNamedBase) : invoke(id, {});
}

Variant Object::callResolved(int id, std::span<const Variant> args) const {
    if (id >= kNamedBase) {
        expectArgs(args, 0);
        return namedAt(id - kNamedBase);
    }
    return invoke(id, args);
}

std::vector<Variant> optionalArgs(std::span<const Variant> args, std::size_t most) {
    if (args.size() > most)
        throw AutomationError(automation::hresult::kBadParamCount);
    std::vector<Variant> out(args.begin(), args.end());
    // Pads with Empty variants, so callers may index up to most - 1 unchecked: one argument with
    // most = 2 gives {arg, Empty}.
    out.resize(most);
    return out;
}

std::optional<automation::DateTime> dateArg(const Variant& v) {
    if (v.isEmpty())
        return std::nullopt;
    if (v.kind() != Variant::Kind::Date)
        throw AutomationError(automation::hresult::kTypeMismatch);
    return v.getDate();
}

std::string presentationOf(const Variant& value) {
    using K = Variant::Kind;
    switch (value.kind()) {
        case K::Empty:
        case K::Null:
            return {};
        case K::Boolean:
            return booleanPresentation(value.getBool());
        case K::Integer:
            return numberPresentation(automation::Decimal::fromInt(value.getInt()));
        case K::Number:
            return numberPresentation(value.getNumber());
        case K::Date:
            return datePresentation(value.getDate());
        case K::String:
            return value.getString();
        case K::Object: {
            // An automation object of another class family fails the cast and is refused as a type
            // mismatch.
            if (auto object = dynamic_cast<const Object*>(value.getObject().get()))
                return object->presentation();
            throw AutomationError(automation::hresult::kTypeMismatch);
        }
    }
    return {};
}

std::string xmlTextOf(const Variant& value) {
    using K = Variant::Kind;
    switch (value.kind()) {
        case K::Empty:
        case K::Null:
            return {};
        case K::Boolean:
            return value.getBool() ? "true" : "false";
        case K::Integer:
            return std::to_string(value.getInt());
        case K::Number:
            return value.getNumber().toString('.');
        case K::Date: {
            const automation::DateTime& d = value.getDate();
            char buf[40];
            std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", d.year, d.month, d.day,
                          d.hour, d.minute, d.second);
            return buf;
        }
        case K::String:
            return value.getString();
        case K::Object:
            // Both a foreign object and one whose xmlText() is nullopt fall through to the throw
            // below.
            if (auto object = dynamic_cast<const Object*>(value.getObject().get()))
                if (auto text = object->xmlText())
                    return std::move(*text);
            throw AutomationError(automation::hresult::kTypeMismatch);
    }
    return {};
}

}  // namespace enterprise
