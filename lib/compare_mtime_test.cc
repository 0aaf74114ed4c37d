#include "compare_mtime.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "temp_dir.h"

namespace {

// Each check starts from an unknown device: the step learnt for a device is
// remembered for the rest of the process.
dev_t fresh_device() {
  static dev_t next = 0x7e570000;
  return next++;
}

timespec at(time_t s, long ns) { return {s, ns}; }

struct stat status_of(timespec a, timespec c, timespec m, dev_t device) {
  struct stat st = {};
  st.st_atim = a;
  st.st_ctim = c;
  st.st_mtim = m;
  st.st_dev = device;
  return st;
}

struct stat source_at(time_t s, long ns) { return status_of({}, {}, at(s, ns), 0); }

void set_times(const std::string& name, timespec a, timespec m) {
  timespec times[2] = {a, m};
  ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

struct stat real_status(const std::string& name) {
  struct stat st = {};
  EXPECT_EQ(lstat(name.c_str(), &st), 0);
  return st;
}

constexpr const char* absent = "/nonexistent/dest";  // a probe of it fails

}  // namespace

TEST(CompareMtime, PlainComparison) {
  struct row {
    timespec dest, source;
    int expected;
  } rows[] = {
      {at(10, 0), at(10, 0), 0},   {at(10, 0), at(10, 1), -1}, {at(10, 2), at(10, 1), 1},
      {at(9, 999999999), at(10, 0), -1}, {at(11, 0), at(10, 999999999), 1},
      {at(-5, 0), at(5, 0), -1},
  };
  for (const row& r : rows) {
    struct stat d = status_of(r.dest, r.dest, r.dest, fresh_device());
    struct stat s = source_at(r.source.tv_sec, r.source.tv_nsec);
    EXPECT_EQ(compare_mtime(absent, &d, &s, 0), r.expected)
        << r.dest.tv_sec << "." << r.dest.tv_nsec << " vs " << r.source.tv_sec << "."
        << r.source.tv_nsec;
  }
}

TEST(CompareMtime, DecidedWithoutProbing) {
  // An absent destination would make any probe fail with -2.
  struct row {
    timespec a, c, m, source;
    int expected;
  } rows[] = {
      {at(1, 0), at(1, 0), at(2, 0), at(10, 0), -1},   // 8 seconds older
      {at(1, 0), at(1, 0), at(18, 0), at(10, 0), 1},   // 8 seconds newer
      {at(9, 0), at(9, 0), at(10, 0), at(10, 0), 0},   // equal
      {at(9, 0), at(9, 0), at(11, 0), at(10, 5), 1},   // newer seconds
      {at(9, 0), at(9, 0), at(10, 5), at(10, 3), 1},   // newer nanoseconds
      {at(9, 0), at(9, 0), at(10, 0), at(11, 500000000), -1},  // older than the truncated source
      {at(9, 0), at(9, 0), at(10, 0), at(10, 123456789), 0} /* probe */,
      {at(9, 123456789), at(9, 0), at(10, 0), at(10, 3), -1},  // nanosecond times: step 1
      {at(9, 0), at(9, 0), at(10, 500), at(10, 1600), -1},     // finer than the guess of 100
  };
  for (const row& r : rows) {
    struct stat d = status_of(r.a, r.c, r.m, fresh_device());
    struct stat s = source_at(r.source.tv_sec, r.source.tv_nsec);
    errno = 0;
    int result = compare_mtime(absent, &d, &s, truncate_source_time);
    if (&r == &rows[6]) {
      EXPECT_EQ(result, -2) << "only a probe can tell";
      EXPECT_EQ(errno, ENOENT);
    } else {
      EXPECT_EQ(result, r.expected) << r.m.tv_sec << "." << r.m.tv_nsec;
    }
  }
}

TEST(CompareMtime, NanosecondStepIsRemembered) {
  dev_t device = fresh_device();
  struct stat d = status_of(at(9, 0), at(9, 0), at(10, 123456789), device);
  struct stat s = source_at(10, 123456790);
  EXPECT_EQ(compare_mtime(absent, &d, &s, truncate_source_time), -1);
  // The device is now known: whole-second times are compared as they are,
  // without a probe.
  d = status_of(at(9, 0), at(9, 0), at(10, 0), device);
  s = source_at(10, 700000000);
  EXPECT_EQ(compare_mtime(absent, &d, &s, truncate_source_time), -1);
}

// A guess kept from an earlier destination of the device falls to what the
// next destination's own times show; the probe then starts from a digit the
// times can carry.
TEST(CompareMtime, GuessFallsToTheDestinationsOwnTimes) {
  dev_t device = fresh_device();
  // Times in hundreds of nanoseconds, decided at once: the guess is now 100.
  struct stat d = status_of(at(9, 0), at(9, 0), at(10, 100), device);
  struct stat s = source_at(10, 0);
  EXPECT_EQ(compare_mtime(absent, &d, &s, truncate_source_time), 1);
  // Tens of nanoseconds: 10.000000110 is older than 10.000000150 truncated
  // to tens, with no probe needed.
  d = status_of(at(9, 0), at(9, 0), at(10, 110), device);
  s = source_at(10, 150);
  EXPECT_EQ(compare_mtime(absent, &d, &s, truncate_source_time), -1);

  // A guess of one second, then a destination at 10.9 seconds: the probe
  // adds 11111111 nanoseconds, not a second's worth that no time can hold.
  temp_dir tmp;
  std::string name = tmp.write("dest");
  device = fresh_device();
  d = status_of(at(9, 0), at(9, 0), at(10, 0), device);
  s = source_at(9, 500000000);
  EXPECT_EQ(compare_mtime(name.c_str(), &d, &s, truncate_source_time), 1);
  set_times(name, at(9, 0), at(10, 900000000));
  d = real_status(name);
  d.st_ctim = at(9, 0);
  d.st_dev = device;
  s = source_at(10, 950000000);
  EXPECT_EQ(compare_mtime(name.c_str(), &d, &s, truncate_source_time), -1);
  EXPECT_EQ(real_status(name).st_mtim.tv_nsec, 900000000);
}

TEST(CompareMtime, ProbeOnAFineFileSystemRestoresTheTime) {
  temp_dir tmp;
  std::string name = tmp.write("dest");
  set_times(name, at(9, 0), at(10, 0));
  int dir_fd = open(tmp.path().c_str(), O_RDONLY | O_DIRECTORY);
  // Whole-second times everywhere, as a coarse file system would show.
  struct stat d = real_status(name);
  d.st_ctim = at(10, 0);
  d.st_dev = fresh_device();
  struct stat s = source_at(10, 700000000);
  EXPECT_EQ(compare_mtime_at(dir_fd, "dest", &d, &s, truncate_source_time), -1)
      << "the probe shows nanoseconds: the source is not truncated";
  struct stat after = real_status(name);
  EXPECT_EQ(after.st_mtim.tv_sec, 10);
  EXPECT_EQ(after.st_mtim.tv_nsec, 0);
  EXPECT_EQ(after.st_atim.tv_sec, 9);
  close(dir_fd);
}

namespace {

// A small file system image mounted through a loop device, for timestamp
// steps the machine's own file systems do not have.
class CoarseFileSystem : public testing::Test {
 protected:
  void mount_image(const std::string& mkfs_command, const std::string& type) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: mounting a disk image";
    std::string image = tmp_ / "image";
    mount_point_ = tmp_ / "mnt";
    mkdir(mount_point_.c_str(), 0755);
    std::string make = "truncate -s 16M " + image + " && " + mkfs_command + " " + image +
                       " >/dev/null 2>&1";
    if (system(make.c_str()) != 0) GTEST_SKIP() << "cannot make a " << type << " image";
    std::string mount = "mount -t " + type + " -o loop " + image + " " + mount_point_ +
                        " >/dev/null 2>&1";
    if (system(mount.c_str()) != 0)
      GTEST_SKIP() << "this machine cannot mount a " << type << " image (no loop device or "
                   << "no kernel support)";
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_ && umount(mount_point_.c_str()) != 0) umount2(mount_point_.c_str(), MNT_DETACH);
  }
  std::string path(const std::string& name) { return mount_point_ + "/" + name; }

