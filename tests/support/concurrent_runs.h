// Programs run beside the test instead of one after the other: started
// without waiting, a reader that keeps looking at a file while they work,
// and a feeder that controls how far a program reading a FIFO gets.
#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <vector>

#include "run_program.h"

// A built program started in the background with argument 0 its bare name,
// locale C, standard input /dev/null, standard output discarded and
// standard error kept for the failure message. Signal dispositions are the
// defaults, as in a user's shell, and a signal that dumps core leaves no
// core file. Of OPTIONS, the environment, working directory, standard
// output's file, the preparation and the process group are used.
class started_program {
 public:
  started_program(const std::string& program, const std::vector<std::string>& args,
                  const run_options& options = {});
  ~started_program();
  started_program(const started_program&) = delete;
  started_program& operator=(const started_program&) = delete;

  pid_t pid() const { return pid_; }
  // A descriptor that becomes readable when the program ends.
  int end_fd() const { return pidfd_; }
  // Waits for the end: status, signal and standard error.
  run_result finish();

 private:
  pid_t pid_ = -1;
  int pidfd_ = -1;
  std::string err_path_;
  bool finished_ = false;
};

// Contents distinct from each other from their first byte on, SIZE bytes.
std::string numbered_content(int n, size_t size);

// A child process that opens PATH again and again and reads it whole while
// the test works, until stop() (and at least once). Every read must give one of ALLOWED, from a
// file whose permission bits are one of MODES; a missing file is allowed
// only with ABSENT_ALLOWED.
class content_reader {
 public:
  content_reader(const std::string& path, const std::set<std::string>& allowed,
                 const std::set<mode_t>& modes, bool absent_allowed);
  ~content_reader();
  content_reader(const content_reader&) = delete;
  content_reader& operator=(const content_reader&) = delete;

  // Ends the reader; empty when it saw nothing wrong, else what it saw.
  std::string stop();
  // How many whole reads it made (after stop).
  long reads() const { return reads_; }

 private:
  pid_t pid_ = -1;
  int stop_fd_ = -1;
  int report_fd_ = -1;
  long reads_ = 0;
};

// Waits until RUN is waiting for an advisory whole-file lock another
// process holds (as /proc/locks shows its waiters); false when RUN ended
// first.
bool wait_blocked_on_lock(const started_program& run);

// Waits until RUN sleeps between tries of something (a lock another
// process holds), as /proc shows the system call it is in. 1 once seen, 0
// when RUN ended first, -1 when this process may not see RUN's system
// calls.
int wait_sleeping(const started_program& run);

// A child that opens the FIFO at PATH for writing (blocking until a reader
// has opened it) and then writes the data it is told to.
class fifo_feeder {
 public:
  explicit fifo_feeder(const std::string& path);
  ~fifo_feeder();
  fifo_feeder(const fifo_feeder&) = delete;
  fifo_feeder& operator=(const fifo_feeder&) = delete;

  // Waits until a reader has opened the FIFO; false when READER ended first.
  bool wait_opened(const started_program& reader);
  // Writes DATA; returns once the reader has taken all but at most a pipe
  // buffer of it. False when the reader ended first.
  bool feed(const std::string& data);
  // Closes the writing end: the reader sees the end of the data.
  void close_end();

 private:
  std::string path_;
  pid_t pid_ = -1;
  int write_fd_ = -1;
  int ack_fd_ = -1;
};
