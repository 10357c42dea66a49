// main() of the test programs that build the program's windows: Qt's
// offscreen platform (also when ctest only lists the tests), the command line
// handed to the application object, then the tests; 77 when they were all
// skipped.
#include "SkipStatus.hpp"
#include "ui/IApplication.hpp"
#include "ui/testing/UiTesting.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    IApplication::current().setArgs(argc, argv);
    korv::uitest::init();
    return korv::testing::statusOfRun(RUN_ALL_TESTS());
}
