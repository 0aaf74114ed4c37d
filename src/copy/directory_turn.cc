#include "directory_turn.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include "placement_steps.h"

namespace {

// A turn is held for a few system calls; waits grow from 50 µs to 5 ms,
// about 100 ms in all.
constexpr long first_wait_ns = 50'000;
constexpr long longest_wait_ns = 5'000'000;
constexpr long all_waits_ns = 100'000'000;

bool take_turn(int fd) {
  long waited = 0;
  for (long wait = first_wait_ns;; wait = wait * 2 < longest_wait_ns ? wait * 2 : longest_wait_ns) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK || waited >= all_waits_ns) return false;
    timespec pause = {0, wait};
    nanosleep(&pause, nullptr);
    waited += wait;
  }
}

}  // namespace

directory_turn::directory_turn(new_file& f)
    : fd_(open_destination_dir(f, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0)) {
  if (fd_ >= 0 && !take_turn(fd_)) {
    close(fd_);
    fd_ = -1;
  }
}

directory_turn::~directory_turn() {
  if (fd_ >= 0) close(fd_);
}
