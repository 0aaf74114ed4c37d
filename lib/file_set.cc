#include "file_set.h"

#include <stdlib.h>
#include <string.h>

#include "file_name.h"
#include "memory.h"
#include "same_entry.h"

namespace {

uint64_t name_hash_n(const char* s, size_t length, uint64_t bucket_count) {
  uint64_t h = 0;
  for (size_t i = 0; i < length; i++) {
    int64_t byte = static_cast<signed char>(s[i]);
    h = ((h << 9) | (h >> 55)) + static_cast<uint64_t>(byte);
  }
  return h % bucket_count;
}

const file_set_item* as_item(const void* p) {
  return static_cast<const file_set_item*>(p);
}

}  // namespace

uint64_t name_hash(const char* s, uint64_t bucket_count) {
  return name_hash_n(s, strlen(s), bucket_count);
}

// Equal items must hash alike, and equality lets the directory part be
// spelt in any way (dir/f, ./dir/f) and ignores trailing slashes: so only
// the final component, without its trailing slashes, is hashed.
uint64_t file_set_hash_name_inode(const void* item, uint64_t bucket_count) {
  const file_set_item* x = as_item(item);
  const char* base = final_component(x->name);
  uint64_t h = name_hash_n(base, final_component_length(base), bucket_count);
  return (h ^ x->inode) % bucket_count;
}

uint64_t file_set_hash_inode(const void* item, uint64_t bucket_count) {
  return as_item(item)->inode % bucket_count;
}

bool file_set_equal(const void* a, const void* b) {
  const file_set_item* x = as_item(a);
  const file_set_item* y = as_item(b);
  // The name test looks at the file system: only when the identities match.
  return x->inode == y->inode && x->device == y->device && same_entry_name(x->name, y->name);
}

void file_set_item_free(void* item) {
  file_set_item* x = static_cast<file_set_item*>(item);
  free(x->name);
  free(x);
}

ht_table* file_set_create(ht_hash_fn hash) {
  return ht_create(61, nullptr, hash, file_set_equal, file_set_item_free);
}

void file_set_add(ht_table* set, const char* name, const struct stat* st) {
  if (set == nullptr) return;
  file_set_item* item =
      static_cast<file_set_item*>(alloc_or_die(sizeof(file_set_item)));
  item->name = dup_string_or_die(name);
  item->inode = st->st_ino;
  item->device = st->st_dev;
  void* stored = ht_insert(set, item);
  if (stored == nullptr) die_out_of_memory();
  if (stored != item) file_set_item_free(item);
}

bool file_set_contains(const ht_table* set, const char* name,
                       const struct stat* st) {
  if (set == nullptr) return false;
  // The key only borrows the name; nothing writes through it.
  file_set_item key = {const_cast<char*>(name), st->st_ino, st->st_dev};
  return ht_find(set, &key) != nullptr;
}
