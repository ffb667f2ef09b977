// The COM client against Wine's (or Windows') Scripting.Dictionary and against an IDispatch
// object of the test's own that shows what crosses the interface: every VARIANT kind both
// ways, argument order, invoke flags, locale, errors and reference counts.

#include <gtest/gtest.h>

#include <oaidl.h>
#include <oleauto.h>
#include <windows.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "automation/AutomationError.h"
#include "automation/CreateObject.h"
#include "automation/com/ComDispatch.h"
#include "automation/com/ComError.h"
#include "automation/com/ComObject.h"
#include "automation/com/ComTypes.h"
#include "automation/com/ComVariant.h"

using automation::AutomationError;
using automation::DateTime;
using automation::Decimal;
using automation::DispatchPtr;
using automation::Variant;
namespace com = automation::com;

namespace {

// Parses a literal of the tests into a Decimal. Text that does not parse throws with that text as
// the message, so a mistyped literal fails at once instead of dereferencing an empty result.
Decimal dec(const char* text) {
    auto d = Decimal::parse(text);
    if (!d)
        throw std::invalid_argument(text);
    return *d;
}

// The code of the AutomationError that `f` raises, 0 when it raises none.
std::uint32_t errorCode(const std::function<void()>& f, std::string* text = nullptr) {
    try {
        // Only AutomationError is turned into a code. Any other exception passes through to the
        // test framework and fails the test there. `text` is written only when an error is caught,
        // so a string reused by the caller keeps its older content after a success.
        f();
    } catch (const AutomationError& e) {
        if (text)
            *text = e.text();
        return e.code();
    }
    return 0;
}

bool underWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // Wine's ntdll exports wine_get_version and Windows' does not, so the presence of the export
    // tells the two apart.
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// The system's text for a code as measured under Wine 8 (which has none for the dispatch
// codes); elsewhere whatever the system says.
std::string systemText(HRESULT hr) {
    // Codes without a case of their own leave the switch and take the same path as on Windows,
    // through com::resultText.
    if (underWine()) {
        switch (hr) {
            case DISP_E_UNKNOWNNAME:
                return "OLE error 80020006";
            case E_OUTOFMEMORY:
                return "Out of memory.";
        }
    }
    return com::resultText(hr);
}

// An object with IUnknown only, to be handed out as VT_UNKNOWN.
class Opaque : public IUnknown {
public:
    // The count starts at the one reference of the owner. Release only counts down and deletes
    // nothing, because the object is a plain member of Probe; a surplus or missing Release
    // therefore shows as a wrong number in the test's check.
    LONG refs = 1;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++refs); }
    ULONG STDMETHODCALLTYPE Release() override { return ULONG(--refs); }
};

// The test's own automation object. It lives on the stack of the test; its count starts
// at the test's one reference and must come back to it.
class Probe : public IDispatch {
public:
    // The ids start at 1 and run upwards, which keeps them clear of DISPID_VALUE (0) and
    // DISPID_UNKNOWN (-1).
    enum Id : DISPID {
        kValue = 1,
        kTake,
        kEcho,
        kArgs,
        kFail,
        kFailLater,
        kFailMute,
        kFailCode,
        kSelf,
        kSelfUnknown,
        kOpaque
    };

    LONG refs = 1;
    int lookups = 0;
    // Both locales start at a value that differs from LOCALE_SYSTEM_DEFAULT, so a comparison with
    // that constant cannot succeed unless the matching method has run.
    LCID lookupLocale = 0xFFFFFFFF;
    LCID invokeLocale = 0xFFFFFFFF;
    WORD flags = 0;
    VARIANT value;  // what "Value" answers
    VARIANT taken;  // the argument "Take" was given
    std::vector<LONG> args;
    Opaque opaque;

    // VariantClear and VariantCopy read the type tag of their target before they release it, so
    // both VARIANTs need a valid tag from the start.
    Probe() {
        VariantInit(&value);
        VariantInit(&taken);
    }
    ~Probe() {
        VariantClear(&value);
        VariantClear(&taken);
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        // Both interfaces get the same pointer, which lets tests compare object identity by
        // address. The reference is added here and belongs to the caller.
        if (iid == IID_IUnknown || iid == IID_IDispatch) {
            *out = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++refs); }
    ULONG STDMETHODCALLTYPE Release() override { return ULONG(--refs); }

