/*
 * Carries out single operators for the grammar, which has already chosen between a unary and a
 * binary reading. Both entry points read their operands at the shared cursor and move it past them
 * before evaluating, so the grammar resumes at the next token. Unary letters are checked against a
 * list and then dispatched; binary operators are sorted into string, integer and file comparisons.
 * A file that cannot be examined makes a unary test false, while malformed expressions end the
 * process.
 */
#include "predicates.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cursor.h"
#include "decimal.h"
#include "quote.h"

namespace {

bool stat_ok(const char* file, struct stat* st) { return stat(file, st) == 0; }

// Later than, as (seconds, nanoseconds) pairs.
bool is_later(const struct timespec& a, const struct timespec& b) {
  if (a.tv_sec != b.tv_sec) return a.tv_sec > b.tv_sec;
  return a.tv_nsec > b.tv_nsec;
}

bool has_type(const char* file, mode_t type) {
  struct stat st;
  return stat_ok(file, &st) && (st.st_mode & S_IFMT) == type;
}

bool has_mode_bit(const char* file, mode_t bit) {
  struct stat st;
  return stat_ok(file, &st) && (st.st_mode & bit) != 0;
}

// Uses lstat to look at the link itself; the stat used by the other file tests would follow it and
// report the target's type.
bool is_symbolic_link(const char* file) {
  struct stat st;
  return lstat(file, &st) == 0 && S_ISLNK(st.st_mode);
}

// Owner (OWNER true) or group of FILE is the process's effective one.
bool owned_by_process(const char* file, bool owner) {
  struct stat st;
  if (!stat_ok(file, &st)) return false;
  // The id value -1 alone does not prove failure, so errno is cleared first and a failure is
  // assumed only when both signs agree.
  errno = 0;
  if (owner) {
    uid_t uid = geteuid();
    if (uid == static_cast<uid_t>(-1) && errno != 0) return false;
    return st.st_uid == uid;
  }
  gid_t gid = getegid();
  if (gid == static_cast<gid_t>(-1) && errno != 0) return false;
  return st.st_gid == gid;
}

bool is_terminal_descriptor(const char* operand) {
  const char* number = parse_integer_operand(operand);
  errno = 0;
  long fd = strtol(number, nullptr, 10);
  // Out-of-range numbers are false, not errors. Without the INT_MAX check, 4294967296 would
  // typically be narrowed to 0 by the cast and test standard input instead.
  if (errno == ERANGE || fd < 0 || fd > INT_MAX) return false;
  return isatty(static_cast<int>(fd)) != 0;
}

bool unary_test(char letter, const char* operand) {
  struct stat st;
  switch (letter) {
    case 'b': return has_type(operand, S_IFBLK);
    case 'c': return has_type(operand, S_IFCHR);
    case 'd': return has_type(operand, S_IFDIR);
    case 'e': return stat_ok(operand, &st);
    case 'f': return has_type(operand, S_IFREG);
    case 'g': return has_mode_bit(operand, S_ISGID);
    case 'G': return owned_by_process(operand, false);
    case 'h':
    case 'L': return is_symbolic_link(operand);
    case 'k': return has_mode_bit(operand, S_ISVTX);
    case 'n': return operand[0] != '\0';
    case 'N': return stat_ok(operand, &st) && is_later(st.st_mtim, st.st_atim);
    case 'O': return owned_by_process(operand, true);
    case 'p': return has_type(operand, S_IFIFO);
    // euidaccess checks with the effective ids, whereas plain access would use the real ones and
    // answer differently in a set-user-ID process.
    case 'r': return euidaccess(operand, R_OK) == 0;
    case 's': return stat_ok(operand, &st) && st.st_size > 0;
    case 'S': return has_type(operand, S_IFSOCK);
    case 't': return is_terminal_descriptor(operand);
    case 'u': return has_mode_bit(operand, S_ISUID);
    case 'w': return euidaccess(operand, W_OK) == 0;
    case 'x': return euidaccess(operand, X_OK) == 0;
    case 'z': return operand[0] == '\0';
  }
  // Reached by no letter that is_unary_letter accepts; a letter added to that list needs a case
  // here too, or behaviour is undefined.
  __builtin_unreachable();
}

bool is_unary_letter(char letter) {
  // A loop, not strchr: a first call into the C library costs a symbol
  // look-up at start-up.
  for (const char* p = "bcdefgGhkLnNOprsStuwxz"; *p != '\0'; p++)
    if (*p == letter) return true;
  return false;
}

enum class binary_kind { string_equal, string_differ, integer, file };

// The operator token (one of is_binary_op's twelve) classified.
binary_kind classify(const char* op) {
  if (op[0] == '=') return binary_kind::string_equal;
  if (op[0] == '!') return binary_kind::string_differ;
  if (op[1] == 'n' && op[2] == 't') return binary_kind::file;
  if (op[1] == 'o' && op[2] == 't') return binary_kind::file;
  if (op[1] == 'e' && op[2] == 'f') return binary_kind::file;
  return binary_kind::integer;
}

bool integer_result(const char* op, int order) {
  switch (op[1]) {
    case 'e': return order == 0;                       // -eq
    case 'n': return order != 0;                       // -ne
    case 'l': return op[2] == 't' ? order < 0 : order <= 0;  // -lt, -le
    default: return op[2] == 't' ? order > 0 : order >= 0;   // -gt, -ge
  }
}

// A missing file counts as older than an existing one: -nt is true when only the left exists, -ot
// when only the right does. Two missing files, or equal times, give false for both.
bool file_result(const char* op, const char* left, const char* right) {
  struct stat left_st, right_st;
  bool left_ok = stat_ok(left, &left_st);
  bool right_ok = stat_ok(right, &right_st);
  switch (op[1]) {
    case 'n':  // -nt
      if (!left_ok) return false;
      return !right_ok || is_later(left_st.st_mtim, right_st.st_mtim);
    case 'o':  // -ot
      if (!left_ok) return right_ok;
      return right_ok && is_later(right_st.st_mtim, left_st.st_mtim);
    default:  // -ef
      // Inode numbers are unique only within one device, so both must match.
      return left_ok && right_ok && left_st.st_dev == right_st.st_dev &&
             left_st.st_ino == right_st.st_ino;
  }
}

}  // namespace

