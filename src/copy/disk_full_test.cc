// A copy onto a file system that fills up: the failure names the
// destination, and the old file never leaves its name.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "backup_name.h"
#include "engine_run.h"
#include "in_child.h"
#include "temp_dir.h"

namespace {

// In a child: a private mount namespace with a 256 KiB tmpfs at DIR (for
// an ordinary user, in a user namespace of its own).
bool mount_small_tmpfs(const std::string& dir) {
  return (geteuid() == 0 || enter_own_user_namespace()) && unshare(CLONE_NEWNS) == 0 &&
         mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=256k") == 0 &&
         drop_namespace_capabilities();
}

}  // namespace

TEST(DiskFull, FailureNamesTheDestinationAndLeavesTheOldFile) {
  temp_dir t;
  std::string big(1 << 20, 'n');
  t.write("a", big);
  mkdir((t / "full").c_str(), 0755);
  struct row {
    backup_type type;
    std::string out;
  } rows[] = {
      // Nothing was removed or backed up: nothing is announced.
      {no_backups, ""},
      {simple_backups, ""},
  };
  std::string refused;  // skipped after the loop, so that no trace is in the reason
  for (const row& r : rows) {
    SCOPED_TRACE(r.type);
    copy_options x = install_record();
    x.backup_type = r.type;
    x.verbose_output = true;
    engine_result e = run_engine([&] {
      if (chdir(t.path().c_str()) != 0) return false;
      if (!mount_small_tmpfs("full")) {
        fprintf(stderr, "mount refused: %s", strerror(errno));
        return false;
      }
      backup_suffix = "~";
      int fd = open("full/b", O_WRONLY | O_CREAT, 0644);
      if (fd < 0 || write(fd, "old", 3) != 3 || close(fd) != 0) return false;
      bool ok = copy_file(x, "a", "full/b");
      // What the mount shows is gone with the child: report it on stdout.
      printf("[b=%s]", read_file("full/b").c_str());
      DIR* d = opendir("full");
      printf("[entries");
      while (const dirent* entry = d != nullptr ? readdir(d) : nullptr)
        if (entry->d_name[0] != '.') printf(" %s", entry->d_name);
      printf("]");
      if (d != nullptr) closedir(d);
      return ok;
    });
    if (e.err.rfind("mount refused", 0) == 0) {
      refused = e.err;
      break;
    }
    EXPECT_EQ(e.status, 1);
    EXPECT_NE(e.err.find("'full/b': No space left on device\n"), std::string::npos) << e.err;
    EXPECT_EQ(e.err.rfind("install: ", 0), 0u) << e.err;
    EXPECT_EQ(e.out.rfind(r.out, 0), 0u) << e.out;
    // The old file is back (or was never gone), and nothing else is left.
    EXPECT_NE(e.out.find("[b=old][entries b]"), std::string::npos) << e.out;
  }
  if (!refused.empty()) GTEST_SKIP() << refused;
}
