/*
 * Checks that two names match only when their final components are equal and their directory parts
 * are the same directory, with plain paths and with descriptors. The entries x and y are never
 * created, since only the directory parts are looked up.
 */
#include "same_entry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "temp_dir.h"

TEST(SameEntry, ComparesComponentAndDirectory) {
  temp_dir tmp;
  mkdir((tmp / "d").c_str(), 0755);
  mkdir((tmp / "e").c_str(), 0755);
  ASSERT_EQ(symlink("d", (tmp / "link").c_str()), 0);
  std::string d = tmp / "d";
  struct row {
    std::string a, b;
    bool same;
  } rows[] = {
      {d + "/x", d + "/x", true},
      {d + "//x/", d + "/./x", true},   // slashes and "." in the directory part
      {d + "/x", tmp / "e/../d/x", true},
      {d + "/x", d + "/y", false},
      {d + "/x", d + "/xy", false},
      {d + "/x", tmp / "e/x", false},
      {d + "/x", tmp / "link/x", false},  // a link to the directory is another entry
      {d + "/x", tmp / "link/./x", true},  // ...unless it is followed on the way
  };
  for (const row& r : rows)
    EXPECT_EQ(same_entry_name(r.a.c_str(), r.b.c_str()), r.same) << r.a << " " << r.b;

  // The entry d/x is reached from d and from its parent; a bare x under both descriptors has equal
  // final components but different directories.
  int dir_fd = open(d.c_str(), O_RDONLY | O_DIRECTORY);
  int tmp_fd = open(tmp.path().c_str(), O_RDONLY | O_DIRECTORY);
  EXPECT_TRUE(same_entry_name_at(dir_fd, "x", tmp_fd, "d/x"));
  EXPECT_FALSE(same_entry_name_at(dir_fd, "x", tmp_fd, "x"));
  close(dir_fd);
  close(tmp_fd);
}

TEST(SameEntryDeathTest, MissingDirectoryPartEndsTheProcess) {
  temp_dir tmp;
  // The same name is passed twice because equal final components are needed to reach the failing
  // look-up.
  std::string name = tmp / "nodir/x";
  EXPECT_EXIT(same_entry_name(name.c_str(), name.c_str()), testing::ExitedWithCode(1),
              "nodir'?: No such file or directory");
  // Different final components answer without looking anything up.
  EXPECT_FALSE(same_entry_name(name.c_str(), (tmp / "nodir/y").c_str()));
}
