/*
 * Checks the times, owner, extended attributes and permissions given to copied files, using real
 * files in a temporary directory. Tests of the combined step go through run_step, which opens both
 * files and fills in a job for them; others call a single function or, for inherited ACLs, run a
 * whole copy. Code that changes the umask, identity or system calls of its process runs in a
 * child, which answers by exit status and, where messages matter, through a file put in place of
 * its stderr. Where root, ACL tools or a seccomp filter are not to be had, the checks that need
 * them are skipped.
 */
#include "attributes.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>

#include "engine_run.h"
#include "in_child.h"
#include "run_program.h"
#include "syscall_filter.h"
#include "temp_dir.h"
#include "test_mounts.h"

namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Follows symbolic links. A path that cannot be examined gives an all-zero status, which then
// fails the caller's comparison.
struct stat status_of(const std::string& path) {
  struct stat st = {};
  stat(path.c_str(), &st);
  return st;
}

// The attribute step as the regular-file copy runs it on open files.
bool run_step(const copy_options& x, const std::string& src, const std::string& dst,
              mode_t dst_mode_bits, mode_t omitted = 0, mode_t extra = 0, bool new_dst = true) {
  int in = open(src.c_str(), O_RDONLY);
  // Access is checked at opening, so for an ordinary user DST must still have its owner-write bit
  // here, even when the step is to take that bit away.
  int out = open(dst.c_str(), O_WRONLY);
  struct stat src_st, dst_st;
  fstat(in, &src_st);
  fstat(out, &dst_st);
  copy_job job;
  job.src_name = src.c_str();
  job.dst_name = dst.c_str();
  // The job's dst_dirfd keeps its default AT_FDCWD, so the whole path also serves as the relative
  // name.
  job.dst_relname = dst.c_str();
  job.x = &x;
  job.src_status = src_st;
  job.new_dst = new_dst;
  job.dst_mode = dst_mode_bits;
  job.omitted_permissions = omitted;
  open_files files = {in, out, src.c_str(), dst.c_str(), &src_st, &dst_st};
  bool ok = apply_attributes_fd(job, files, extra, true);
  close(in);
  close(out);
  return ok;
}

class Attributes : public ::testing::Test {
 protected:
  temp_dir dir;
};

