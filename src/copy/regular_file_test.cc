// The regular-file copy and the odd sources and destinations it meets,
// through copy_path (and directly where a stale status is the point).
#include "regular_file.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "copy_path.h"
#include "data_movement.h"
#include "engine_run.h"
#include "reports.h"
#include "run_program.h"
#include "syscall_filter.h"
#include "temp_dir.h"
#include "test_mounts.h"

namespace {

// Uses lstat, so a symbolic link is reported as itself and not as its target. A failed look-up
// leaves an inode number of 0, which the tests below read as "no such entry".
struct stat status_of(const std::string& path) {
  struct stat st = {};
  if (lstat(path.c_str(), &st) != 0) st.st_ino = 0;
  return st;
}

class RegularFile : public testing::Test {
 protected:
  // Runs the body through run_engine with the temporary directory as working directory, so names
  // and expected messages can be short and relative. A failed chdir makes the result false without
  // running the body.
  template <typename Body>
  engine_result in_dir(Body body) {
    return run_engine([&] { return chdir(t.path().c_str()) == 0 && body(); });
  }
  engine_result copy(const copy_options& x, const std::string& src, const std::string& dst) {
    return in_dir([&] { return copy_file(x, src, dst); });
  }
  temp_dir t;
};

}  // namespace

TEST_F(RegularFile, SourceReplacedAfterItsStatusIsSkipped) {
  t.write("a", "examined");
  t.write("other", "planted");
  copy_options x = install_record();
  engine_result e = in_dir([&] {
    // Taken before the rename, so it describes the file that was first at "a". Both files exist at
    // the same moment, so their inode numbers differ and the identity check must notice the
    // exchange.
    struct stat examined;
    if (stat("a", &examined) != 0 || rename("other", "a") != 0) return false;
    copy_job job = {.src_name = "a", .dst_name = "b", .dst_relname = "b", .x = &x,
                    .src_status = examined, .new_dst = true, .dst_mode = 0600};
    return copy_regular_file(job, nullptr);
  });
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.err, "install: skipping file 'a', as it was replaced while being copied\n");
  // The identity check comes before open_destination in the same && chain, so a mismatch ends the
  // copy before any destination is made.
  EXPECT_EQ(status_of(t / "b").st_ino, 0u);  // nothing created
}

TEST_F(RegularFile, DanglingSymlinkAtANewDestination) {
  t.write("a", "data");
  ASSERT_EQ(symlink("target", (t / "b").c_str()), 0);
  // The refusing round must come first: the second one creates "target", and the check that it is
  // absent would then fail.
  for (bool through : {false, true}) {
    copy_options x = install_record();
    x.write_through_dangling_link = through;
    // With new_dst set the attempt to open an existing file is left out. O_EXCL fails with EEXIST,
    // readlinkat confirms a link, and only write_through_dangling_link allows the second open,
    // without O_EXCL, that follows it.
    engine_result e = in_dir([&] {
      // Known to be absent: the exclusive creation meets the link.
      return copy_path(
          {.src_name = "a", .dst_name = "b", .dst_relname = "b", .x = &x, .new_dst = true});
    });
    EXPECT_EQ(e.status, through ? 0 : 1);
    EXPECT_EQ(e.err, through ? "" : "install: not writing through dangling symlink 'b'\n");
    // The link itself stays in both rounds; writing through it creates only its target.
    EXPECT_TRUE(S_ISLNK(status_of(t / "b").st_mode));
    EXPECT_EQ(status_of(t / "target").st_ino != 0, through);
  }
  EXPECT_EQ(read_file(t / "target"), "data");
}

TEST_F(RegularFile, OddDestinationsAreReplacedNotWrittenThrough) {
  t.write("a", "new");
  t.write("kept", "untouched");
  ASSERT_EQ(symlink("kept", (t / "link").c_str()), 0);
  ASSERT_EQ(symlink("missing", (t / "dangling").c_str()), 0);
  // Opening a FIFO for writing blocks while it has no reader, so an in-place open here would hang
  // instead of failing.
  mkfifo((t / "fifo").c_str(), 0644);
  for (const char* dst : {"link", "dangling", "fifo"}) {
    SCOPED_TRACE(dst);
    engine_result e = copy(install_record(), "a", dst);
    EXPECT_EQ(e.status, 0) << e.err;
    struct stat st = status_of(t / dst);
    // status_of does not follow links, so a regular file here proves that the link or FIFO itself
    // was replaced.
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(read_file(t / dst), "new");
  }
  EXPECT_EQ(read_file(t / "kept"), "untouched");
  EXPECT_EQ(status_of(t / "missing").st_ino, 0u);
}

