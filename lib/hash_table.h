// A hash table of caller-owned entry pointers: separate chaining, prime
// bucket counts, growth driven by the number of occupied buckets, optional
// shrinking, and reuse of chain slots.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

// One bucket head or overflow slot.
struct ht_slot {
  void* entry;    // null: empty head, or a slot on the spare list
  ht_slot* next;  // next overflow slot of the bucket, or next spare slot
};

// Tuning of growth and shrinking; thresholds are fractions of the bucket
// count, compared in single precision.
struct ht_policy {
  float shrink_below;
  float shrink_ratio;
  float grow_above;
  float grow_ratio;
  bool size_is_bucket_count;  // size hints are bucket counts, not entry counts
};

extern const ht_policy ht_default_policy;

// Returns a bucket index below BUCKET_COUNT.
using ht_hash_fn = uint64_t (*)(const void* entry, uint64_t bucket_count);
// Whether SEARCHED equals the stored entry STORED.
using ht_equal_fn = bool (*)(const void* searched, const void* stored);
using ht_free_fn = void (*)(void* entry);

struct ht_table {
  ht_slot* buckets;
  ht_slot* buckets_end;
  uint64_t bucket_count;  // a prime, at least 11, below 2^60
  uint64_t buckets_used;  // buckets whose head holds an entry
  uint64_t entry_count;
  const ht_policy* policy;  // not owned
  ht_hash_fn hash_fn;
  ht_equal_fn equal_fn;
  ht_free_fn free_fn;  // may be null
  ht_slot* spare_slots;
};

// Every block the tables allocate comes from this function (calloc by
// default); tests replace it to make allocations fail. It must set errno
// when it returns null.
extern void* (*ht_allocate)(size_t count, size_t size);

uint64_t ht_pointer_hash(const void* entry, uint64_t bucket_count);
bool ht_pointer_equal(const void* a, const void* b);
// h = (h * 31 + byte) mod BUCKET_COUNT over the unsigned bytes of S.
uint64_t ht_string_hash(const char* s, uint64_t bucket_count);

void ht_policy_reset(ht_policy* policy);

// Null arguments select the default policy and the pointer hash and
// equality. Null with errno EINVAL (invalid policy) or ENOMEM.
ht_table* ht_create(uint64_t size_hint, const ht_policy* policy,
                    ht_hash_fn hash_fn, ht_equal_fn equal_fn,
                    ht_free_fn free_fn);
// Releases every entry through free_fn and all memory; keeps errno.
void ht_destroy(ht_table* table);
// Releases every entry through free_fn; the bucket count stays.
void ht_clear(ht_table* table);

// 1: inserted; 0: an equal entry is stored (in *FOUND when FOUND is not
// null) and nothing changed; -1: no memory (errno ENOMEM), nothing inserted.
int ht_insert_or_find(ht_table* table, void* entry, void** found);
// ENTRY when inserted, the stored equal entry when there is one, null on
// failure.
void* ht_insert(ht_table* table, void* entry);
void* ht_find(const ht_table* table, const void* entry);
// Takes the stored equal entry out of the table and returns it (the caller
// owns it again), or null.
void* ht_remove(ht_table* table, const void* entry);
// Rebuilds the table for SIZE_HINT; false with errno set and the table as it
// was.
bool ht_resize(ht_table* table, uint64_t size_hint);

// Walking in table order: buckets first to last, each head then its chain.
void* ht_first(const ht_table* table);
void* ht_next(const ht_table* table, const void* entry);
size_t ht_copy_entries(const ht_table* table, void** entries, size_t capacity);
// Calls FN until it returns false; returns how many calls returned true.
size_t ht_for_each(const ht_table* table, bool (*fn)(void* entry, void* context),
                   void* context);

uint64_t ht_get_bucket_count(const ht_table* table);
uint64_t ht_get_buckets_used(const ht_table* table);
uint64_t ht_get_entry_count(const ht_table* table);
uint64_t ht_longest_chain(const ht_table* table);
bool ht_counts_consistent(const ht_table* table);
void ht_print_statistics(const ht_table* table, FILE* stream);
