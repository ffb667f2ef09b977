// Writes seed corpora for the fuzz targets from the test writer:
//   onecd_fuzz_seeds <file-corpus-dir> <config-corpus-dir>

#include <filesystem>
#include <fstream>
#include <string>

#include "Builder.h"

using namespace onecd_test;

namespace {
// Creates the directory when it is absent and replaces a seed of the same name, so a rerun
// overwrites its own files. Binary mode keeps the newline bytes inside a seed as they are on every
// platform.
void put(const std::filesystem::path& dir, const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary | std::ios::trunc) << bytes;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    const std::filesystem::path files = argv[1], config = argv[2];
    // Runs on through both loops below: eight combinations with two files each take seed0 to
    // seed15, and the class infobases become classes16 and classes17.
    int n = 0;
    for (Fmt fmt : {Fmt::V82, Fmt::V83})
        for (bool hierarchical : {false, true})
            for (bool users : {false, true}) {
                InfobaseSpec spec;
                spec.fmt = fmt;
                spec.pageSize = 4096;
                spec.hierarchical = hierarchical;
                spec.withUser = users;
                // With hierarchical set, the first row is a group and the second names it as
                // parent; otherwise both stay at the top level.
                spec.elements = {{"00000001-0000-1000-8000-000000000000", "", "1", "Группа",
                                  hierarchical, false, ""},
                                 {"00000002-0000-1000-8000-000000000000",
                                  hierarchical ? "00000001-0000-1000-8000-000000000000" : "", "2",
                                  "Элемент", false, true, "артикул"}};
                put(files, "seed" + std::to_string(n++), buildInfobase(spec));
                spec.extras = spec.numericCode = spec.asCode = true;
                // The refs run from 3 to 8. One digit after seven zeros keeps the first part at
                // eight digits, which a two-digit number would break.
                for (int i = 0; i < 6; ++i)
                    spec.elements.push_back(
                        {"0000000" + std::to_string(i + 3) + "-0000-1000-8000-000000000000", "",
                         std::to_string(i + 3), "x", false, false, "y"});
                put(files, "seed" + std::to_string(n++), buildInfobase(spec));
            }
    for (Fmt fmt : {Fmt::V82, Fmt::V83}) {
        ClassesSpec spec;
        spec.fmt = fmt;
        spec.owners = ClassesSpec::Owners::ChartAndCatalog;
        put(files, "classes" + std::to_string(n++), buildClassesInfobase(spec));
    }
    // The explicit length is needed: built from the pointer alone, the string would end at the
    // zero byte and hold just "\n".
    std::string sep("\n\0\n", 3);
    put(config, "main+catalog", mainFileText() + sep + catalogFileText(true));
    put(config, "main+flat", mainFileText() + sep + catalogFileText(false));
    put(config, "description",
        "{\"T\",0,{\"Fields\",{\"A\",\"NVC\",0,10,0,\"CS\"},{\"B\",\"N\",1,5,2,\"CS\"}},{"
        "\"Indexes\"},"
        "{\"Recordlock\",\"1\"},{\"Files\",3,0,0}}");
    put(config, "dbnames",
        "{3,{2,{11111111-2222-4333-8444-555555555555,\"Reference\",1},{0,\"Fld\",2}}}");
    return 0;
}
