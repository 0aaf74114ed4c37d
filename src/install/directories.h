// Directory creation for install: the -d operand action and the leading
// directories of a -D destination, with their progress lines and messages.
#pragma once

#include "copy_options.h"
#include "savewd.h"

// The saver's action for one -d operand DIR (ARGUMENT is the copy_options):
// 0 when made or fixed up, 1 after a reported failure.
int process_dir_operand(char* dir, savewd* wd, void* argument);

// Makes every leading directory of DEST with mode 0755. The working
// directory is saved and restored unless both names are absolute and
// ALWAYS_SAVE is false. False after a reported failure.
bool make_dest_ancestors(const char* source, char* dest, const copy_options* x,
                         bool always_save);
