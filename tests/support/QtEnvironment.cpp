#include <gtest/gtest.h>

#include <QApplication>

#include <memory>

namespace {

// Widgets need one application object that lives from before the first test until after
// the last; a static one would be destroyed after Qt's own globals. It is made when the
// tests start, not when the program only lists them, so that listing needs no display.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "tarnel_tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};

const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
