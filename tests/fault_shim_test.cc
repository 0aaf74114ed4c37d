// The fault injector itself, shown on the test program, whose file tests
// make one status call each.
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fault_injection.h"
#include "temp_dir.h"

TEST(FaultShim, CountsFailsAndActs) {
  temp_dir t;
  std::string file = t.write("file"), other = t / "other";
  std::string test = built_program("test");

  fault_run counted = run_with_fault(test, {"-e", file}, {});
  ASSERT_TRUE(counted.reported) << counted.result.err;
  EXPECT_EQ(counted.result.status, 0);
  EXPECT_EQ(counted.calls["stat"], 1);
  EXPECT_FALSE(counted.injected);
  EXPECT_EQ(counted.open_fds, std::vector<std::string>{});

  fault failing("stat", 1, EIO);
  fault_run failed = run_with_fault(test, {"-e", file}, failing);
  EXPECT_TRUE(failed.injected);
  EXPECT_EQ(failed.result.status, 1);  // the file now seems absent

  // Only calls naming the chosen file count.
  fault elsewhere("stat", 1, EIO, other);
  EXPECT_EQ(run_with_fault(test, {"-e", file}, elsewhere).result.status, 0);

  // An action before the call, which itself goes ahead.
  fault moving("stat", 1, 0, file, "rename:" + file + ":" + other);
  fault_run moved = run_with_fault(test, {"-e", file}, moving);
  EXPECT_TRUE(moved.injected);
  EXPECT_EQ(moved.result.status, 1);
  struct stat st;
  EXPECT_EQ(stat(other.c_str(), &st), 0);
}
