#include "copied_files.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class CopiedFiles : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    static bool created = false;
    if (!created) copied_files_init();
    created = true;
  }
};

TEST_F(CopiedFiles, RemembersByDeviceAndInode) {
  EXPECT_EQ(copied_files_add("dst/one", 42, 7), nullptr);
  EXPECT_EQ(copied_files_add("dst/other-device", 42, 8), nullptr);
  EXPECT_EQ(copied_files_add("dst/other-inode", 42 + 131, 7), nullptr);  // same bucket

  // A second destination for a known source gets the first one back.
  const char* earlier = copied_files_add("dst/two", 42, 7);
  ASSERT_NE(earlier, nullptr);
  EXPECT_STREQ(earlier, "dst/one");
  EXPECT_STREQ(copied_files_find(42, 7), "dst/one");
  EXPECT_STREQ(copied_files_find(42, 8), "dst/other-device");
  EXPECT_STREQ(copied_files_find(42 + 131, 7), "dst/other-inode");
  EXPECT_EQ(copied_files_find(43, 7), nullptr);

  // The name is a copy: the caller's buffer may change.
  std::string name = "dst/mine";
  EXPECT_EQ(copied_files_add(name.c_str(), 99, 7), nullptr);
  name[0] = 'X';
  EXPECT_STREQ(copied_files_find(99, 7), "dst/mine");
}

TEST_F(CopiedFiles, ForgettingAllowsANewName) {
  EXPECT_EQ(copied_files_add("first", 500, 1), nullptr);
  copied_files_forget(500, 1);
  EXPECT_EQ(copied_files_find(500, 1), nullptr);
  copied_files_forget(500, 1);  // nothing left to forget
  copied_files_forget(501, 1);
  EXPECT_EQ(copied_files_add("second", 500, 1), nullptr);
  EXPECT_STREQ(copied_files_add("third", 500, 1), "second");
}

}  // namespace
