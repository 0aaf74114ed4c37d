#include "copy_job.h"

#include <string.h>

#include "memory.h"

size_t copy_job::leading_length() const {
  size_t full = strlen(dst_name), tail = strlen(dst_relname);
  return full > tail ? full - tail : 0;
}

char* copy_job::name_beside(const char* relname) const {
  size_t leading = leading_length();
  size_t rest = strlen(relname);
  char* name = static_cast<char*>(alloc_or_die(leading + rest + 1));
  memcpy(name, dst_name, leading);
  memcpy(name + leading, relname, rest + 1);
  return name;
}
