// Fuzzes the configuration layer without the page layer: the input is split at "\n\0\n"
// into pieces; each piece goes through the brace parser, the container reader, raw
// inflate, the table-description parser and DBNames, and the pieces together form the
// CONFIG files the metadata builder asks for (the first is the main file).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "automation/AutomationError.h"
#include "enterprise/store/onecd/File.h"
#include "enterprise/store/onecd/FileTables.h"
#include "enterprise/store/v8/Brace.h"
#include "enterprise/store/v8/Container.h"

using namespace enterprise::onecd;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> pieces;
    for (std::size_t at = 0;;) {
        auto sep = input.find(std::string_view("\n\0\n", 3), at);
        pieces.emplace_back(
            input.substr(at, sep == std::string_view::npos ? std::string_view::npos : sep - at));
        if (sep == std::string_view::npos)
            break;
        at = sep + 3;
    }
    for (const auto& p : pieces) {
        try {
            BraceNode n = parseBrace(p);
            try {
                parseDbNames(n, "fuzz");
            } catch (const automation::AutomationError&) {
            }
        } catch (const BraceError&) {
        }
        try {
            if (isContainer(p))
                readContainer(p);
        } catch (const ContainerError&) {
        }
        rawInflate(p, 1 << 20);
        try {
            parseTableDescription(p, "fuzz", 0);
        } catch (const automation::AutomationError&) {
        }
    }
    std::size_t next = 1;
    std::function<std::optional<std::string>(const std::string&)> file =
        [&](const std::string& name) -> std::optional<std::string> {
        if (name == "root")
            return std::string("{2,main,}");
        if (name == "main")
            return pieces[0];
        if (pieces.size() < 2)
            return std::nullopt;
        return pieces[1 + (next++ % (pieces.size() - 1))];
    };
    try {
        buildMetadata(file, "fuzz");
    } catch (const automation::AutomationError&) {
    }
    return 0;
}
