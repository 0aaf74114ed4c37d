// The suite's temporary directories go with everything in them, also where
// a test took its own permissions away from a directory: an ordinary user,
// who cannot pass over modes as the super-user does, included.
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "directory_entries.h"
#include "in_child.h"
#include "run_program.h"

TEST(TempDir, RemovesDirectoriesItsOwnerMayNotReadSearchOrWrite) {
  temp_dir outer;  // where the unprivileged user's directory is made
  if (geteuid() == 0) {
    ASSERT_EQ(chown(outer.path().c_str(), unprivileged_uid(), unprivileged_gid()), 0);
  }
  int status = run_in_child([&] {
    become_nobody();
    if (setenv("TMPDIR", outer.path().c_str(), 1) != 0) return 2;
    temp_dir tmp;
    // Each directory holds a directory and a file; "nested" puts one
    // closed directory inside another.
    const struct {
      const char* name;
      mode_t mode;
    } rows[] = {{"none", 0}, {"write_search", 0300}, {"search", 0100}, {"read_search", 0500},
                {"read_write", 0600}, {"nested", 0}, {"nested/inner", 0300}};
    for (const auto& row : rows) {
      std::string dir = tmp / row.name;
      if (mkdir(dir.c_str(), 0755) != 0 || mkdir((dir + "/sub").c_str(), 0755) != 0) return 3;
      tmp.write(std::string(row.name) + "/file");
    }
    for (int i = sizeof rows / sizeof rows[0] - 1; i >= 0; i--)
      if (chmod((tmp / rows[i].name).c_str(), rows[i].mode) != 0) return 4;
    return 0;
  });
  EXPECT_EQ(status, 0) << "the unprivileged child could not make its tree";
  EXPECT_EQ(directory_entries(outer.path()), std::vector<std::string>{});
}
