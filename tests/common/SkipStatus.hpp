// The exit status of a test program that ctest runs one test at a time: 77
// (the SKIP_RETURN_CODE of its tests) when every test that ran was skipped,
// so that ctest shows a skip, with its reason in the output, as a skip and
// never as a pass.
#pragma once

#include <gtest/gtest.h>

namespace korv::testing {

inline constexpr int kSkippedStatus = 77;

inline int statusOfRun(int result) {
    const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
    if (result == 0 && run.test_to_run_count() > 0 &&
        run.skipped_test_count() == run.test_to_run_count()) {
        return kSkippedStatus;
    }
    return result;
}

} // namespace korv::testing
