#include "enterprise/store/v8/Fault.h"

namespace enterprise::v8 {

namespace {
// A report begins with a capital letter, whatever the sentence was written to follow.
std::string capitalized(std::string text) {
    auto* b = reinterpret_cast<unsigned char*>(text.data());
    if (!text.empty() && b[0] >= 'a' && b[0] <= 'z')
        b[0] = static_cast<unsigned char>(b[0] - 'a' + 'A');
    else if (text.size() >= 2 && b[0] == 0xD0 && b[1] >= 0xB0 && b[1] <= 0xBF)  // а–п
        b[1] = static_cast<unsigned char>(b[1] - 0x20);
    else if (text.size() >= 2 && b[0] == 0xD1 && b[1] >= 0x80 && b[1] <= 0x8F) {  // р–я
        b[0] = 0xD0;
        b[1] = static_cast<unsigned char>(b[1] + 0x20);
    } else if (text.size() >= 2 && b[0] == 0xD1 && b[1] == 0x91) {  // ё
        b[0] = 0xD0;
        b[1] = 0x81;
    }
    return text;
}

std::string placed(const std::string& what, const std::string& file,
                   const std::optional<std::uint64_t>& offset) {
    std::string text = what + " (файл " + file;
    if (offset)
        text += ", смещение " + std::to_string(*offset);
    return text + ")";
}
}  // namespace

FileError::FileError(std::string what, std::string file, std::optional<std::uint64_t> offset)
    : AutomationError(automation::hresult::kException, placed(capitalized(what), file, offset)),
      message_(capitalized(std::move(what))),
      file_(std::move(file)),
      offset_(offset) {}

void failAt(const std::string& file, const std::string& what, std::uint64_t offset) {
    throw FileError(what, file, offset);
}

void fail(const std::string& file, const std::string& what) {
    throw FileError(what, file, std::nullopt);
}

}  // namespace enterprise::v8
