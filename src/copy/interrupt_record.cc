#include "interrupt_record.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "own_entries.h"
#include "placement.h"
#include "rename_at.h"

pending_work interrupted_work;
void (*arm_interrupt_cleanup)() = nullptr;

namespace {

bool fits(const char* name, const char (&field)[4096]) {
  return name == nullptr || strlen(name) < sizeof field;
}

void copy_into(char (&field)[4096], const char* name) {
  if (name == nullptr) name = "";
  memcpy(field, name, strlen(name) + 1);
}

// The single place where pending work becomes visible to the handler. Names
// too long for the record are not registered: such a run leaves its
// temporary name behind when killed.
void publish(pending_kind kind, const new_file& f, const char* name, const char* backup,
             unsigned backup_flags, bool keep_old) {
  interrupted_work.kind = static_cast<sig_atomic_t>(pending_kind::none);
  if (!fits(name, interrupted_work.name) || !fits(f.dst_relname, interrupted_work.dest) ||
      !fits(backup, interrupted_work.backup))
    return;
  if (arm_interrupt_cleanup != nullptr) arm_interrupt_cleanup();
  interrupted_work.dir_fd = f.dir_fd;
  copy_into(interrupted_work.name, name);
  copy_into(interrupted_work.dest, f.dst_relname);
  copy_into(interrupted_work.backup, backup);
  interrupted_work.backup_flags = backup_flags;
  interrupted_work.keep_old = keep_old;
  interrupted_work.mine = {f.dev, f.ino, f.kept_fd};
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
  interrupted_work.kind = static_cast<sig_atomic_t>(kind);
}

// The numbered backup name NAME with the next number (f.~9~ to f.~10~), in
// place; false where the record has no room for another digit.
bool next_number(char* name) {
  size_t length = strlen(name);
  if (length < 4 || name[length - 1] != '~') return false;
  size_t i = length - 1;
  while (i > 0 && name[i - 1] == '9') name[--i] = '0';
  if (i > 0 && name[i - 1] >= '0' && name[i - 1] < '9') {
    name[i - 1]++;
    return true;
  }
  // All nines: one digit more, a 1 in front.
  if (i == 0 || name[i - 1] != '~' || length + 1 >= sizeof interrupted_work.backup) return false;
  memmove(name + i + 1, name + i, length - i + 1);
  name[i] = '1';
  return true;
}

// A parked old file that cannot have the name back: to where this run's
// backup would have put it, or away, as the other run's file would have
// replaced it.
void let_old_go(pending_work& w) {
  if (w.keep_old) return;
  if (w.backup[0] == '\0') {
    taken_over marked = mark_if_unfinished(w.dir_fd, w.name);
    end_mark(marked, unlinkat(w.dir_fd, w.name, 0) == 0);
    return;
  }
  // The number looked up when the file was parked may have been taken since.
  char* backup = w.backup;
  for (int attempt = 0; attempt < 64; attempt++) {
    if (rename_at_with_flags(w.dir_fd, w.name, w.dir_fd, backup, w.backup_flags) == 0 ||
        errno != EEXIST || w.backup_flags == 0 || !next_number(backup))
      return;
  }
}

}  // namespace

void record_temp_name(const new_file& f) {
  publish(pending_kind::remove_name, f, f.temp, nullptr, 0, false);
}

// A numbered name is never taken over; a simple backup replaces the last.
void record_parked_old(const new_file& f, const char* backup, bool numbered) {
  publish(pending_kind::put_back, f, f.temp, backup, numbered ? RENAME_NOREPLACE : 0,
          backup == nullptr && f.backup != no_backups);
}

void record_new_destination(const new_file& f) {
  publish(pending_kind::remove_destination, f, nullptr, nullptr, 0, false);
}

void clear_record() { interrupted_work.kind = static_cast<sig_atomic_t>(pending_kind::none); }

void undo_interrupted_work() {
  pending_work& w = interrupted_work;
  switch (static_cast<pending_kind>(w.kind)) {
    case pending_kind::remove_name:
      unlinkat(w.dir_fd, w.name, 0);
      break;
    case pending_kind::remove_destination:
      remove_if_own(w.dir_fd, w.dest, w.mine);
      break;
    case pending_kind::put_back:
      if (put_back_old(w.dir_fd, w.name, w.dest, w.mine) == put_back_result::foreign) let_old_go(w);
      break;
    case pending_kind::none:
      break;
  }
  interrupted_work.kind = static_cast<sig_atomic_t>(pending_kind::none);
}
