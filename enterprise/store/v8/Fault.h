#pragma once

// How the layer over 1C:Enterprise 8's storage reports what it cannot read: a server error
// whose text is the message followed by its place.

#include <cstdint>
#include <optional>
#include <string>

#include "automation/AutomationError.h"

namespace enterprise::v8 {

// "<what> (файл <where>, смещение <offset>)", the parts also kept as fields. `where` names
// the file, or the database and table a server keeps the rows in.
class FileError : public automation::AutomationError {
public:
    FileError(std::string what, std::string file, std::optional<std::uint64_t> offset);
    const std::string& message() const { return message_; }  // without the place
    const std::string& file() const { return file_; }
    const std::optional<std::uint64_t>& offset() const { return offset_; }

private:
    std::string message_;
    std::string file_;
    std::optional<std::uint64_t> offset_;
};

// Raise FileError.
[[noreturn]] void failAt(const std::string& file, const std::string& what, std::uint64_t offset);
[[noreturn]] void fail(const std::string& file, const std::string& what);

}  // namespace enterprise::v8
