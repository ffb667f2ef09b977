#include "enterprise/store/v8/Fault.h"

namespace enterprise::v8 {

namespace {
std::string placed(const std::string& what, const std::string& file,
                   const std::optional<std::uint64_t>& offset) {
    std::string text = what + " (файл " + file;
    if (offset)
        text += ", смещение " + std::to_string(*offset);
    return text + ")";
}
}  // namespace

FileError::FileError(std::string what, std::string file, std::optional<std::uint64_t> offset)
    : AutomationError(automation::hresult::kException, placed(what, file, offset)),
      message_(std::move(what)),
      file_(std::move(file)),
      offset_(offset) {}

void failAt(const std::string& file, const std::string& what, std::uint64_t offset) {
    throw FileError(what, file, offset);
}

void fail(const std::string& file, const std::string& what) {
    throw FileError(what, file, std::nullopt);
}

}  // namespace enterprise::v8