TEST_F(RegularFile, ExistingDestinationOpenedInPlaceOrRemovedWhenUnwritable) {
  t.write("a", "new");
  t.write("b", "much older content");
  // Kept to tell the two ways apart: an in-place open keeps the inode, while removal and creation
  // make a new file.
  ino_t inode = status_of(t / "b").st_ino;
  copy_options x = install_record();
  // Otherwise the old file would be removed before the copy, and the in-place open would never be
  // reached.
  x.remove_dest_first = false;
  x.use_explicit_mode = false;
  engine_result e = copy(x, "a", "b");
  EXPECT_EQ(e.status, 0) << e.err;
  // The new data is shorter than the old: without O_TRUNC the file would read "newh older
  // content".
  EXPECT_EQ(read_file(t / "b"), "new");  // truncated
  EXPECT_EQ(status_of(t / "b").st_ino, inode);

  // As an unprivileged user: a read-only destination in a writable directory.
  chmod((t / "b").c_str(), 0444);
  // Unlinking needs write permission on the directory, not on the file, so the unprivileged user
  // can remove the read-only "b" but cannot open it for writing.
  chmod(t.path().c_str(), 0777);
  // The failing round leaves "b" as it was, so the removing round still finds the read-only file.
  for (bool remove : {false, true}) {
    x.remove_dest_on_open_failure = remove;
    x.verbose_output = true;
    e = in_dir([&] {
      // Root may open a 0444 file for writing, so rights are dropped before the copy; the record's
      // two privilege flags are then cleared to agree with that.
      become_nobody();
      copy_options y = x;
      y.can_chown_any = y.can_act_as_owner = false;
      return copy_file(y, "a", "b");
    });
    EXPECT_EQ(e.status, remove ? 0 : 1);
    EXPECT_EQ(e.err, remove ? "" : "install: cannot create regular file 'b': Permission denied\n");
    // The copy line is printed before the destination is opened, so it appears even when the open
    // fails, and "removed" comes after it.
    EXPECT_EQ(e.out, remove ? "'a' -> 'b'\nremoved 'b'\n" : "'a' -> 'b'\n");
  }
  EXPECT_EQ(status_of(t / "b").st_uid, unprivileged_uid());  // made anew by that user
}

TEST_F(RegularFile, SourcesThatAreNotPlainFiles) {
  mkfifo((t / "fifo").c_str(), 0644);
  pid_t writer = fork();
  ASSERT_GE(writer, 0);
  // The writer needs its own process: opening a FIFO for writing waits for a reader, and the
  // copy's open for reading waits for a writer.
  if (writer == 0) {
    int fd = open((t / "fifo").c_str(), O_WRONLY);
    // Written in pieces: the copy sees a source that keeps growing.
    for (int i = 0; i < 100; i++)
      if (fd < 0 || write(fd, "0123456789", 10) != 10) _exit(1);
    // _exit ends the child without running the exit handlers or flushing the stdio buffers it
    // inherited from the test process.
    _exit(0);
  }
  engine_result e = copy(install_record(), "fifo", "from-fifo");
  int status;
  waitpid(writer, &status, 0);
  EXPECT_EQ(e.status, 0) << e.err;
  std::string expected;
  // 100 pieces of 10 bytes: all 1000 must arrive, although the FIFO's status announces no size.
  for (int i = 0; i < 100; i++) expected += "0123456789";
  EXPECT_EQ(read_file(t / "from-fifo"), expected);

  // Size 0 in their status, and still content (or none).
  struct row {
    const char* src;
    std::string content;
  } rows[] = {{"/dev/null", ""}, {"/proc/version", read_file("/proc/version")}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.src);
    e = copy(install_record(), r.src, "copy");
    EXPECT_EQ(e.status, 0) << e.err;
    EXPECT_EQ(read_file(t / "copy"), r.content);
    EXPECT_TRUE(S_ISREG(status_of(t / "copy").st_mode));
  }
}

TEST_F(RegularFile, AwkwardNamesAreCopiedAndQuoted) {
  struct row {
    // The expected line follows shell quoting: a newline or an invalid byte goes into a $'...'
    // section, byte 0xff as octal 377, and a name with an apostrophe gets double quotes.
    std::string src, dst, line;
  } rows[] = {
      {"new\nline", "to\nname", "'new'$'\\n''line' -> 'to'$'\\n''name'\n"},
      {"bad\xff", "bad\xfe", "'bad'$'\\377' -> 'bad'$'\\376'\n"},
      {"-dash", "it's", "'-dash' -> \"it's\"\n"},
  };
  for (const row& r : rows) {
    t.write(r.src, "content");
    copy_options x = install_record();
    x.verbose_output = true;
    engine_result e = copy(x, r.src, r.dst);
    EXPECT_EQ(e.status, 0) << e.err;
    EXPECT_EQ(e.out, r.line);
    EXPECT_EQ(read_file(t / r.dst), "content");
  }
  engine_result e = copy(install_record(), "missing\nname", "x");
  EXPECT_EQ(e.err, "install: cannot stat 'missing'$'\\n''name': No such file or directory\n");
}

