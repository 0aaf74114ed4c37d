/*
 * Runs each file name function over a table of inputs and expected results, chosen around empty
 * names, names made only of slashes, and repeated or trailing slashes. The variants ending in
 * _or_die are held to the same rows as the plain ones. Strings returned by the functions that
 * allocate are freed within the loop.
 */
#include "file_name.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

TEST(FileName, FinalComponent) {
  struct row {
    const char* name;
    const char* component;
    size_t length;
  } rows[] = {
      {"a/b/", "b/", 1}, {"///", "", 0},  {"/a", "a", 1},     {"a", "a", 1},
      {"", "", 0},       {"a//bc//", "bc//", 2}, {"//x", "x", 1}, {"a/b", "b", 1},
  };
  for (const row& r : rows) {
    const char* c = final_component(r.name);
    EXPECT_STREQ(c, r.component) << r.name;
    EXPECT_EQ(final_component_length(c), r.length) << r.name;
  }
  // final_component() skips leading slashes and so never returns these; passed directly, they show
  // the minimum length of 1.
  EXPECT_EQ(final_component_length("/"), 1u);
  EXPECT_EQ(final_component_length("//"), 1u);
}

TEST(FileName, DirectoryPart) {
  struct row {
    const char* name;
    const char* part;
    size_t length;
  } rows[] = {
      {"a", ".", 0},      {"/a", "/", 1},    {"//a", "/", 1},  {"a/b", "a", 1},
      {"a//b//", "a", 1}, {"///", "/", 1},   {"", ".", 0},     {"a/b/c/", "a/b", 3},
      {"/a/b", "/a", 2},  {"a/", ".", 0},
  };
  for (const row& r : rows) {
    // The length and the string differ for names without a directory part: "a/" has length 0, yet
    // its part is ".".
    EXPECT_EQ(directory_part_length(r.name), r.length) << r.name;
    char* part = directory_part(r.name);
    EXPECT_STREQ(part, r.part) << r.name;
    free(part);
    part = directory_part_or_die(r.name);
    EXPECT_STREQ(part, r.part) << r.name;
    free(part);
  }
}

TEST(FileName, Join) {
  struct row {
    const char* dir;
    const char* base;
    const char* joined;
  } rows[] = {
      {"dir/", "f", "dir/f"}, {"dir", "/f", "dir/f"}, {"", "f", "f"},       {"/", "f", "/f"},
      {"", "/x", "./x"},      {"/", "/x", "/./x"},    {"dir", "f", "dir/f"}, {"a//", "b/", "a/b/"},
      {"dir", "", "dir/"},
  };
  for (const row& r : rows) {
    char* base = nullptr;
    char* joined = join_file_name(r.dir, r.base, &base);
    ASSERT_NE(joined, nullptr);
    EXPECT_STREQ(joined, r.joined) << r.dir << " + " << r.base;
    EXPECT_STREQ(base, r.base) << r.dir << " + " << r.base;
    // Equal text is not enough, as the pointer must lie inside the joined string: for "dir" and
    // "/f" it is at offset 3, and 3 + 2 is the full length 5.
    EXPECT_EQ(base + std::string(r.base).size(), joined + std::string(r.joined).size());
    free(joined);
    // A null third argument is allowed when the position of the base is not wanted.
    joined = join_file_name_or_die(r.dir, r.base, nullptr);
    EXPECT_STREQ(joined, r.joined);
    free(joined);
  }
}

TEST(FileName, ClassifyDots) {
  struct row {
    const char* bytes;
    size_t length;
    dot_name kind;
  } rows[] = {
      {".", 1, dot_name::dot},      {"..", 2, dot_name::dot_dot}, {"...", 3, dot_name::entry},
      {".a", 2, dot_name::entry},   {"a.", 2, dot_name::entry},   {"", 0, dot_name::entry},
      {"./", 1, dot_name::dot},     {"../x", 2, dot_name::dot_dot}, {".x", 1, dot_name::dot},
  };
  // Some rows give a length shorter than the string, such as "../x" with 2, to show that bytes
  // beyond it are ignored.
  for (const row& r : rows)
    EXPECT_EQ(classify_dots(r.bytes, r.length), r.kind) << r.bytes << " " << r.length;
}