    // Zero announces that there is no type information, in agreement with GetTypeInfo. Clients
    // have to go through GetIDsOfNames and Invoke.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }

    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID lcid,
                                            DISPID* ids) override {
        // Two names lead to kValue, one Latin and one Cyrillic, so a test can reach the same
        // member through either spelling. The comparison below ignores case.
        static const struct {
            const wchar_t* name;
            DISPID id;
        } kNames[] = {{L"Value", kValue},
                      {L"Значение", kValue},
                      {L"Take", kTake},
                      {L"Echo", kEcho},
                      {L"Args", kArgs},
                      {L"Fail", kFail},
                      {L"FailLater", kFailLater},
                      {L"FailMute", kFailMute},
                      {L"FailCode", kFailCode},
                      {L"Self", kSelf},
                      {L"SelfUnknown", kSelfUnknown},
                      {L"Opaque", kOpaque}};
        // Counted before anything is checked, so failed lookups count too. Tests read this to see
        // whether the client asked again for a name it already knew.
        ++lookups;
        lookupLocale = lcid;
        if (count != 1)
            return E_INVALIDARG;
        for (const auto& n : kNames) {
            if (lstrcmpiW(names[0], n.name) == 0) {
                ids[0] = n.id;
                return S_OK;
            }
        }
        ids[0] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }

    // Called by the client, not by Invoke, when it wants the text of a FailLater exception. The
    // BSTR passes to the client with the EXCEPINFO. Clearing the pointer marks the structure as
    // filled, so it is not filled a second time.
    static HRESULT STDMETHODCALLTYPE fillLater(EXCEPINFO* info) {
        info->bstrDescription = SysAllocString(L"Описание, отложенное сервером");
        info->pfnDeferredFillIn = nullptr;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID lcid, WORD wFlags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* excep, UINT*) override {
        // Locale and flags are recorded before the member is chosen, so they are available to a
        // test even when the call then fails.
        invokeLocale = lcid;
        flags = wFlags;
        const UINT n = params->cArgs;
        // DISPPARAMS holds arguments last to first; this gives them back in call order. With three
        // arguments, arg(0) reads rgvarg[2] and arg(2) reads rgvarg[0]. The index must be below n,
        // which is why the cases that need one argument test n before they use it.
        auto arg = [&](UINT i) -> VARIANT& { return params->rgvarg[n - 1 - i]; };
        switch (id) {
            case kValue:
                // A copy goes out and `value` stays with the probe, so the same answer can be
                // fetched repeatedly. VariantCopy clears its target first, so the caller must pass
                // an initialised result.
                return VariantCopy(result, &value);
            case kTake:
                if (n != 1)
                    return DISP_E_BADPARAMCOUNT;
                VariantClear(&taken);
                // The copy owns what it holds: a string is duplicated and an object gains a
                // reference. It outlives the call, so a test that passes the probe itself has to
                // clear `taken` before the reference count is checked.
                return VariantCopy(&taken, &arg(0));
            case kEcho:
                // The argument goes straight back as the result, so one call runs a value through
                // the outgoing and then the incoming conversion.
                return n == 1 ? VariantCopy(result, &arg(0)) : DISP_E_BADPARAMCOUNT;
            case kArgs:
                args.clear();
                for (UINT i = 0; i < n; ++i)
                    args.push_back(V_I4(&arg(i)));
                return S_OK;
            case kFail:
                // The strings are allocated for the client, which takes them over with the
                // EXCEPINFO and has to free them. The return value says only that there was an
                // exception; the server's own code travels separately in scode.
                excep->bstrSource = SysAllocString(L"1C:Enterprise 8.2");
                excep->bstrDescription =
                    SysAllocString(L"Идентификация пользователя не выполнена\nНеправильное имя");
                excep->scode = E_FAIL;
                return DISP_E_EXCEPTION;
            case kFailLater:
                // No description is set here. The client gets one only by calling the function
                // before it reads the text.
                excep->pfnDeferredFillIn = &Probe::fillLater;
                excep->scode = E_FAIL;
                return DISP_E_EXCEPTION;
            case kFailMute:
                // Neither a description nor a way to fetch one is given, so scode is all that is
                // left to build a message from.
                excep->scode = HRESULT(0x8004DEAD);
                return DISP_E_EXCEPTION;
            case kFailCode:
                // The caller picks the HRESULT through the argument. This is a plain failure
                // without DISP_E_EXCEPTION, so the EXCEPINFO stays untouched.
                return n == 1 ? HRESULT(V_I4(&arg(0))) : DISP_E_BADPARAMCOUNT;
            case kSelf:
                // A returned interface pointer carries a reference that the receiver must release,
                // so the count goes up before the pointer is handed out.
                AddRef();
                V_VT(result) = VT_DISPATCH;
                V_DISPATCH(result) = this;
                return S_OK;
            case kSelfUnknown:
                AddRef();
                V_VT(result) = VT_UNKNOWN;
                // The same object as for kSelf, but offered as IUnknown. A client has to ask it
                // for IDispatch before it can call members on it.
                V_UNKNOWN(result) = static_cast<IUnknown*>(this);
                return S_OK;
            case kOpaque:
                opaque.AddRef();
                V_VT(result) = VT_UNKNOWN;
                // This object refuses IDispatch in its QueryInterface. The reference added above
                // still has to come back when the client rejects the result.
                V_UNKNOWN(result) = &opaque;
                return S_OK;
            default:
                return DISP_E_MEMBERNOTFOUND;
        }
    }
};

class ComTest : public ::testing::Test {
protected:
    // As a member of the base fixture it is constructed before the members of derived fixtures and
    // destroyed after them, so COM objects held there live entirely within its lifetime.
    com::ComApartment apartment;
};

class ProbeTest : public ComTest {
protected:
    // Must stay declared before `object`, whose initialiser takes its address. In the reverse
    // order of destruction the wrapper also goes before the probe it points to.
    Probe probe;
    Variant object{com::wrapDispatch(com::ComPtr<IDispatch>::share(&probe))};

    void TearDown() override {
        // The wrapper holds a reference of its own, so it is dropped before the counts are
        // compared. What remains must be the single reference that belongs to the test.
        object = Variant();
        // Every reference the client took is given back, on the error paths too.
        EXPECT_EQ(probe.refs, 1);
        EXPECT_EQ(probe.opaque.refs, 1);
    }
    // Sets what "Value" answers next; `fill` writes into a cleared VARIANT.
    void answer(const std::function<void(VARIANT&)>& fill) {
        // Clearing releases the string or array of the previous answer and leaves VT_EMPTY. For
        // by-reference answers it leaves the referenced data alone, so shared variables can be
        // used again.
        VariantClear(&probe.value);
        fill(probe.value);
    }
};

// ---------------------------------------------------------------------------------------
// Scripting.Dictionary: a real late-bound COM object created by ProgID.

