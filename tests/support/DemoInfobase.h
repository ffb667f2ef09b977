#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/RunProgram.h"

namespace testsupport {

// A fresh folder below the test temporary directory for each call, named `prefix-pid-n`.
inline std::filesystem::path scratchDir(const std::string& prefix) {
    static int n = 0;
    std::filesystem::path d =
        std::filesystem::path(::testing::TempDir()) /
        (prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
    std::filesystem::create_directories(d);
    return d;
}

// Runs `program` with `args` in a scratch folder of its own, removed afterwards.
inline RunResult runInScratch(const std::string& program, const std::vector<std::string>& args,
                              const std::string& prefix, const std::string& input = "") {
    const std::filesystem::path dir = scratchDir(prefix);
    RunResult r = runProgram(program, args, dir, input);
    std::filesystem::remove_all(dir);
    return r;
}

// Tests over the source tree's examples/demo infobase; skipped where it is not there.
class DemoInfobaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* src = std::getenv("TARNEL_SOURCE_DIR");
        if (!src)
            GTEST_SKIP() << "TARNEL_SOURCE_DIR is not set";
        demo_ = (std::filesystem::path(src) / "examples" / "demo").string();
        if (!std::filesystem::exists(std::filesystem::path(demo_) / "infobase.json"))
            GTEST_SKIP() << "no demo infobase";
    }
    // `rest` after the options that open the demo as its administrator.
    std::vector<std::string> demoArgs(const std::vector<std::string>& rest) const {
        std::vector<std::string> a = {"--infobase", demo_, "--user", "Администратор"};
        a.insert(a.end(), rest.begin(), rest.end());
        return a;
    }
    std::string demo_;
};

}  // namespace testsupport
