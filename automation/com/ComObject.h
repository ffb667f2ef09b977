#pragma once

#include <string_view>

#include "automation/Variant.h"

// Windows only. Kept free of the Windows headers: CreateObject.cpp and the program entry
// include it.
namespace automation::com {

// Creates a COM object by ProgID (in-process or local server) and returns it driven
// late-bound through IDispatch. Failures are AutomationErrors carrying the COM result:
// CO_E_CLASSSTRING for a ProgID the registry lacks, REGDB_E_CLASSNOTREG for a ProgID whose
// class is not registered.
DispatchPtr createComObject(std::string_view progId);

// COM for the calling thread as a single-threaded apartment, for the lifetime of the
// object. The user-interface thread holds one from before the first window until after
// the last COM object is gone. A thread already in the multithreaded apartment stays in it.
class ComApartment {
public:
    ComApartment();
    ~ComApartment();
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    bool owned_ = false;
};

}  // namespace automation::com
