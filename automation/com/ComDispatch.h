#pragma once

#include <oaidl.h>
#include <windows.h>

#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "automation/Variant.h"
#include "automation/com/ComTypes.h"

namespace automation::com {

// An automation object reached through its IDispatch, late-bound by member name. A name
// is looked up once per object (system default locale); "get" invokes it as a property
// get, "call" as a method or property get with the arguments in the given order.
class ComDispatch : public Dispatch {
public:
    explicit ComDispatch(ComPtr<IDispatch> dispatch);

    Variant get(std::string_view name) const override;
    Variant call(std::string_view name, std::span<const Variant> args) const override;

    IDispatch* dispatch() const { return dispatch_.get(); }

private:
    DISPID idOf(std::string_view name) const;
    Variant invoke(std::string_view name, WORD flags, std::span<const Variant> args) const;

    ComPtr<IDispatch> dispatch_;
    // Used on the apartment's one thread only, like the interface itself.
    mutable std::unordered_map<std::string, DISPID> ids_;
};

// The object for an interface pointer (which must not be null).
DispatchPtr wrapDispatch(ComPtr<IDispatch> dispatch);
// The IDispatch behind an object this client made, else null. The reference stays the
// object's.
IDispatch* dispatchOf(const DispatchPtr& object);

}  // namespace automation::com
