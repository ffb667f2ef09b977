#pragma once

#include <oaidl.h>
#include <windows.h>

#include <string>

#include "automation/AutomationError.h"

namespace automation::com {

// The system's message for a result code (trailing line breaks and spaces dropped), else
// "OLE error %.8x".
std::string resultText(HRESULT hr);

// The error for a failed COM call: the code with its system text.
AutomationError comError(HRESULT hr);

// The error for a failed IDispatch::Invoke. DISP_E_EXCEPTION carries the server's
// description (filled in first when the server deferred it); without a description the
// text is that of the server's own code. Any other code is as comError.
AutomationError invokeError(HRESULT hr, EXCEPINFO& info);

}  // namespace automation::com
