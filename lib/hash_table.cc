/*
 * Stores pointers in a chained hash table: a bucket is itself a slot holding its first entry, and
 * colliding entries hang off it in separately allocated overflow slots. Lookup, insertion and
 * removal go through locate_entry, which hashes to a bucket and walks its chain. Insertion may
 * then grow the table and removal may shrink it, both through ht_resize, which moves the entries
 * into a new bucket array and puts them back on failure. Emptied overflow slots wait on a spare
 * list for reuse. An empty head means an empty chain, and code that changes chains must keep that
 * true.
 */
#include "hash_table.h"

#include <errno.h>
#include <stdlib.h>

#include "format.h"
#include "gettext.h"

// A shrink_below of 0 turns shrinking off, since no count of used buckets is less than 0. Size
// hints are entry counts here, which bucket_count_for converts to buckets.
const ht_policy ht_default_policy = {
    .shrink_below = 0.0f,
    .shrink_ratio = 1.0f,
    .grow_above = 0.8f,
    .grow_ratio = 1.414f,
    .size_is_bucket_count = false,
};

// A replacement must return zeroed memory, because new bucket arrays are taken as empty without
// being cleared, and memory that free() accepts, because that is how it is released.
void* (*ht_allocate)(size_t count, size_t size) = calloc;

