/*
 * Reads a directory into one heap buffer of null-terminated names closed by an empty name, which
 * the caller frees. Unsorted names go straight into the buffer; for a sorted order they are first
 * collected with their inode numbers, sorted and then packed. A read or close error discards the
 * listing and returns null with errno set.
 */
#include "directory_listing.h"

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "fd_safety.h"
#include "file_name.h"
#include "memory.h"

namespace {

struct listed_entry {
  char* name;
  ino_t inode;
};

int compare_by_name(const void* a, const void* b) {
  return strcmp(static_cast<const listed_entry*>(a)->name,
                static_cast<const listed_entry*>(b)->name);
}

// Compared rather than subtracted, since a difference of inode numbers may not fit in an int.
int compare_by_inode(const void* a, const void* b) {
  ino_t x = static_cast<const listed_entry*>(a)->inode;
  ino_t y = static_cast<const listed_entry*>(b)->inode;
  return x < y ? -1 : x > y;
}

// Appends LENGTH bytes to the buffer, growing it as needed.
void append(char** buffer, int64_t* allocated, size_t* used, const char* bytes, size_t length) {
  while (static_cast<size_t>(*allocated) - *used < length)
    *buffer = static_cast<char*>(
        grow_array_or_die(*buffer, allocated, static_cast<int64_t>(length), -1, 1));
  memcpy(*buffer + *used, bytes, length);
  *used += length;
}

}  // namespace

char* list_directory_stream(DIR* dir, list_order order) {
  char* buffer = nullptr;
  int64_t allocated = 0;
  size_t used = 0;
  listed_entry* entries = nullptr;
  int64_t entries_allocated = 0;
  size_t entry_count = 0;
  size_t names_size = 0;

  for (;;) {
    // readdir returns null both at the end and on failure; only a changed errno tells them apart.
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) break;
    const char* name = entry->d_name;
    size_t size = strlen(name) + 1;
    if (classify_dots(name, size - 1) != dot_name::entry) continue;
    if (order == list_unsorted) {
      append(&buffer, &allocated, &used, name, size);
    } else {
      if (entry_count == static_cast<size_t>(entries_allocated))
        entries = static_cast<listed_entry*>(grow_array_or_die(
            entries, &entries_allocated, 1, -1, sizeof(listed_entry)));
      // The name is copied because a later readdir may overwrite the entry.
      entries[entry_count++] = {dup_string_or_die(name), entry->d_ino};
      names_size += size;
    }
  }
  int read_errno = errno;

  if (order != list_unsorted) {
    if (read_errno == 0) {
      if (entry_count > 1)
        qsort(entries, entry_count, sizeof *entries,
              order == list_by_name ? compare_by_name : compare_by_inode);
      // The extra byte holds the closing empty name: "a" and "bc" need 2 + 3 + 1 = 6 bytes, so the
      // final append does not grow the buffer.
      buffer = static_cast<char*>(alloc_or_die(names_size + 1));
      allocated = static_cast<int64_t>(names_size + 1);
    }
    // Runs after a read error too, then only to free the names.
    for (size_t i = 0; i < entry_count; i++) {
      if (read_errno == 0) {
        size_t size = strlen(entries[i].name) + 1;
        memcpy(buffer + used, entries[i].name, size);
        used += size;
      }
      free(entries[i].name);
    }
    free(entries);
  }

  if (read_errno != 0) {
    free(buffer);
    errno = read_errno;
    return nullptr;
  }
  // An empty directory thus yields a single null byte, not a null pointer.
  append(&buffer, &allocated, &used, "", 1);
  return buffer;
}

char* list_directory(const char* dir_name, list_order order) {
  DIR* dir = opendir_above_stdio(dir_name);
  if (dir == nullptr) return nullptr;
  char* listing = list_directory_stream(dir, order);
  int saved_errno = errno;
  if (closedir(dir) != 0) {
    saved_errno = errno;
    free(listing);
    listing = nullptr;
  }
  errno = saved_errno;
  return listing;
}
