/*
 * Turns failed COM results into AutomationErrors with readable text. comError describes the code
 * itself, while invokeError prefers the server's own description and falls back on resultText.
 */
#include "automation/com/ComError.h"

#include <iterator>

#include "automation/com/ComTypes.h"

namespace automation::com {

std::string resultText(HRESULT hr) {
    wchar_t buf[1024];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             DWORD(hr), 0, buf, DWORD(std::size(buf)), nullptr);
    // The buffer is not terminated again after trimming, so n alone marks the end of the text.
    while (n > 0 && (buf[n - 1] == L'\r' || buf[n - 1] == L'\n' || buf[n - 1] == L' '))
        --n;
    if (n == 0)
        return oleErrorText(std::uint32_t(hr));
    return toUtf8(buf, n);
}

AutomationError comError(HRESULT hr) {
    return AutomationError(std::uint32_t(hr), resultText(hr));
}

AutomationError invokeError(HRESULT hr, EXCEPINFO& info) {
    if (hr != DISP_E_EXCEPTION)
        return comError(hr);
    if (info.pfnDeferredFillIn) {
        auto fill = info.pfnDeferredFillIn;
        // Cleared before the call so that the fill-in runs only once for this info.
        info.pfnDeferredFillIn = nullptr;
        fill(&info);
    }
    std::string description = toUtf8(info.bstrDescription);
    if (description.empty()) {
        // The server raised without words: say what its own code means.
        HRESULT code = info.scode ? info.scode : HRESULT(hr);
        description = resultText(code);
    }
    // The error keeps the code of Invoke even when the text came from scode.
    return AutomationError(std::uint32_t(hr), std::move(description));
}

}  // namespace automation::com
