// Which entries of the destination's directory a run may move or remove,
// and how it tells them from other runs' entries.
//
// A run owns
//   - the temporary names it made itself (random names, made exclusively:
//     nobody else makes or asks for them);
//   - its new file, known by device and inode, and on the strip road also
//     by a descriptor it keeps open (with an advisory lock that tells other
//     runs the file is not finished);
//   - what the strip program made of the new file: while the strip program
//     runs, the new file loses its last link only when the strip program
//     replaces it, or when another run replaces it without a backup; that
//     run first marks the file (mark_if_unfinished), so a new file without
//     any link left and without the mark means that what stands at the
//     name is the strip program's.
// Whatever else stands at the destination's name is another run's (or the
// user's) and stays where it is: an undo takes the name back only from this
// run's own entries, through an exchange where the file system offers one,
// with a look at what came out. Every road, every undo and the signal
// handler go through the functions below; all are async-signal-safe.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

struct own_file {
  dev_t dev;
  ino_t ino;
  int fd;  // kept open on the strip road; -1 otherwise
};

// Whether ST (what stands at a name) is MINE or what the strip program
// made of it.
bool is_own(const struct stat& st, const own_file& mine);

// The regular file at NAME, opened for reading without following a link,
// when another run still holds its lock (its strip program works on it)
// and NAME is its only link:
// its descriptor, or -1 when nobody does or it cannot be told.
int open_if_unfinished(int dir_fd, const char* name);

// Before this run replaces or removes the file at NAME without keeping it
// (no backup): a file another run is still finishing is marked as taken
// over, so that run's undo leaves what stands at the name alone. Nothing
// is marked where nobody finishes that file, or where the file system or
// the file's owner refuses the mark: that run then cannot tell. A mark
// holds the terminating signals until end_mark, so none leaves it behind.
struct taken_over {
  int fd = -1;  // the marked file
  sigset_t saved;
};
taken_over mark_if_unfinished(int dir_fd, const char* name);

// After the replacement or removal (DONE) or its failure: a file that
// stays keeps no mark.
void end_mark(taken_over& mark, bool done);

// Exchanges names A and B of DIR_FD. 0, or -1 with errno (EINVAL, ENOSYS or
// EOPNOTSUPP: the file system or kernel cannot exchange).
int exchange_names(int dir_fd, const char* a, const char* b);
bool exchange_unsupported(int errnum);

enum class put_back_result { done, foreign, cannot_remove, cannot_rename };

// The old file at PARKED (a temporary name of this run) comes back to DEST
// in place of this run's own file there, which goes; an empty directory the
// strip program left gives way too. foreign: DEST holds another run's file,
// which stays, and the old file is still at PARKED. cannot_remove and
// cannot_rename: with errno, the old file still at PARKED. Without exchange
// the look at DEST and the rename over it are two steps.
put_back_result put_back_old(int dir_fd, const char* parked, const char* dest,
                             const own_file& mine);

// Removes DEST (a file, or an empty directory) when it is this run's own.
// 0 also when nothing or another run's file stands there; -1 with errno.
int remove_if_own(int dir_fd, const char* dest, const own_file& mine);
