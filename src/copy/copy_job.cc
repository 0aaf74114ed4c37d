/*
 * Builds names beside a destination by keeping the full name's leading text and swapping its tail,
 * and records what stands at an operand's destination.
 */
#include "copy_job.h"

#include <string.h>

#include "copy_options.h"
#include "file_set.h"
#include "memory.h"

namespace {

size_t leading_length_of(const char* dst_name, const char* dst_relname) {
  size_t full = strlen(dst_name), tail = strlen(dst_relname);
  // "dir/sub/f" with tail "sub/f" gives 9 - 5 = 4, the length of "dir/"; a tail as long or longer
  // gives 0, so the unsigned subtraction cannot wrap.
  return full > tail ? full - tail : 0;
}

}  // namespace

size_t copy_job::leading_length() const { return leading_length_of(dst_name, dst_relname); }

char* copy_job::name_beside(const char* relname) const {
  return ::name_beside(dst_name, dst_relname, relname);
}

void record_made_destination(const copy_job& job) {
  if (!job.command_line_arg || job.x->made_destinations == nullptr) return;
  struct stat st;
  if (fstatat(job.dst_dirfd, job.lookup_name(), &st, AT_SYMLINK_NOFOLLOW) == 0)
    file_set_add(job.x->made_destinations, job.dst_relname, &st);
}

char* name_beside(const char* dst_name, const char* dst_relname, const char* relname) {
  size_t leading = leading_length_of(dst_name, dst_relname);
  size_t rest = strlen(relname);
  char* name = static_cast<char*>(alloc_or_die(leading + rest + 1));
  memcpy(name, dst_name, leading);
  // The extra byte is RELNAME's terminating null.
  memcpy(name + leading, relname, rest + 1);
  return name;
}
