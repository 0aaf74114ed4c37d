// Making one system call fail in the calling process (a forked child), to
// reach fall-back paths that this kernel would never take.
#pragma once

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// The system calls behind fchown, lseek, ftruncate and fcntl: on 32-bit
// architectures the C library calls the variants with 32-bit IDs and 64-bit
// offsets, and the plain numbers belong to calls it never makes.
#ifdef __NR_fchown32
constexpr long fchown_syscall = __NR_fchown32;
#else
constexpr long fchown_syscall = __NR_fchown;
#endif
#ifdef __NR__llseek
constexpr long lseek_syscall = __NR__llseek;
#else
constexpr long lseek_syscall = __NR_lseek;
#endif
#ifdef __NR_ftruncate64
constexpr long ftruncate_syscall = __NR_ftruncate64;
#else
constexpr long ftruncate_syscall = __NR_ftruncate;
#endif
#ifdef __NR_fcntl64
constexpr long fcntl_syscall = __NR_fcntl64;
#else
constexpr long fcntl_syscall = __NR_fcntl;
#endif

// From now on, system call NUMBER fails with ERRNUM; with MATCH_ARG1, only
// when the low 32 bits of its second argument equal ARG1. False when the
// filter cannot be installed.
inline bool fail_syscall(long number, int errnum, bool match_arg1 = false, uint32_t arg1 = 0) {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(number), 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arg1, 0, static_cast<unsigned char>(match_arg1 ? 1 : 0)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<uint32_t>(errnum) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// From now on, system call NUMBER fails with ERRNUM when the low 32 bits of
// its argument ARG (counted from 0), masked with MASK, equal VALUE: a call
// with certain flags fails, the same call without them works.
inline bool fail_syscall_with_bits(long number, int errnum, unsigned arg, uint32_t mask,
                                   uint32_t value) {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(number), 0, 4),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<uint32_t>(offsetof(seccomp_data, args) +
                                                               arg * sizeof(uint64_t))),
      BPF_STMT(BPF_ALU | BPF_AND | BPF_K, mask),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<uint32_t>(errnum) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// From now on, renames that exchange two names fail with EINVAL, as on file
// systems (and kernels) that cannot exchange; every other rename works.
inline bool refuse_exchanging_renames() {
  return fail_syscall_with_bits(SYS_renameat2, EINVAL, 4, RENAME_EXCHANGE, RENAME_EXCHANGE);
}

// Whether this machine lets a process filter its system calls. Tests that
// need a filter ask before their cases, so that a skip carries no case's
// trace.
inline bool syscall_filters_available() {
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) _exit(fail_syscall(SYS_acct, EPERM) ? 0 : 1);
  int status;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
