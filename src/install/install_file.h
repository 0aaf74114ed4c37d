// Installing one file: compare, copy, strip, timestamps, owner and mode.
#pragma once

#include "copy_options.h"

// Installs SOURCE as DEST, which is DEST_RELNAME relative to DEST_DIRFD (an
// open directory or AT_FDCWD). True when DEST is in place with every
// requested attribute; false after a reported failure.
bool install_one_file(const char* source, const char* dest, int dest_dirfd,
                      const char* dest_relname, const copy_options* x);

// Gives the file open as FD (named DEST in messages) the target owner and
// group (when asked for), then the installed mode. False after a reported
// failure.
bool apply_owner_and_mode(const char* dest, int fd);