TEST_F(ComTest, DictionaryByProgId) {
    Variant dict = automation::createObject("Scripting.Dictionary");
    ASSERT_TRUE(dict.isObject());
    ASSERT_NE(com::dispatchOf(dict.getObject()), nullptr) << "not the COM class";

    // The same pair is added again further down, where the repeated key makes the server raise an
    // exception.
    const Variant add[] = {Variant("Ключ ёлки"), Variant(42)};
    EXPECT_TRUE(dict.getObject()->call("Add", add).isEmpty());
    EXPECT_EQ(dict.get("Count"), Variant(1));
    EXPECT_EQ(dict.call("Exists", Variant("Ключ ёлки")), Variant(true));
    // The dictionary compares keys with case by default, so the spelling with a small first letter
    // is a different key.
    EXPECT_EQ(dict.call("Exists", Variant("ключ ёлки")), Variant(false));
    EXPECT_EQ(dict.call("Item", Variant("Ключ ёлки")), Variant(42));

    std::string text;
    EXPECT_EQ(errorCode([&] { dict.get("NoSuchMember"); }, &text), 0x80020006u);
    EXPECT_EQ(text, systemText(DISP_E_UNKNOWNNAME));

    // A server exception. Windows' dictionary describes it; Wine's leaves the description
    // out, and then its own code 800a01c9 (key already exists) speaks.
    EXPECT_EQ(errorCode([&] { dict.getObject()->call("Add", add); }, &text), 0x80020009u);
    if (underWine())
        EXPECT_EQ(text, "OLE error 800a01c9");
    else
        EXPECT_FALSE(text.empty() || text.starts_with("OLE error")) << text;
    // The refused duplicate has changed nothing, and the object still works after the exception.
    EXPECT_EQ(dict.get("Count"), Variant(1));
}

TEST_F(ComTest, UnregisteredProgId) {
    // With no COM class and no built-in server of that name, createObject reports 0x80040154,
    // REGDB_E_CLASSNOTREG. The lower-level call below reports a different code for the same name.
    EXPECT_EQ(errorCode([] { automation::createObject("Tarnel.NoSuchServer"); }), 0x80040154u);
    // A ProgID the registry lacks: CO_E_CLASSSTRING, which createObject takes as "no such
    // class" too.
    EXPECT_EQ(errorCode([] { com::createComObject("Tarnel.NoSuchServer"); }), 0x800401F3u);
}

// ---------------------------------------------------------------------------------------
// The test's own object.

TEST_F(ProbeTest, LooksUpOnceAndInvokesAsGetOrCall) {
    answer([](VARIANT& v) {
        V_VT(&v) = VT_I4;
        V_I4(&v) = 7;
    });
    EXPECT_EQ(object.get("Value"), Variant(7));
    EXPECT_EQ(probe.flags, DISPATCH_PROPERTYGET);
    EXPECT_EQ(object.call("Value"), Variant(7));
    // A call sends both flags because the client cannot tell a method from a property that takes
    // arguments; a plain get above sends the property flag alone.
    EXPECT_EQ(probe.flags, DISPATCH_METHOD | DISPATCH_PROPERTYGET);
    // The get and the call together made one lookup, so the id found for a name is kept and used
    // again.
    EXPECT_EQ(probe.lookups, 1);
    EXPECT_EQ(probe.lookupLocale, LCID(LOCALE_SYSTEM_DEFAULT));
    EXPECT_EQ(probe.invokeLocale, LCID(LOCALE_SYSTEM_DEFAULT));
    // A Cyrillic member name reaches the server intact.
    EXPECT_EQ(object.get("Значение"), Variant(7));
    // The Cyrillic name costs a lookup of its own although it leads to the same id, because what
    // is remembered is the name.
    EXPECT_EQ(probe.lookups, 2);

    const Variant three[] = {Variant(1), Variant(2), Variant(3)};
    object.getObject()->call("Args", three);
    // The probe undoes the reversed order of DISPPARAMS, so seeing 1, 2, 3 here proves that the
    // client reversed the arguments on the way out.
    EXPECT_EQ(probe.args, (std::vector<LONG>{1, 2, 3}));
}

TEST_F(ProbeTest, Errors) {
    struct Case {
        const char* member;
        std::int32_t arg;  // for FailCode
        std::uint32_t code;
        std::string text;
    };
    // The three exception members all yield DISP_E_EXCEPTION (0x80020009) as the code, whatever
    // scode says, and scode reaches only the text. FailCode yields the HRESULT it was given.
    // NoSuchMember fails in the name lookup and never gets to Invoke. Codes such as 0x8004BEEF are
    // cast to a signed 32-bit value to fit a Variant, and Invoke casts them back.
    const Case cases[] = {
        {"Fail", 0, 0x80020009u, "Идентификация пользователя не выполнена\nНеправильное имя"},
        {"FailLater", 0, 0x80020009u, "Описание, отложенное сервером"},
        // Without a description the server's own code speaks.
        {"FailMute", 0, 0x80020009u, "OLE error 8004dead"},
        {"FailCode", std::int32_t(0x8004BEEF), 0x8004BEEFu, "OLE error 8004beef"},
        {"FailCode", std::int32_t(E_OUTOFMEMORY), std::uint32_t(E_OUTOFMEMORY),
         systemText(E_OUTOFMEMORY)},
        {"NoSuchMember", 0, 0x80020006u, systemText(DISP_E_UNKNOWNNAME)},
    };
    for (const auto& c : cases) {
        std::string text;
        // An object argument on the failing path must be released all the same.
        const Variant args[] = {Variant(c.arg), object};
        // FailCode rejects any argument count but one, so it gets the code alone. The other
        // members ignore their arguments and get the object as well, whose reference TearDown then
        // accounts for.
        std::span<const Variant> passed(args, std::string_view(c.member) == "FailCode" ? 1 : 2);
        EXPECT_EQ(errorCode([&] { object.getObject()->call(c.member, passed); }, &text), c.code)
            << c.member;
        EXPECT_EQ(text, c.text) << c.member;
    }
    // A system text comes without its line break.
    std::string oom = com::resultText(E_OUTOFMEMORY);
    // back() on an empty string is undefined, so emptiness is tested first.
    EXPECT_TRUE(oom.empty() || (oom.back() != '\n' && oom.back() != '\r'));
}

