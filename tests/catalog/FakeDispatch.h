#pragma once

// A scripted automation object that records every member access, for tests that check
// which calls the catalog code makes and in what order.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "automation/AutomationError.h"
#include "automation/Variant.h"

namespace fake {

using automation::Variant;

struct CallLog {
    std::vector<std::string> calls;
    void note(std::string s) { calls.push_back(std::move(s)); }
};

class Object : public automation::Dispatch {
public:
    using Method = std::function<Variant(std::span<const Variant>)>;

    Object(std::string label, CallLog* log) : label_(std::move(label)), log_(log) {}

    const std::string& label() const { return label_; }

    // A property with a fixed value.
    Object& prop(const std::string& name, const Variant& value) {
        getters_[name] = [value] { return value; };
        return *this;
    }
    Object& prop(const std::string& name, std::function<Variant()> getter) {
        getters_[name] = std::move(getter);
        return *this;
    }
    Object& method(const std::string& name, Method m) {
        methods_[name] = std::move(m);
        return *this;
    }

    // What identity() answers: none unless given.
    Object& identity(std::uint64_t space, std::uint64_t id) {
        identity_ = Identity{space, id};
        return *this;
    }
    std::optional<Identity> identity() const override { return identity_; }

    Variant get(std::string_view name) const override {
        if (log_)
            log_->note(label_ + "." + std::string(name));
        auto it = getters_.find(std::string(name));
        if (it == getters_.end())
            throw automation::AutomationError::unknownName();
        return it->second();
    }

    Variant call(std::string_view name, std::span<const Variant> args) const override {
        if (log_) {
            // The entry has the form label.name(arg,arg): objects appear by label and strings in
            // single quotes, as in app.String(Цена.Тип).
            std::string s = label_ + "." + std::string(name) + "(";
            for (std::size_t i = 0; i < args.size(); ++i) {
                if (i)
                    s += ",";
                s += describe(args[i]);
            }
            log_->note(s + ")");
        }
        auto it = methods_.find(std::string(name));
        if (it == methods_.end())
            throw automation::AutomationError::unknownName();
        return it->second(args);
    }

    static std::string describe(const Variant& v) {
        if (v.isObject()) {
            // An object of another Dispatch class has no label to show and is logged as "?".
            auto* o = dynamic_cast<const Object*>(v.getObject().get());
            return o ? o->label_ : "?";
        }
        if (v.kind() == Variant::Kind::String)
            return "'" + v.getString() + "'";
        return v.toText();
    }

private:
    std::string label_;
    CallLog* log_;
    std::optional<Identity> identity_;
    std::map<std::string, std::function<Variant()>> getters_;
    std::map<std::string, Method> methods_;
};

inline std::shared_ptr<Object> make(std::string label, CallLog* log) {
    return std::make_shared<Object>(std::move(label), log);
}

// A collection answering "Количество" and "Получить" over fixed items.
inline std::shared_ptr<Object> collection(std::string label, CallLog* log,
                                          std::vector<Variant> items) {
    auto c = make(std::move(label), log);
    const auto n = static_cast<std::int32_t>(items.size());
    c->method("Количество", [n](std::span<const Variant>) { return Variant(n); });
    c->method("Получить", [items = std::move(items)](std::span<const Variant> a) {
        const auto i = a[0].getInt();
        if (i < 0 || static_cast<std::size_t>(i) >= items.size())
            throw automation::AutomationError::server("Индекс находится за границами диапазона");
        return items[static_cast<std::size_t>(i)];
    });
    return c;
}

}  // namespace fake
