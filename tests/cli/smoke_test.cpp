/*
 * Without arguments the converter must print output starting with its banner and exit with 0.
 */
#include <gtest/gtest.h>

#include "support/test_support.h"

using namespace testsupport;

TEST(Smoke, NoArgumentsShowsSyntax) {
  TempDir dir;
  const RUNRESULT run = fnRunConverter(dir.path(), {});
  EXPECT_EQ(run.iStatus, 0);
  EXPECT_EQ(run.strOut.rfind(szBanner, 0), 0u) << run.strOut;
}
