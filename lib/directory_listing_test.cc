/*
 * Checks the listing functions against real temporary directories: completeness, each order, an
 * empty directory, a partly read stream and errno on failure. names_of() turns the packed buffer
 * into a vector, so one comparison covers both content and order. The tests own the listings they
 * get and free them.
 */
#include "directory_listing.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "in_child.h"
#include "run_program.h"
#include "temp_dir.h"

namespace {

// Steps over a name and its NUL at a time, so "a\0b\0\0" gives {"a", "b"}. The loop stops at an
// empty name, which no directory entry can have; an empty listing gives an empty vector.
std::vector<std::string> names_of(const char* listing) {
  std::vector<std::string> names;
  for (const char* p = listing; *p != '\0'; p += strlen(p) + 1) names.push_back(p);
  return names;
}

}  // namespace

TEST(DirectoryListing, ThreeOrders) {
  temp_dir tmp;
  std::vector<std::string> created;
  // Enough long names to outgrow the first buffers.
  for (int i = 0; i < 300; i++) {
    // 7919 and 1000 share no factor, so the 300 suffixes are distinct, and they come out of order:
    // 0, 919, 838 for i = 0, 1, 2.
    std::string name = "entry-with-a-long-name-" + std::to_string((i * 7919) % 1000);
    tmp.write(name);
    created.push_back(name);
  }
  mkdir((tmp / ".hidden").c_str(), 0755);
  created.push_back(".hidden");
  std::vector<std::string> by_name = created;
  std::sort(by_name.begin(), by_name.end());

  for (list_order order : {list_unsorted, list_by_name, list_by_inode}) {
    char* listing = list_directory(tmp.path().c_str(), order);
    ASSERT_NE(listing, nullptr);
    std::vector<std::string> names = names_of(listing);
    free(listing);
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, by_name) << "order " << order;  // no "." or "..", nothing missing
    if (order == list_by_name) {
      EXPECT_EQ(names, by_name);
    }
    if (order == list_by_inode) {
      // The strict comparison needs distinct, non-zero inodes, which holds because each entry is a
      // separate file, not a second link.
      ino_t previous = 0;
      for (const std::string& n : names) {
        struct stat st;
        ASSERT_EQ(lstat((tmp / n).c_str(), &st), 0);
        EXPECT_LT(previous, st.st_ino);
        previous = st.st_ino;
      }
    }
  }
}

TEST(DirectoryListing, EmptyDirectoryIsOneNul) {
  temp_dir tmp;
  for (list_order order : {list_unsorted, list_by_name, list_by_inode}) {
    char* listing = list_directory(tmp.path().c_str(), order);
    ASSERT_NE(listing, nullptr);
    EXPECT_EQ(listing[0], '\0');
    free(listing);
  }
}

TEST(DirectoryListing, StreamListsTheRemainingEntries) {
  temp_dir tmp;
  tmp.write("a");
  tmp.write("b");
  DIR* dir = opendir(tmp.path().c_str());
  ASSERT_NE(dir, nullptr);
  // Skip entries until one real name has been read.
  std::string first;
  // readdir promises no order, so the name consumed here is remembered and the other one is
  // expected from the stream.
  while (const dirent* e = readdir(dir)) {
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
      first = e->d_name;
      break;
    }
  }
  char* listing = list_directory_stream(dir, list_by_name);
  ASSERT_NE(listing, nullptr);
  EXPECT_EQ(names_of(listing), std::vector<std::string>{first == "a" ? "b" : "a"});
  free(listing);
  closedir(dir);
}

TEST(DirectoryListing, Failures) {
  temp_dir tmp;
  tmp.write("file");
  errno = 0;
  EXPECT_EQ(list_directory((tmp / "missing").c_str(), list_by_name), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(list_directory((tmp / "file").c_str(), list_unsorted), nullptr);
  EXPECT_EQ(errno, ENOTDIR);
  EXPECT_EQ(list_directory((tmp / "file/").c_str(), list_unsorted), nullptr);
  EXPECT_EQ(errno, ENOTDIR);

  ASSERT_EQ(mkdir((tmp / "closed").c_str(), 0), 0);
  std::string closed = tmp / "closed";
  // Mode 0 does not stop root from reading a directory, hence the change of user, made in a child
  // so that the test process keeps its own.
  int status = run_in_child([&] {
    become_nobody();
    return list_directory(closed.c_str(), list_by_inode) == nullptr && errno == EACCES ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
}
