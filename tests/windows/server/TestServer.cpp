// The built-in automation server behind IDispatch, so that the Windows tests drive the
// program's whole walk through real COM calls. Every IDispatch handed out wraps one built-in
// object; objects coming back as arguments are unwrapped to it. The references held on the
// server's objects are counted, and written at unload to the file that
// TARNEL_TEST_SERVER_LOG names: "created N live N references N".

#include <oaidl.h>
#include <objbase.h>
#include <olectl.h>
#include <windows.h>

#include <atomic>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "automation/AutomationError.h"
#include "automation/Names.h"
#include "automation/com/ComTypes.h"
#include "automation/com/ComVariant.h"
#include "enterprise/Application.h"

namespace {

using automation::AutomationError;
using automation::DispatchPtr;
using automation::Variant;
namespace com = automation::com;

// Serves both as the registry name and as the error source in raise.
const wchar_t kProgId[] = L"Tarnel.TestApplication";
// {6C1E55B4-2F7A-4D38-9C0B-5E8A1D3F7B29}
const CLSID kClsid = {0x6c1e55b4, 0x2f7a, 0x4d38, {0x9c, 0x0b, 0x5e, 0x8a, 0x1d, 0x3f, 0x7b, 0x29}};
// Must spell the same id as kClsid: COM finds the module in the registry by this text, and
// DllGetClassObject then compares the binary form.
const wchar_t kClsidText[] = L"{6C1E55B4-2F7A-4D38-9C0B-5E8A1D3F7B29}";

// Set when the module is loaded; registration needs it to find the module's own path.
HMODULE module = nullptr;
// Only ever grows, while live and references fall back as objects are released. After a run that
// let go of everything the log shows 0 for both.
std::atomic<long> created{0};
std::atomic<long> live{0};
std::atomic<long> references{0};
// Counts references to the factory and LockServer calls together; DllCanUnloadNow needs it at 0.
std::atomic<long> locks{0};

// The objects alive, to tell ours from foreign ones among the arguments.
std::mutex objectsMutex;
// Holds addresses only and owns nothing; it is read and changed under objectsMutex.
std::unordered_set<const IDispatch*> objects;

// A COM wrapper around one built-in object. GetIDsOfNames hands out ids and remembers the names,
// and Invoke turns an id back into its name and passes the call to the target, so an id is valid
// only on the object that gave it.
class Object final : public IDispatch {
public:
    explicit Object(DispatchPtr target) : target_(std::move(target)) {
        ++created;
        ++live;
        // Matches refs_, which starts at 1: the creator already holds a reference and must release
        // it.
        ++references;
        std::lock_guard lock(objectsMutex);
        objects.insert(this);
    }
    // Runs from Release, which has already lowered references, so only the live count and the
    // address set are left to settle.
    ~Object() {
        --live;
        std::lock_guard lock(objectsMutex);
        objects.erase(this);
    }

    const DispatchPtr& target() const { return target_; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IDispatch) {
            *out = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        ++references;
        return ULONG(++refs_);
    }
    ULONG STDMETHODCALLTYPE Release() override {
        --references;
        // Kept in a local, because refs_ must not be read once the object is deleted.
        const long n = --refs_;
        if (n == 0)
            delete this;
        return ULONG(n);
    }

    // Reports no type information, so callers have to go by name through GetIDsOfNames.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
        if (!n)
            return E_POINTER;
        *n = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** out) override {
        if (out)
            *out = nullptr;
        return DISP_E_BADINDEX;
    }