// VARIANT to Variant: every kind the server may answer with.
TEST_F(ProbeTest, VariantsComingIn) {
    // These variables are static so that the lambdas in the table can use them without a capture.
    // By-reference answers store only their addresses, so they must also live as long as the probe
    // may hold such an answer.
    static LONG refLong = -77;
    static BSTR refText = SysAllocString(L"по ссылке");
    static DATE refDate = 41029.5881944444;  // 2012-04-30 14:07
    static DECIMAL refDec = *com::decFromDecimal(dec("-1234.5678"));
    static VARIANT_BOOL refBool = VARIANT_TRUE;
    static double refDouble = -0.75;
    static CY refCy = {{5, 0}};  // 0.0005
    static IUnknown* refUnknown = nullptr;
    static VARIANT refVariant;
    VariantInit(&refVariant);
    V_VT(&refVariant) = VT_R8;
    V_R8(&refVariant) = 2.5;

    struct Case {
        const char* name;
        std::function<void(VARIANT&)> fill;
        Variant expected;
        // Zero means that the row expects a value; any other number is the error code to expect,
        // and `expected` is then not looked at.
        std::uint32_t error = 0;
    };
    // In an OLE date the whole part counts days from 1899-12-30 and the fraction is the time of
    // day, added without regard to the sign. So -1.25 is one day back, 1899-12-29, at 06:00, not
    // 18:00. Times round to the second: 41029.9999999 is less than a hundredth of a second short
    // of midnight and becomes the next day.
    auto dt = [](int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
        return Variant(DateTime{y, mo, d, h, mi, s});
    };
    auto decimal = [](const char* text) {
        return [text](VARIANT& v) {
            // A DECIMAL covers the whole VARIANT, and its reserved word lies on the type tag. The
            // assignment overwrites the tag, so the type has to be set after it and not before.
            V_DECIMAL(&v) = *com::decFromDecimal(dec(text));
            V_VT(&v) = VT_DECIMAL;
        };
    };
    // Integers that fit 32 bits signed are expected as integers and larger ones as Decimal: 7 in a
    // VT_UI4 stays 7, while 2147483648, one past the signed maximum, becomes a Decimal. Floating
    // point values are accepted up to 38 digits; beyond that, and for infinity, the result is
    // 0x8002000A, DISP_E_OVERFLOW.
    const Case cases[] = {
        {"empty", [](VARIANT&) {}, Variant()},
        {"null", [](VARIANT& v) { V_VT(&v) = VT_NULL; }, Variant::null()},
        {"true", [](VARIANT& v) { V_VT(&v) = VT_BOOL, V_BOOL(&v) = VARIANT_TRUE; }, Variant(true)},
        {"false", [](VARIANT& v) { V_VT(&v) = VT_BOOL, V_BOOL(&v) = VARIANT_FALSE; },
         Variant(false)},
        {"i1", [](VARIANT& v) { V_VT(&v) = VT_I1, V_I1(&v) = -128; }, Variant(-128)},
        {"ui1", [](VARIANT& v) { V_VT(&v) = VT_UI1, V_UI1(&v) = 255; }, Variant(255)},
        {"i2", [](VARIANT& v) { V_VT(&v) = VT_I2, V_I2(&v) = -32768; }, Variant(-32768)},
        {"ui2", [](VARIANT& v) { V_VT(&v) = VT_UI2, V_UI2(&v) = 65535; }, Variant(65535)},
        {"i4", [](VARIANT& v) { V_VT(&v) = VT_I4, V_I4(&v) = std::numeric_limits<LONG>::min(); },
         Variant(std::numeric_limits<std::int32_t>::min())},
        {"int", [](VARIANT& v) { V_VT(&v) = VT_INT, V_INT(&v) = 12; }, Variant(12)},
        {"ui4 small", [](VARIANT& v) { V_VT(&v) = VT_UI4, V_UI4(&v) = 7; }, Variant(7)},
        {"ui4 large", [](VARIANT& v) { V_VT(&v) = VT_UI4, V_UI4(&v) = 4294967295u; },
         Variant(dec("4294967295"))},
        {"uint", [](VARIANT& v) { V_VT(&v) = VT_UINT, V_UINT(&v) = 2147483648u; },
         Variant(dec("2147483648"))},
        {"i8 min",
         [](VARIANT& v) { V_VT(&v) = VT_I8, V_I8(&v) = std::numeric_limits<LONGLONG>::min(); },
         Variant(dec("-9223372036854775808"))},
        {"i8 small", [](VARIANT& v) { V_VT(&v) = VT_I8, V_I8(&v) = -5; }, Variant(-5)},
        {"ui8 max", [](VARIANT& v) { V_VT(&v) = VT_UI8, V_UI8(&v) = ~0ull; },
         Variant(dec("18446744073709551615"))},
        // Floating point through the shortest text that reads back the same.
        {"r4", [](VARIANT& v) { V_VT(&v) = VT_R4, V_R4(&v) = 0.1f; }, Variant(dec("0.1"))},
        {"r8", [](VARIANT& v) { V_VT(&v) = VT_R8, V_R8(&v) = 0.1; }, Variant(dec("0.1"))},
        {"r8 third", [](VARIANT& v) { V_VT(&v) = VT_R8, V_R8(&v) = 1.0 / 3.0; },
         Variant(dec("0.3333333333333333"))},
        {"r8 1e30", [](VARIANT& v) { V_VT(&v) = VT_R8, V_R8(&v) = 1e30; },
         Variant(dec("1000000000000000000000000000000"))},
        {"r8 38 digits", [](VARIANT& v) { V_VT(&v) = VT_R8, V_R8(&v) = 1.23456789012345e37; },
         Variant(dec("12345678901234500000000000000000000000"))},
        {"r8 1e-30", [](VARIANT& v) { V_VT(&v) = VT_R8, V_R8(&v) = 1.5e-30; },
         Variant(dec("0.0000000000000000000000000000015"))},
        // 39 digits.
        {"r4 max", [](VARIANT& v) { V_VT(&v) = VT_R4, V_R4(&v) = 3.4028235e38f; }, Variant(),
         0x8002000Au},
        {"r8 integral", [](VARIANT& v) { V_VT(&v) = VT_R8, V_R8(&v) = 1e20; },
         Variant(dec("100000000000000000000"))},
        {"r8 small", [](VARIANT& v) { V_VT(&v) = VT_R8, V_R8(&v) = -2.5e-7; },
         Variant(dec("-0.00000025"))},
        {"r8 negative zero", [](VARIANT& v) { V_VT(&v) = VT_R8, V_R8(&v) = -0.0; },
         Variant(Decimal())},
        {"r8 huge", [](VARIANT& v) { V_VT(&v) = VT_R8, V_R8(&v) = 1e300; }, Variant(), 0x8002000Au},
        {"r8 infinite", [](VARIANT& v) { V_VT(&v) = VT_R8, V_R8(&v) = HUGE_VAL; }, Variant(),
         0x8002000Au},
        {"cy", [](VARIANT& v) { V_VT(&v) = VT_CY, V_CY(&v).int64 = 123456789; },
         Variant(dec("12345.6789"))},
        {"cy min",
         [](VARIANT& v) {
             // A currency value is a 64-bit integer counting ten-thousandths, so the smallest one,
             // -9223372036854775808, reads as -922337203685477.5808.
             V_VT(&v) = VT_CY, V_CY(&v).int64 = std::numeric_limits<LONGLONG>::min();
         },
         Variant(dec("-922337203685477.5808"))},
        {"decimal 28 places", decimal("0.1234567890123456789012345678"),
         Variant(dec("0.1234567890123456789012345678"))},
        {"decimal 28 digits", decimal("-1234567890123456.789012345678"),
         Variant(dec("-1234567890123456.789012345678"))},
        {"decimal max", decimal("79228162514264337593543950335"),
         Variant(dec("79228162514264337593543950335"))},
        {"decimal raw",
         [](VARIANT& v) {
             // Setting the type first is fine here, because the fields are written one by one and
             // the reserved word is not touched. The magnitude is 18446744073709551621, and scale
             // 3 puts the point before the last three digits.
             V_VT(&v) = VT_DECIMAL;
             V_DECIMAL(&v).scale = 3;
             V_DECIMAL(&v).sign = DECIMAL_NEG;
             V_DECIMAL(&v).Hi32 = 1;  // 2^64 + 5
             V_DECIMAL(&v).Lo64 = 5;
         },
         Variant(dec("-18446744073709551.621"))},
        {"decimal bad scale",
         [](VARIANT& v) {
             V_VT(&v) = VT_DECIMAL;
             // A DECIMAL allows scales from 0 to 28, so 29 is the first invalid one and must be
             // refused rather than converted.
             V_DECIMAL(&v).scale = 29;
         },
         Variant(), 0x8002000Au},
        // The OLE minimum is 1C's first day: the empty date, and with a time the value of
        // a field that keeps the time alone.
        {"date minimum", [](VARIANT& v) { V_VT(&v) = VT_DATE, V_DATE(&v) = -657434.0; },
         Variant(DateTime{})},
        {"date minimum noon", [](VARIANT& v) { V_VT(&v) = VT_DATE, V_DATE(&v) = -657434.5; },
         dt(1, 1, 1, 12)},
        {"date day zero", [](VARIANT& v) { V_VT(&v) = VT_DATE, V_DATE(&v) = 0.0; },
         dt(1899, 12, 30)},
        {"date before zero", [](VARIANT& v) { V_VT(&v) = VT_DATE, V_DATE(&v) = -1.25; },
         dt(1899, 12, 29, 6)},
        {"date with time", [](VARIANT& v) { V_VT(&v) = VT_DATE, V_DATE(&v) = 41029.5881944444; },
         dt(2012, 4, 30, 14, 7)},
        {"date rounds up to midnight",
         [](VARIANT& v) { V_VT(&v) = VT_DATE, V_DATE(&v) = 41029.9999999; }, dt(2012, 5, 1)},
        {"date before zero rounds up",
         [](VARIANT& v) { V_VT(&v) = VT_DATE, V_DATE(&v) = -1.9999999; }, dt(1899, 12, 30)},
        {"date maximum", [](VARIANT& v) { V_VT(&v) = VT_DATE, V_DATE(&v) = 2958465.99998843; },
         dt(9999, 12, 31, 23, 59, 59)},
        {"date too early", [](VARIANT& v) { V_VT(&v) = VT_DATE, V_DATE(&v) = -657435.0; },
         Variant(), 0x8002000Au},
        {"date too late", [](VARIANT& v) { V_VT(&v) = VT_DATE, V_DATE(&v) = 2958466.0; }, Variant(),
         0x8002000Au},
        {"bstr", [](VARIANT& v) { V_VT(&v) = VT_BSTR, V_BSTR(&v) = SysAllocString(L"Ёлка «1С»"); },
         Variant("Ёлка «1С»")},
        {"bstr null", [](VARIANT& v) { V_VT(&v) = VT_BSTR, V_BSTR(&v) = nullptr; }, Variant("")},
        {"bstr with nul",
         [](VARIANT& v) { V_VT(&v) = VT_BSTR, V_BSTR(&v) = SysAllocStringLen(L"a\0b", 3); },
         Variant(std::string("a\0b", 3))},
        {"dispatch null", [](VARIANT& v) { V_VT(&v) = VT_DISPATCH, V_DISPATCH(&v) = nullptr; },
         Variant()},
        {"unknown null", [](VARIANT& v) { V_VT(&v) = VT_UNKNOWN, V_UNKNOWN(&v) = nullptr; },
         Variant()},
        {"byref bool", [](VARIANT& v) { V_VT(&v) = VT_BYREF | VT_BOOL, V_BOOLREF(&v) = &refBool; },
         Variant(true)},
        {"byref r8", [](VARIANT& v) { V_VT(&v) = VT_BYREF | VT_R8, V_R8REF(&v) = &refDouble; },
         Variant(dec("-0.75"))},
        {"byref cy", [](VARIANT& v) { V_VT(&v) = VT_BYREF | VT_CY, V_CYREF(&v) = &refCy; },
         Variant(dec("0.0005"))},
        {"byref unknown null",
         [](VARIANT& v) { V_VT(&v) = VT_BYREF | VT_UNKNOWN, V_UNKNOWNREF(&v) = &refUnknown; },
         Variant()},
        {"byref i4", [](VARIANT& v) { V_VT(&v) = VT_BYREF | VT_I4, V_I4REF(&v) = &refLong; },
         Variant(-77)},
        {"byref bstr", [](VARIANT& v) { V_VT(&v) = VT_BYREF | VT_BSTR, V_BSTRREF(&v) = &refText; },
         Variant("по ссылке")},
        {"byref date", [](VARIANT& v) { V_VT(&v) = VT_BYREF | VT_DATE, V_DATEREF(&v) = &refDate; },
         dt(2012, 4, 30, 14, 7)},
        {"byref decimal",
         [](VARIANT& v) { V_VT(&v) = VT_BYREF | VT_DECIMAL, V_DECIMALREF(&v) = &refDec; },
         Variant(dec("-1234.5678"))},
        {"byref variant",
         [](VARIANT& v) { V_VT(&v) = VT_BYREF | VT_VARIANT, V_VARIANTREF(&v) = &refVariant; },
         Variant(dec("2.5"))},
        {"array",
         [](VARIANT& v) {
             V_VT(&v) = VT_ARRAY | VT_VARIANT;
             // The VARIANT owns this array of two elements, and the next answer or the probe's
             // destructor frees it. Arrays have no counterpart in Variant, so the row expects
             // 0x80020005, DISP_E_TYPEMISMATCH.
             V_ARRAY(&v) = SafeArrayCreateVector(VT_VARIANT, 0, 2);
         },
         Variant(), 0x80020005u},
        {"error", [](VARIANT& v) { V_VT(&v) = VT_ERROR, V_ERROR(&v) = DISP_E_PARAMNOTFOUND; },
         Variant(), 0x80020005u},
    };
    for (const auto& c : cases) {
        // Each row is stored in the probe and then fetched through the client, so the value passes
        // through Invoke and the real conversion.
        answer(c.fill);
        if (c.error) {
            EXPECT_EQ(errorCode([&] { object.get("Value"); }), c.error) << c.name;
        } else {
            // An unexpected AutomationError is recorded under the name of its row, and the loop
            // goes on with the remaining rows.
            try {
                EXPECT_EQ(object.get("Value"), c.expected) << c.name;
            } catch (const AutomationError& e) {
                ADD_FAILURE() << c.name << ": " << e.text();
            }
        }
    }
}

