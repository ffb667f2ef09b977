/*
 * Drives an IDispatch by member name. get and call differ only in the flags they give invoke,
 * which finds the DISPID through idOf, lays out the arguments, makes the call and turns the
 * outcome into a Variant or an AutomationError. The DISPIDs found are kept in ids_, which const
 * methods change without a lock, so an object must stay on one thread.
 */
#include "automation/com/ComDispatch.h"

#include <memory>

#include "automation/com/ComError.h"
#include "automation/com/ComVariant.h"

namespace automation::com {

namespace {
// The arguments as IDispatch takes them, last first. The array owns every VARIANT in it:
// whatever the server leaves there is cleared once, also when a conversion fails midway.
class ArgList {
public:
    explicit ArgList(std::span<const Variant> args) : n_(args.size()) {
        // With no arguments there is no array: data() is null and the count passed to Invoke is 0.
        if (n_ == 0)
            return;
        argv_.reset(new VARIANT[n_]);
        for (std::size_t i = 0; i < n_; ++i)
            VariantInit(&argv_[i]);
        // The first argument goes to the last slot: (a, b, c) is stored as c, b, a.
        for (std::size_t i = 0; i < n_; ++i)
            toVariant(args[i], argv_[n_ - 1 - i]);
    }
    ~ArgList() {
        for (std::size_t i = 0; i < n_; ++i)
            VariantClear(&argv_[i]);
    }
    ArgList(const ArgList&) = delete;
    ArgList& operator=(const ArgList&) = delete;
    VARIANT* data() { return argv_.get(); }

private:
    std::size_t n_;
    std::unique_ptr<VARIANT[]> argv_;
};
}  // namespace

ComDispatch::ComDispatch(ComPtr<IDispatch> dispatch) : dispatch_(std::move(dispatch)) {}

// The cache key is the exact spelling, so the same name in another case is looked up again. A
// failed lookup throws before anything is stored and is repeated next time.
DISPID ComDispatch::idOf(std::string_view name) const {
    std::string key(name);
    if (auto it = ids_.find(key); it != ids_.end())
        return it->second;
    std::wstring wide = toWide(name);
    LPOLESTR names[] = {wide.data()};
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = dispatch_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id);
    if (FAILED(hr))
        throw comError(hr);
    ids_.emplace(std::move(key), id);
    return id;
}

Variant ComDispatch::invoke(std::string_view name, WORD flags,
                            std::span<const Variant> args) const {
    // The name is resolved first, so an unknown member fails before any argument is converted.
    const DISPID id = idOf(name);
    ArgList argv(args);
    DISPPARAMS params{argv.data(), nullptr, UINT(args.size()), 0};
    VariantValue result;
    ExcepInfo excep;
    UINT argError = 0;
    HRESULT hr = dispatch_->Invoke(id, IID_NULL, LOCALE_SYSTEM_DEFAULT, flags, &params,
                                   result.get(), &excep.info, &argError);
    if (FAILED(hr))
        throw invokeError(hr, excep.info);
    // fromVariant copies text and takes its own reference to an object, so result can be cleared
    // on return.
    return fromVariant(result.value());
}

Variant ComDispatch::get(std::string_view name) const {
    return invoke(name, DISPATCH_PROPERTYGET, {});
}

Variant ComDispatch::call(std::string_view name, std::span<const Variant> args) const {
    // As OLE clients have it: a parameterised property answers a call as well.
    return invoke(name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args);
}

DispatchPtr wrapDispatch(ComPtr<IDispatch> dispatch) {
    return std::make_shared<ComDispatch>(std::move(dispatch));
}

// Gives null for a null object and for a Dispatch of another class. The pointer is only lent: a
// caller that keeps it must AddRef.
IDispatch* dispatchOf(const DispatchPtr& object) {
    auto com = dynamic_cast<const ComDispatch*>(object.get());
    return com ? com->dispatch() : nullptr;
}

}  // namespace automation::com
