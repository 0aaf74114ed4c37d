/* A preloadable fault injector for the command-line tests. It counts the
 * calls a program makes to the C library functions below and makes the Nth
 * call of one of them fail with a chosen error, or runs a file action just
 * before it. At exit it writes what it saw to a report file.
 *
 * Environment:
 *   TESSALY_FAULT_CALL    function whose call is chosen ("read", "openat", ...)
 *   TESSALY_FAULT_NTH     which call of it (1 for the first)
 *   TESSALY_FAULT_ERRNO   the error number that call fails with; 0 or unset:
 *                         the call is made after the action
 *   TESSALY_FAULT_PATH    only calls naming this file (by their first file
 *                         name argument) are counted for the choice
 *   TESSALY_FAULT_ACTION  done before the chosen call: "rename:FROM:TO",
 *                         "truncate:FILE:LENGTH" or "append:FILE:COUNT"
 *   TESSALY_FAULT_REPORT  report file: "calls NAME COUNT" per function,
 *                         "injected NAME N" once the fault happened, and
 *                         "fd N TARGET" for every descriptor above 2 that
 *                         the program opened and left open at exit.
 *
 * Aliases (open64, fstatat64, ...), the 64-bit-time entry points of 32-bit
 * systems (__fstat64_time64, __utimensat64, ...) and the checked entry
 * points of _FORTIFY_SOURCE (__open_2, __read_chk, ...) count as the
 * function they stand for.
 * The shim's own work uses raw system calls, so it never counts itself. */
#define _GNU_SOURCE
/* Each entry point is defined under its own name: the renamings that
 * large-file and 64-bit-time builds ask of the headers must not apply here,
 * whatever flags come in. */
#undef _FILE_OFFSET_BITS
#undef _TIME_BITS
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

/* Expanded twice, once into the f_ counters and once into their names, so both lists keep the same
   order. A new function needs an entry here and a wrapper below. Only these names can be chosen:
   an alias such as "open64" in TESSALY_FAULT_CALL matches nothing, and the run then only counts. */
#define FUNCTIONS(X)                                                          \
  X(open) X(openat) X(read) X(write) X(pread) X(pwrite) X(copy_file_range)    \
  X(ioctl) X(lseek) X(fstat) X(fstatat) X(stat) X(lstat) X(statx) X(rename)   \
  X(renameat) X(renameat2) X(unlink) X(unlinkat) X(fchmod) X(fchmodat)        \
  X(chmod) X(fchown) X(fchownat) X(chown) X(lchown) X(futimens) X(utimensat)  \
  X(close) X(ftruncate) X(fallocate) X(posix_fadvise) X(fsync) X(fdatasync)   \
  X(fcntl) X(mkdir) X(mkdirat) X(readlinkat) X(linkat) X(symlinkat)           \
  X(fsetxattr) X(fgetxattr) X(flistxattr) X(fremovexattr) X(setxattr)         \
  X(lsetxattr) X(getxattr) X(lgetxattr) X(listxattr) X(llistxattr)            \
  X(removexattr) X(lremovexattr) X(faccessat) X(access) X(euidaccess)  \
  X(fstatvfs)

/* The f_ prefix keeps the enumerators apart from the C functions of the same name. function_count
   comes last and so equals the number of entries, which sizes the arrays and bounds the loops. */
#define ENUMERATE(name) f_##name,
enum { FUNCTIONS(ENUMERATE) function_count };
#define NAME(name) #name,
static const char* const function_names[] = {FUNCTIONS(NAME)};

static long call_counts[function_count];
/* -1 equals no counter, so without a chosen function hit() only counts. */
static int chosen = -1;
static long chosen_nth;
static int chosen_errno;
/* This and the next two point into the environment strings that getenv returned; nothing is
   copied. */
static const char* chosen_path;
static const char* action;
static const char* report_path;
/* Counts only calls of the chosen function that also pass the path filter, unlike call_counts,
   which takes them all. */
static long matching_calls;
/* Set once and never cleared, so a process gets at most one fault. */
static int injected;
static unsigned char open_at_start[1024];  /* inherited descriptors */

/* Runs when the library is loaded, before main. A wrapper called earlier than this still counts,
   but cannot be chosen because chosen is still -1. */
