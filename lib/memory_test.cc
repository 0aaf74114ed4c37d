#include "memory.h"

#include <gtest/gtest.h>
#include <stdlib.h>

TEST(GrowArray, FirstAllocationHolds128Bytes) {
  int64_t count = 0;
  void* p = grow_array_or_die(nullptr, &count, 1, -1, 16);
  EXPECT_EQ(count, 8);
  p = grow_array_or_die(p, &count, 1, -1, 16);
  EXPECT_EQ(count, 12);
  free(p);
}

TEST(GrowArray, Table) {
  struct row {
    int64_t count, min_increment, max_count, element_size, expected;
  } rows[] = {
      {0, 1, -1, 1, 128},      // small arrays start at 128 bytes
      {200, 1, -1, 1, 300},    // then grow by half
      {3, 1, -1, 100, 4},      // 400 bytes is above the floor: no rounding up
      {100, 10, 120, 4, 120},  // capped by the maximum
      {100, 10, 120, 1, 128},  // the 128-byte floor applies after the cap
      {10, 50, -1, 100, 60},   // the minimum increment wins over half
      {7, 1, -1, 200, 10},     // 10 elements of 200 bytes
  };
  for (const row& r : rows) {
    int64_t count = r.count;
    void* block = malloc(static_cast<size_t>(r.count * r.element_size) + 1);
    block = grow_array_or_die(block, &count, r.min_increment, r.max_count, r.element_size);
    EXPECT_EQ(count, r.expected) << "from " << r.count << " size " << r.element_size;
    free(block);
  }
}

TEST(GrowArrayDeathTest, PastTheMaximumIsExhaustion) {
  int64_t count = 10;
  EXPECT_EXIT(grow_array_or_die(nullptr, &count, 5, 12, 64), testing::ExitedWithCode(1),
              "memory exhausted");
}

TEST(GrowArrayDeathTest, OverflowIsExhaustion) {
  int64_t count = INT64_MAX / 2;
  EXPECT_EXIT(grow_array_or_die(nullptr, &count, INT64_MAX / 2 + 10, -1, 1),
              testing::ExitedWithCode(1), "memory exhausted");
}

TEST(Memory, ResizeToZeroIsNotNull) {
  void* p = resize_or_die(nullptr, 0);
  EXPECT_NE(p, nullptr);
  free(p);
  char* s = dup_string_or_die("abc");
  EXPECT_STREQ(s, "abc");
  free(s);
}

TEST(MemoryDeathTest, ArrayOverflowIsExhaustion) {
  EXPECT_EXIT(alloc_array_or_die(SIZE_MAX / 2, 3), testing::ExitedWithCode(1),
              "memory exhausted");
}
