// main() of the stress test programs: a test skipped for lack of room (or of
// a pid namespace) ends the program with 77, which ctest reports as skipped.
#include "../common/SkipStatus.hpp"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return korv::testing::statusOfRun(RUN_ALL_TESTS());
}