__attribute__((constructor)) static void fault_shim_init(void) {
  const char* call = getenv("TESSALY_FAULT_CALL");
  for (int i = 0; call != NULL && i < function_count; i++)
    if (strcmp(call, function_names[i]) == 0) chosen = i;
  /* Without a number the choice stays 0, which no call can reach: matching_calls is already at
     least 1 when it is compared. */
  const char* nth = getenv("TESSALY_FAULT_NTH");
  chosen_nth = nth != NULL ? strtol(nth, NULL, 10) : 0;
  const char* errnum = getenv("TESSALY_FAULT_ERRNO");
  chosen_errno = errnum != NULL ? (int) strtol(errnum, NULL, 10) : 0;
  chosen_path = getenv("TESSALY_FAULT_PATH");
  action = getenv("TESSALY_FAULT_ACTION");
  report_path = getenv("TESSALY_FAULT_REPORT");
  /* F_GETFD fails on a closed descriptor, so success marks one the program was started with. The
     exit report leaves these out, as the program did not open them. */
  for (int fd = 0; fd < 1024; fd++) open_at_start[fd] = syscall(SYS_fcntl, fd, F_GETFD) >= 0;
}

/* RTLD_NEXT searches the objects loaded after this one and so finds the C library's definition; an
   ordinary lookup could return the wrapper itself and recurse without end. With no real function
   there is nothing to forward to, hence the abort. */
static void* next_function(const char* name) {
  void* f = dlsym(RTLD_NEXT, name);
  if (f == NULL) abort();
  return f;
}

/* FIELD N of the action (0 is the verb), copied into BUFFER. */
static const char* action_field(int n, char* buffer, size_t size) {
  /* Steps over N colons. For "rename:A:B" and field 2, p moves to "A:B", then to "B". */
  const char* p = action;
  for (int i = 0; i < n && p != NULL; i++) {
    p = strchr(p, ':');
    if (p != NULL) p++;
  }
  /* The action has fewer fields than asked for. */
  if (p == NULL) return NULL;
  /* A field ends at the next colon or at the end of the text, so a file name containing a colon
     cannot be given. */
  size_t length = strcspn(p, ":");
  /* A field that leaves no room for the terminator is refused, not cut, so an action never works
     on a shortened name. */
  if (length >= size) return NULL;
  memcpy(buffer, p, length);
  buffer[length] = '\0';
  return buffer;
}

