#include "close_stream.h"

#include <errno.h>
#include <stdio_ext.h>
#include <unistd.h>

namespace {

// The stream reads from its ungetc area instead of its buffer.
constexpr int in_backup_flag = 0x100;

bool in_backup(FILE* stream) { return (stream->_flags & in_backup_flag) != 0; }

}  // namespace

size_t stream_unread_bytes(FILE* stream) {
  if (!__freading(stream)) return 0;
  size_t n = static_cast<size_t>(stream->_IO_read_end - stream->_IO_read_ptr);
  if (in_backup(stream))
    n += static_cast<size_t>(stream->_IO_save_end - stream->_IO_save_base);
  return n;
}

// The calls below are the few a process needs at its end: the first call
// of each C library function costs a symbol look-up, which for a short run
// counts. So the descriptor comes from the stream itself, the error
// indicator from the inline test, and an output stream with nothing
// buffered is not flushed (there is nothing to write).
int close_stream_flushing(FILE* stream) {
  int fd = stream->_fileno;
  if (fd < 0) return fclose(stream);
  bool reading = __freading(stream) != 0;
  if (reading && lseek(fd, 0, SEEK_CUR) == -1) return fclose(stream);

  int flush_errno = 0;
  if (reading && in_backup(stream)) fseeko(stream, 0, SEEK_CUR);
  if ((reading || __fpending(stream) != 0) && fflush(stream) != 0) flush_errno = errno;
  int result = fclose(stream);
  if (flush_errno != 0) {
    errno = flush_errno;
    result = -1;
  }
  return result;
}

int close_stream_checked(FILE* stream) {
  bool pending = __fpending(stream) != 0;
  bool failed_before = ferror_unlocked(stream) != 0;
  bool close_failed = close_stream_flushing(stream) != 0;
  if (failed_before) {
    if (!close_failed) errno = 0;
    return -1;
  }
  if (close_failed && (pending || errno != EBADF)) return -1;
  return 0;
}
