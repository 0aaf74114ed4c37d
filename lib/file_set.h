// File sets: which (name, file) pairs have been met in this run. A set is a
// hash table of file_set_item records; an absent (null) set is empty.
#pragma once

#include <stdint.h>
#include <sys/stat.h>

#include "hash_table.h"

struct file_set_item {
  char* name;  // owned copy of the name as given
  uint64_t inode;
  uint64_t device;
};

// h = (h rotated left by 9) + byte, bytes taken as signed; h mod BUCKET_COUNT.
uint64_t name_hash(const char* s, uint64_t bucket_count);

// Hashes for the sets: by name and inode (the set of made destinations), or
// by inode alone (the set of seen sources).
uint64_t file_set_hash_name_inode(const void* item, uint64_t bucket_count);
uint64_t file_set_hash_inode(const void* item, uint64_t bucket_count);
// Same inode and device, and the names denote the same directory entry.
// A directory part that cannot be looked up ends the process (status 1).
bool file_set_equal(const void* a, const void* b);
void file_set_item_free(void* item);

// A new empty set hashed by HASH; null with errno set on failure.
ht_table* file_set_create(ht_hash_fn hash);

// Adds (NAME, ST's inode and device) unless an equal item is present.
void file_set_add(ht_table* set, const char* name, const struct stat* st);
bool file_set_contains(const ht_table* set, const char* name,
                       const struct stat* st);