TEST_F(ProbeTest, ObjectsComingIn) {
    // The object answers as the same COM object, and holds a reference of its own while
    // it lives.
    for (const char* member : {"Self", "SelfUnknown"}) {
        Variant self = object.get(member);
        ASSERT_TRUE(self.isObject()) << member;
        EXPECT_EQ(com::dispatchOf(self.getObject()), static_cast<IDispatch*>(&probe));
        // One reference belongs to the test, one to `object` and one to `self`.
        EXPECT_EQ(probe.refs, 3) << member;
        // Each step of the chain wraps the probe anew in a temporary, and all of them are gone at
        // the end of the statement.
        EXPECT_EQ(self.get("Self").get("Self").isObject(), true);
    }
    EXPECT_EQ(probe.refs, 2);
    IDispatch* ref = &probe;
    // The answer holds the address of a pointer and no reference. The client has to add one for
    // the object it builds, and clearing the answer later releases nothing.
    answer([&](VARIANT& v) { V_VT(&v) = VT_BYREF | VT_DISPATCH, V_DISPATCHREF(&v) = &ref; });
    EXPECT_EQ(com::dispatchOf(object.get("Value").getObject()), ref);
    EXPECT_EQ(probe.refs, 2);
    // IUnknown without IDispatch is no object for late binding.
    EXPECT_EQ(errorCode([&] { object.get("Opaque"); }), 0x80020005u);
}

