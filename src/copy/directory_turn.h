// Where renames cannot exchange, the runs of this program that put files in
// one directory take turns (an advisory lock on the directory), so that no
// other run's file arrives between the two steps of a placement or an undo
// and is replaced unseen. The turn is tried for a short, bounded time only,
// with signals free: anyone who can read the directory can hold its lock,
// so a run that does not get its turn goes on without it.
#pragma once

#include "placement.h"

class directory_turn {
 public:
  explicit directory_turn(new_file& f);
  ~directory_turn();
  directory_turn(const directory_turn&) = delete;
  directory_turn& operator=(const directory_turn&) = delete;

 private:
  int fd_;
};
