// Whether two names denote the same entry of the same directory.
#pragma once

// Compares the final components and the directories holding them. A
// directory part that cannot be looked up ends the process (status 1): the
// answer would be a guess.
bool same_entry_name_at_or_die(int dir1, const char* name1, int dir2, const char* name2);
bool same_entry_name_or_die(const char* name1, const char* name2);

