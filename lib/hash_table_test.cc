#include "hash_table.h"

#include <errno.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Entries are small integers disguised as pointers, hashed by value, so
// that tests place them in chosen buckets.
void* E(uintptr_t v) { return reinterpret_cast<void*>(v); }
uintptr_t V(const void* e) { return reinterpret_cast<uintptr_t>(e); }
uint64_t value_hash(const void* e, uint64_t n) { return V(e) % n; }

// Lets the next ALLOWED allocations of the tables succeed and fails the
// rest; counts every attempt.
struct allocation_limit {
  static inline int allowed = -1;
  static inline int attempts = 0;
  static void* limited_calloc(size_t n, size_t size) {
    attempts++;
    if (allowed == 0) {
      errno = ENOMEM;
      return nullptr;
    }
    if (allowed > 0) allowed--;
    return calloc(n, size);
  }
  explicit allocation_limit(int n) {
    allowed = n;
    attempts = 0;
    ht_allocate = limited_calloc;
  }
  ~allocation_limit() { ht_allocate = calloc; }
};

ht_table* value_table(uint64_t hint, const ht_policy* policy = nullptr) {
  ht_table* t = ht_create(hint, policy, value_hash, nullptr, nullptr);
  EXPECT_NE(t, nullptr);
  return t;
}

std::vector<uintptr_t> sorted_entries(const ht_table* t) {
  std::vector<void*> entries(ht_get_entry_count(t) + 1);
  entries.resize(ht_copy_entries(t, entries.data(), entries.size()));
  std::vector<uintptr_t> values;
  for (void* e : entries) values.push_back(V(e));
  std::sort(values.begin(), values.end());
  return values;
}