static void run_action(void) {
  char verb[16], first[4096], second[4096];
  /* All three fields must be present and fit before anything is touched; otherwise the action does
     nothing, though the call still counts as injected. */
  if (action == NULL || action_field(0, verb, sizeof verb) == NULL ||
      action_field(1, first, sizeof first) == NULL ||
      action_field(2, second, sizeof second) == NULL)
    return;
  if (strcmp(verb, "rename") == 0) {
    /* Relative names are resolved against the program's current directory at this moment. The
       result is ignored, so a failed action does not show in the report. */
    syscall(SYS_renameat, AT_FDCWD, first, AT_FDCWD, second);
  } else if (strcmp(verb, "truncate") == 0) {
    syscall(SYS_truncate, first, strtol(second, NULL, 10));
  } else if (strcmp(verb, "append") == 0) {
    /* There is no O_CREAT: appending works only on a file that already exists. */
    int fd = (int) syscall(SYS_openat, AT_FDCWD, first, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return;
    static char block[4096];
    memset(block, 'x', sizeof block);
    /* Writes in blocks of at most 4096 bytes: a count of 5000 gives 4096 and then 904. An error or
       a short write ends the loop early. */
    for (long left = strtol(second, NULL, 10); left > 0;) {
      long n = left < (long) sizeof block ? left : (long) sizeof block;
      if (syscall(SYS_write, fd, block, n) != n) break;
      left -= n;
    }
    syscall(SYS_close, fd);
  }
}

/* Counts a call of F (naming PATH, or null); true when it is to fail. */
static int hit(int f, const char* path) {
  /* Counted before any filter, so the report shows every call, including those on other files and
     those after the fault. */
  call_counts[f]++;
  if (f != chosen || injected) return 0;
  /* Names are compared as text, so "./a" does not match "a". Wrappers of calls that take only a
     descriptor pass null, and so can never be chosen while a path is set. */
  if (chosen_path != NULL && (path == NULL || strcmp(path, chosen_path) != 0)) return 0;
  /* With path "b" and number 2, the calls a, b, a, b leave matching_calls at 1 after the second
     and reach 2 at the fourth, which is the one chosen. */
  if (++matching_calls != chosen_nth) return 0;
  injected = 1;
  run_action();
  /* With no error number the wrapper goes on to make the real call, which then meets whatever the
     action changed. */
  if (chosen_errno == 0) return 0;
  /* Set after run_action, whose own system calls may change errno. */
  errno = chosen_errno;
  return 1;
}

/* Declares a pointer private to the wrapper and looks the real function up on first use only.
   __typeof__ takes the type from the header's declaration, so the forwarded call is checked
   against it. */
#define NEXT(name) static __typeof__(name)* next_##name; \
  if (next_##name == NULL) next_##name = (__typeof__(name)*) next_function(#name)

/* Descriptors: open, openat and fcntl take an optional argument. */
static mode_t creation_mode(int flags, va_list ap) {
  /* The mode may be read only when the caller passed one. O_TMPFILE is made of several bits and
     shares one with O_DIRECTORY, so all of them are compared; a plain directory open would
     otherwise seem to carry a mode. */
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t) va_arg(ap, int) : 0;
}

/* Whatever the alias, the call counts as open. The mode is always handed on, as 0 when the flags
   call for none. */
#define OPEN_LIKE(alias, real)                                              \
  int alias(const char* path, int flags, ...) {                             \
    va_list ap;                                                             \
    va_start(ap, flags);                                                    \
    mode_t mode = creation_mode(flags, ap);                                 \
    va_end(ap);                                                             \
    if (hit(f_open, path)) return -1;                                       \
    NEXT(real);                                                             \
    return next_##real(path, flags, mode);                                  \
  }
/* Each alias forwards to its own namesake, so open64 keeps its large-file behaviour. */
OPEN_LIKE(open, open)
OPEN_LIKE(open64, open64)

#define OPENAT_LIKE(alias)                                                  \
  int alias(int dir, const char* path, int flags, ...) {                    \
    va_list ap;                                                             \
    va_start(ap, flags);                                                    \
    mode_t mode = creation_mode(flags, ap);                                 \
    va_end(ap);                                                             \
    if (hit(f_openat, path)) return -1;                                     \
    NEXT(alias);                                                            \
    return next_##alias(dir, path, flags, mode);                            \
  }
OPENAT_LIKE(openat)
OPENAT_LIKE(openat64)

#define FCNTL_LIKE(alias)                                                   \
  int alias(int fd, int command, ...) {                                     \
    va_list ap;                                                             \
    va_start(ap, command);                                                  \
    void* argument = va_arg(ap, void*);                                     \
    va_end(ap);                                                             \
    if (hit(f_fcntl, NULL)) return -1;                                      \
    NEXT(alias);                                                            \
    return next_##alias(fd, command, argument);                             \
  }
FCNTL_LIKE(fcntl)
FCNTL_LIKE(fcntl64)

int ioctl(int fd, unsigned long request, ...) {
  va_list ap;
  va_start(ap, request);
  /* Handed on as one pointer-sized value without being looked at, since its meaning depends on the
     request. */
  void* argument = va_arg(ap, void*);
  va_end(ap);
  if (hit(f_ioctl, NULL)) return -1;
  NEXT(ioctl);
  return next_ioctl(fd, request, argument);
}

/* The plain functions: NAME, counter, result type, failure value, the
 * parameter list, the argument list and the file name argument (or NULL). */
#define WRAP(alias, counter, result, failure, params, args, path)          \
  result alias params {                                                     \
    if (hit(f_##counter, path)) return failure;                             \
    NEXT(alias);                                                            \
    return next_##alias args;                                               \
  }

WRAP(read, read, ssize_t, -1, (int fd, void* b, size_t n), (fd, b, n), NULL)
WRAP(write, write, ssize_t, -1, (int fd, const void* b, size_t n), (fd, b, n), NULL)
WRAP(pread, pread, ssize_t, -1, (int fd, void* b, size_t n, off_t o), (fd, b, n, o), NULL)
WRAP(pread64, pread, ssize_t, -1, (int fd, void* b, size_t n, off64_t o), (fd, b, n, o), NULL)
WRAP(pwrite, pwrite, ssize_t, -1, (int fd, const void* b, size_t n, off_t o), (fd, b, n, o), NULL)
WRAP(pwrite64, pwrite, ssize_t, -1, (int fd, const void* b, size_t n, off64_t o), (fd, b, n, o),
     NULL)
/* With _FORTIFY_SOURCE, opens whose flags the compiler cannot see, and
 * reads into buffers of known size, go through these checked entry points. */
WRAP(__open_2, open, int, -1, (const char* p, int fl), (p, fl), p)
WRAP(__open64_2, open, int, -1, (const char* p, int fl), (p, fl), p)
WRAP(__openat_2, openat, int, -1, (int d, const char* p, int fl), (d, p, fl), p)
WRAP(__openat64_2, openat, int, -1, (int d, const char* p, int fl), (d, p, fl), p)
WRAP(__read_chk, read, ssize_t, -1, (int fd, void* b, size_t n, size_t size), (fd, b, n, size),
     NULL)
WRAP(__pread_chk, pread, ssize_t, -1, (int fd, void* b, size_t n, off_t o, size_t size),
     (fd, b, n, o, size), NULL)
WRAP(__pread64_chk, pread, ssize_t, -1, (int fd, void* b, size_t n, off64_t o, size_t size),
     (fd, b, n, o, size), NULL)
WRAP(copy_file_range, copy_file_range, ssize_t, -1,
     (int i, off64_t* io, int o, off64_t* oo, size_t n, unsigned int fl), (i, io, o, oo, n, fl),
     NULL)
WRAP(lseek, lseek, off_t, -1, (int fd, off_t o, int w), (fd, o, w), NULL)
WRAP(lseek64, lseek, off64_t, -1, (int fd, off64_t o, int w), (fd, o, w), NULL)
WRAP(fstat, fstat, int, -1, (int fd, struct stat* st), (fd, st), NULL)
WRAP(fstat64, fstat, int, -1, (int fd, struct stat64* st), (fd, st), NULL)
WRAP(fstatat, fstatat, int, -1, (int d, const char* p, struct stat* st, int fl), (d, p, st, fl), p)
WRAP(fstatat64, fstatat, int, -1, (int d, const char* p, struct stat64* st, int fl),
     (d, p, st, fl), p)
WRAP(stat, stat, int, -1, (const char* p, struct stat* st), (p, st), p)
WRAP(stat64, stat, int, -1, (const char* p, struct stat64* st), (p, st), p)
WRAP(lstat, lstat, int, -1, (const char* p, struct stat* st), (p, st), p)
WRAP(lstat64, lstat, int, -1, (const char* p, struct stat64* st), (p, st), p)
WRAP(statx, statx, int, -1, (int d, const char* p, int fl, unsigned m, struct statx* st),
     (d, p, fl, m, st), p)
WRAP(rename, rename, int, -1, (const char* a, const char* b), (a, b), a)
WRAP(renameat, renameat, int, -1, (int d, const char* a, int e, const char* b), (d, a, e, b), a)
WRAP(renameat2, renameat2, int, -1, (int d, const char* a, int e, const char* b, unsigned fl),
     (d, a, e, b, fl), a)
WRAP(unlink, unlink, int, -1, (const char* p), (p), p)
WRAP(unlinkat, unlinkat, int, -1, (int d, const char* p, int fl), (d, p, fl), p)
WRAP(fchmod, fchmod, int, -1, (int fd, mode_t m), (fd, m), NULL)
WRAP(fchmodat, fchmodat, int, -1, (int d, const char* p, mode_t m, int fl), (d, p, m, fl), p)
WRAP(chmod, chmod, int, -1, (const char* p, mode_t m), (p, m), p)
WRAP(fchown, fchown, int, -1, (int fd, uid_t u, gid_t g), (fd, u, g), NULL)
WRAP(fchownat, fchownat, int, -1, (int d, const char* p, uid_t u, gid_t g, int fl),
     (d, p, u, g, fl), p)
WRAP(chown, chown, int, -1, (const char* p, uid_t u, gid_t g), (p, u, g), p)
WRAP(lchown, lchown, int, -1, (const char* p, uid_t u, gid_t g), (p, u, g), p)
WRAP(futimens, futimens, int, -1, (int fd, const struct timespec t[2]), (fd, t), NULL)
WRAP(utimensat, utimensat, int, -1, (int d, const char* p, const struct timespec t[2], int fl),
     (d, p, t, fl), p)
/* A failed close still releases the descriptor, as the kernel's does. */
int close(int fd) {
  NEXT(close);
  if (!hit(f_close, NULL)) return next_close(fd);
  int saved = errno;
  next_close(fd);
  errno = saved;
  return -1;
}
WRAP(ftruncate, ftruncate, int, -1, (int fd, off_t n), (fd, n), NULL)
WRAP(ftruncate64, ftruncate, int, -1, (int fd, off64_t n), (fd, n), NULL)
WRAP(fallocate, fallocate, int, -1, (int fd, int m, off_t o, off_t n), (fd, m, o, n), NULL)
WRAP(fallocate64, fallocate, int, -1, (int fd, int m, off64_t o, off64_t n), (fd, m, o, n), NULL)
/* posix_fadvise reports its error as the result. */
WRAP(posix_fadvise, posix_fadvise, int, chosen_errno, (int fd, off_t o, off_t n, int a),
     (fd, o, n, a), NULL)
WRAP(posix_fadvise64, posix_fadvise, int, chosen_errno, (int fd, off64_t o, off64_t n, int a),
     (fd, o, n, a), NULL)
WRAP(fsync, fsync, int, -1, (int fd), (fd), NULL)
WRAP(fstatvfs, fstatvfs, int, -1, (int fd, struct statvfs* b), (fd, b), NULL)
WRAP(fstatvfs64, fstatvfs, int, -1, (int fd, struct statvfs64* b), (fd, b), NULL)
WRAP(fdatasync, fdatasync, int, -1, (int fd), (fd), NULL)
WRAP(mkdir, mkdir, int, -1, (const char* p, mode_t m), (p, m), p)
WRAP(mkdirat, mkdirat, int, -1, (int d, const char* p, mode_t m), (d, p, m), p)
WRAP(readlinkat, readlinkat, ssize_t, -1, (int d, const char* p, char* b, size_t n),
     (d, p, b, n), p)
WRAP(__readlinkat_chk, readlinkat, ssize_t, -1,
     (int d, const char* p, char* b, size_t n, size_t size), (d, p, b, n, size), p)
WRAP(linkat, linkat, int, -1, (int d, const char* a, int e, const char* b, int fl),
     (d, a, e, b, fl), a)
WRAP(symlinkat, symlinkat, int, -1, (const char* t, int d, const char* p), (t, d, p), p)
WRAP(fsetxattr, fsetxattr, int, -1, (int fd, const char* n, const void* v, size_t s, int fl),
     (fd, n, v, s, fl), NULL)
WRAP(fgetxattr, fgetxattr, ssize_t, -1, (int fd, const char* n, void* v, size_t s),
     (fd, n, v, s), NULL)
WRAP(flistxattr, flistxattr, ssize_t, -1, (int fd, char* l, size_t s), (fd, l, s), NULL)
WRAP(fremovexattr, fremovexattr, int, -1, (int fd, const char* n), (fd, n), NULL)
WRAP(setxattr, setxattr, int, -1, (const char* p, const char* n, const void* v, size_t s, int fl),
     (p, n, v, s, fl), p)
WRAP(lsetxattr, lsetxattr, int, -1,
     (const char* p, const char* n, const void* v, size_t s, int fl), (p, n, v, s, fl), p)
WRAP(getxattr, getxattr, ssize_t, -1, (const char* p, const char* n, void* v, size_t s),
     (p, n, v, s), p)
WRAP(lgetxattr, lgetxattr, ssize_t, -1, (const char* p, const char* n, void* v, size_t s),
     (p, n, v, s), p)
WRAP(listxattr, listxattr, ssize_t, -1, (const char* p, char* l, size_t s), (p, l, s), p)
WRAP(llistxattr, llistxattr, ssize_t, -1, (const char* p, char* l, size_t s), (p, l, s), p)
WRAP(removexattr, removexattr, int, -1, (const char* p, const char* n), (p, n), p)
WRAP(lremovexattr, lremovexattr, int, -1, (const char* p, const char* n), (p, n), p)
WRAP(faccessat, faccessat, int, -1, (int d, const char* p, int m, int fl), (d, p, m, fl), p)
WRAP(access, access, int, -1, (const char* p, int m), (p, m), p)
WRAP(euidaccess, euidaccess, int, -1, (const char* p, int m), (p, m), p)

#if __TIMESIZE == 32
/* Where time_t is 32 bits, a program built with 64-bit times calls these
 * instead; the headers declare them only for such a program, so they are
 * declared here (the status and time records passed through untouched). */
#define WRAP_UNDECLARED(alias, counter, result, failure, params, args, path) \
  result alias params;                                                    \
  WRAP(alias, counter, result, failure, params, args, path)
WRAP_UNDECLARED(__fstat64_time64, fstat, int, -1, (int fd, void* st), (fd, st), NULL)
WRAP_UNDECLARED(__fstatat64_time64, fstatat, int, -1, (int d, const char* p, void* st, int fl),
                (d, p, st, fl), p)
WRAP_UNDECLARED(__stat64_time64, stat, int, -1, (const char* p, void* st), (p, st), p)
WRAP_UNDECLARED(__lstat64_time64, lstat, int, -1, (const char* p, void* st), (p, st), p)
WRAP_UNDECLARED(__futimens64, futimens, int, -1, (int fd, const void* t), (fd, t), NULL)
WRAP_UNDECLARED(__utimensat64, utimensat, int, -1, (int d, const char* p, const void* t, int fl),
                (d, p, t, fl), p)

int __fcntl_time64(int fd, int command, ...);
FCNTL_LIKE(__fcntl_time64)

int __ioctl_time64(int fd, unsigned long request, ...);
int __ioctl_time64(int fd, unsigned long request, ...) {
  va_list ap;
  va_start(ap, request);
  void* argument = va_arg(ap, void*);
  va_end(ap);
  if (hit(f_ioctl, NULL)) return -1;
  NEXT(__ioctl_time64);
  return next___ioctl_time64(fd, request, argument);
}
#endif

/* The report, written with raw system calls once the program is done. */
static char report[65536];
/* Bytes used so far. The text has no terminator, so the final write relies on this length. */
static size_t report_length;

static void add_text(const char* text) {
  size_t n = strlen(text);
  /* Text beyond the buffer is cut, which keeps report_length within the array. */
  if (n > sizeof report - report_length) n = sizeof report - report_length;
  memcpy(report + report_length, text, n);
  report_length += n;
}

/* Fills the digits from the right: 407 stores 7, 0, 4 and yields "407". The test at the bottom of
   the loop makes 0 print as "0". Values must not be negative. */
static void add_number(long value) {
  char digits[24];
  int i = sizeof digits - 1;
  digits[i] = '\0';
  do {
    digits[--i] = (char) ('0' + value % 10);
    value /= 10;
  } while (value > 0 && i > 0);
  add_text(digits + i);
}

/* Runs on a normal exit, not after _exit or a fatal signal; run_with_fault then finds no file and
   leaves reported false. */
__attribute__((destructor)) static void fault_shim_report(void) {
  if (report_path == NULL) return;
  for (int i = 0; i < function_count; i++) {
    /* Functions never called get no line, so they have no entry in the calls map of fault_run. */
    if (call_counts[i] == 0) continue;
    add_text("calls ");
    add_text(function_names[i]);
    add_text(" ");
    add_number(call_counts[i]);
    add_text("\n");
  }
  if (injected) {
    add_text("injected ");
    /* chosen is a valid index here, because injected is set only after a counter has matched it. */
    add_text(function_names[chosen]);
    add_text(" ");
    add_number(chosen_nth);
    add_text("\n");
  }
  for (int fd = 3; fd < 1024; fd++) {
    if (open_at_start[fd] || syscall(SYS_fcntl, fd, F_GETFD) < 0) continue;
    char link[64] = "/proc/self/fd/", target[4096];
    size_t at = strlen(link);
    char digits[8];
    int i = sizeof digits - 1;
    digits[i] = '\0';
    for (int v = fd; v > 0 && i > 0; v /= 10) digits[--i] = (char) ('0' + v % 10);
    memcpy(link + at, digits + i, strlen(digits + i) + 1);
    /* readlinkat adds no terminator, so one byte is held back for it. */
    long n = syscall(SYS_readlinkat, AT_FDCWD, link, target, sizeof target - 1);
    /* If the link cannot be read the target is empty, but the descriptor is still reported. */
    target[n > 0 ? n : 0] = '\0';
    add_text("fd ");
    add_number(fd);
    add_text(" ");
    add_text(target);
    add_text("\n");
  }
  /* Opened only after the scan above, so the report's own descriptor is not listed in it. */
  int out = (int) syscall(SYS_openat, AT_FDCWD, report_path,
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) return;
  syscall(SYS_write, out, report, report_length);
  syscall(SYS_close, out);
}