    // Any name gets an id: whether the member exists is the built-in object's answer on
    // the call, which then raises with its own text, as the built-in path does.
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                            DISPID* ids) override {
        if (!names || !ids)
            return E_POINTER;
        try {
            for (UINT i = 0; i < count; ++i) {
                // A null name is read as length 0, so wcslen never gets a null pointer.
                const std::string name = com::toUtf8(names[i], names[i] ? wcslen(names[i]) : 0);
                const std::string key = automation::foldName(name);
                auto it = ids_.find(key);
                if (it == ids_.end()) {
                    // The name goes in first, so the new size is its id: the first name gets 1,
                    // the second 2. Ids start at 1 because DISPID 0 means the default member.
                    // Spellings that fold to the same key share an id, and the target gets the
                    // spelling seen first.
                    names_.push_back(name);
                    it = ids_.emplace(key, DISPID(names_.size())).first;
                }
                ids[i] = it->second;
            }
        } catch (const std::bad_alloc&) {
            // Exceptions must not leave a COM method, so they are turned into result codes here
            // and in Invoke.
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* excep, UINT*) override {
        // Valid ids run from 1 to names_.size(); this also turns away 0 and the negative ids that
        // COM reserves.
        if (id < 1 || std::size_t(id) > names_.size())
            return DISP_E_MEMBERNOTFOUND;
        // Calls and property reads only; a plain property write ends here.
        if (!(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)))
            return DISP_E_MEMBERNOTFOUND;
        if (params && params->cNamedArgs > 0)
            return DISP_E_NONAMEDARGS;
        try {
            std::vector<Variant> args;
            const UINT n = params ? params->cArgs : 0;
            // COM passes arguments last first: for f(a, b), rgvarg[0] is b and rgvarg[1] is a.
            // Counting down from n restores the order, and with n = 0 the loop does not run.
            for (UINT i = n; i-- > 0;)
                args.push_back(argument(params->rgvarg[i]));
            const std::string& name = names_[std::size_t(id) - 1];
            // Callers may set both flags when they cannot tell a method from a property; that
            // counts as a call. Only a pure read without arguments goes to get, and a read with
            // arguments goes to call.
            const Variant value = args.empty() && !(flags & DISPATCH_METHOD)
                                      ? target_->get(name)
                                      : target_->call(name, args);
            // A caller that discards the value passes no result; the call itself has been made all
            // the same.
            if (result)
                toVariant(value, *result);
            return S_OK;
        } catch (const AutomationError& e) {
            return raise(excep, e.code(), e.text());
        } catch (const std::bad_alloc&) {
            // Must stand before std::exception, its base class, which would otherwise take it.
            return E_OUTOFMEMORY;
        } catch (const std::exception& e) {
            return raise(excep, std::uint32_t(E_FAIL), e.what());
        }
    }

private:
    static Variant argument(const VARIANT& v) {
        const VARIANT* p = &v;
        // Follows one level of reference, the form in which a caller passes a variable.
        if (V_VT(p) == (VT_VARIANT | VT_BYREF) && V_VARIANTREF(p))
            p = V_VARIANTREF(p);
        if (V_VT(p) == VT_DISPATCH && V_DISPATCH(p)) {
            // The cast to Object is made only after the address is found in the set, and under its
            // lock. A foreign IDispatch falls through to the general conversion.
            std::lock_guard lock(objectsMutex);
            if (objects.count(V_DISPATCH(p)))
                return Variant(static_cast<Object*>(V_DISPATCH(p))->target());
        }
        return com::fromVariant(*p);
    }

    static void toVariant(const Variant& value, VARIANT& out) {
        if (value.isObject()) {
            VariantInit(&out);
            // The wrapper's first reference passes to the caller with the result. The type is set
            // only afterwards, so if the allocation throws, out is still a valid empty VARIANT.
            V_DISPATCH(&out) = new Object(value.getObject());
            V_VT(&out) = VT_DISPATCH;
            return;
        }
        com::toVariant(value, out);
    }

    // A failure goes back as an exception with the built-in server's text, as 1C reports.
    static HRESULT raise(EXCEPINFO* excep, std::uint32_t code, const std::string& text) {
        // A caller may pass no EXCEPINFO; it then learns only that the call raised.
        if (excep) {
            *excep = EXCEPINFO{};
            // wCode stays 0, since only one of wCode and scode may be filled in.
            excep->scode = HRESULT(code);
            // Both strings belong to the caller from here on, who frees them; that is why the Bstr
            // is detached.
            excep->bstrSource = SysAllocString(kProgId);
            excep->bstrDescription = com::Bstr(text).detach();
        }
        return DISP_E_EXCEPTION;
    }

    // Starts at 1 for whoever made the object, with no AddRef needed.
    std::atomic<long> refs_{1};
    DispatchPtr target_;
    std::vector<std::string> names_;  // DISPID n is names_[n - 1]
    // Keyed by the folded name, while names_ keeps the spelling.
    std::unordered_map<std::string, DISPID> ids_;
};