TEST(HashTable, BucketCountForSizeHints) {
  struct row {
    uint64_t hint;
    uint64_t buckets;
  } rows[] = {{0, 11}, {1, 11}, {10, 13}, {61, 79}, {103, 131}};
  for (const row& r : rows) {
    ht_table* t = value_table(r.hint);
    EXPECT_EQ(ht_get_bucket_count(t), r.buckets) << "hint " << r.hint;
    ht_destroy(t);
  }

  ht_policy by_count;
  ht_policy_reset(&by_count);
  by_count.size_is_bucket_count = true;
  ht_table* t = value_table(100, &by_count);
  EXPECT_EQ(ht_get_bucket_count(t), 101u);
  ht_destroy(t);

  // Too large: the quotient, or a bucket array beyond the address space.
  struct big {
    uint64_t hint;
    const ht_policy* policy;
  } bigs[] = {{UINT64_MAX, nullptr},
              {uint64_t{1} << 60, &by_count},
              {(uint64_t{1} << 60) - 1, &by_count}};
  for (const big& b : bigs) {
    errno = 0;
    EXPECT_EQ(ht_create(b.hint, b.policy, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(errno, ENOMEM) << b.hint;
  }
}

// Fills a table with consecutive values (one per bucket) and records every
// bucket count it passes through.
std::vector<uint64_t> growth_sequence(uint64_t hint, size_t steps) {
  ht_table* t = value_table(hint);
  std::vector<uint64_t> counts{ht_get_bucket_count(t)};
  for (uintptr_t v = 1; counts.size() < steps; v++) {
    EXPECT_EQ(ht_insert(t, E(v)), E(v));
    if (ht_get_bucket_count(t) != counts.back())
      counts.push_back(ht_get_bucket_count(t));
  }
  EXPECT_TRUE(ht_counts_consistent(t));
  ht_destroy(t);
  return counts;
}

TEST(HashTable, GrowthSequences) {
  EXPECT_EQ(growth_sequence(103, 6),
            (std::vector<uint64_t>{131, 191, 271, 383, 541, 769}));
  EXPECT_EQ(growth_sequence(61, 7),
            (std::vector<uint64_t>{79, 113, 163, 233, 331, 467, 661}));
}

TEST(HashTable, GrowsOnOccupiedBucketsOnly) {
  ht_table* t = value_table(103);
  for (uintptr_t v = 1; v <= 105; v++) ASSERT_EQ(ht_insert(t, E(v)), E(v));
  // 104 used buckets were not above 104.8; 105 are, but only the next new
  // entry grows the table: an equal one changes nothing.
  EXPECT_EQ(ht_get_bucket_count(t), 131u);
  void* found = nullptr;
  EXPECT_EQ(ht_insert_or_find(t, E(7), &found), 0);
  EXPECT_EQ(found, E(7));
  EXPECT_EQ(ht_insert(t, E(7)), E(7));
  EXPECT_EQ(ht_get_bucket_count(t), 131u);
  EXPECT_EQ(ht_get_entry_count(t), 105u);
  EXPECT_EQ(ht_insert_or_find(t, E(106), nullptr), 1);
  EXPECT_EQ(ht_get_bucket_count(t), 191u);
  ht_destroy(t);

  // Long chains in few buckets never grow the table.
  t = value_table(0);
  for (uintptr_t v = 11; v <= 11 * 200; v += 11) ASSERT_EQ(ht_insert(t, E(v)), E(v));
  EXPECT_EQ(ht_get_bucket_count(t), 11u);
  EXPECT_EQ(ht_get_buckets_used(t), 1u);
  EXPECT_EQ(ht_longest_chain(t), 200u);
  ht_destroy(t);
}

TEST(HashTable, RemovalAndSpareSlotReuse) {
  ht_table* t = value_table(0);  // 11 buckets
  for (uintptr_t v : {3, 14, 25, 36, 4}) ASSERT_EQ(ht_insert(t, E(v)), E(v));
  // Bucket 3: head 3, then the newest overflow first: 36, 25, 14.
  EXPECT_EQ(ht_next(t, E(3)), E(36));
  EXPECT_EQ(ht_remove(t, E(99)), nullptr);

  // Removing a head with overflow slots promotes the first slot.
  EXPECT_EQ(ht_remove(t, E(3)), E(3));
  EXPECT_EQ(ht_first(t), E(36));
  EXPECT_EQ(ht_get_buckets_used(t), 2u);
  EXPECT_EQ(ht_get_entry_count(t), 4u);
  EXPECT_EQ(ht_remove(t, E(25)), E(25));  // from the middle of the chain
  EXPECT_EQ(ht_find(t, E(25)), nullptr);
  EXPECT_EQ(ht_find(t, E(14)), E(14));
  EXPECT_TRUE(ht_counts_consistent(t));

  {
    // Two freed slots serve two overflow insertions without allocating.
    allocation_limit none(0);
    EXPECT_EQ(ht_insert(t, E(47)), E(47));
    EXPECT_EQ(ht_insert(t, E(58)), E(58));
    EXPECT_EQ(allocation_limit::attempts, 0);
    // A third needs a new slot: failure leaves the table as it was.
    errno = 0;
    EXPECT_EQ(ht_insert_or_find(t, E(69), nullptr), -1);
    EXPECT_EQ(errno, ENOMEM);
    EXPECT_EQ(ht_find(t, E(69)), nullptr);
    EXPECT_EQ(ht_get_entry_count(t), 5u);
  }

  // The default policy never shrinks.
  for (uintptr_t v : {36, 14, 47, 58, 4}) ASSERT_EQ(ht_remove(t, E(v)), E(v));
  EXPECT_EQ(ht_get_entry_count(t), 0u);
  EXPECT_EQ(ht_get_buckets_used(t), 0u);
  EXPECT_EQ(ht_get_bucket_count(t), 11u);
  EXPECT_EQ(ht_first(t), nullptr);
  ht_destroy(t);
}

TEST(HashTable, ShrinkingPolicy) {
  ht_policy policy;
  ht_policy_reset(&policy);
  policy.shrink_below = 0.3f;
  policy.shrink_ratio = 0.5f;
  ht_table* t = value_table(150, &policy);  // 150 / 0.8 = 187.5 -> 191
  ASSERT_EQ(ht_get_bucket_count(t), 191u);
  for (uintptr_t v = 1; v <= 58; v++) ASSERT_EQ(ht_insert(t, E(v)), E(v));
  ASSERT_EQ(ht_insert(t, E(192)), E(192));  // an overflow slot in bucket 1
  ASSERT_EQ(ht_remove(t, E(192)), E(192));  // now a spare slot
  ASSERT_NE(t->spare_slots, nullptr);
  EXPECT_EQ(ht_get_bucket_count(t), 191u);
  {
    // 57 used < 57.3: the shrink is tried, fails for want of memory, and
    // gives the spare slots back; the removal itself succeeds.
    allocation_limit none(0);
    EXPECT_EQ(ht_remove(t, E(58)), E(58));
    EXPECT_EQ(allocation_limit::attempts, 1);
  }
  EXPECT_EQ(t->spare_slots, nullptr);
  EXPECT_EQ(ht_get_bucket_count(t), 191u);
  EXPECT_EQ(ht_find(t, E(58)), nullptr);
  // The next crossing shrinks: 191 * 0.5 * 0.8 = 76.4, / 0.8 -> 95 -> 97.
  EXPECT_EQ(ht_remove(t, E(57)), E(57));
  EXPECT_EQ(ht_get_bucket_count(t), 97u);
  EXPECT_EQ(ht_get_buckets_used(t), 56u);
  EXPECT_EQ(sorted_entries(t).size(), 56u);
  EXPECT_TRUE(ht_counts_consistent(t));
  ht_destroy(t);
}

TEST(HashTable, FailedResizeLeavesTableAsItWas) {
  ht_table* t = value_table(0);  // 11 buckets
  // Heads 1, 2, 3 (chain 36, 25), 4, 5. In 13 buckets 14, 15 and 27
  // collide with 1 and 2 while only two slots become spare.
  for (uintptr_t v : {1, 14, 2, 15, 25, 36, 27}) ASSERT_EQ(ht_insert(t, E(v)), E(v));
  const std::vector<uintptr_t> before = sorted_entries(t);
  const uint64_t used = ht_get_buckets_used(t);
  {
    allocation_limit array_only(1);
    errno = EBADF;
    EXPECT_FALSE(ht_resize(t, 10));  // 10 / 0.8 -> 13
    EXPECT_EQ(errno, EBADF);  // as it was before the call
    EXPECT_EQ(allocation_limit::attempts, 2);
  }
  EXPECT_EQ(ht_get_bucket_count(t), 11u);
  EXPECT_EQ(ht_get_buckets_used(t), used);
  EXPECT_EQ(ht_get_entry_count(t), before.size());
  EXPECT_TRUE(ht_counts_consistent(t));
  EXPECT_EQ(sorted_entries(t), before);
  for (uintptr_t v : before) EXPECT_EQ(ht_find(t, E(v)), E(v));

  // With memory the same resize works and reuses the moved slots.
  {
    allocation_limit plenty(-1);
    EXPECT_TRUE(ht_resize(t, 10));
    EXPECT_EQ(allocation_limit::attempts, 2);  // array and one slot
  }
  EXPECT_EQ(ht_get_bucket_count(t), 13u);
  EXPECT_EQ(sorted_entries(t), before);
  EXPECT_TRUE(ht_counts_consistent(t));
  EXPECT_TRUE(ht_resize(t, 10));  // same count: nothing to do

  // A growth that cannot get its array fails the insertion, table intact.
  ht_table* g = value_table(103);
  for (uintptr_t v = 1; v <= 105; v++) ASSERT_EQ(ht_insert(g, E(v)), E(v));
  {
    allocation_limit none(0);
    EXPECT_EQ(ht_insert(g, E(106)), nullptr);
    EXPECT_EQ(errno, ENOMEM);
  }
  EXPECT_EQ(ht_get_bucket_count(g), 131u);
  EXPECT_EQ(ht_get_entry_count(g), 105u);
  EXPECT_EQ(ht_find(g, E(106)), nullptr);
  ht_destroy(g);
  ht_destroy(t);
}

TEST(HashTable, Walking) {
  ht_table* t = value_table(0);
  for (uintptr_t v : {5, 16, 27, 1, 10}) ASSERT_EQ(ht_insert(t, E(v)), E(v));
  // Table order: bucket 1, bucket 5 head then chain newest first, bucket 10.
  const std::vector<uintptr_t> order{1, 5, 27, 16, 10};
  std::vector<uintptr_t> walked;
  for (void* e = ht_first(t); e != nullptr; e = ht_next(t, e)) walked.push_back(V(e));
  EXPECT_EQ(walked, order);

  void* copied[8];
  ASSERT_EQ(ht_copy_entries(t, copied, 8), 5u);
  for (size_t i = 0; i < 5; i++) EXPECT_EQ(V(copied[i]), order[i]);
  ASSERT_EQ(ht_copy_entries(t, copied, 3), 3u);
  EXPECT_EQ(V(copied[2]), 27u);

  // Stops at the first false; counts the trues before it.
  std::vector<uintptr_t> seen;
  auto below_20 = [](void* e, void* context) {
    static_cast<std::vector<uintptr_t>*>(context)->push_back(V(e));
    return V(e) < 20;
  };
  EXPECT_EQ(ht_for_each(t, below_20, &seen), 2u);
  EXPECT_EQ(seen, (std::vector<uintptr_t>{1, 5, 27}));
  ht_destroy(t);
}

std::string statistics_of(const ht_table* t) {
  char* text = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&text, &size);
  ht_print_statistics(t, stream);
  fclose(stream);
  std::string result(text, size);
  free(text);
  return result;
}

TEST(HashTable, Statistics) {
  ht_table* t = value_table(0);
  EXPECT_EQ(ht_longest_chain(t), 0u);
  for (uintptr_t v : {1, 12, 23, 2, 3}) ASSERT_EQ(ht_insert(t, E(v)), E(v));
  EXPECT_EQ(statistics_of(t),
            "# entries:         5\n"
            "# buckets:         11\n"
            "# buckets used:    3 (27.27%)\n"
            "max bucket length: 3\n");

  // A counter that disagrees with the buckets is caught.
  t->entry_count++;
  EXPECT_FALSE(ht_counts_consistent(t));
  t->entry_count--;
  EXPECT_TRUE(ht_counts_consistent(t));
  ht_destroy(t);
}

TEST(HashTable, PolicyCheck) {
  ht_policy fine;
  ht_policy_reset(&fine);
  fine.grow_above = 0.7f;
  fine.grow_ratio = 2.0f;
  fine.shrink_below = 0.2f;
  fine.shrink_ratio = 0.5f;
  ht_table* t = ht_create(0, &fine, nullptr, nullptr, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->policy, &fine);
  ht_destroy(t);

  struct row {
    const char* what;
    float shrink_below, shrink_ratio, grow_above, grow_ratio;
  } bad[] = {
      {"grow_above at the upper margin", 0.0f, 1.0f, 0.9f, 1.414f},
      {"grow_above at the lower margin", 0.0f, 1.0f, 0.1f, 1.414f},
      {"grow_ratio too small", 0.0f, 1.0f, 0.8f, 1.1f},
      {"negative shrink_below", -0.01f, 1.0f, 0.8f, 1.414f},
      {"shrink_ratio above 1", 0.0f, 1.01f, 0.8f, 1.414f},
      {"shrink_ratio too close", 0.3f, 0.4f, 0.8f, 1.414f},
      {"shrink_below too close to grow_above", 0.6f, 0.8f, 0.65f, 1.414f},
  };
  for (const row& r : bad) {
    ht_policy p = {r.shrink_below, r.shrink_ratio, r.grow_above, r.grow_ratio, false};
    errno = 0;
    EXPECT_EQ(ht_create(0, &p, nullptr, nullptr, nullptr), nullptr) << r.what;
    EXPECT_EQ(errno, EINVAL) << r.what;
  }

  // A policy spoilt after creation is replaced by the default at the next
  // threshold crossing.
  ht_policy spoilt;
  ht_policy_reset(&spoilt);
  t = value_table(0, &spoilt);
  spoilt.grow_above = 0.05f;  // now the table would grow at once
  for (uintptr_t v = 1; v <= 3; v++) ASSERT_EQ(ht_insert(t, E(v)), E(v));
  EXPECT_EQ(t->policy, &ht_default_policy);
  EXPECT_EQ(ht_get_bucket_count(t), 11u);
  ht_destroy(t);
}

int released_total = 0;
void count_release(void* e) { released_total += static_cast<int>(V(e)); }

TEST(HashTable, ClearAndDestroyReleaseEveryEntry) {
  ht_table* t = ht_create(0, nullptr, value_hash, nullptr, count_release);
  for (uintptr_t v : {1, 12, 23, 2}) ASSERT_EQ(ht_insert(t, E(v)), E(v));
  released_total = 0;
  ht_clear(t);
  EXPECT_EQ(released_total, 38);
  EXPECT_EQ(ht_get_entry_count(t), 0u);
  EXPECT_EQ(ht_get_buckets_used(t), 0u);
  EXPECT_EQ(ht_get_bucket_count(t), 11u);
  EXPECT_EQ(ht_first(t), nullptr);
  {
    allocation_limit none(0);  // the cleared chain's slots are reused
    for (uintptr_t v : {3, 14, 25}) ASSERT_EQ(ht_insert(t, E(v)), E(v));
  }
  released_total = 0;
  errno = EXDEV;
  ht_destroy(t);
  EXPECT_EQ(released_total, 42);
  EXPECT_EQ(errno, EXDEV);
}

TEST(HashTable, DefaultCallbacks) {
  // Aligned addresses lose their always-zero low bits first.
  for (uintptr_t k : {1, 2, 1000}) EXPECT_EQ(ht_pointer_hash(E(8 * k), 1000003), k);
  EXPECT_EQ(ht_pointer_hash(E(1), UINT64_MAX), uint64_t{1} << 61);
  int a = 0, b = 0;
  EXPECT_TRUE(ht_pointer_equal(&a, &a));
  EXPECT_FALSE(ht_pointer_equal(&a, &b));

  EXPECT_EQ(ht_string_hash("", 11), 0u);
  EXPECT_EQ(ht_string_hash("ab", 1000), (97u * 31 + 98) % 1000);
  EXPECT_EQ(ht_string_hash("\xff", 1000), 255u);  // bytes are unsigned
  // Large counts stay exact: no wrap-around of h * 31 (values worked out
  // with exact arithmetic; the longer strings pass 2^64 many times).
  const uint64_t n = (uint64_t{1} << 60) - 93;
  const std::string all_ones(40, '\xff');
  std::string rising;
  for (int b = 200; b < 256; b++) rising += static_cast<char>(b);
  EXPECT_EQ(ht_string_hash(all_ones.substr(0, 13).c_str(), n), 23272699050423075u);
  EXPECT_EQ(ht_string_hash(all_ones.c_str(), n), 1036333992917777645u);
  EXPECT_EQ(ht_string_hash(rising.c_str(), n), 45691403276749900u);

  ht_table* t = ht_create(0, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(ht_insert(t, &a), &a);
  EXPECT_EQ(ht_find(t, &a), &a);
  EXPECT_EQ(ht_find(t, &b), nullptr);
  ht_destroy(t);
}

uint64_t broken_hash(const void*, uint64_t n) { return n; }

TEST(HashTableDeathTest, ProgrammingErrorsAbort) {
  ht_table* t = ht_create(0, nullptr, broken_hash, nullptr, nullptr);
  EXPECT_DEATH(ht_insert(t, E(1)), "");
  ht_destroy(t);
  t = ht_create(0, nullptr, nullptr, nullptr, nullptr);
  EXPECT_DEATH(ht_insert(t, nullptr), "");
  ht_destroy(t);
}

}  // namespace
