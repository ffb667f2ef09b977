#include <QApplication>

#include <gtest/gtest.h>

// The widgets need one application object that outlives every test; a static one would
// be destroyed after Qt's own globals.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