TEST_F(RegularFile, CloneRequiredWhereNoneCanBeMade) {
  t.write("a", "data");
  copy_options x = install_record();
  // Unlike REFLINK_AUTO, this never falls back to copying the data: any clone error fails the
  // file.
  x.reflink_mode = REFLINK_ALWAYS;
  engine_result e = copy(x, "a", "b");
  if (e.status == 0) GTEST_SKIP() << "this file system clones files";
  // rfind from position 0 tests for a prefix; the error text after it depends on the file system.
  EXPECT_EQ(e.err.rfind("install: failed to clone 'b' from 'a': ", 0), 0u) << e.err;
  EXPECT_EQ(status_of(t / "b").st_ino, 0u);  // the empty destination is removed again
}

// The clone refused with each kind of error: some let the data be copied
// instead, some fail the file; a required clone removes the empty file it
// made, never an existing one.
TEST_F(RegularFile, CloneRefusedByError) {
  if (!syscall_filters_available()) GTEST_SKIP() << "seccomp filters are not available here";
  struct row {
    reflink_mode reflink;
    int errnum;
    bool existing;  // the destination is opened in place, not created
    int status;
    std::string err, content;  // content: "-" for no destination afterwards
    // EIO, ENOMEM, ENOSPC and EDQUOT count as hard failures and leave the clone state "unknown";
    // other errors set it to refused, shown as "unsupported".
    const char* clone_word;
  } rows[] = {
      {REFLINK_AUTO, EOPNOTSUPP, false, 0, "", "data", "unsupported"},
      {REFLINK_AUTO, EXDEV, false, 0, "", "data", "unsupported"},
      {REFLINK_AUTO, EINVAL, true, 0, "", "data", "unsupported"},
      {REFLINK_AUTO, ENOSPC, false, 1,
       "install: failed to clone 'b' from 'a': No space left on device\n", "-", "unknown"},
      {REFLINK_AUTO, EIO, false, 1, "install: failed to clone 'b' from 'a': Input/output error\n",
       "-", "unknown"},
      {REFLINK_ALWAYS, EDQUOT, false, 1,
       "install: failed to clone 'b' from 'a': Disk quota exceeded\n", "-", "unknown"},
      {REFLINK_ALWAYS, ENOMEM, false, 1,
       "install: failed to clone 'b' from 'a': Cannot allocate memory\n", "-", "unknown"},
      {REFLINK_ALWAYS, EXDEV, false, 1,
       "install: failed to clone 'b' from 'a': Invalid cross-device link\n", "-", "unsupported"},
      {REFLINK_ALWAYS, EXDEV, true, 1,
       "install: failed to clone 'b' from 'a': Invalid cross-device link\n", "", "unsupported"},
      {REFLINK_ALWAYS, ENOSPC, true, 1,
       "install: failed to clone 'b' from 'a': No space left on device\n", "", "unknown"},
  };
  t.write("a", "data");
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.reflink) + " " + strerror(r.errnum) +
                 (r.existing ? ", existing" : ""));
    // An earlier row may have left "b" behind; failure is fine, since it may also be absent.
    unlink((t / "b").c_str());
    if (r.existing) t.write("b", "old content");
    copy_options x = install_record();
    x.reflink_mode = r.reflink;
    // Existing rows need the in-place open. It truncates "b" before the clone is tried, which is
    // why their failing rows expect an empty file and not "old content".
    x.remove_dest_first = !r.existing;
    x.debug_report = true;
    engine_result e = in_dir([&] {
      return fail_syscall(SYS_ioctl, r.errnum, true, FICLONE) && copy_file(x, "a", "b");
    });
    // A failed copy reports its error, so failure without a message means the filter could not be
    // installed.
    if (e.status == 1 && e.err.empty()) GTEST_SKIP() << "seccomp filters are not available here";
    EXPECT_EQ(e.status, r.status);
    EXPECT_EQ(e.err, r.err);
    // The debug line is printed for failed copies too. Offload and hole detection leave "unknown"
    // only when the data is really copied, that is, in the rows with status 0.
    EXPECT_EQ(e.out, std::string("copy offload: ") + (r.status == 0 ? "yes" : "unknown") +
                         ", reflink: " + r.clone_word + ", sparse detection: " +
                         (r.status == 0 ? "no" : "unknown") + "\n");
    if (r.content == "-") {
      EXPECT_EQ(status_of(t / "b").st_ino, 0u);
    } else {
      EXPECT_EQ(read_file(t / "b"), r.content);
    }
  }
}

