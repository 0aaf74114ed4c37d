// The data path of one regular-file copy under install's settings, without
// the decision sequence: open, exclusive creation, clone request, data
// movement, attribute step. It measures the data movement on its own.
//
// copy_driver [--debug] SRC DST
// copy_driver -t DIR SRC...   the whole engine (copy_path) per file, into
//                             DIR as install's target-directory form calls
//                             it, without install's own steps
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "attributes.h"
#include "copied_files.h"
#include "copy_job.h"
#include "copy_options.h"
#include "copy_path.h"
#include "data_movement.h"
#include "fd_safety.h"
#include "file_name.h"
#include "install_copy_options.h"
#include "program_name.h"

// copy_path for each source into the open directory DIR.
static int copy_into(const char* dir, char** sources, int count) {
  copy_options x;
  install_copy_options_init(&x);
  made_destinations_init(&x);
  copied_files_init();
  int dir_fd = open_above_stdio(dir, O_PATH | O_DIRECTORY);
  if (dir_fd < 0) return 1;
  int status = 0;
  for (int i = 0; i < count; i++) {
    const char* base = strrchr(sources[i], '/');
    base = base != nullptr ? base + 1 : sources[i];
    char* relative;
    char* dst = join_file_name_or_die(dir, base, &relative);
    if (!copy_path({.src_name = sources[i], .dst_name = dst, .dst_dirfd = dir_fd,
                    .dst_relname = relative, .x = &x}))
      status = 1;
    free(dst);
  }
  return status;
}

int main(int argc, char** argv) {
  init_program_name("copy_driver");
  if (argc >= 4 && strcmp(argv[1], "-t") == 0) return copy_into(argv[2], argv + 3, argc - 3);
  bool debug = argc == 4 && strcmp(argv[1], "--debug") == 0;
  if (argc != 3 && !debug) {
    fprintf(stderr, "usage: copy_driver [--debug] SRC DST\n");
    return 2;
  }
  const char* src = argv[argc - 2];
  const char* dst = argv[argc - 1];
  copy_options x;
  install_copy_options_init(&x);
  reset_transfer_states(&x);

  int in = open_above_stdio(src, O_RDONLY);
  struct stat in_st, out_st;
  if (in < 0 || fstat(in, &in_st) != 0) return 1;
  int out = open_at_above_stdio(AT_FDCWD, dst, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (out < 0) return 1;
  bool ok = true;
  char* buffer = nullptr;
  if (ioctl(out, FICLONE, in) == 0) {
    clone_status = transfer_state::used;
  } else {
    clone_status = transfer_state::refused;
    ok = fstat(out, &out_st) == 0 &&
         copy_file_contents({in, out, src, dst, &in_st, &out_st}, &x, &buffer);
  }
  copy_job job = {.src_name = src, .dst_name = dst, .dst_relname = dst, .x = &x,
                  .src_status = in_st, .new_dst = true, .dst_mode = 0600};
  ok = ok && apply_attributes_fd(job, {in, out, src, dst, &in_st, nullptr}, 0, true);
  ok = close(out) == 0 && ok;
  close(in);
  free(buffer);
  if (debug)
    printf("offload_status %d, clone_status %d, sparse_scan_status %d\n",
           static_cast<int>(offload_status), static_cast<int>(clone_status),
           static_cast<int>(sparse_scan_status));
  return ok ? 0 : 1;
}
