#pragma once

#include <string>
#include <string_view>

namespace catalog {

// The connection string for a file infobase: File="<dir>";Usr="<user>";Pwd="<pwd>".
// Every value is quoted and every '"' inside it doubled, so that a ';' or '=' in a folder
// name or a password stays part of its value instead of starting another parameter.
std::string buildConnectionString(std::string_view directory, std::string_view user,
                                  std::string_view password);

}  // namespace catalog
