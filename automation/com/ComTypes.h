#pragma once

// Ownership helpers for the COM types the client passes around: every interface pointer,
// BSTR, VARIANT and EXCEPINFO it touches is owned by exactly one of these.

#include <oaidl.h>
#include <oleauto.h>
#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace automation::com {

// An owned interface reference: Release on destruction, AddRef on copy.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes over a reference the caller already holds.
    static ComPtr adopt(T* p) {
        ComPtr r;
        r.p_ = p;
        return r;
    }
    // Adds a reference of its own.
    static ComPtr share(T* p) {
        if (p)
            p->AddRef();
        return adopt(p);
    }
    ComPtr(const ComPtr& o) : p_(o.p_) {
        if (p_)
            p_->AddRef();
    }
    ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ComPtr& operator=(ComPtr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~ComPtr() { reset(); }

    void reset() {
        if (auto p = std::exchange(p_, nullptr))
            p->Release();
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For out-parameters: releases what is held and hands out the slot.
    T** put() {
        reset();
        return &p_;
    }
    void** putVoid() { return reinterpret_cast<void**>(put()); }
    T* detach() { return std::exchange(p_, nullptr); }

private:
    T* p_ = nullptr;
};

// An owned BSTR.
class Bstr {
public:
    Bstr() = default;
    explicit Bstr(std::string_view utf8);
    ~Bstr() { SysFreeString(b_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;

    BSTR get() const { return b_; }
    BSTR* put() {
        SysFreeString(b_);
        b_ = nullptr;
        return &b_;
    }
    BSTR detach() { return std::exchange(b_, nullptr); }

private:
    BSTR b_ = nullptr;
};

// An owned VARIANT, cleared on destruction.
class VariantValue {
public:
    VariantValue() { VariantInit(&v_); }
    ~VariantValue() { VariantClear(&v_); }
    VariantValue(const VariantValue&) = delete;
    VariantValue& operator=(const VariantValue&) = delete;

    VARIANT* get() { return &v_; }
    const VARIANT& value() const { return v_; }
    // Clears what is held and hands out the slot for an out-parameter.
    VARIANT* put() {
        VariantClear(&v_);
        return &v_;
    }
    // Hands the value over to a caller that takes ownership, leaving VT_EMPTY.
    VARIANT release() {
        VARIANT r = v_;
        VariantInit(&v_);
        return r;
    }

private:
    VARIANT v_;
};

// An owned EXCEPINFO: its strings are freed whatever path the caller takes.
struct ExcepInfo {
    EXCEPINFO info{};
    ExcepInfo() = default;
    ~ExcepInfo() {
        SysFreeString(info.bstrSource);
        SysFreeString(info.bstrDescription);
        SysFreeString(info.bstrHelpFile);
    }
    ExcepInfo(const ExcepInfo&) = delete;
    ExcepInfo& operator=(const ExcepInfo&) = delete;
};

std::wstring toWide(std::string_view utf8);
std::string toUtf8(const wchar_t* text, std::size_t length);
std::string toUtf8(BSTR text);

}  // namespace automation::com
