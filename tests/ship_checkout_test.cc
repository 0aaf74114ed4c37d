// The suite runs from any checkout: a program run as uid 65534 is a copy
// that user can reach, even when the build tree lies below a directory only
// its owner may search (as a fresh clone in a private directory does).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "run_program.h"
#include "temp_dir.h"

namespace {

TEST(Checkout, ProgramsOutOfReachStillRunAsNobody) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become uid 65534";
  temp_dir tmp;
  std::string hidden = tmp / "private";
  ASSERT_EQ(mkdir(hidden.c_str(), 0700), 0);
  std::string program = tmp.write("private/test", read_file(built_program("test")));
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  std::string theirs = tmp.write("theirs");
  ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);

  run_options nobody;
  nobody.as_nobody = true;
  // -O is true only for the effective user that owns the file.
  run_result r = run_program(program, {"-O", theirs}, nobody);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(run_program(program, {"-O", theirs}).status, 1);
  // A file only root may read stays unreadable to the copy's user.
  std::string secret = tmp.write("secret");
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  EXPECT_EQ(run_program(program, {"-r", secret}, nobody).status, 1);
}

}  // namespace
