#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace automation {

// Result codes the late-bound layer produces or recognises.
namespace hresult {
inline constexpr std::uint32_t kTypeMismatch = 0x80020005;        // DISP_E_TYPEMISMATCH
inline constexpr std::uint32_t kUnknownName = 0x80020006;         // DISP_E_UNKNOWNNAME
inline constexpr std::uint32_t kException = 0x80020009;           // DISP_E_EXCEPTION
inline constexpr std::uint32_t kOverflow = 0x8002000A;            // DISP_E_OVERFLOW
inline constexpr std::uint32_t kBadParamCount = 0x8002000E;       // DISP_E_BADPARAMCOUNT
inline constexpr std::uint32_t kClassNotRegistered = 0x80040154;  // REGDB_E_CLASSNOTREG
inline constexpr std::uint32_t kClassString = 0x800401F3;         // CO_E_CLASSSTRING
inline constexpr std::uint32_t kUnexpected = 0x8000FFFF;          // E_UNEXPECTED
}  // namespace hresult

// A failed late-bound look-up or invocation: the result code and the text that the
// standard error report shows.
class AutomationError : public std::runtime_error {
public:
    AutomationError(std::uint32_t code, std::string text);
    // The text is the system's message for the code, else "OLE error %.8x".
    explicit AutomationError(std::uint32_t code);

    std::uint32_t code() const { return code_; }
    const std::string& text() const { return text_; }

    // A failure inside the server: DISP_E_EXCEPTION carrying the server's description.
    static AutomationError server(std::string description);
    static AutomationError unknownName();

private:
    std::uint32_t code_;
    std::string text_;
};

// The system's message for a result code, as a Russian Windows words it; empty when the
// code has none we know.
std::string systemMessage(std::uint32_t code);
// "OLE error 80020006".
std::string oleErrorText(std::uint32_t code);

}  // namespace automation
