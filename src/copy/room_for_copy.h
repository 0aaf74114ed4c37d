// Room on the destination's file system: whether a copy fits beside the old
// file, and removing the old file first where it fits only without it.
#pragma once

#include <sys/types.h>

#include "placement.h"

// Removing the old file first is the last resort for a copy that has no
// room beside it; a backup keeps the old file, so it never goes first.
bool may_remove_first(const new_file& f);

// Whether the copy of SIZE bytes cannot fit beside the old file but can
// once it is gone. Only the blocks that the removal really frees count: a
// file with other links frees nothing, and blocks it shares with another
// file (a clone) stay; where that cannot be told, nothing counts.
bool room_only_without_old(const new_file& f, off_t size);

// Removes the old file when it is still the one looked at (otherwise it
// stays and the copy may still fit). False after a reported failure.
bool remove_old_first(new_file& f);
