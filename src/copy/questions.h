// Questions asked before an existing destination is replaced, answered on
// standard input, and the mode letters they show.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include "copy_options.h"

// Eleven letters and a NUL: type, nine permission letters, a blank.
inline constexpr unsigned mode_letters_size = 12;
void mode_letters(mode_t mode, char* letters);
void status_mode_letters(const struct stat* st, char* letters);

// Whether the effective user ID is 0; asked of the system once.
bool can_write_any_file();

// Reads one line from standard input; true only for an affirmative answer.
bool read_yes_no();

// Asks on standard error whether DST_NAME (looked up as NAME relative to
// DST_DIRFD, with status DST_STATUS) may be replaced; true for yes.
bool ask_overwrite(const copy_options* x, const char* dst_name, int dst_dirfd,
                   const char* name, const struct stat* dst_status);

// Whether the destination, looked up as NAME, is writable for the process
// (effective IDs).
bool destination_writable(int dst_dirfd, const char* name);

// Whether the record has the engine ask before replacing the destination:
// always with overwrite_ask; in move mode also, for an unwritable
// destination that is not a symbolic link, when standard input is a
// terminal.
bool policy_asks(const copy_options* x, int dst_dirfd, const char* name,
                 const struct stat* dst_status);
