#include "automation/com/ComObject.h"

#include "automation/com/ComDispatch.h"
#include "automation/com/ComError.h"
#include "automation/com/ComTypes.h"

namespace automation::com {

DispatchPtr createComObject(std::string_view progId) {
    std::wstring name = toWide(progId);
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(name.c_str(), &clsid);
    if (FAILED(hr))
        throw comError(hr);
    // The server may live in a DLL of ours or in its own process (1C's is the latter).
    ComPtr<IUnknown> unknown;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown,
                          unknown.putVoid());
    if (FAILED(hr))
        throw comError(hr);
    ComPtr<IDispatch> dispatch;
    hr = unknown->QueryInterface(IID_IDispatch, dispatch.putVoid());
    if (FAILED(hr))
        throw comError(hr);
    return wrapDispatch(std::move(dispatch));
}

ComApartment::ComApartment() {
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // S_FALSE: already initialised here, which still takes a matching uninitialise.
    // RPC_E_CHANGED_MODE: the thread is in the multithreaded apartment; COM works there too.
    if (SUCCEEDED(hr)) {
        owned_ = true;
    } else if (hr != RPC_E_CHANGED_MODE) {
        throw comError(hr);
    }
}

ComApartment::~ComApartment() {
    if (owned_)
        CoUninitialize();
}

}  // namespace automation::com
