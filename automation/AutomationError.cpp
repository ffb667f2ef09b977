/*
 * Turns a numeric result code into an exception with a text fit to show. Errors built from a code
 * alone go through textFor, which prefers the fixed Russian wording and falls back to the
 * hexadecimal form, while errors raised with a description keep it as given. Both routes end in
 * the two-argument constructor, so what() and text() carry the same words.
 */
#include "automation/AutomationError.h"

#include <cstdio>

namespace automation {

std::string oleErrorText(std::uint32_t code) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "OLE error %.8x", static_cast<unsigned>(code));
    return buf;
}

std::string systemMessage(std::uint32_t code) {
    // Where COM is at hand the system supplies these; elsewhere we carry the Russian
    // system texts for the codes our own server raises.
    switch (code) {
        case hresult::kTypeMismatch:
            return "Несоответствие типа.";
        case hresult::kUnknownName:
            return "Неизвестное имя.";
        case hresult::kException:
            return "Ошибка.";
        case hresult::kOverflow:
            return "Переполнение.";
        case hresult::kBadParamCount:
            return "Неверное число параметров.";
        case hresult::kClassNotRegistered:
            return "Класс не зарегистрирован";
        case hresult::kUnexpected:
            return "Неожиданная ошибка";
        default:
            return {};
    }
}

// A code without a wording still gets a text: 0x800401F3 has no case above, so it becomes "OLE
// error 800401f3".
static std::string textFor(std::uint32_t code) {
    std::string text = systemMessage(code);
    return text.empty() ? oleErrorText(code) : text;
}

// The base class is initialised first and copies the text, so moving it into text_ afterwards
// leaves what() intact.
AutomationError::AutomationError(std::uint32_t code, std::string text)
    : std::runtime_error(text), code_(code), text_(std::move(text)) {}

AutomationError::AutomationError(std::uint32_t code) : AutomationError(code, textFor(code)) {}

AutomationError AutomationError::server(std::string description) {
    return AutomationError(hresult::kException, std::move(description));
}

AutomationError AutomationError::unknownName() {
    return AutomationError(hresult::kUnknownName);
}

}  // namespace automation