class Factory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *out = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The one factory is static: its references only keep the module loaded.
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++locks); }
    ULONG STDMETHODCALLTYPE Release() override { return ULONG(--locks); }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // The object cannot be made part of an outer one.
        if (outer)
            return CLASS_E_NOAGGREGATION;
        Object* object = nullptr;
        try {
            object = new Object(enterprise::createV82Application());
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        // The object is born with one reference and QueryInterface adds the caller's, making 2;
        // the Release below leaves 1. If the interface is refused, the same Release takes 1 to 0
        // and deletes the object.
        const HRESULT hr = object->QueryInterface(iid, out);
        object->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        lock ? ++locks : --locks;
        return S_OK;
    }
};

// Static, so the address that DllGetClassObject hands out stays valid for as long as the module is
// loaded.
Factory factory;

// Gives "" both for a missing variable and for one too long. On success n excludes the terminator,
// otherwise it is the size needed: with 520 characters of room, a value of 519 fits and one of 520
// does not.
std::wstring environment(const wchar_t* name) {
    wchar_t buffer[MAX_PATH * 2];
    const DWORD n = GetEnvironmentVariableW(name, buffer, DWORD(std::size(buffer)));
    return n > 0 && n < std::size(buffer) ? std::wstring(buffer, n) : std::wstring();
}

// Kernel calls only: at unload the C runtime may already be gone.
void writeCounts() {
    const std::wstring path = environment(L"TARNEL_TEST_SERVER_LOG");
    if (path.empty())
        return;
    // Opens for appending and creates the file if needed, so each unload adds its line after the
    // earlier ones.
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    // Enough for the longest line: 27 characters of fixed text, three numbers of at most 11
    // characters and the terminator make 61.
    char line[96];
    const int n = wsprintfA(line, "created %ld live %ld references %ld\n", created.load(),
                            live.load(), references.load());
    DWORD written = 0;
    WriteFile(file, line, DWORD(n), &written, nullptr);
    CloseHandle(file);
}

// Creates the key or opens an existing one, so registering again overwrites. A null name writes
// the key's default value.
LONG setValue(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
    HKEY h = nullptr;
    LONG rc = RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &h,
                              nullptr);
    if (rc != ERROR_SUCCESS)
        return rc;
    // The size is in bytes and includes the terminator: "Apartment" gives (9 + 1) * 2 = 20.
    rc = RegSetValueExW(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        DWORD((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(h);
    return rc;
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        module = instance;
        // Only process attach and detach are handled, so the calls for each thread are switched
        // off.
        DisableThreadLibraryCalls(instance);
    } else if (reason == DLL_PROCESS_DETACH) {
        writeCounts();
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (clsid != kClsid)
        return CLASS_E_CLASSNOTAVAILABLE;
    return factory.QueryInterface(iid, out);
}

STDAPI DllCanUnloadNow() {
    // Both must be 0: live covers the objects handed out, locks the factory.
    return live == 0 && locks == 0 ? S_OK : S_FALSE;
}

STDAPI DllRegisterServer() {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
    // n equal to MAX_PATH means the path was cut off, and a cut path must not be registered.
    if (n == 0 || n == MAX_PATH)
        return SELFREG_E_CLASS;
    const std::wstring clsidKey = std::wstring(L"CLSID\\") + kClsidText;
    // The first key leads from the ProgID to the class id, those under CLSID from there to this
    // module's path. The chain stops at the first write that fails.
    if (setValue(std::wstring(kProgId) + L"\\CLSID", nullptr, kClsidText) != ERROR_SUCCESS ||
        setValue(clsidKey, nullptr, kProgId) != ERROR_SUCCESS ||
        setValue(clsidKey + L"\\ProgID", nullptr, kProgId) != ERROR_SUCCESS ||
        setValue(clsidKey + L"\\InprocServer32", nullptr, std::wstring(path, n)) != ERROR_SUCCESS ||
        setValue(clsidKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment") != ERROR_SUCCESS)
        return SELFREG_E_CLASS;
    return S_OK;
}

STDAPI DllUnregisterServer() {
    // Whole trees are deleted, because both keys have subkeys. A key that is not there does not
    // make the call fail.
    RegDeleteTreeW(HKEY_CLASSES_ROOT, (std::wstring(L"CLSID\\") + kClsidText).c_str());
    RegDeleteTreeW(HKEY_CLASSES_ROOT, kProgId);
    return S_OK;
}

}  // extern "C"