TEST_F(RegularFile, AttributesOnlyLeavesTheDataAlone) {
  t.write("a", "new");
  t.write("b", "old data");
  copy_options x = install_record();
  // Without copy_data the open has no O_TRUNC and no clone is tried, but the attributes are still
  // applied, hence mode 0600 with the old data.
  x.copy_data = false;
  x.remove_dest_first = false;
  x.debug_report = true;
  engine_result e = copy(x, "a", "b");
  EXPECT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(read_file(t / "b"), "old data");
  EXPECT_EQ(status_of(t / "b").st_mode & 07777, 0600u);
  EXPECT_EQ(e.out, "");  // no transfer, no debug line
}

TEST_F(RegularFile, DebugLineFollowsTheVerboseLine) {
  t.write("a", "data");
  copy_options x = install_record();
  x.verbose_output = x.debug_report = true;
  engine_result e = copy(x, "a", "b");
  EXPECT_EQ(e.status, 0) << e.err;
  // Only the order and the labels are checked, since the state words depend on the file system
  // under the temporary directory.
  ASSERT_EQ(e.out.rfind("'a' -> 'b'\ncopy offload: ", 0), 0u) << e.out;
  EXPECT_NE(e.out.find(", reflink: "), std::string::npos);
  EXPECT_NE(e.out.find(", sparse detection: "), std::string::npos);
}

TEST(TransferStateWords, EveryValue) {
  // Indexed by the enum's numeric value. The two enums are numbered differently: 3 is "SEEK_HOLE"
  // for the scan but has no word as a transfer state, and such gaps must give "unknown".
  const char* transfer[] = {"unknown", "no", "yes", "unknown", "unknown", "avoided",
                            "unsupported", "unknown"};
  const char* sparse[] = {"unknown", "no", "zeros", "SEEK_HOLE", "SEEK_HOLE + zeros",
                          "unknown", "unknown", "unknown"};
  for (int v = 0; v < 8; v++) {
    EXPECT_STREQ(transfer_state_word(static_cast<transfer_state>(v)), transfer[v]) << v;
    EXPECT_STREQ(sparse_scan_word(static_cast<sparse_scan>(v)), sparse[v]) << v;
  }
  // Values outside the tables must also give "unknown".
  EXPECT_STREQ(transfer_state_word(static_cast<transfer_state>(-1)), "unknown");
  EXPECT_STREQ(sparse_scan_word(static_cast<sparse_scan>(1000)), "unknown");
}

// The whole debug line of one plain copy on each file system this machine
// can mount: a clone where the file system shares data, else offload.
class DebugLineOn : public testing::TestWithParam<const char*> {};

TEST_P(DebugLineOn, PlainFile) {
  scratch_fs fs(GetParam());
  if (!fs.mounted()) GTEST_SKIP() << fs.why_not();
  // One MiB without a zero byte, so there is no hole to find and the copying case expects "sparse
  // detection: no".
  std::string data(1 << 20, 'x');
  std::string src = fs / "a";
  int fd = open(src.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
  close(fd);
  copy_options x = install_record();
  x.debug_report = true;
  engine_result e = run_engine([&] { return copy_file(x, src, fs / "b"); });
  EXPECT_EQ(e.status, 0) << e.err;
  // A successful clone returns before copy_file_contents, so offload and hole detection stay
  // "unknown". Elsewhere the clone is refused first and the data is then copied.
  bool clones = GetParam() == std::string("btrfs") || GetParam() == std::string("xfs");
  EXPECT_EQ(e.out, clones ? "copy offload: unknown, reflink: yes, sparse detection: unknown\n"
                          : "copy offload: yes, reflink: unsupported, sparse detection: no\n");
  // Compared inside EXPECT_TRUE so that a mismatch does not print both megabytes.
  EXPECT_TRUE(read_file(fs / "b") == data);
}

// Each file system is a test of its own, so one that cannot be mounted is skipped without hiding
// the others.
INSTANTIATE_TEST_SUITE_P(FileSystems, DebugLineOn,
                         testing::Values("tmpfs", "ext4", "btrfs", "xfs"));
