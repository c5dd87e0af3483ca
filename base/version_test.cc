#include "base/version.h"

#include <gtest/gtest.h>

namespace {

// The version shown is the build's without its trailing ".0" parts, but always with its
// major and minor numbers where the build gives both.
TEST(Version, ShownWithoutTrailingZeroParts) {
  struct Case {
    const char* build;
    const char* shown;
  };
  const Case cases[] = {
      {"1.5.0", "1.5"},   {"1.6.0", "1.6"}, {"1.5.1", "1.5.1"}, {"2.0.0", "2.0"},
      {"1.10.0", "1.10"}, {"10.0", "10.0"}, {"1", "1"},
  };
  for (const Case& testCase : cases)
    EXPECT_EQ(shownVersion(testCase.build), testCase.shown) << testCase.build;
}

}  // namespace
