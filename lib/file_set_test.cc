#include "file_set.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "run_program.h"
#include "temp_dir.h"

namespace {

TEST(NameHash, SignedBytesAndRotation) {
  EXPECT_EQ(name_hash("", 79), 0u);
  EXPECT_EQ(name_hash("ab", 1000), (97u * 512 + 98) % 1000);
  EXPECT_EQ(name_hash("\xff", 1000), UINT64_MAX % 1000);  // -1, sign-extended
  // Nine bytes of 1: the first one travels 72 bits and comes back at bit 8.
  const uint64_t expected = (uint64_t{1} << 63) | (uint64_t{1} << 54) |
                            (uint64_t{1} << 45) | (uint64_t{1} << 36) |
                            (uint64_t{1} << 27) | (uint64_t{1} << 18) |
                            (uint64_t{1} << 9) | (uint64_t{1} << 8) | 1;
  EXPECT_EQ(name_hash("\x01\x01\x01\x01\x01\x01\x01\x01\x01", UINT64_MAX), expected);
}

struct stat status_of(const std::string& name) {
  struct stat st;
  EXPECT_EQ(lstat(name.c_str(), &st), 0) << name;
  return st;
}

TEST(FileSet, NamesOfTheSameEntry) {
  temp_dir tmp;
  mkdir((tmp / "dir").c_str(), 0755);
  mkdir((tmp / "dir/sub").c_str(), 0755);
  tmp.write("dir/a");
  ASSERT_EQ(link((tmp / "dir/a").c_str(), (tmp / "dir/b").c_str()), 0);
  tmp.write("dir/c");

  struct row {
    std::string added, asked;
    bool contained;
  } rows[] = {
      {tmp / "dir/a", tmp / "dir/a", true},
      {tmp / "dir/a", tmp / "./dir/a", true},    // another spelling of dir
      {tmp / "dir/./a", tmp / "dir//a", true},
      {tmp / "dir/sub/", tmp / "dir/sub", true},  // trailing slashes
      {tmp / "dir/sub", tmp / "dir/sub///", true},
      {tmp / "dir/a", tmp / "dir/b", false},      // two links of one file
      {tmp / "dir/a", tmp / "dir/c", false},      // another file
  };
  for (ht_hash_fn hash : {file_set_hash_name_inode, file_set_hash_inode}) {
    for (const row& r : rows) {
      ht_table* set = file_set_create(hash);
      ASSERT_NE(set, nullptr);
      struct stat added = status_of(r.added);
      EXPECT_FALSE(file_set_contains(set, r.added.c_str(), &added));
      file_set_add(set, r.added.c_str(), &added);
      struct stat asked = status_of(r.asked);
      EXPECT_EQ(file_set_contains(set, r.asked.c_str(), &asked), r.contained)
          << r.added << " / " << r.asked;
      // An equal item is not stored twice.
      file_set_add(set, r.asked.c_str(), &asked);
      EXPECT_EQ(ht_get_entry_count(set), r.contained ? 1u : 2u);
      ht_destroy(set);
    }
  }
}

TEST(FileSet, SameNameOtherFileIsNotContained) {
  ht_table* set = file_set_create(file_set_hash_name_inode);
  struct stat st = {};
  st.st_ino = 10;
  st.st_dev = 3;
  // Different identities never reach the file system.
  file_set_add(set, "/nonexistent/dir/f", &st);
  st.st_dev = 4;
  EXPECT_FALSE(file_set_contains(set, "/nonexistent/dir/f", &st));
  st.st_dev = 3;
  st.st_ino = 11;
  EXPECT_FALSE(file_set_contains(set, "/nonexistent/dir/f", &st));
  ht_destroy(set);
}

TEST(FileSet, AbsentSetIsEmpty) {
  struct stat st = {};
  file_set_add(nullptr, "x", &st);
  EXPECT_FALSE(file_set_contains(nullptr, "x", &st));
}

// The comparison of two items of one identity needs both directory parts;
// one that cannot be looked up ends the process with its name.
TEST(FileSetDeathTest, UnreadableDirectoryPartIsFatal) {
  temp_dir tmp;
  chmod(tmp.path().c_str(), 0755);
  ASSERT_EQ(mkdir((tmp / "locked").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((tmp / "locked/sub").c_str(), 0755), 0);
  // Closed to its owner too, for a suite run by an ordinary user.
  ASSERT_EQ(chmod((tmp / "locked").c_str(), 0), 0);
  struct stat st = {};
  st.st_ino = 77;
  st.st_dev = 5;
  // The child works from inside the temporary directory, so that the
  // message names exactly the relative directory part.
  auto compare = [&](const char* name) {
    if (chdir(tmp.path().c_str()) != 0) _exit(125);
    ht_table* set = file_set_create(file_set_hash_inode);
    file_set_add(set, name, &st);
    file_set_contains(set, name, &st);
  };
  EXPECT_EXIT(compare("nodir/f"), testing::ExitedWithCode(1),
              "^[^\n]*: 'nodir': No such file or directory\n$");
  EXPECT_EXIT(
      {
        become_nobody();
        compare("locked/sub/f");
      },
      testing::ExitedWithCode(1), "^[^\n]*: 'locked/sub': Permission denied\n$");
}

}  // namespace
