/*
 * Checks by content which file wins under replace_only_older: the destination still reads "old" or
 * has become "new". Each test enters a temporary directory, sets both modification times
 * explicitly and runs copy_names inside run_captured. One test compares times down to a
 * nanosecond; the other needs a mounted file system with whole-second times.
 */
#include "replace_only_older.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "modes_test_support.h"
#include "temp_dir.h"

namespace {

void set_mtime(const std::string& path, time_t atime, time_t sec, long nsec) {
  struct timespec times[2] = {{atime, 0}, {sec, nsec}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

copy_options older_record() {
  copy_options x = tree_record();
  x.replace_only_older = true;
  return x;
}

TEST(ReplaceOnlyOlder, NewerOrEqualDestinationStays) {
  temp_dir tmp;
  in_directory here(tmp.path());
  struct {
    long src_sec, src_nsec, dst_sec, dst_nsec;
    bool replaced;
  } cases[] = {
      {100, 0, 200, 0, false},  // newer
      {100, 5, 100, 5, false},  // as new
      {100, 6, 100, 5, true},   // one nanosecond older
      {300, 0, 200, 0, true},
  };
  // Both files are made again in each round, because a replaced destination already reads "new".
  for (const auto& c : cases) {
    make_file("src", "new", 0644);
    make_file("dst", "old", 0644);
    set_mtime("src", 1, c.src_sec, c.src_nsec);
    set_mtime("dst", 1, c.dst_sec, c.dst_nsec);
    copy_options x = older_record();
    captured r = run_captured([&] { return copy_names(x, "src", "dst"); });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file("dst"), c.replaced ? "new" : "old") << c.src_sec << "." << c.src_nsec;
  }
}

// On a file system that keeps whole seconds, a copy made with the source's
// times is as new as the source, though its raw time is older.
TEST(ReplaceOnlyOlder, OneSecondTimestamps) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: mounting a disk image";
  temp_dir tmp;
  in_directory here(tmp.path());
  mkdir("mnt", 0755);
  make_file("src", "new", 0644);
  set_mtime("src", 9, 10, 700000000);
  captured r = run_captured([&] {
    if (!private_mounts()) return cannot_mount;
    // Inodes of 128 bytes leave ext4 no room for the sub-second part of a time.
    std::string make =
        "truncate -s 16M image && mkfs.ext4 -q -F -I 128 image >/dev/null 2>&1 && "
        "mount -t ext4 -o loop image mnt >/dev/null 2>&1";
    if (system(make.c_str()) != 0) return cannot_mount;
    make_file("mnt/dst", "old", 0644);
    set_mtime("mnt/dst", 9, 10, 0);  // one odd second among its times
    struct stat st;
    // The distinct return values 10, 11 and 12 show in r.status which step failed.
    if (stat("mnt/dst", &st) != 0 || st.st_mtim.tv_nsec != 0) return 10;
    copy_options x = older_record();
    x.copy_timestamps = true;
    // The source's 10.7 s is cut to 10 s, equal to the destination's time, so "old" stays and the
    // next copy can still replace it.
    if (!copy_names(x, "src", "mnt/dst") || read_file("mnt/dst") != "old") return 11;
    x.copy_timestamps = false;  // raw times: the destination is older
    if (!copy_names(x, "src", "mnt/dst") || read_file("mnt/dst") != "new") return 12;
    return 0;
  });
  if (r.status == cannot_mount)
    GTEST_SKIP() << "this machine cannot mount an ext4 image in a private namespace";
  EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
