#include "compare_mtime.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <time.h>

#include "hash_table.h"

namespace {

constexpr int32_t one_second = 1000000000;
constexpr int32_t two_seconds = 2000000000;

// What is known of one destination device's timestamp step.
struct device_time_step {
  uint64_t device;
  int32_t step_ns;  // 1, 10, ..., one_second, or two_seconds
  bool confirmed;   // otherwise the best guess so far, never raised
};

ht_table* time_step_table = nullptr;
// Insertion candidate, kept until the table adopts it.
device_time_step* spare_record = nullptr;

uint64_t hash_device(const void* entry, uint64_t bucket_count) {
  return static_cast<const device_time_step*>(entry)->device % bucket_count;
}

bool same_device(const void* a, const void* b) {
  return static_cast<const device_time_step*>(a)->device ==
         static_cast<const device_time_step*>(b)->device;
}

int sign_of_comparison(time_t ds, long dn, time_t ss, long sn) {
  if (ds != ss) return ds < ss ? -1 : 1;
  return dn < sn ? -1 : dn > sn;
}

// The remembered record for DEVICE, or TEMPORARY (filled in fresh) when no
// memory can be had for one.
device_time_step* record_for(uint64_t device, device_time_step* temporary) {
  *temporary = {device, two_seconds, false};
  if (time_step_table == nullptr) {
    time_step_table = ht_create(16, nullptr, hash_device, same_device, free);
    if (time_step_table == nullptr) return temporary;
  }
  if (spare_record == nullptr) {
    spare_record = static_cast<device_time_step*>(malloc(sizeof *spare_record));
    if (spare_record != nullptr) *spare_record = {device, two_seconds, false};
  }
  if (spare_record != nullptr) {
    spare_record->device = device;
    void* stored = ht_insert(time_step_table, spare_record);
    if (stored == spare_record) {
      spare_record = nullptr;
      return static_cast<device_time_step*>(stored);
    }
    if (stored != nullptr) return static_cast<device_time_step*>(stored);
  }
  device_time_step key = {device, two_seconds, false};
  void* found = ht_find(time_step_table, &key);
  return found != nullptr ? static_cast<device_time_step*>(found) : temporary;
}

// Seconds truncated to STEP: only a two-second step changes them.
time_t truncated_seconds(time_t s, int32_t step) { return step == two_seconds ? s & ~time_t{1} : s; }
long truncated_nanoseconds(long ns, int32_t step) { return ns - ns % step; }

// Largest power of ten from 10 up that divides V, stopping at LIMIT.
int32_t power_of_ten_dividing(int64_t v, int32_t limit) {
  int32_t p = 10;
  while (p < limit && p < one_second && v % (int64_t{p} * 10) == 0) p *= 10;
  return p;
}

// The step guessed from the destination's own nanoseconds, at most CURRENT
// (the record's guess so far). 1 when they show nanosecond precision.
int32_t guess_from_times(const struct stat* st, int32_t current) {
  int32_t an = static_cast<int32_t>(st->st_atim.tv_nsec);
  int32_t cn = static_cast<int32_t>(st->st_ctim.tv_nsec);
  int32_t mn = static_cast<int32_t>(st->st_mtim.tv_nsec);
  if (an % 10 != 0 || cn % 10 != 0 || mn % 10 != 0) return 1;
  // P divides all three. The guess must divide them too: the probe's digits
  // are added to the modification time's, and only a multiple of the step
  // shows where they are cut off.
  for (int32_t p = 10; p < one_second; p *= 10) {
    if (p >= current) return current;
    int32_t next = p * 10;
    if (an % next != 0 || cn % next != 0 || mn % next != 0) return p;
  }
  if (one_second >= current) return current;
  // All three are whole seconds: an odd second rules out two-second steps.
  bool any_odd = ((st->st_atim.tv_sec | st->st_ctim.tv_sec | st->st_mtim.tv_sec) & 1) != 0;
  return any_odd ? one_second : two_seconds;
}

}  // namespace

int compare_mtime_at(int dir_fd, const char* dest_name, const struct stat* dest_st,
                     const struct stat* src_st, int options) {
  time_t ds = dest_st->st_mtim.tv_sec;
  long dn = dest_st->st_mtim.tv_nsec;
  time_t ss = src_st->st_mtim.tv_sec;
  long sn = src_st->st_mtim.tv_nsec;
  if (!(options & truncate_source_time)) return sign_of_comparison(ds, dn, ss, sn);

  if (ds == ss && dn == sn) return 0;
  // More than a second apart: no step can change the answer. (Written so
  // that nothing overflows near the ends of time_t.)
  if (ds < ss && ds + 1 != ss) return -1;
  if (ss < ds && ss + 1 != ds) return 1;

  device_time_step temporary;
  device_time_step* record = record_for(static_cast<uint64_t>(dest_st->st_dev), &temporary);
  if (record->confirmed) {
    int32_t step = record->step_ns;
    return sign_of_comparison(ds, dn, truncated_seconds(ss, step), truncated_nanoseconds(sn, step));
  }

  int32_t candidate = guess_from_times(dest_st, record->step_ns);
  if (candidate == 1) {
    *record = {record->device, 1, true};
    return sign_of_comparison(ds, dn, ss, sn);
  }
  record->step_ns = candidate;
  time_t ss_truncated = truncated_seconds(ss, candidate);

  if (ds > ss || (ds == ss && dn > sn)) return 1;
  if (ds < ss_truncated ||
      (ds == ss_truncated && truncated_nanoseconds(sn, candidate) > dn))
    return -1;

  // Probe: set digits below the candidate step and see whether they stick.
  timespec times[2] = {dest_st->st_atim, {}};
  times[1].tv_sec = candidate == two_seconds ? ds | 1 : ds;
  times[1].tv_nsec = dn + candidate / 9;
  if (utimensat(dir_fd, dest_name, times, AT_SYMLINK_NOFOLLOW) != 0) return -2;
  struct stat probed;
  bool read_back = fstatat(dir_fd, dest_name, &probed, AT_SYMLINK_NOFOLLOW) == 0;
  if (!read_back || probed.st_mtim.tv_sec != ds || probed.st_mtim.tv_nsec != dn) {
    int saved_errno = errno;
    times[1] = dest_st->st_mtim;
    utimensat(dir_fd, dest_name, times, AT_SYMLINK_NOFOLLOW);
    errno = saved_errno;
    if (!read_back) return -2;
  }

  int64_t v = probed.st_mtim.tv_nsec + ((probed.st_mtim.tv_sec & 1) ? int64_t{one_second} : 0);
  int32_t step;
  if (v % 10 != 0)
    step = 1;
  else if (v == 0 && candidate == two_seconds)
    step = two_seconds;
  else
    step = power_of_ten_dividing(v, candidate);
  *record = {record->device, step, true};
  return sign_of_comparison(ds, dn, truncated_seconds(ss, step), truncated_nanoseconds(sn, step));
}

int compare_mtime(const char* dest_name, const struct stat* dest_st, const struct stat* src_st,
                  int options) {
  return compare_mtime_at(AT_FDCWD, dest_name, dest_st, src_st, options);
}
