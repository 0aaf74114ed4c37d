/*
 * Checks the look-up name and the name built beside a destination on plain strings, without
 * touching the file system.
 */
#include "copy_job.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

TEST(CopyJob, NamesBesideTheDestination) {
  struct row {
    const char* dst_name;
    const char* dst_relname;
    const char* lookup;  // the name the destination is looked up by
    const char* beside;  // what name_beside("b~") gives
  } rows[] = {
      {"dir/sub/f", "sub/f", "sub/f", "dir/b~"},
      {"dir/f", "f", "f", "dir/b~"},
      {"f", "f", "f", "b~"},
      {"dir/", "", ".", "dir/b~"},
  };
  // In the first row "sub/" goes too, because the new name replaces the whole relative tail; an
  // empty tail keeps all of "dir/".
  for (const row& r : rows) {
    copy_job job;
    job.dst_name = r.dst_name;
    job.dst_relname = r.dst_relname;
    EXPECT_STREQ(job.lookup_name(), r.lookup) << r.dst_name;
    char* beside = job.name_beside("b~");
    EXPECT_EQ(std::string(beside), r.beside) << r.dst_name;
    free(beside);
  }
}
