// With --fsync, the directories a run put names in or made: each is synced
// once, after its last entry of the run is in place, which is at the end of
// the run. They are held by descriptor from the moment they are noted, so
// the directory synced is the one the entry went into.
#pragma once

// The directory of RELNAME (relative to DIR_FD) got the name; DEST is
// RELNAME's full name, for messages.
void note_entry_directory(int dir_fd, const char* relname, const char* dest);

// The directory COMPONENT was just made, relative to the working directory;
// PREFIX is its full name, for messages. The directory and the one holding its
// entry are both to be synced.
void note_made_directory(const char* component, const char* prefix);

// Syncs every directory noted, deepest first, and forgets them. False when
// one could not be synced or noted (each reported).
bool sync_noted_directories();