bool eval_unary() {
  const char* op = tokens[token_pos];
  // The letter is checked before the operand's presence, so an unknown operator standing last is
  // reported as such, not as a missing argument.
  if (!is_unary_letter(op[1]))
    syntax_failure(N_("%s: unary operator expected"), quote_for_message(op));
  if (token_pos + 1 >= token_end) missing_argument_failure();
  const char* operand = tokens[token_pos + 1];
  token_pos += 2;
  return unary_test(op[1], operand);
}

bool binary_operator(bool left_is_l) {
  if (left_is_l) token_pos++;
  int left = token_pos;
  int op_index = left + 1;
  const char* op = tokens[op_index];
  int right = op_index + 1;
  bool right_is_l = false;
  // "-l" is a prefix only if another token follows it. In "5 -eq -l abc" token_end is 5 and
  // op_index 2, so 4 < 5 holds and right becomes 4; without "abc", token_end is 4 and "-l" is
  // itself the operand.
  if (op_index + 2 < token_end && token_is(tokens[right], "-l")) {
    right_is_l = true;
    right++;
  }
  token_pos = right + 1;

  switch (classify(op)) {
    case binary_kind::string_equal:
      return strcmp(tokens[left], tokens[right]) == 0;
    case binary_kind::string_differ:
      return strcmp(tokens[left], tokens[right]) != 0;
    case binary_kind::integer: {
      // Declared outside the conditionals because a and b may point into these buffers until
      // compare_decimal has finished.
      char left_text[length_text_size], right_text[length_text_size];
      const char* a = left_is_l ? length_as_decimal(strlen(tokens[left]), left_text)
                                : parse_integer_operand(tokens[left]);
      const char* b = right_is_l ? length_as_decimal(strlen(tokens[right]), right_text)
                                 : parse_integer_operand(tokens[right]);
      return integer_result(op, compare_decimal(a, b));
    }
    case binary_kind::file:
      if (left_is_l || right_is_l) {
        if (op[1] == 'n') syntax_failure(N_("-nt does not accept -l"));
        if (op[1] == 'o') syntax_failure(N_("-ot does not accept -l"));
        syntax_failure(N_("-ef does not accept -l"));
      }
      return file_result(op, tokens[left], tokens[right]);
  }
  __builtin_unreachable();
}