// Variant to VARIANT: what the server receives.
TEST_F(ProbeTest, VariantsGoingOut) {
    // The result refers to the probe's single `taken`, so it is valid only until the next call of
    // take. Each value has to be checked before another one is sent.
    auto take = [&](const Variant& v) -> const VARIANT& {
        object.call("Take", v);
        return probe.taken;
    };
    EXPECT_EQ(V_VT(&take(Variant())), VT_EMPTY);
    EXPECT_EQ(V_VT(&take(Variant::null())), VT_NULL);
    {
        const VARIANT& v = take(Variant(true));
        EXPECT_EQ(V_VT(&v), VT_BOOL);
        EXPECT_EQ(V_BOOL(&v), VARIANT_TRUE);
    }
    {
        const VARIANT& v = take(Variant(-123456));
        EXPECT_EQ(V_VT(&v), VT_I4);
        EXPECT_EQ(V_I4(&v), -123456);
    }
    struct DecCase {
        const char* text;
        BYTE scale;
        BYTE sign;
        ULONG hi;
        ULONGLONG lo;
    };
    // The value is sign * (hi * 2^64 + lo) / 10^scale. So -1.5 is lo 15 with scale 1 and the sign
    // apart. The last two rows have the same 96 one-bits and differ only in scale and sign.
    const DecCase decimals[] = {
        {"0", 0, 0, 0, 0},
        {"-1.5", 1, DECIMAL_NEG, 0, 15},
        // 28 digits, all after the point.
        {"0.1234567890123456789012345678", 28, 0, 0x3FD35EBu, 0x6D797A91BE38F34Eull},
        {"79228162514264337593543950335", 0, 0, 0xFFFFFFFFu, ~0ull},
        {"-7922816251426433759354395.0335", 4, DECIMAL_NEG, 0xFFFFFFFFu, ~0ull},
    };
    for (const auto& d : decimals) {
        const VARIANT& v = take(Variant(dec(d.text)));
        ASSERT_EQ(V_VT(&v), VT_DECIMAL) << d.text;
        EXPECT_EQ(V_DECIMAL(&v).scale, d.scale) << d.text;
        EXPECT_EQ(V_DECIMAL(&v).sign, d.sign) << d.text;
        EXPECT_EQ(V_DECIMAL(&v).Hi32, d.hi) << d.text;
        EXPECT_EQ(V_DECIMAL(&v).Lo64, d.lo) << d.text;
    }
    // Beyond 96 bits or 28 places: the nearest double.
    const std::pair<const char*, double> doubles[] = {
        {"79228162514264337593543950336", 79228162514264337593543950336.0},
        {"0.00000000000000000000000000025", 2.5e-28},
        {"-1000000000000000000000000000000.5", -1e30},
    };
    // The first number is 2^96, one more than a DECIMAL can hold; the second needs 29 places; the
    // third is too large, and its half is lost in the double.
    for (const auto& [text, expected] : doubles) {
        const VARIANT& v = take(Variant(dec(text)));
        ASSERT_EQ(V_VT(&v), VT_R8) << text;
        EXPECT_EQ(V_R8(&v), expected) << text;
    }
    {
        const VARIANT& v = take(Variant(DateTime{}));
        EXPECT_EQ(V_VT(&v), VT_DATE);
        EXPECT_EQ(V_DATE(&v), -657434.0);
    }
    {
        const VARIANT& v = take(Variant(DateTime{1899, 12, 29, 6, 0, 0}));
        // Six in the morning is a quarter of a day, and before day zero it is subtracted from the
        // day number: -1 becomes -1.25.
        EXPECT_EQ(V_DATE(&v), -1.25);
    }
    {
        const VARIANT& v = take(Variant(DateTime{1, 1, 1, 6, 0, 0}));
        // A time on the first day of year 1 is kept on the OLE minimum day, -657434, in the same
        // way as the empty date above.
        EXPECT_EQ(V_DATE(&v), -657434.25);
    }
    // OLE dates begin with the year 100. Only 0001-01-01 is mapped onto that minimum; other days
    // before it, such as the last of year 99 or the second of year 1, overflow.
    EXPECT_EQ(errorCode([&] { take(Variant(DateTime{99, 12, 31})); }), 0x8002000Au);
    EXPECT_EQ(errorCode([&] { take(Variant(DateTime{1, 1, 2, 6, 0, 0})); }), 0x8002000Au);
    {
        const VARIANT& v = take(Variant("Справочники «Ёж»"));
        ASSERT_EQ(V_VT(&v), VT_BSTR);
        // The length is taken from the BSTR itself, so the comparison covers the whole string and
        // not just the part before a first nul.
        EXPECT_EQ(std::wstring(V_BSTR(&v), SysStringLen(V_BSTR(&v))), L"Справочники «Ёж»");
    }
    {
        const VARIANT& v = take(object);
        ASSERT_EQ(V_VT(&v), VT_DISPATCH);
        EXPECT_EQ(V_DISPATCH(&v), static_cast<IDispatch*>(&probe));
        EXPECT_EQ(probe.refs, 3);  // the test, the wrapper, the copy the probe keeps
        // The probe holds a reference to itself through `taken`. Without this the count would
        // still be 2 in TearDown.
        VariantClear(&probe.taken);
    }
    // An object of the built-in servers has no IDispatch to give.
    struct Local : automation::Dispatch {
        Variant get(std::string_view) const override { return {}; }
        Variant call(std::string_view, std::span<const Variant>) const override { return {}; }
    };
    EXPECT_EQ(errorCode([&] { take(Variant(DispatchPtr(std::make_shared<Local>()))); }),
              0x80020005u);
}

