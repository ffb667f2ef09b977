/*
 * Gives tests a throwaway infobase folder holding the given JSON, and a connected application
 * object; connect registers the application class before creating it by name.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "automation/CreateObject.h"
#include "enterprise/Application.h"
#include "tests/support/TempDir.h"

// An infobase folder made for one test and removed after it.
class TempInfobase : public testsupport::TempDir {
public:
    explicit TempInfobase(const std::string& json) {
        // The temporary stream dies with this statement, so the file is flushed and closed before
        // the constructor returns.
        std::ofstream(dir() / "infobase.json", std::ios::binary) << json;
    }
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
