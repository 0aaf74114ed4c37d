// Whether two names denote the same entry of the same directory.
#pragma once

// Compares the final components and the directories holding them. Unlike
// the rest of the library these do not return a failure: a directory part
// that cannot be looked up ends the process (status 1, the directory part
// and the system's text), since the answer would otherwise be a guess.
bool same_entry_name_at(int dir1, const char* name1, int dir2, const char* name2);
bool same_entry_name(const char* name1, const char* name2);
