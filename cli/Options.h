#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace cli {

// A command line that cannot be carried out as written: exit code 2 with the usage text.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class Encoding { Utf8, Windows1251 };

struct Options {
    bool help = false;
    std::string infobase;
    std::string user;
    bool passwordStdin = false;
    std::optional<std::string> passwordFile;
    // The automation server's ProgID: COM's where the class is registered, else built-in.
    std::string server = "V82.Application";

    std::string command;  // catalogs, structure, tree, export
    std::string catalog;

    // export
    std::optional<std::vector<std::string>> fields;
    std::optional<std::string> separator;
    bool csv = false;
    bool header = false;
    Encoding encoding = Encoding::Utf8;
    bool bom = false;
    std::optional<std::string> output;
};

// Parses the arguments after the program name. Options may stand before or after the
// command. Throws UsageError.
Options parseOptions(const std::vector<std::string>& args);

extern const char* const kUsage;  // the short usage text
extern const char* const kHelp;   // --help

}  // namespace cli
