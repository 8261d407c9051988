// Built in place of depthmap's tests when depthmap is left out (no libspng
// or libjpeg): the run says so instead of passing over them in silence.
#include <gtest/gtest.h>

TEST(Depthmap, LeftOutOfThisBuild) {
  GTEST_SKIP() << "depthmap was not built (libspng or libjpeg missing): its tests are left out";
}
