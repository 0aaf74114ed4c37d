/*
 * Decides whether replacing an existing destination calls for a question, words it on standard
 * error and takes the answer from standard input. policy_asks and ask_overwrite test for a
 * symbolic link, privilege and write access separately, one to see whether to ask, the other to
 * choose the wording, so a change in one usually concerns the other. The mode letters serve the
 * wording for an unwritable destination.
 */
#include "questions.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "format.h"
#include "gettext.h"
#include "program_name.h"
#include "quote.h"

namespace {

char type_letter(mode_t mode) {
  switch (mode & S_IFMT) {
    case S_IFREG: return '-';
    case S_IFDIR: return 'd';
    case S_IFBLK: return 'b';
    case S_IFCHR: return 'c';
    case S_IFLNK: return 'l';
    case S_IFIFO: return 'p';
    case S_IFSOCK: return 's';
    default: return '?';
  }
}

// The execute letter of one class: SET_LETTER when the special bit and
// execute are both set, its capital for the special bit alone.
char execute_letter(mode_t mode, mode_t execute, mode_t special,
                    char set_letter) {
  // For example, 04644 has the set-user-ID bit without owner execute, so 's' becomes 'S'; 04755
  // has both and keeps 's'.
  if (mode & special) return (mode & execute) ? set_letter : set_letter - 'a' + 'A';
  return (mode & execute) ? 'x' : '-';
}

}  // namespace

void mode_letters(mode_t mode, char* letters) {
  letters[0] = type_letter(mode);
  letters[1] = (mode & S_IRUSR) ? 'r' : '-';
  letters[2] = (mode & S_IWUSR) ? 'w' : '-';
  letters[3] = execute_letter(mode, S_IXUSR, S_ISUID, 's');
  letters[4] = (mode & S_IRGRP) ? 'r' : '-';
  letters[5] = (mode & S_IWGRP) ? 'w' : '-';
  letters[6] = execute_letter(mode, S_IXGRP, S_ISGID, 's');
  letters[7] = (mode & S_IROTH) ? 'r' : '-';
  letters[8] = (mode & S_IWOTH) ? 'w' : '-';
  letters[9] = execute_letter(mode, S_IXOTH, S_ISVTX, 't');
  letters[10] = ' ';
  letters[11] = '\0';
}

void status_mode_letters(const struct stat* st, char* letters) {
  mode_letters(st->st_mode, letters);
}

bool can_write_any_file() {
  static int answer = -1;
  // -1 stands for not asked yet. The answer then holds for the life of the process, so a later
  // change of user ID goes unnoticed.
  if (answer < 0) answer = running_as_root();
  return answer;
}

bool read_yes_no() {
  char* line = nullptr;
  size_t size = 0;
  // getdelim grows the buffer to fit the line and returns -1 at end of input or on an error, which
  // leaves the answer at no. The buffer may be allocated even then, so it is freed on either path.
  ssize_t length = getdelim(&line, &size, '\n', stdin);
  bool yes = false;
  if (length > 0) {
    if (line[length - 1] == '\n') line[length - 1] = '\0';
    // rpmatch follows the locale and gives 1 for yes, 0 for no and -1 for neither, so an
    // unrecognised answer counts as a refusal.
    yes = rpmatch(line) > 0;
  }
  free(line);
  return yes;
}

bool destination_writable(int dst_dirfd, const char* name) {
  // This follows symbolic links, and any failure, such as a missing target, reads as unwritable.
  return faccessat(dst_dirfd, name, W_OK, AT_EACCESS) == 0;
}

bool ask_overwrite(const copy_options* x, const char* dst_name, int dst_dirfd,
                   const char* name, const struct stat* dst_status) {
  // Progress lines already written must come before the question.
  fflush(stdout);
  // The link test comes first because the access check would judge the link's target instead.
  if (S_ISLNK(dst_status->st_mode) || can_write_any_file() ||
      destination_writable(dst_dirfd, name)) {
    stream_printf(stderr, _("%s: overwrite %s? "), diag_program_name,
                  quote_file_name(dst_name));
  } else {
    char letters[mode_letters_size];
    status_mode_letters(dst_status, letters);
    // Cuts the trailing blank; printing from &letters[1] also skips the type letter, so mode 0444
    // shows as r--r--r--.
    letters[10] = '\0';
    unsigned long permissions = dst_status->st_mode & 07777;
    if (x->moving || x->remove_dest_first || x->remove_dest_on_open_failure)
      stream_printf(stderr, _("%s: replace %s, overriding mode %04lo (%s)? "),
                    diag_program_name, quote_file_name(dst_name), permissions,
                    &letters[1]);
    else
      stream_printf(stderr,
                    _("%s: unwritable %s (mode %04lo, %s); try anyway? "),
                    diag_program_name, quote_file_name(dst_name), permissions,
                    &letters[1]);
  }
  // The question ends without a newline, so it is pushed out before the read blocks.
  fflush(stderr);
  return read_yes_no();
}

bool policy_asks(const copy_options* x, int dst_dirfd, const char* name,
                 const struct stat* dst_status) {
  if (x->overwrite_policy == overwrite_ask) return true;
  // The access check stands last, so the file system is consulted only when all the other
  // conditions hold.
  return x->moving && x->overwrite_policy == overwrite_default &&
         x->input_is_terminal && !S_ISLNK(dst_status->st_mode) &&
         !can_write_any_file() && !destination_writable(dst_dirfd, name);
}
