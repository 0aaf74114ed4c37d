/*
 * Reads real symbolic links in a temporary directory, by path and relative to a descriptor, and
 * compares the text with what was stored. A second test checks the errno of failed reads.
 */
#include "read_link.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "temp_dir.h"

TEST(ReadLink, TargetsOfAnyLengthWithAnyHint) {
  temp_dir tmp;
  int dir_fd = open(tmp.path().c_str(), O_RDONLY | O_DIRECTORY);
  // Lengths around the stack buffer, the first heap buffer and their doublings.
  for (size_t length : {1, 127, 128, 129, 200, 256, 1024, 1025, 1026, 4000}) {
    std::string target(length, 't');
    for (size_t i = 0; i < length; i += 50) target[i] = '/';
    std::string name = "link" + std::to_string(length);
    ASSERT_EQ(symlink(target.c_str(), (tmp / name).c_str()), 0);
    // The hints may be absent, exact, too small or too large. A hint of 1 starts with 2 bytes, so
    // the 4000-byte target is reached by doubling up to 4096.
    for (size_t hint : {size_t{0}, length, length - 1, length + 1, size_t{1}, size_t{5000}}) {
      char* got = read_link_sized((tmp / name).c_str(), hint);
      ASSERT_NE(got, nullptr) << length << " hint " << hint;
      EXPECT_EQ(got, target) << length << " hint " << hint;
      free(got);
      got = read_link_sized_at(dir_fd, name.c_str(), hint);
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(got, target);
      free(got);
    }
  }
  close(dir_fd);
}

TEST(ReadLink, Failures) {
  temp_dir tmp;
  tmp.write("file");
  // 0 fails while using the stack buffer, 10 while holding a heap buffer that must be freed
  // without losing errno.
  for (size_t hint : {0, 10}) {
    errno = 0;
    EXPECT_EQ(read_link_sized((tmp / "file").c_str(), hint), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(read_link_sized((tmp / "missing").c_str(), hint), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(read_link_sized((tmp / "file/x").c_str(), hint), nullptr);
    EXPECT_EQ(errno, ENOTDIR);
  }
}
