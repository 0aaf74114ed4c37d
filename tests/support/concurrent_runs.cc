/*
 * Runs processes alongside a test and reports how far they have got. Each class forks a child in
 * its constructor and owns it until it is reaped, at the latest in the destructor. A started
 * program's pidfd lets the waiting functions poll for its end together with whatever else they
 * watch, so a program that dies early does not leave them stuck. The reader and the feeder
 * children never exec; they talk to the test through pipes, where closing an end is itself a
 * signal, so each side must drop the ends it does not use.
 */
#include "concurrent_runs.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "temp_dir.h"

namespace {

int open_pidfd(pid_t pid) {
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

// Reads FD to its end.
std::string read_all(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  // An interrupted read is retried. The loop ends at 0, which comes only once every copy of the
  // writing end is closed.
  while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

}  // namespace

started_program::started_program(const std::string& program, const std::vector<std::string>& args,
                                 const run_options& options) {
  // A name without a slash is looked up among the built programs, while a path is used as it
  // stands. Either way argument 0 is the last component: "/x/bin/install" runs as "install".
  std::string path = program.find('/') == std::string::npos ? built_program(program) : program;
  std::string name = path.substr(path.rfind('/') + 1);
  std::vector<std::string> env = options.env.empty() ? locale_env("C") : options.env;
  // These arrays only borrow the characters of name, args and env, which must outlive the fork and
  // the execve.
  std::vector<char*> argv = {name.data()};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  // mkstemp replaces the X's in place, so err_path_ then holds the real name that finish() reads
  // and the destructor unlinks.
  err_path_ = temporary_files_dir() + "/tessaly-stderr-XXXXXX";
  int err_fd = mkstemp(err_path_.data());
  if (err_fd < 0) throw std::runtime_error("cannot make a file for standard error");

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    int null_fd = open("/dev/null", O_RDWR);
    int out_fd = options.stdout_path.empty()
                     ? null_fd
                     : open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out_fd < 0) _exit(127);
    dup2(null_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);
    // Ignored signals stay ignored across execve, and a fifo_feeder makes this process ignore
    // SIGPIPE. The attempts on SIGKILL and SIGSTOP just fail.
    for (int sig = 1; sig < NSIG; sig++) signal(sig, SIG_DFL);
    const struct rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    if (options.own_group) setpgid(0, 0);
    // The signal mask is inherited across execve too, so it is emptied.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Runs last, with the redirections, directory and limits already in place. Its failure exits
    // with 125, a failed setup or execve with 127.
    if (options.prepare && !options.prepare()) _exit(125);
    execve(path.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(err_fd);
  // Here too, so that the group exists before the caller signals it.
  if (options.own_group) setpgid(pid_, pid_);
  pidfd_ = open_pidfd(pid_);
}

// A program nobody waited for is killed and reaped here, so none outlives its test.
started_program::~started_program() {
  if (!finished_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    finish();
  }
  if (pidfd_ >= 0) close(pidfd_);
  unlink(err_path_.c_str());
}

// Call it at most once: the wait reaps the child, after which its pid may belong to another
// process. finished_ keeps the destructor from signalling that pid.
run_result started_program::finish() {
  run_result r;
  int wstatus = 0;
  while (waitpid(pid_, &wstatus, 0) < 0 && errno == EINTR) {
  }
  finished_ = true;
  if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) r.signal = WTERMSIG(wstatus);
  r.err = read_file(err_path_);
  return r;
}

// The filler steps through the alphabet by 7, shifted by N. For n = 3 and size 12, the ten bytes
// "content 3\n" are followed by 'v' (73 % 26 = 21) and 'c' (80 % 26 = 2). A smaller size cuts the
// heading short.
std::string numbered_content(int n, size_t size) {
  std::string s = "content " + std::to_string(n) + "\n";
  s.reserve(size);
  while (s.size() < size) s.push_back(static_cast<char>('a' + (s.size() * 7 + n) % 26));
  s.resize(size);
  return s;
}

content_reader::content_reader(const std::string& path, const std::set<std::string>& allowed,
                               const std::set<mode_t>& modes, bool absent_allowed) {
  int stop_pipe[2], report_pipe[2];
  if (pipe2(stop_pipe, O_CLOEXEC) != 0 || pipe2(report_pipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  size_t largest = 0;
  for (const auto& a : allowed) largest = std::max(largest, a.size());
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // With its own copy open, the child would never see the hangup that stop() causes.
    close(stop_pipe[1]);
    close(report_pipe[0]);
    std::string problem;
    // One byte more than the longest allowed content, so a file that is too long cannot pass for
    // its own beginning: with a longest of 4096, a file of 5000 bytes yields 4097, which match
    // nothing.
    std::string seen(largest + 1, '\0');
    long reads = 0;
    // Bounded: the test stops it long before in any sane run. It reads the
    // file at least once, so that a stop at once still looked at it.
    for (long i = 0; i < 2000000 && problem.empty(); i++) {
      pollfd stop = {stop_pipe[0], POLLIN, 0};
      // Nothing is ever written to this pipe; the hangup alone makes poll return nonzero. Finding
      // the file absent does not count as a read.
      if (reads > 0 && poll(&stop, 1, 0) != 0) break;
      int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        if (errno != ENOENT || !absent_allowed)
          problem = std::string("cannot open the file: ") + strerror(errno);
        continue;
      }
      struct stat st;
      if (fstat(fd, &st) == 0 && modes.count(st.st_mode & 07777) == 0) {
        char octal[16];
        snprintf(octal, sizeof octal, "%04o", st.st_mode & 07777);
        problem = std::string("the file had mode ") + octal;
      }
      size_t got = 0;
      ssize_t n;
      while (got < seen.size() && (n = read(fd, seen.data() + got, seen.size() - got)) > 0)
        got += static_cast<size_t>(n);
      close(fd);
      reads++;
      if (problem.empty() && allowed.count(seen.substr(0, got)) == 0)
        problem = "read " + std::to_string(got) + " bytes that are none of the whole contents" +
                  " (they begin with \"" + seen.substr(0, std::min<size_t>(got, 12)) + "\")";
    }
    // The count, a newline, then the problem: "42\n" alone means 42 reads with nothing wrong.
    std::string report = std::to_string(reads) + "\n" + problem;
    ssize_t ignored = write(report_pipe[1], report.data(), report.size());
    (void)ignored;
    _exit(0);
  }
  close(stop_pipe[0]);
  // Otherwise read_all() in stop() would wait for an end that never comes.
  close(report_pipe[1]);
  stop_fd_ = stop_pipe[1];
  report_fd_ = report_pipe[0];
}

content_reader::~content_reader() {
  if (pid_ > 0) stop();
}

// Closing the stop pipe ends the child's loop, and the report is read up to the child's exit
// before it is reaped. Without a newline the child died before reporting.
std::string content_reader::stop() {
  if (pid_ <= 0) return "the reader was already stopped";
  close(stop_fd_);
  std::string report = read_all(report_fd_);
  close(report_fd_);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
  size_t newline = report.find('\n');
  if (newline == std::string::npos) return "the reader did not report";
  reads_ = strtol(report.c_str(), nullptr, 10);
  return report.substr(newline + 1);
}

// The blocking open happens in a child, so the constructor returns at once. The child acknowledges
// with 'o' once a reader has the FIFO open, or 'e' if the open failed.
fifo_feeder::fifo_feeder(const std::string& path) : path_(path) {
  // A reader killed in the middle must give this process an error, not
  // end it.
  signal(SIGPIPE, SIG_IGN);
  int ack[2];
  if (pipe2(ack, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    close(ack[0]);
    int fd = open(path.c_str(), O_WRONLY);
    char c = fd >= 0 ? 'o' : 'e';
    ssize_t ignored = write(ack[1], &c, 1);
    (void)ignored;
    // Holds the writing end until the test has its own.
    pause();
    _exit(0);
  }
  close(ack[1]);
  ack_fd_ = ack[0];
}

fifo_feeder::~fifo_feeder() {
  close_end();
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (ack_fd_ >= 0) close(ack_fd_);
}

// Call it once, before feed(). The child is killed only after this process has its own writing
// end; in between, the reader would otherwise see the end of the data.
bool fifo_feeder::wait_opened(const started_program& reader) {
  pollfd fds[2] = {{ack_fd_, POLLIN, 0}, {reader.end_fd(), POLLIN, 0}};
  while (poll(fds, 2, -1) < 0 && errno == EINTR) {
  }
  char c = 0;
  if ((fds[0].revents & POLLIN) != 0 && read(ack_fd_, &c, 1) == 1 && c == 'o') {
    // The reader has it open: our own writing end opens at once.
    write_fd_ = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    // The open must not block, but feed() relies on writes that do.
    if (write_fd_ >= 0) fcntl(write_fd_, F_SETFL, 0);
  } else {
    // Let the child's open return so that it can be ended.
    int unblock = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (unblock >= 0) close(unblock);
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
  return write_fd_ >= 0;
}

// Short writes continue where they stopped. A vanished reader shows up as a failed write, since
// SIGPIPE is ignored.
bool fifo_feeder::feed(const std::string& data) {
  size_t done = 0;
  while (write_fd_ >= 0 && done < data.size()) {
    ssize_t n = write(write_fd_, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return done == data.size();
}

void fifo_feeder::close_end() {
  if (write_fd_ >= 0) close(write_fd_);
  write_fd_ = -1;
}

bool wait_blocked_on_lock(const started_program& run) {
  // The spaces keep pid 12 from matching 123.
  const std::string waiter = " " + std::to_string(run.pid()) + " ";
  for (;;) {
    FILE* locks = fopen("/proc/locks", "re");
    if (locks == nullptr) return false;
    char line[512];
    bool waiting = false;
    while (!waiting && fgets(line, sizeof line, locks) != nullptr)
      waiting = strstr(line, "-> FLOCK") != nullptr && strstr(line, waiter.c_str()) != nullptr;
    fclose(locks);
    if (waiting) return true;
    // Looked at again a moment later, unless the program has ended.
    pollfd ended = {run.end_fd(), POLLIN, 0};
    // The timeout of one millisecond doubles as the pause between looks.
    if (poll(&ended, 1, 1) > 0) return false;
  }
}

int wait_sleeping(const started_program& run) {
  const std::string path = "/proc/" + std::to_string(run.pid()) + "/syscall";
  for (;;) {
    pollfd ended = {run.end_fd(), POLLIN, 0};
    // Sampled before the look at /proc, so that a program which has ended still gets one last look
    // before 0 is returned.
    bool gone = poll(&ended, 1, 0) > 0;
    FILE* f = fopen(path.c_str(), "re");
    if (f == nullptr) return gone ? 0 : -1;
    long number = -1;
    // The file may hold a word such as "running" instead of a number, which counts as not
    // sleeping.
    if (fscanf(f, "%ld", &number) != 1) number = -1;
    fclose(f);
    if (number == SYS_clock_nanosleep || number == SYS_nanosleep) return 1;
    if (gone) return 0;
  }
}