namespace {

// 2^64 and 2^60 as floats and integers.
constexpr float two_to_64 = 18446744073709551616.0f;
// Bucket counts stay below this limit. ht_string_hash depends on it: its h * 16 must fit in 64
// bits.
constexpr uint64_t bucket_count_limit = uint64_t{1} << 60;

// The margin by which policy thresholds must stay apart.
constexpr float policy_margin = 0.1f;

// Threshold arithmetic is single precision on every architecture. Where
// floating point runs in wider registers (x87), a value is rounded to
// single precision only when it is stored, so each step goes through
// memory.
float single(float value) {
  volatile float stored = value;
  return stored;
}
float single_of(uint64_t count) { return single(static_cast<float>(count)); }
float single_product(float a, float b) { return single(a * b); }

// Tries 3, then the odd numbers from 5 up, so it suits only odd candidates above 3;
// bucket_count_for passes odd ones from 11 up. Comparing with a quotient avoids overflow in
// divisor * divisor. 77 fails at 7, while 79 passes once the divisor 9 exceeds 79 / 9 = 8.
bool is_prime(uint64_t candidate) {
  if (candidate % 3 == 0) return false;
  for (uint64_t divisor = 5; divisor <= candidate / divisor; divisor += 2)
    if (candidate % divisor == 0) return false;
  return true;
}

// The bucket count for SIZE_HINT under POLICY, or 0 with errno ENOMEM.
uint64_t bucket_count_for(uint64_t size_hint, const ht_policy* policy) {
  if (!policy->size_is_bucket_count) {
    // Dividing by the growth threshold leaves room for that many entries before growth. Under the
    // default policy a hint of 61 gives 76, made odd as 77 = 7 * 11, so the search ends at 79.
    // Hints below 10 lead to 11 buckets.
    float quotient = single(single_of(size_hint) / policy->grow_above);
    // Converting a float of 2^64 or more to uint64_t is undefined, so it is refused first; the
    // negated test refuses a NaN as well.
    if (!(quotient < two_to_64)) {
      errno = ENOMEM;
      return 0;
    }
    size_hint = static_cast<uint64_t>(quotient);
  }
  // Candidates are checked against the limit before they are tested: the
  // trial division of a huge candidate takes long, and any candidate at or
  // above the limit ends in failure anyway. (The limit also keeps the search
  // far from the largest 64-bit value.)
  for (uint64_t candidate = (size_hint < 10 ? 10 : size_hint) | 1;
       candidate < bucket_count_limit; candidate += 2)
    if (is_prime(candidate)) return candidate;
  errno = ENOMEM;
  return 0;
}

// Whether the table's policy is sound; an unsound one is replaced by the
// default policy.
bool check_policy(ht_table* table) {
  // The policy is held by pointer and may change after ht_create, which is why insertion and
  // removal check it again before resizing.
  const ht_policy* p = table->policy;
  if (p == &ht_default_policy) return true;
  // Growth and the result of shrinking must both lie clear of the shrink threshold, or one resize
  // could soon call for the opposite one. With shrink_below 0.3, both grow_above and shrink_ratio
  // must exceed 0.4.
  const float shrink_floor = single(p->shrink_below + policy_margin);
  if (policy_margin < p->grow_above && p->grow_above < single(1.0f - policy_margin) &&
      single(1.0f + policy_margin) < p->grow_ratio && 0.0f <= p->shrink_below &&
      shrink_floor < p->shrink_ratio && p->shrink_ratio <= 1.0f &&
      shrink_floor < p->grow_above)
    return true;
  table->policy = &ht_default_policy;
  return false;
}

ht_slot* bucket_for(const ht_table* table, const void* entry) {
  uint64_t index = table->hash_fn(entry, table->bucket_count);
  // A hash function must return an index below the count it was given; a larger one would reach
  // outside the array.
  if (index >= table->bucket_count) abort();
  return table->buckets + index;
}

// Overwrites the slot's next, so a caller walking a chain must read that first. The entry is
// dropped from the slot, not freed.
void push_spare(ht_table* table, ht_slot* slot) {
  slot->entry = nullptr;
  slot->next = table->spare_slots;
  table->spare_slots = slot;
}

// A recycled slot still carries its old next, so the caller must set both fields. Null when the
// allocator fails.
ht_slot* take_slot(ht_table* table) {
  ht_slot* slot = table->spare_slots;
  if (slot != nullptr) {
    table->spare_slots = slot->next;
    return slot;
  }
  return static_cast<ht_slot*>(ht_allocate(1, sizeof(ht_slot)));
}

// Finds the stored entry equal to ENTRY, optionally taking it out of its
// bucket; *BUCKET is set to the entry's bucket either way.
void* locate_entry(ht_table* table, const void* entry, ht_slot** bucket,
                   bool unlink) {
  ht_slot* head = bucket_for(table, entry);
  *bucket = head;
  if (head->entry == nullptr) return nullptr;

  // Testing identity first saves a call of equal_fn, which can be costly: file_set_equal may
  // consult the file system.
  if (head->entry == entry || table->equal_fn(entry, head->entry)) {
    void* found = head->entry;
    if (unlink) {
      // The head is part of the bucket array and cannot be unlinked. The first overflow entry is
      // copied into it instead and that slot becomes spare, so the head ends up empty only when
      // the bucket held a single entry.
      ht_slot* first = head->next;
      if (first != nullptr) {
        head->entry = first->entry;
        head->next = first->next;
        push_spare(table, first);
      } else {
        head->entry = nullptr;
      }
    }
    return found;
  }

  for (ht_slot* prev = head; prev->next != nullptr; prev = prev->next) {
    ht_slot* slot = prev->next;
    if (slot->entry == entry || table->equal_fn(entry, slot->entry)) {
      void* found = slot->entry;
      if (unlink) {
        prev->next = slot->next;
        push_spare(table, slot);
      }
      return found;
    }
  }
  return nullptr;
}

// Moves the entries of SOURCE's buckets into TARGET: all of them in full
// mode, only the overflow slots otherwise. Overflow slots are relinked or
// handed to TARGET's spare list, never allocated, so a move in overflow-only
// mode cannot fail. False when a slot for a head entry cannot be allocated.
bool move_entries(ht_table* target, ht_table* source, bool full) {
  for (ht_slot* bucket = source->buckets; bucket < source->buckets_end;
       bucket++) {
    if (bucket->entry == nullptr) continue;

    for (ht_slot* slot = bucket->next; slot != nullptr;) {
      // Both branches below overwrite slot->next, so the rest of the chain is remembered first.
      ht_slot* next = slot->next;
      ht_slot* head = bucket_for(target, slot->entry);
      if (head->entry != nullptr) {
        slot->next = head->next;
        head->next = slot;
      } else {
        head->entry = slot->entry;
        target->buckets_used++;
        // The entry now lives in the head, so its slot is free to serve a later head entry that
        // collides in TARGET.
        push_spare(target, slot);
      }
      slot = next;
    }
    bucket->next = nullptr;

    if (!full) continue;
    void* entry = bucket->entry;
    ht_slot* head = bucket_for(target, entry);
    if (head->entry != nullptr) {
      ht_slot* slot = take_slot(target);
      // The entry is still in its source bucket at this point, so a failed move leaves no entry in
      // both tables or in neither.
      if (slot == nullptr) return false;
      slot->entry = entry;
      slot->next = head->next;
      head->next = slot;
    } else {
      head->entry = entry;
      target->buckets_used++;
    }
    bucket->entry = nullptr;
    source->buckets_used--;
  }
  return true;
}

// Frees the slots only; their entries must already be released or moved elsewhere.
void free_slot_list(ht_slot* slot) {
  while (slot != nullptr) {
    ht_slot* next = slot->next;
    free(slot);
    slot = next;
  }
}

// The next occupied bucket's head entry from BUCKET on, or null.
void* first_entry_from(const ht_table* table, const ht_slot* bucket) {
  // BUCKET may equal buckets_end, as when ht_next steps past the last bucket; the result is then
  // null.
  for (; bucket < table->buckets_end; bucket++)
    if (bucket->entry != nullptr) return bucket->entry;
  return nullptr;
}

// A size hint of COUNT × RATIO (× grow_above for entry-count hints); false
// with errno ENOMEM when it does not fit in 64 bits.
bool scaled_hint(const ht_table* table, float ratio, uint64_t* hint) {
  // bucket_count_for divides an entry-count hint by grow_above, so it is multiplied in here to
  // cancel out. Growing 79 buckets by default: 79 * 1.414 * 0.8 gives 89, then 89 / 0.8 gives 111,
  // and the next prime is 113.
  float size = single_product(single_of(table->bucket_count), ratio);
  if (!table->policy->size_is_bucket_count)
    size = single_product(size, table->policy->grow_above);
  if (!(size < two_to_64)) {
    errno = ENOMEM;
    return false;
  }
  *hint = static_cast<uint64_t>(size);
  return true;
}

// Occupied buckets are compared, not entries, so long chains alone do not cause growth. With 79
// buckets and a threshold of 0.8 the limit is 63.2, so 64 used buckets trigger it.
bool needs_growth(const ht_table* table) {
  return single_of(table->buckets_used) >
         single_product(table->policy->grow_above, single_of(table->bucket_count));
}

bool needs_shrinking(const ht_table* table) {
  return single_of(table->buckets_used) <
         single_product(table->policy->shrink_below, single_of(table->bucket_count));
}

}  // namespace

