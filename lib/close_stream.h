// Closing a stream and finding out whether any of its output was lost.
#pragma once

#include <stdio.h>

// Closes STREAM. Returns 0, or -1 when output was lost (errno set, or 0 when
// only the error indicator was set). A close failing with EBADF while
// nothing was pending counts as success: the descriptor was closed already.
int close_stream_checked(FILE* stream);

// Flushes and closes STREAM; an input stream that cannot be repositioned is
// closed without flushing.
int close_stream_flushing(FILE* stream);

// Number of bytes buffered in an input STREAM but not yet read.
size_t stream_unread_bytes(FILE* stream);
