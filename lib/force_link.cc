/*
 * Creates hard and symbolic links, replacing an existing destination on request. The link is first
 * tried directly; on EEXIST it is made under a temporary name beside the destination and renamed
 * over it, so the name never goes missing in between. Both entry points return 0 when the link was
 * made directly, -1 when it went through the rename, and a positive errno on failure.
 */
#include "force_link.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "file_name.h"
#include "temp_name.h"

namespace {

constexpr char template_name[] = "TyXXXXXX";

// Frees only a template that sibling_template() had to allocate; a short one lives in the caller's
// buffer.
void release_template(char* tmpl, const char* buffer) {
  if (tmpl != buffer) free(tmpl);
}

// Makes the link under a temporary name with TRY_FN and renames it over
// DEST_NAME. Returns -1 or a positive errno.
int replace_through_temp_name(int dest_dir, const char* dest_name, temp_try_function try_fn,
                              void* try_args, bool unlink_after_rename) {
  char buffer[sibling_template_buffer_size];
  char* tmpl = sibling_template(dest_name, buffer);
  if (tmpl == nullptr) return errno;
  if (temp_name_try(tmpl, 0, try_args, try_fn, 6) < 0) {
    // Saved before the release, since free() may change errno.
    int err = errno;
    release_template(tmpl, buffer);
    return err;
  }
  // Stored before unlinkat(), which can set errno itself, for instance when the rename has already
  // removed the temporary name.
  int result = renameat(dest_dir, tmpl, dest_dir, dest_name) == 0 ? -1 : errno;
  // A rename between two links to the same file succeeds and keeps both
  // names, so a hard link's temporary name may survive it.
  if (result != -1 || unlink_after_rename) unlinkat(dest_dir, tmpl, 0);
  release_template(tmpl, buffer);
  return result;
}

}  // namespace

// Keeps the directory part, so that the later rename stays within one directory: "dir/f" becomes
// "dir/TyXXXXXX", 4 + 9 = 13 bytes with the NUL. BUFFER must hold sibling_template_buffer_size
// bytes; longer results are allocated.
char* sibling_template(const char* dest, char* buffer) {
  size_t dir_length = static_cast<size_t>(final_component(dest) - dest);
  size_t size = dir_length + sizeof template_name;
  char* tmpl = buffer;
  if (size > sibling_template_buffer_size) {
    tmpl = static_cast<char*>(malloc(size));
    if (tmpl == nullptr) {
      errno = ENOMEM;
      return nullptr;
    }
  }
  memcpy(tmpl, dest, dir_length);
  memcpy(tmpl + dir_length, template_name, sizeof template_name);
  return tmpl;
}

// A negative EARLIER_ERRNO means no attempt was made yet. Otherwise it is the outcome of the
// caller's own attempt: 0 is returned as success, and EEXIST leads straight to replacement.
int link_over_at(int source_dir, const char* source_name, int dest_dir, const char* dest_name,
                 int flags, bool replace, int earlier_errno) {
  int err = earlier_errno;
  if (err < 0) {
    if (linkat(source_dir, source_name, dest_dir, dest_name, flags) == 0) return 0;
    err = errno;
  }
  if (!replace || err != EEXIST) return err;
  link_try_args args = {source_dir, source_name, dest_dir, flags};
  return replace_through_temp_name(dest_dir, dest_name, try_link, &args, true);
}

int symlink_over_at(const char* target, int dest_dir, const char* dest_name, bool replace,
                    int earlier_errno) {
  int err = earlier_errno;
  if (err < 0) {
    if (symlinkat(target, dest_dir, dest_name) == 0) return 0;
    err = errno;
  }
  if (!replace || err != EEXIST) return err;
  symlink_try_args args = {target, dest_dir};
  // A new symlink is a file of its own, never another link to the destination, so a successful
  // rename always consumes the temporary name.
  return replace_through_temp_name(dest_dir, dest_name, try_symlink, &args, false);
}
