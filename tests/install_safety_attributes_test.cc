// An owner, group or mode change that fails after the copy: the run fails
// and the old destination is still there as it was.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "directory_entries.h"
#include "fault_injection.h"
#include "install_cli_support.h"

namespace {

// Checks that an install which cannot set the owner, group or mode exits with 1 and leaves the old
// destination with its content and mode. One test gets a real refusal by asking for group root as
// a user outside that group. The other uses the fault injector to fail one owner or mode call per
// run, moving on until no such call is left. Sources live in a directory of their own, so a
// listing of the work directory shows just the destination and what install left beside it.
const std::string old_content = "old content\n";

// Whether the running user may give files group 0 anyway.
bool in_group_zero() {
  // The effective group is tested separately because getgroups need not include it in its list.
  if (getegid() == 0) return true;
  gid_t groups[256];
  int n = getgroups(256, groups);
  return n > 0 && std::find(groups, groups + n, 0) != groups + n;
}

TEST(InstallSafetyOwner, ARefusedGroupChangeKeepsTheOldFile) {
  const bool root = geteuid() == 0;
  // Root is not skipped, because its install runs as uid 65534 below.
  if (!root && in_group_zero())
    GTEST_SKIP() << "this user belongs to group 0, so the change would not be refused";
  temp_dir sources, work;
  sources.write("src", "new content\n");
  const std::string dst = work.write("dst", old_content);
  ASSERT_EQ(chmod(dst.c_str(), 0644), 0);
  run_options o;
  o.cwd = work.path();
  if (root) {
    // A directory and a file of uid 65534, which runs the install.
    ASSERT_EQ(chown(work.path().c_str(), 65534, 65534), 0);
    // That user must own the directory too, or the run would fail on creating a file before it
    // reached the group change.
    ASSERT_EQ(chown(dst.c_str(), 65534, 65534), 0);
    o.as_nobody = true;
  }
  run_result r = run_install({"-g", "root", "-m", "755", sources / "src", "dst"}, o);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(directory_entries(work.path()), std::vector<std::string>{"dst"});
  ASSERT_TRUE(exists(dst)) << "the old file is gone";
  EXPECT_EQ(read_file(dst), old_content);
  EXPECT_EQ(mode_of(dst), 0644u);
}

struct attribute_case {
  const char* name;
  std::vector<std::string> options;
};

void PrintTo(const attribute_case& c, std::ostream* os) { *os << show_install_args(c.options); }

class InstallSafetyAttributeFaults : public testing::TestWithParam<attribute_case> {};

// Each call that changes an owner or a mode fails in turn.
TEST_P(InstallSafetyAttributeFaults, TheOldFileStays) {
  temp_dir sources;
  const std::string new_content = "new content\n";
  sources.write("new", new_content);
  std::vector<std::string> args = GetParam().options;
  // The running user's own ids let the owner and group calls be made without privilege, so a
  // failure comes from the injected error.
  args.insert(args.end(), {"-o", std::to_string(geteuid()), "-g", std::to_string(getegid()), "-m",
                           "755", sources / "new", "dst"});

  int failures = 0;
  for (const char* function : {"fchmod", "fchmodat", "fchown", "fchownat"}) {
    // There is no upper bound: n grows until a run makes fewer than n such calls and nothing is
    // injected. A function that is never called ends at n = 1.
    for (long n = 1;; n++) {
      SCOPED_TRACE(std::string(function) + " call " + std::to_string(n));
      temp_dir work;
      const std::string dst = work.write("dst", old_content);
      // Differs from the requested 755, so the mode tells a kept file from a replaced one.
      chmod(dst.c_str(), 0640);
      run_options o;
      o.cwd = work.path();
      fault_run r = run_with_fault(built_program("install"), args, fault(function, n, EPERM), o);
      ASSERT_TRUE(r.reported) << r.result.err;
      if (!r.injected) break;  // no such call left
      std::vector<std::string> entries = directory_entries(work.path());
      // A run may tolerate the failed call, but then the new content and mode must both be in
      // place.
      if (r.result.status == 0) {
        EXPECT_EQ(read_file(dst), new_content);
        EXPECT_EQ(mode_of(dst), 0755u);
        continue;
      }
      failures++;
      EXPECT_EQ(r.result.status, 1) << r.result.err;
      for (const std::string& e : entries) EXPECT_TRUE(e == "dst" || e == "dst~") << e;
      ASSERT_TRUE(exists(dst)) << "the old file is gone: " << r.result.err;
      EXPECT_EQ(read_file(dst), old_content) << r.result.err;
      EXPECT_EQ(mode_of(dst), 0640u) << r.result.err;
    }
  }
  // Without this the test would pass if the program called none of the four functions.
  EXPECT_GT(failures, 0) << "no owner or mode change was made to fail";
}

INSTANTIATE_TEST_SUITE_P(
    Replacing, InstallSafetyAttributeFaults,
    testing::Values(attribute_case{"plain", {}}, attribute_case{"backup", {"-b"}}),
    [](const testing::TestParamInfo<attribute_case>& info) { return std::string(info.param.name); });

}  // namespace
