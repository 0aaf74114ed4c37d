// What of a new file must be on disk before it takes its name. Renaming a
// file over another is the one step after which the file systems that
// care write the new file's data before the rename counts; an exchange of
// two names gets no such care, so on the roads that exchange the data is
// written first. With --fsync every file's data and attributes are.
#pragma once

#include <stdint.h>

// How a new file takes its name.
enum class naming_road : uint8_t {
  new_name,       // the name was free
  rename_over,    // renamed over the old file
  exchange,       // exchanged with the old file (a backup, or -s)
  after_removal,  // the old file had to go first, for room
};

// Before the new file open as FD takes DEST's name by ROAD. False after a
// reported failure: the file must not take the name then.
bool sync_before_naming(int fd, const char* dest, naming_road road);

// With --fsync, a file finished under its name (stripped, or placed by the
// engine itself) open as FD: its data and attributes. False after a
// reported failure.
bool sync_finished_file(int fd, const char* dest);