// Both ways: what goes out comes back equal.
TEST_F(ProbeTest, RoundTrip) {
    // The date in year 100 is January 2 on purpose: January 1 has the OLE value -657434, which is
    // read back as 0001-01-01 and would not compare equal. The date in 1600 tests a leap day with
    // a time on the negative side of the OLE calendar.
    const Variant values[] = {
        Variant(),
        Variant::null(),
        Variant(false),
        Variant(std::numeric_limits<std::int32_t>::max()),
        Variant(dec("-0.0000000000000000000000000001")),
        Variant(dec("9876543210987654321098765432")),
        Variant(dec("-1234567890123456.789012345678")),
        // Numbers that came as doubles DECIMAL cannot hold go back as the same doubles.
        Variant(dec("0.0000000000000000000000000000015")),
        Variant(dec("-15000000000000000000000000000000000000")),
        Variant(DateTime{}),
        Variant(DateTime{1, 1, 1, 23, 59, 59}),
        Variant(DateTime{100, 1, 2, 0, 0, 1}),
        Variant(DateTime{2012, 3, 5, 14, 7, 0}),
        Variant(DateTime{9999, 12, 31, 23, 59, 59}),
        Variant(DateTime{1600, 2, 29, 23, 59, 59}),
        Variant(""),
        Variant("Наименование"),
    };
    for (const auto& v : values)
        EXPECT_EQ(object.call("Echo", v), v) << v.toText();
    Variant back = object.call("Echo", object);
    EXPECT_EQ(com::dispatchOf(back.getObject()), static_cast<IDispatch*>(&probe));
}