TEST_F(Attributes, SetTimesByDescriptorOrByName) {
  const std::string f = dir.write("f");
  const struct timespec times[2] = {{1000000000, 123456789}, {1200000000, 987654321}};
  int fd = open(f.c_str(), O_RDONLY);
  EXPECT_EQ(set_times_fd_or_name(fd, AT_FDCWD, nullptr, times, 0), 0);
  EXPECT_EQ(status_of(f).st_mtim.tv_nsec, 987654321);
  close(fd);
  const struct timespec later[2] = {{1300000000, 1}, {1400000000, 2}};
  EXPECT_EQ(set_times_fd_or_name(-1, AT_FDCWD, f.c_str(), later, 0), 0);
  EXPECT_EQ(status_of(f).st_mtim.tv_sec, 1400000000);
  EXPECT_EQ(status_of(f).st_atim.tv_nsec, 1);
  // Cleared first, so that EBADF below can only come from this call, which has neither a
  // descriptor nor a name to work on.
  errno = 0;
  EXPECT_EQ(set_times_fd_or_name(-1, AT_FDCWD, nullptr, later, 0), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST_F(Attributes, ProcessUmaskReadsTheMaskAndLeavesIt) {
  // The umask belongs to the whole process, so it is changed in a child and later tests keep
  // theirs. Results 1 to 3 tell which check failed.
  EXPECT_EQ(run_in_child([] {
              umask(027);
              if (process_umask() != 027) return 1;
              umask(077);  // cached: read once per process
              if (process_umask() != 027) return 2;
              // umask returns the mask it replaces, so 077 here shows that process_umask left the
              // mask in force alone.
              return umask(0) == 077 ? 0 : 3;
            }),
            0);
}

// Install's record with -p: times to the nanosecond, then exactly the
// explicit mode, extended ACL entries dropped.
TEST_F(Attributes, InstallStepGivesTimesAndExactlyTheExplicitMode) {
  const std::string src = dir.write("src", "x"), dst = dir.write("dst", "x");
  const struct timespec times[2] = {{1100000000, 111111111}, {1000000000, 222222222}};
  ASSERT_EQ(utimensat(AT_FDCWD, src.c_str(), times, 0), 0);
  chmod(dst.c_str(), 0644);
  // The named-user entry gives DST an extended ACL for the step to drop. Where setfacl is missing
  // or refused, the times and the mode are still checked and just the ACL comparison is left out.
  bool acl_tools = run_tool({"setfacl", "-m", "u:65534:rwx", dst}) == 0;
  copy_options x = install_record();
  x.copy_timestamps = true;
  EXPECT_TRUE(run_step(x, src, dst, 0600));
  struct stat st = status_of(dst);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_atim.tv_sec, 1100000000);
  EXPECT_EQ(st.st_atim.tv_nsec, 111111111);
  EXPECT_EQ(st.st_mtim.tv_nsec, 222222222);
  if (acl_tools) {
    std::string acl;
    run_tool({"getfacl", "-c", "-n", dst}, &acl);
    // With -c there is no header and with -n ids are numbers, so a file without extended entries
    // prints just these lines; a leftover user:65534 or mask line would break the match.
    EXPECT_EQ(acl, "user::rw-\ngroup::---\nother::---\n\n");
  }
}

// A copy into a directory whose default ACL grants more: the new file's
// inherited entries are dropped, and it has exactly the explicit mode.
TEST_F(Attributes, ExplicitModeWinsOverTheDirectorysDefaultAcl) {
  const std::string src = dir.write("src", "data"), into = dir / "into";
  ASSERT_EQ(mkdir(into.c_str(), 0755), 0);
  if (run_tool({"setfacl", "-d", "-m", "u:65534:rwx,g::rwx,o::rwx", into}) != 0)
    GTEST_SKIP() << "setfacl is missing or ACLs are refused here";
  const std::string dst = into + "/dst";
  // A whole copy rather than run_step, because the entries are inherited at the moment the engine
  // creates the file in the directory.
  engine_result r = run_engine([&] { return copy_file(install_record(), src, dst); });
  EXPECT_EQ(r.status, 0) << r.err;
  std::string acl;
  run_tool({"getfacl", "-c", "-n", dst}, &acl);
  EXPECT_EQ(acl, "user::rw-\ngroup::---\nother::---\n\n");
  EXPECT_EQ(status_of(dst).st_mode & 07777, 0600u);
}

// Without an explicit mode, withheld bits come back less the umask, and the
// owner-write bit added for the attributes is taken away again.
TEST_F(Attributes, WithheldAndExtraBitsAreSettled) {
  struct bits_case {
    // CREATED is the mode the file has when the step begins. First case: 077 less the umask 022 is
    // 055, and 0700 | 055 gives 0755. Second: 0644 without the extra 0200 gives 0444. Third: 0777
    // is asked for, but the umask again leaves 055 to give back, so group and other write stay
    // away.
    mode_t created, mode_bits, omitted, extra, expected;
  } cases[] = {
      {0700, 0755, 077, 0, 0755},
      {0644, 0444, 0, 0200, 0444},
      {0700, 0777, 077, 0, 0755},  // umask 022 applies
      {0600, 0600, 0, 0, 0600},    // nothing to do
  };
  for (const bits_case& c : cases) {
    // The last case may have left a file its owner cannot write.
    unlink((dir / "dst").c_str());
    const std::string src = dir.write("src"), dst = dir.write("dst");
    // chmod is not subject to the umask, so the file starts with exactly CREATED.
    chmod(dst.c_str(), c.created);
    copy_options x = install_record();
    x.use_explicit_mode = false;
    EXPECT_EQ(run_in_child([&] {
                umask(022);
                return run_step(x, src, dst, c.mode_bits, c.omitted, c.extra) ? 0 : 1;
              }),
              0);
    EXPECT_EQ(status_of(dst).st_mode & 07777, c.expected) << std::oct << c.mode_bits;
  }
}

TEST_F(Attributes, OwnershipIsGivenBySuperUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the super-user's owner changes";
  const std::string src = dir.write("src"), dst = dir.write("dst");
  ASSERT_EQ(chown(src.c_str(), 65534, 65534), 0);
  copy_options x = install_record();
  x.copy_ownership = true;
  EXPECT_TRUE(run_step(x, src, dst, 0600));
  EXPECT_EQ(status_of(dst).st_uid, 65534u);
  EXPECT_EQ(status_of(dst).st_gid, 65534u);
}

// An unprivileged copy of another user's file: the owner change fails with
// EPERM, silently, and the copy loses its special bits.
TEST_F(Attributes, RefusedOwnerIsToleratedAndDropsSpecialBits) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: files of another owner";
  const std::string src = dir.write("src");
  ASSERT_EQ(chmod(src.c_str(), 04755), 0);
  const std::string dst = dir.write("dst");
  // The child gives up root before it opens the files: DST must belong to it to be written and
  // have its mode changed, while SRC stays root's and is readable through 04755. Giving the copy
  // to root is then what gets refused.
  ASSERT_EQ(chown(dst.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(dst.c_str(), 0700), 0);
  const std::string err = dir / "stderr";
  int status = run_in_child([&] {
    // Opened while still root; descriptor 2 stays usable after the change of identity.
    int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    dup2(fd, 2);
    become_nobody();
    copy_options x = install_record();
    x.can_chown_any = x.can_act_as_owner = false;
    x.use_explicit_mode = false;
    x.copy_ownership = true;
    x.copy_mode_bits = true;
    return run_step(x, src, dst, 0755) ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_file(err), "");
  EXPECT_EQ(status_of(dst).st_uid, 65534u);
  // 04755 less the set-user-ID bit 04000. Had the bit been kept, the program would run as the
  // copy's owner instead of the source's.
  EXPECT_EQ(status_of(dst).st_mode & 07777, 0755u);
}

// The super-user on a file system that refuses the owner (fchown made to
// fail for real): reported, and the file fails only when attributes are
// required.
TEST_F(Attributes, RefusedOwnerIsReportedForTheSuperUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the super-user's owner changes";
  const std::string dst = dir.write("dst");
  const std::string err = dir / "stderr";
  for (bool required : {false, true}) {
    // A seccomp filter cannot be taken off a process again, so each round installs it in a child
    // of its own.
    int status = run_in_child([&] {
      int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 2);
      int out = open(dst.c_str(), O_WRONLY);
      struct stat dst_st;
      fstat(out, &dst_st);
      if (!fail_syscall(fchown_syscall, EPERM)) return 11;
      copy_options x = install_record();
      x.attributes_required = required;
      copy_job job;
      job.dst_name = dst.c_str();
      job.dst_relname = dst.c_str();
      job.x = &x;
      job.src_status.st_uid = 65534;
      job.src_status.st_gid = 65534;
      // An exit status cannot be negative, so the result is moved up by one: -1, which fails the
      // file, becomes 0, and 0, a refusal that is tolerated, becomes 1. Status 0 is therefore the
      // failing result here, and 11 stays free to mean that no filter could be installed.
      return apply_ownership(job, out, &dst_st, 0644, true) + 1;
    });
    if (status == 11) GTEST_SKIP() << "a seccomp filter cannot be installed here";
    EXPECT_EQ(status, required ? 0 : 1);
    EXPECT_NE(read_file(err).find("failed to preserve ownership for '" + dst +
                                  "': Operation not permitted"),
              std::string::npos)
        << read_file(err);
  }
}

// Extended attributes copied with and without the filter that keeps the
// security label away.
TEST_F(Attributes, ExtendedAttributesAndTheLabelFilter) {
  const std::string src = dir.write("src", "x");
  ASSERT_EQ(setxattr(src.c_str(), "user.one", "1", 1, 0), 0) << strerror(errno);
  const bool label = setxattr(src.c_str(), "security.selinux", "l", 1, 0) == 0;
  struct filter_case {
    // Either context option alone keeps the label from being copied; BY_NAME changes how the
    // source is read, not what is expected.
    bool new_context, copy_context, by_name, label_copied;
  } cases[] = {
      {false, false, false, true},
      {false, false, true, true},
      {true, false, false, false},
      {false, true, true, false},
  };
  int n = 0;
  for (const filter_case& c : cases) {
    SCOPED_TRACE(n);
    const std::string dst = dir.write("dst" + std::to_string(n++));
    copy_options x = install_record();
    x.copy_xattrs = true;
    x.new_file_context = c.new_context ? "label" : nullptr;
    x.copy_security_context = c.copy_context;
    int in = open(src.c_str(), O_RDONLY), out = open(dst.c_str(), O_WRONLY);
    EXPECT_TRUE(copy_extended_attributes(src.c_str(), c.by_name ? -1 : in, dst.c_str(), out, &x));
    close(in);
    close(out);
    std::string dump;
    // By default getfattr shows just the user namespace; the pattern - takes in security.selinux
    // too.
    run_tool({"getfattr", "-d", "-m", "-", dst}, &dump);
    EXPECT_NE(dump.find("user.one=\"1\""), std::string::npos) << dump;
    if (label) {
      EXPECT_EQ(dump.find("security.selinux") != std::string::npos, c.label_copied) << dump;
    }
  }
}

// Copying attributes where the destination refuses them as unsupported
// (fsetxattr made to fail for real): silent unless every error must be
// shown; the file fails only with xattrs_required.
TEST_F(Attributes, UnsupportedAttributesAreSkippedQuietly) {
  const std::string src = dir.write("src", "x");
  ASSERT_EQ(setxattr(src.c_str(), "user.one", "1", 1, 0), 0);
  const std::string dst = dir.write("dst"), err = dir / "stderr";
  struct report_case {
    // A report is due when REQUIRED is set or COPY_DATA is not. QUIET makes no difference in the
    // two pairs of rows that differ in it alone, and the last row is reported although the file
    // succeeds.
    bool required, quiet, copy_data, reported, step_ok;
  } cases[] = {
      {false, false, true, false, true},
      {false, true, true, false, true},
      {true, false, true, true, false},
      {true, true, true, true, false},
      {false, false, false, true, true},
  };
  for (const report_case& c : cases) {
    int status = run_in_child([&] {
      int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 2);
      if (!fail_syscall(__NR_fsetxattr, EOPNOTSUPP)) return 11;
      copy_options x = install_record();
      x.use_explicit_mode = false;
      x.copy_xattrs = true;
      x.xattrs_required = c.required;
      x.quiet_xattr_errors = c.quiet;
      x.copy_data = c.copy_data;
      return run_step(x, src, dst, 0600) ? 0 : 1;
    });
    if (status == 11) GTEST_SKIP() << "a seccomp filter cannot be installed here";
    EXPECT_EQ(status, c.step_ok ? 0 : 1);
    EXPECT_EQ(read_file(err).find("'" + dst + "': Operation not supported") != std::string::npos,
              c.reported)
        << read_file(err);
  }
}