uint64_t ht_pointer_hash(const void* entry, uint64_t bucket_count) {
  uint64_t address = reinterpret_cast<uintptr_t>(entry);
  // Rotates right by 3, moving the low bits, which are zero in 8-byte aligned addresses, to the
  // top. Address 4096 becomes 512, which falls in bucket 38 of 79.
  return ((address >> 3) | (address << 61)) % bucket_count;
}

bool ht_pointer_equal(const void* a, const void* b) { return a == b; }

uint64_t ht_string_hash(const char* s, uint64_t bucket_count) {
  // h < bucket_count, below 2^60, so h * 31 + 255 may pass 2^64; it is
  // then taken as (h * 32 - h + byte) with each step reduced, all below 2^62.
  constexpr uint64_t direct_limit = (UINT64_MAX - 255) / 31;
  uint64_t h = 0;
  for (; *s != '\0'; s++) {
    const uint64_t byte = static_cast<unsigned char>(*s);
    if (h <= direct_limit) {
      // For "ab" and 79 buckets: 97 % 79 = 18, then (18 * 31 + 98) % 79 = 24.
      h = (h * 31 + byte) % bucket_count;
    } else {
      const uint64_t times_32 = ((h * 16) % bucket_count) * 2 % bucket_count;
      // Adding bucket_count before subtracting h keeps the unsigned difference from wrapping below
      // zero.
      h = ((times_32 + bucket_count - h) % bucket_count + byte) % bucket_count;
    }
  }
  return h;
}

