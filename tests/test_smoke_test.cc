/*
 * Runs the program without operands, expecting status 1 and no output.
 */
#include <gtest/gtest.h>

#include "run_program.h"

TEST(TestProgram, NoOperandsIsFalse) {
  run_result r = run_program("test", {});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}