// The two permission wrappers report with the name in message quotes.
TEST_F(Attributes, PermissionWrappersReportTheirFailure) {
  const std::string missing = dir / "missing";
  CaptureStderr();
  EXPECT_EQ(apply_mode_or_report(missing.c_str(), -1, 0600), -1);
  EXPECT_EQ(copy_permissions_or_report(missing.c_str(), -1, missing.c_str(), -1, 0600), -1);
  std::string err = GetCapturedStderr();
  EXPECT_NE(err.find("setting permissions for '" + missing + "': No such file or directory"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("preserving permissions for '" + missing + "': No such file or directory"),
            std::string::npos)
      << err;
}

TEST(SecurityContext, StubsHaveFixedResults) {
  struct prepare_case {
    // With COPY_CONTEXT set, REQUIRED makes the call fail, and a report is due when REQUIRED is
    // set or COPY_DATA is not. In the fourth row REQUIRED has no effect, since COPY_CONTEXT is
    // off.
    bool copy_context, copy_data, required;
    const char* new_context;
    bool result, reported;
  } cases[] = {
      {true, true, false, nullptr, true, false},
      {true, true, true, nullptr, false, true},
      {true, false, false, nullptr, true, true},
      {false, true, true, "label", true, false},
      {false, true, false, nullptr, true, false},
  };
  for (const prepare_case& c : cases) {
    copy_options x = install_record();
    x.copy_security_context = c.copy_context;
    x.copy_data = c.copy_data;
    x.security_context_required = c.required;
    x.new_file_context = c.new_context;
    CaptureStderr();
    EXPECT_EQ(prepare_creation_context("src", "dst", 0644, true, &x), c.result);
    std::string err = GetCapturedStderr();
    EXPECT_EQ(err.find("failed to get security context of 'src': Operation not supported") !=
                  std::string::npos,
              c.reported)
        << err;
  }
  for (bool copy_data : {true, false}) {
    copy_options x = install_record();
    x.copy_data = copy_data;
    CaptureStderr();
    EXPECT_FALSE(label_new_file("dst", &x));
    // Read before GetCapturedStderr, whose own file work could change errno.
    EXPECT_EQ(errno, EOPNOTSUPP);
    EXPECT_EQ(GetCapturedStderr().find("failed to set the security context of 'dst'") !=
                  std::string::npos,
              !copy_data);
  }
  EXPECT_EXIT(reset_creation_context(), ::testing::ExitedWithCode(1),
              "failed to restore the default file creation context: Operation not supported");
}

}  // namespace
