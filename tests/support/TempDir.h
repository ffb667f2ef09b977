#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <string_view>

namespace testsupport {

// A folder of its own for one test, removed with everything in it afterwards.
class TempDir {
public:
    explicit TempDir(std::string_view prefix = "tarnel-test") {
        // Tests of several programs run in parallel: the name must not repeat across them.
        static const std::string run =
            std::to_string(std::random_device{}()) + std::to_string(std::random_device{}());
        static int n = 0;
        dir_ = std::filesystem::temp_directory_path() /
               (std::string(prefix) + "-" + run + "-" + std::to_string(n++));
        std::filesystem::create_directories(dir_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    std::string path() const { return dir_.string(); }
    std::string file(std::string_view name) const { return (dir_ / name).string(); }

private:
    std::filesystem::path dir_;
};

}  // namespace testsupport