  temp_dir tmp_;
  std::string mount_point_;
  bool mounted_ = false;
};

}  // namespace

TEST_F(CoarseFileSystem, OneSecondSteps) {
  mount_image("mkfs.ext4 -q -F -I 128", "ext4");
  if (IsSkipped()) return;
  std::string name = path("dest");
  ASSERT_EQ(close(open(name.c_str(), O_WRONLY | O_CREAT, 0644)), 0);
  set_times(name, at(9, 0), at(10, 0));  // one odd second among the times
  struct stat d = real_status(name);
  ASSERT_EQ(d.st_ctim.tv_nsec, 0) << "this image should keep whole seconds";
  d.st_dev = fresh_device();
  struct stat s = source_at(10, 700000000);
  EXPECT_EQ(compare_mtime(name.c_str(), &d, &s, 0), -1) << "raw times differ";
  EXPECT_EQ(compare_mtime(name.c_str(), &d, &s, truncate_source_time), 0);
  struct stat after = real_status(name);
  EXPECT_EQ(after.st_mtim.tv_sec, 10);
  EXPECT_EQ(after.st_atim.tv_sec, 9);

  // The step is confirmed for the device: no further probe is needed.
  struct stat other = status_of(at(20, 0), at(20, 0), at(20, 0), d.st_dev);
  struct stat s2 = source_at(20, 999999999);
  EXPECT_EQ(compare_mtime(absent, &other, &s2, truncate_source_time), 0);
  s2 = source_at(21, 100);
  EXPECT_EQ(compare_mtime(absent, &other, &s2, truncate_source_time), -1);
}

TEST_F(CoarseFileSystem, TwoSecondSteps) {
  mount_image("mkfs.vfat", "vfat");
  if (IsSkipped()) return;
  std::string name = path("dest");
  ASSERT_EQ(close(open(name.c_str(), O_WRONLY | O_CREAT, 0644)), 0);
  set_times(name, at(12, 0), at(12, 0));
  struct stat d = real_status(name);
  ASSERT_EQ(d.st_mtim.tv_sec, 12);
  // Access dates and creation times follow other rules on this file system;
  // only the modification time's step is at issue.
  d.st_atim = d.st_ctim = d.st_mtim;
  d.st_dev = fresh_device();
  struct stat s = source_at(13, 500000000);
  EXPECT_EQ(compare_mtime(name.c_str(), &d, &s, truncate_source_time), 0);
  EXPECT_EQ(real_status(name).st_mtim.tv_sec, 12) << "the probe's time is put back";
  struct stat other = status_of(at(14, 0), at(14, 0), at(14, 0), d.st_dev);
  struct stat s2 = source_at(15, 999999999);
  EXPECT_EQ(compare_mtime(absent, &other, &s2, truncate_source_time), 0);
}