void ht_policy_reset(ht_policy* policy) { *policy = ht_default_policy; }

ht_table* ht_create(uint64_t size_hint, const ht_policy* policy,
                    ht_hash_fn hash_fn, ht_equal_fn equal_fn,
                    ht_free_fn free_fn) {
  ht_table* table = static_cast<ht_table*>(ht_allocate(1, sizeof(ht_table)));
  if (table == nullptr) return nullptr;

  // Only the pointer is kept, so the caller's policy must outlive the table.
  table->policy = policy != nullptr ? policy : &ht_default_policy;
  if (!check_policy(table)) {
    free(table);
    errno = EINVAL;
    return nullptr;
  }
  table->bucket_count = bucket_count_for(size_hint, table->policy);
  if (table->bucket_count == 0) {
    free(table);
    return nullptr;
  }
  table->buckets = static_cast<ht_slot*>(
      ht_allocate(table->bucket_count, sizeof(ht_slot)));
  if (table->buckets == nullptr) {
    free(table);
    return nullptr;
  }
  table->buckets_end = table->buckets + table->bucket_count;
  table->buckets_used = 0;
  table->entry_count = 0;
  table->hash_fn = hash_fn != nullptr ? hash_fn : ht_pointer_hash;
  table->equal_fn = equal_fn != nullptr ? equal_fn : ht_pointer_equal;
  table->free_fn = free_fn;
  table->spare_slots = nullptr;
  return table;
}

// Keeps the bucket array and moves the overflow slots to the spare list, so refilling the table
// needs fewer allocations.
void ht_clear(ht_table* table) {
  for (ht_slot* bucket = table->buckets; bucket < table->buckets_end;
       bucket++) {
    if (bucket->entry == nullptr) continue;
    for (ht_slot* slot = bucket->next; slot != nullptr;) {
      ht_slot* next = slot->next;
      // The entry must be released before push_spare, which clears the slot's pointer to it.
      if (table->free_fn != nullptr) table->free_fn(slot->entry);
      push_spare(table, slot);
      slot = next;
    }
    if (table->free_fn != nullptr) table->free_fn(bucket->entry);
    bucket->entry = nullptr;
    bucket->next = nullptr;
  }
  table->buckets_used = 0;
  table->entry_count = 0;
}

void ht_destroy(ht_table* table) {
  // Callers may destroy a table while reporting an error, so errno survives whatever free_fn and
  // free() do to it.
  int saved_errno = errno;
  if (table->free_fn != nullptr && table->entry_count != 0) {
    for (ht_slot* bucket = table->buckets; bucket < table->buckets_end;
         bucket++)
      if (bucket->entry != nullptr)
        for (ht_slot* slot = bucket; slot != nullptr; slot = slot->next)
          table->free_fn(slot->entry);
  }
  // Heads go with the array, so only the chains behind them are freed slot by slot.
  for (ht_slot* bucket = table->buckets; bucket < table->buckets_end; bucket++)
    free_slot_list(bucket->next);
  free_slot_list(table->spare_slots);
  free(table->buckets);
  free(table);
  errno = saved_errno;
}

