/*
 * Runs a program in a forked child with chosen input, environment, terminal and privileges, and
 * gathers its output and its exit status or signal. run_program prepares paths, pipes and input in
 * the parent, so that the child only has to wire up its descriptors, drop rights and call execve.
 * The parent then drains both pipes until they end, and only after that waits for the child. For a
 * run as uid 65534 the program is first copied to a place that user can reach, and one cache per
 * process holds these copies until exit.
 */
#include "run_program.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <stdexcept>

#include "temp_dir.h"

std::string built_program(const std::string& name) {
  return std::string(TESSALY_BIN_DIR) + "/" + name;
}

std::vector<std::string> locale_env(const std::string& locale) {
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LC_ALL=" + locale};
  if (locale != "C" && locale != "POSIX" && locale != "C.UTF-8")
    env.push_back(std::string("LOCPATH=") + TESSALY_TEST_LOCALE_DIR);
  return env;
}

// The three names accepted at once are those for which locale_env sets no LOCPATH, so the two
// lists must stay the same.
bool locale_available(const std::string& locale) {
  if (locale == "C" || locale == "POSIX" || locale == "C.UTF-8") return true;
  struct stat st;
  return stat((std::string(TESSALY_TEST_LOCALE_DIR) + "/" + locale).c_str(), &st) == 0;
}

void become_nobody() {
  if (geteuid() != 0) return;
  // The order matters: setuid gives up the privilege that setgroups and setgid need, so it comes
  // last.
  if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
}

uid_t unprivileged_uid() { return geteuid() == 0 ? 65534 : geteuid(); }
gid_t unprivileged_gid() { return geteuid() == 0 ? 65534 : getegid(); }

namespace {

// The programs of one test process copied for uid 65534: the checkout (and
// so the build tree) may lie below a directory that only its owner can
// search, as a fresh clone under a private directory does.
class reachable_copies {
 public:
  ~reachable_copies() {
    // Forked children that exit normally must not take the copies away.
    if (dir_.empty() || getpid() != owner_) return;
    for (const auto& [from, to] : copies_) {
      unlink(to.c_str());
      // Cutting at the last slash gives the copy's own directory: "<dir_>/0/prog" becomes
      // "<dir_>/0". It must be empty before rmdir, hence the unlink first.
      rmdir(to.substr(0, to.rfind('/')).c_str());
    }
    rmdir(dir_.c_str());
  }

  const std::string& of(const std::string& path) {
    auto found = copies_.find(path);
    if (found != copies_.end()) return found->second;
    if (dir_.empty()) {
      std::string tmpl = "/tmp/tessaly-programs-XXXXXX";
      if (mkdtemp(tmpl.data()) == nullptr || chmod(tmpl.c_str(), 0755) != 0)
        throw std::runtime_error("cannot make a directory for program copies");
      dir_ = tmpl;
      // A child forked later inherits this value but has another process ID, which is how the
      // destructor tells them apart.
      owner_ = getpid();
    }
    // One directory per program keeps its file name as it was.
    std::string sub = dir_ + "/" + std::to_string(copies_.size());
    // The umask may reduce mkdir's mode, so chmod sets it again. The map's size numbers the
    // directories: 0 for the first program, 1 for the second.
    if (mkdir(sub.c_str(), 0755) != 0 || chmod(sub.c_str(), 0755) != 0)
      throw std::runtime_error("cannot make " + sub);
    // PATH must contain a slash; without one, substr would throw.
    std::string to = sub + path.substr(path.rfind('/'));
    copy(path, to);
    // Recorded only once the copy is complete. The returned reference stays valid as more programs
    // are added, since a std::map does not move its elements.
    return copies_[path] = to;
  }

 private:
  static void copy(const std::string& from, const std::string& to) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) throw std::runtime_error("cannot open " + from);
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
    if (out < 0) throw std::runtime_error("cannot create " + to);
    char buf[65536];
    ssize_t n;
    bool ok = true;
    while (ok && (n = read(in, buf, sizeof buf)) != 0) ok = n > 0 && write(out, buf, n) == n;
    close(in);
    // The mode given at creation is the umask's to reduce.
    ok = fchmod(out, 0755) == 0 && close(out) == 0 && ok;
    if (!ok) throw std::runtime_error("cannot copy " + from + " to " + to);
  }

  std::string dir_;
  pid_t owner_ = 0;
  std::map<std::string, std::string> copies_;
};

