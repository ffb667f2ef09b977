// tarnel-gen-infobase --elements N [--seed S] --out DIR: writes a JSON infobase for
// benchmarks and trials. Generated data belongs in a temporary folder, not the repository.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Generator.h"

int main(int argc, char** argv) {
    bench::GeneratorOptions o;
    std::string out;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--elements")
            o.elements = std::strtoull(argv[i + 1], nullptr, 10);
        else if (a == "--seed")
            o.seed = std::strtoull(argv[i + 1], nullptr, 10);
        else if (a == "--out")
            out = argv[i + 1];
    }
    if (out.empty() || o.elements == 0) {
        std::fputs("usage: tarnel-gen-infobase --elements N [--seed S] --out DIR\n", stderr);
        return 2;
    }
    const auto size = bench::generateInfobase(out, o);
    std::printf("%s/infobase.json: %llu elements, %llu bytes\n", out.c_str(),
                static_cast<unsigned long long>(o.elements), static_cast<unsigned long long>(size));
    return 0;
}