// ---------------------------------------------------------------------------------------
// Creation by ProgID through the registry: the real class wins over a built-in one, and
// only a class COM does not know falls back.

const CLSID kProbeClsid = {
    0x5d1a3c2e, 0x7b4f, 0x4e0a, {0x9c, 0x61, 0x2f, 0x83, 0x0b, 0x5e, 0x14, 0xa7}};
// Only a ProgID entry will point to this CLSID. No class object is registered for it, so the name
// resolves but creation fails.
const CLSID kGhostClsid = {
    0x5d1a3c2f, 0x7b4f, 0x4e0a, {0x9c, 0x61, 0x2f, 0x83, 0x0b, 0x5e, 0x14, 0xa7}};

class ProbeFactory : public IClassFactory {
public:
    Probe* probe;
    explicit ProbeFactory(Probe* p) : probe(p) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *out = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The factory lives on the test's stack and is not counted. The fixed results merely look like
    // a living object; its lifetime is governed by the registration, which has to end before the
    // test returns.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (outer)
            return CLASS_E_NOAGGREGATION;
        // Every creation yields the same probe, so a test can recognise it by address.
        // QueryInterface adds the reference that the creator receives.
        return probe->QueryInterface(iid, out);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

// A ProgID naming a CLSID for the test's lifetime: in the current user's classes, where
// Windows looks; Wine reads the machine's only, so there as well when that is so.
class ProgIdEntry {
public:
    ProgIdEntry(const wchar_t* progId, const CLSID& clsid) : progId_(progId) {
        // The text must be ready before the first write, which stores it in the registry. With
        // braces and terminator it takes 39 characters, well within the buffer.
        StringFromGUID2(clsid, clsid_, 64);
        write(HKEY_CURRENT_USER, L"Software\\Classes\\");
        CLSID found;
        // Asking COM itself shows whether the entry made for the user is seen. The second place is
        // written only if it is not, and the flag makes the destructor clean up there too.
        if (CLSIDFromProgID(progId, &found) != S_OK) {
            write(HKEY_CLASSES_ROOT, L"");
            inRoot_ = true;
        }
    }
    ~ProgIdEntry() {
        // Deletes the ProgID key together with the CLSID key below it.
        RegDeleteTreeW(HKEY_CURRENT_USER, (L"Software\\Classes\\" + progId_).c_str());
        if (inRoot_)
            RegDeleteTreeW(HKEY_CLASSES_ROOT, progId_.c_str());
    }

private:
    void write(HKEY root, const std::wstring& prefix) {
        std::wstring sub = prefix + progId_ + L"\\CLSID";
        // This creates the missing keys on the way, and the null name addresses the default value,
        // which is where a ProgID keeps its CLSID. The size is in bytes and includes the
        // terminator: 39 characters make 78 bytes.
        RegSetKeyValueW(root, sub.c_str(), nullptr, REG_SZ, clsid_,
                        DWORD((lstrlenW(clsid_) + 1) * sizeof(wchar_t)));
    }
    std::wstring progId_;
    wchar_t clsid_[64];
    bool inRoot_ = false;
};

struct Builtin : automation::Dispatch {
    // Any member name gets the same text, which marks the object as the built-in one.
    Variant get(std::string_view) const override { return Variant("built-in"); }
    Variant call(std::string_view, std::span<const Variant>) const override { return {}; }
};

TEST_F(ComTest, RegisteredClassWinsUnregisteredFallsBack) {
    // The probe and the factory are declared ahead of the registration and must outlive it, since
    // COM keeps a pointer to the factory until it is revoked.
    Probe probe;
    ProbeFactory factory(&probe);
    DWORD cookie = 0;
    ASSERT_EQ(
        CoRegisterClassObject(kProbeClsid, &factory, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                              REGCLS_MULTIPLEUSE, &cookie),
        S_OK);
    {
        // The inner scope ends before the class is revoked, so `real` gives up its reference and
        // both registry entries are removed while the class object is still registered.
        ProgIdEntry probeEntry(L"Tarnel.Test.Probe", kProbeClsid);
        ProgIdEntry ghostEntry(L"Tarnel.Test.Ghost", kGhostClsid);
        // Both names get a built-in server, so what createObject returns shows which side won: the
        // probe where COM has the class, the built-in one where it does not.
        automation::registerServer("Tarnel.Test.Probe", [] { return std::make_shared<Builtin>(); });
        automation::registerServer("Tarnel.Test.Ghost", [] { return std::make_shared<Builtin>(); });

        Variant real = automation::createObject("Tarnel.Test.Probe");
        EXPECT_EQ(com::dispatchOf(real.getObject()), static_cast<IDispatch*>(&probe));

        // The ProgID is there, its class is not: REGDB_E_CLASSNOTREG, and the built-in
        // server stands in.
        EXPECT_EQ(errorCode([] { com::createComObject("Tarnel.Test.Ghost"); }), 0x80040154u);
        EXPECT_EQ(automation::createObject("Tarnel.Test.Ghost").get("Anything"),
                  Variant("built-in"));

        // The names are withdrawn so that later tests in the same process do not find these
        // servers.
        automation::unregisterServer("Tarnel.Test.Probe");
        automation::unregisterServer("Tarnel.Test.Ghost");
    }
    // From here on COM no longer refers to the factory, which may then leave the stack.
    CoRevokeClassObject(cookie);
    // This test uses the plain fixture with a probe of its own, so the check for leaked references
    // that ProbeTest makes in TearDown is repeated here.
    EXPECT_EQ(probe.refs, 1);
}

}  // namespace