bool ht_resize(ht_table* table, uint64_t size_hint) {
  // A failed resize leaves errno as it was; callers know the only cause.
  const int entry_errno = errno;
  uint64_t count = bucket_count_for(size_hint, table->policy);
  if (count == 0) {
    errno = entry_errno;
    return false;
  }
  if (count == table->bucket_count) return true;

  ht_slot* buckets = static_cast<ht_slot*>(ht_allocate(count, sizeof(ht_slot)));
  if (buckets == nullptr) {
    errno = entry_errno;
    return false;
  }

  // The copy shares the hash function and the spare list. While entries move, only fresh's spare
  // list is current, so it must be handed back to the table on success and on failure alike.
  ht_table fresh = *table;
  fresh.buckets = buckets;
  fresh.buckets_end = buckets + count;
  fresh.bucket_count = count;
  fresh.buckets_used = 0;
  fresh.entry_count = 0;

  if (move_entries(&fresh, table, true)) {
    free(table->buckets);
    table->buckets = fresh.buckets;
    table->buckets_end = fresh.buckets_end;
    table->bucket_count = fresh.bucket_count;
    table->buckets_used = fresh.buckets_used;
    // entry_count is not copied back: the move leaves the table's own count untouched, and the
    // number of entries is the same.
    table->spare_slots = fresh.spare_slots;
    return true;
  }

  // Put everything back. Moving the overflow slots first fills the spare
  // list with at least as many slots as the heads need, so nothing here
  // allocates.
  table->spare_slots = fresh.spare_slots;
  // The list now belongs to the table alone.
  fresh.spare_slots = nullptr;
  if (!move_entries(table, &fresh, false) || !move_entries(table, &fresh, true))
    abort();
  free(buckets);
  errno = entry_errno;
  return false;
}

// Returns 1 when ENTRY was stored, 0 when an equal one was already there (passed out through
// FOUND), and -1 when growth or a slot allocation failed, with ENTRY not stored.
int ht_insert_or_find(ht_table* table, void* entry, void** found) {
  // Null marks an empty bucket, so it cannot be stored as an entry.
  if (entry == nullptr) abort();

  ht_slot* bucket;
  void* stored = locate_entry(table, entry, &bucket, false);
  if (stored != nullptr) {
    if (found != nullptr) *found = stored;
    return 0;
  }

  if (needs_growth(table)) {
    check_policy(table);
    // check_policy may have just switched to the default policy, whose threshold can differ, so
    // the question is asked again.
    if (needs_growth(table)) {
      uint64_t hint;
      if (!scaled_hint(table, table->policy->grow_ratio, &hint)) return -1;
      if (!ht_resize(table, hint)) {
        errno = ENOMEM;
        return -1;
      }
      // The resize may have freed the array BUCKET points into, so it is looked up afresh. Finding
      // an equal entry now would mean that the hash and equality functions disagree.
      if (locate_entry(table, entry, &bucket, false) != nullptr) abort();
    }
  }

  if (bucket->entry == nullptr) {
    bucket->entry = entry;
    table->buckets_used++;
    table->entry_count++;
    return 1;
  }
  ht_slot* slot = take_slot(table);
  if (slot == nullptr) return -1;
  slot->entry = entry;
  // Linking right behind the head avoids walking the chain to its end.
  slot->next = bucket->next;
  bucket->next = slot;
  table->entry_count++;
  return 1;
}

// Returns ENTRY itself when stored, the equal entry already present otherwise, and null on
// failure. file_set_add compares the result with its item to know whether to free the duplicate.
void* ht_insert(ht_table* table, void* entry) {
  void* found = nullptr;
  switch (ht_insert_or_find(table, entry, &found)) {
    case 1:
      return entry;
    case 0:
      return found;
    default:
      return nullptr;
  }
}

void* ht_find(const ht_table* table, const void* entry) {
  ht_slot* bucket;
  // Without unlinking, locate_entry changes nothing.
  return locate_entry(const_cast<ht_table*>(table), entry, &bucket, false);
}

// The removed entry goes back to the caller; free_fn is not called on it.
void* ht_remove(ht_table* table, const void* entry) {
  ht_slot* bucket;
  void* removed = locate_entry(table, entry, &bucket, true);
  if (removed == nullptr) return nullptr;

  table->entry_count--;
  // The head was refilled from its chain or was not the one removed, so the bucket still counts as
  // used.
  if (bucket->entry != nullptr) return removed;

  table->buckets_used--;
  if (needs_shrinking(table)) {
    check_policy(table);
    if (needs_shrinking(table)) {
      uint64_t hint;
      if (!scaled_hint(table, table->policy->shrink_ratio, &hint) ||
          !ht_resize(table, hint)) {
        // The removal itself has succeeded, so a failed shrink is not reported; the spare slots
        // are given up to save at least that memory.
        free_slot_list(table->spare_slots);
        table->spare_slots = nullptr;
      }
    }
  }
  return removed;
}