// Reads both pipes as data arrives. Emptying one before the other could deadlock, with the child
// blocked on a full pipe that nobody reads.
void drain(int out_fd, int err_fd, run_result& r) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  int open_count = 2;
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; i++) {
      // poll skips negative descriptors, so a pipe marked -1 below is finished while the other
      // goes on.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[65536];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, n);
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        open_count--;
      }
    }
  }
}

}  // namespace

std::string reachable_program(const std::string& path) {
  static reachable_copies copies;
  return copies.of(path);
}

std::string pseudo_terminal_missing() {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0)
    return std::string("needs a pseudo-terminal, and none opens here (/dev/ptmx: ") +
           strerror(errno) + ")";
  std::string why;
  const char* name = grantpt(master) == 0 && unlockpt(master) == 0 ? ptsname(master) : nullptr;
  if (name == nullptr) {
    why = std::string("needs a pseudo-terminal, and none can be set up here (") +
          strerror(errno) + ")";
  } else {
    int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0)
      why = std::string("needs a pseudo-terminal, and ") + name + " does not open (" +
            strerror(errno) + ")";
    else
      close(slave);
  }
  close(master);
  return why;
}

run_result run_program(const std::string& program, const std::vector<std::string>& args,
                       const run_options& options) {
  std::string path = program.find('/') == std::string::npos ? built_program(program) : program;
  // Taken before the path may change to that of a copy: "/bin/ls" gives "ls".
  std::string name = path.substr(path.rfind('/') + 1);
  if (options.as_nobody) path = reachable_program(path);
  std::vector<std::string> env = options.env.empty() ? locale_env("C") : options.env;

  std::vector<char*> argv;
  // These arrays only point into name, args and env, which must stay unchanged until the fork.
  argv.push_back(name.data());
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  // Close-on-exec keeps the original pipe ends out of the program; the duplicates dup2 makes in
  // the child lack the flag and survive.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");

  int master = -1;
  std::string slave_name;
  if (options.terminal) {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);  // not for the child
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
      throw std::runtime_error("no pseudo-terminal");
    slave_name = ptsname(master);
  }

  // Input through a file, so that the child's reads never block on us.
  temp_dir scratch;
  std::string input_path = options.input_from_file ? options.input : scratch.write("stdin", options.input);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (options.terminal) {
      // A new session has no controlling terminal, so the open below, without O_NOCTTY, makes this
      // one the child's.
      setsid();
      int tty = open(slave_name.c_str(), O_RDWR);
      if (tty < 0) _exit(127);
      dup2(tty, 0);
      dup2(tty, 1);
      if (tty > 2) close(tty);
    } else {
      int in = open(input_path.c_str(), O_RDONLY);
      if (in < 0) _exit(127);
      dup2(in, 0);
      close(in);
      if (!options.stdout_path.empty()) {
        int out = open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0) _exit(127);
        dup2(out, 1);
        close(out);
      } else {
        dup2(out_pipe[1], 1);
      }
    }
    // Standard error goes to the pipe even with a terminal, whereas r.out then stays empty.
    dup2(err_pipe[1], 2);
    if (options.close_stdout) close(1);
    if (options.close_stdin) close(0);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);
    // Comes after the opens and chdir, which thus still have the caller's rights.
    if (options.as_nobody) become_nobody();
    // An ignored signal would stay ignored across execve, so the default is restored.
    signal(SIGPIPE, SIG_DFL);
    // Runs last, so that a system call filter cannot disturb the setup above, though it does apply
    // to execve.
    if (options.prepare && !options.prepare()) _exit(125);
    execve(path.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // While the parent holds a write end, drain would never see the end of that pipe.
  close(out_pipe[1]);
  close(err_pipe[1]);
  run_result r;
  // Must precede waitpid: a child with more output than a pipe holds cannot exit until someone
  // reads it.
  drain(out_pipe[0], err_pipe[0], r);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  // Kept open until the child has ended, since closing the master hangs up its terminal.
  if (master >= 0) close(master);
  if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) r.signal = WTERMSIG(wstatus);
  return r;
}
