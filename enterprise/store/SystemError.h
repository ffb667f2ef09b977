#pragma once

#include <string>
#include <system_error>

namespace enterprise {

// Why a file operation failed, in Russian and worded here once for every store: the C
// library's English texts never reach a message. Unknown cases are named by their number.
std::string fileErrorText(int error);
std::string fileErrorText(const std::error_code& ec);

}  // namespace enterprise