void* ht_first(const ht_table* table) {
  if (table->entry_count == 0) return nullptr;
  void* entry = first_entry_from(table, table->buckets);
  if (entry == nullptr) abort();
  return entry;
}

// ENTRY is hashed again and matched by address, so it must be the stored pointer and still valid.
// For the last entry of a chain the walk goes on at the next occupied bucket.
void* ht_next(const ht_table* table, const void* entry) {
  const ht_slot* bucket = bucket_for(table, entry);
  for (const ht_slot* slot = bucket; slot != nullptr; slot = slot->next)
    if (slot->entry == entry && slot->next != nullptr)
      return slot->next->entry;
  return first_entry_from(table, bucket + 1);
}

size_t ht_copy_entries(const ht_table* table, void** entries,
                       size_t capacity) {
  size_t n = 0;
  for (const ht_slot* bucket = table->buckets; bucket < table->buckets_end;
       bucket++) {
    if (bucket->entry == nullptr) continue;
    for (const ht_slot* slot = bucket; slot != nullptr; slot = slot->next) {
      // A result equal to CAPACITY does not tell whether entries were left out; ht_get_entry_count
      // gives the full number.
      if (n >= capacity) return n;
      entries[n++] = slot->entry;
    }
  }
  return n;
}

size_t ht_for_each(const ht_table* table, bool (*fn)(void* entry, void* context),
                   void* context) {
  size_t n = 0;
  for (const ht_slot* bucket = table->buckets; bucket < table->buckets_end;
       bucket++) {
    if (bucket->entry == nullptr) continue;
    for (const ht_slot* slot = bucket; slot != nullptr; slot = slot->next) {
      // FN must not remove entries or resize the table, because the walk reads slot->next after it
      // returns. The entry at which it returns false is not counted.
      if (!fn(slot->entry, context)) return n;
      n++;
    }
  }
  return n;
}

uint64_t ht_get_bucket_count(const ht_table* table) {
  return table->bucket_count;
}

uint64_t ht_get_buckets_used(const ht_table* table) {
  return table->buckets_used;
}

uint64_t ht_get_entry_count(const ht_table* table) {
  return table->entry_count;
}

// The head counts too, so a bucket without collisions has length 1; an empty table gives 0.
uint64_t ht_longest_chain(const ht_table* table) {
  uint64_t longest = 0;
  for (const ht_slot* bucket = table->buckets; bucket < table->buckets_end;
       bucket++) {
    if (bucket->entry == nullptr) continue;
    uint64_t length = 0;
    for (const ht_slot* slot = bucket; slot != nullptr; slot = slot->next)
      length++;
    if (length > longest) longest = length;
  }
  return longest;
}

// Recounts by walking the buckets, to check the counters that insertion, removal and resizing
// adjust step by step.
bool ht_counts_consistent(const ht_table* table) {
  uint64_t used = 0;
  uint64_t entries = 0;
  for (const ht_slot* bucket = table->buckets; bucket < table->buckets_end;
       bucket++) {
    if (bucket->entry == nullptr) continue;
    used++;
    for (const ht_slot* slot = bucket; slot != nullptr; slot = slot->next)
      entries++;
  }
  return used == table->buckets_used && entries == table->entry_count;
}

void ht_print_statistics(const ht_table* table, FILE* stream) {
  // The values are copied to unsigned long to match %lu. The bucket count is at least 11, so the
  // percentage cannot divide by zero; 64 used of 79 prints 81.01%.
  unsigned long entries = table->entry_count;
  unsigned long buckets = table->bucket_count;
  unsigned long used = table->buckets_used;
  unsigned long longest = ht_longest_chain(table);
  stream_printf(stream, _("# entries:         %lu\n"), entries);
  stream_printf(stream, _("# buckets:         %lu\n"), buckets);
  stream_printf(stream, _("# buckets used:    %lu (%.2f%%)\n"), used,
                100.0 * static_cast<double>(used) / static_cast<double>(buckets));
  stream_printf(stream, _("max bucket length: %lu\n"), longest);
}
