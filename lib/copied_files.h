// The copied-file memory: which destination each source file (by device and
// inode number) was copied to in this run, so that hard links among the
// sources can be reproduced among the copies.
#pragma once

#include <stdint.h>

struct copied_file {
  uint64_t inode;
  uint64_t device;
  char* dest_name;  // owned
};

// Creates the process-wide memory afresh; exhaustion ends the process.
// Without it the memory is made when the first copy is remembered.
void copied_files_init();

// Remembers DEST_NAME (copied) for the identity and returns null, or, when
// the identity is already remembered, changes nothing and returns the name
// remembered earlier. Returned names stay owned by the memory and are valid
// until the identity is forgotten.
const char* copied_files_add(const char* dest_name, uint64_t inode,
                             uint64_t device);
const char* copied_files_find(uint64_t inode, uint64_t device);
// Drops the record for the identity, if there is one.
void copied_files_forget(uint64_t inode, uint64_t device);
