#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "automation/CreateObject.h"
#include "enterprise/Application.h"

// An infobase folder made for one test and removed after it.
class TempInfobase {
public:
    explicit TempInfobase(const std::string& json) {
        std::random_device rd;
        dir_ = std::filesystem::temp_directory_path() /
               ("tarnel-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(dir_);
        std::ofstream(dir_ / "infobase.json", std::ios::binary) << json;
    }
    ~TempInfobase() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string path() const { return dir_.string(); }

private:
    std::filesystem::path dir_;
};

inline automation::Variant connect(const std::string& connectionString) {
    enterprise::registerV82Application();
    auto app = automation::createObject("V82.Application");
    app.callVoid("Connect", connectionString);
    return app;
}

inline std::string demoFolder() {
    const char* root = std::getenv("TARNEL_SOURCE_DIR");
    return std::string(root ? root : ".") + "/examples/demo";
}
