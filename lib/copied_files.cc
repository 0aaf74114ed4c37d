/*
 * Keeps one process-wide hash table of heap records keyed by inode and device, each owning its
 * copy of the destination name. Adding creates the table on demand, while finding and forgetting
 * treat a missing table as empty.
 */
#include "copied_files.h"

#include <stdlib.h>

#include "hash_table.h"
#include "memory.h"

namespace {

ht_table* copied_files;

// The device is left out, so equal inodes on two devices share a bucket and copied_file_equal
// separates them. With a bucket_count of 103, inodes 42 and 145 both give 42.
uint64_t copied_file_hash(const void* entry, uint64_t bucket_count) {
  return static_cast<const copied_file*>(entry)->inode % bucket_count;
}

// Only the identity counts; the name plays no part.
bool copied_file_equal(const void* a, const void* b) {
  const copied_file* x = static_cast<const copied_file*>(a);
  const copied_file* y = static_cast<const copied_file*>(b);
  return x->inode == y->inode && x->device == y->device;
}

void copied_file_free(void* entry) {
  copied_file* record = static_cast<copied_file*>(entry);
  free(record->dest_name);
  free(record);
}

}  // namespace

void copied_files_init() {
  copied_files = ht_create(103, nullptr, copied_file_hash, copied_file_equal,
                           copied_file_free);
  if (copied_files == nullptr) die_out_of_memory();
}

namespace {

// Made when the first copy is remembered: most runs remember none.
ht_table* memory_or_die() {
  if (copied_files == nullptr) copied_files_init();
  return copied_files;
}

}  // namespace

const char* copied_files_add(const char* dest_name, uint64_t inode,
                             uint64_t device) {
  copied_file* record =
      static_cast<copied_file*>(alloc_or_die(sizeof(copied_file)));
  record->inode = inode;
  record->device = device;
  record->dest_name = dup_string_or_die(dest_name);

  copied_file* stored =
      static_cast<copied_file*>(ht_insert(memory_or_die(), record));
  if (stored == nullptr) die_out_of_memory();
  // A pointer other than record is the entry already held for this identity, so the new record is
  // surplus and is freed.
  if (stored == record) return nullptr;
  copied_file_free(record);
  return stored->dest_name;
}

const char* copied_files_find(uint64_t inode, uint64_t device) {
  if (copied_files == nullptr) return nullptr;
  // Hashing and equality never read the name, so null will do in a key.
  copied_file key = {inode, device, nullptr};
  const copied_file* stored =
      static_cast<const copied_file*>(ht_find(copied_files, &key));
  return stored != nullptr ? stored->dest_name : nullptr;
}

void copied_files_forget(uint64_t inode, uint64_t device) {
  if (copied_files == nullptr) return;
  copied_file key = {inode, device, nullptr};
  void* removed = ht_remove(copied_files, &key);
  // This also ends the life of the name that copied_files_find returned.
  if (removed != nullptr) copied_file_free(removed);
}
