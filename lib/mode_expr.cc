#include "mode_expr.h"

#include <stdlib.h>

#include "memory.h"

namespace {

constexpr uint32_t all_mode_bits = 07777;
constexpr uint32_t set_id_bits = 06000;
constexpr uint32_t read_bits = 0444;
constexpr uint32_t write_bits = 0222;
constexpr uint32_t exec_bits = 0111;

bool is_octal_digit(char c) { return '0' <= c && c <= '7'; }
bool is_operator(char c) { return c == '=' || c == '+' || c == '-'; }

// Reads the octal digits at *P into *VALUE, advancing *P past them; false
// when the value exceeds the twelve mode bits.
bool read_octal(const char** p, uint32_t* value) {
  uint32_t v = 0;
  const char* s = *p;
  for (; is_octal_digit(*s); s++) {
    v = v * 8 + static_cast<uint32_t>(*s - '0');
    if (v > all_mode_bits) return false;
  }
  *p = s;
  *value = v;
  return true;
}

mode_op* parse_numeric(const char* text) {
  const char* p = text;
  uint32_t value;
  if (!read_octal(&p, &value) || *p != '\0') return nullptr;
  // With up to four digits the set-id bits count as named only when set,
  // so "755" leaves a directory's set-group-ID bit alone.
  uint32_t named = p - text >= 5 ? all_mode_bits : (value & set_id_bits) | 01777;
  mode_op* ops = static_cast<mode_op*>(alloc_or_die(2 * sizeof(mode_op)));
  ops[0] = {'=', kind_plain, all_mode_bits, value, named};
  ops[1] = {'\0', kind_end, 0, 0, 0};
  return ops;
}

// Fills OPS from the symbolic TEXT; false when TEXT is not valid.
bool parse_symbolic(const char* text, mode_op* ops) {
  const char* p = text;
  mode_op* op = ops;
  for (;;) {
    uint32_t who = 0;
    for (;; p++) {
      if (*p == 'u') who |= 04700;
      else if (*p == 'g') who |= 02070;
      else if (*p == 'o') who |= 01007;
      else if (*p == 'a') who |= all_mode_bits;
      else break;
    }
    if (!is_operator(*p)) return false;
    do {
      char oper = *p++;
      uint32_t perm = 0;
      mode_op_kind kind = kind_plain;
      switch (*p) {
        case 'u': case 'g': case 'o':
          // A copy letter stands alone: the next character must end the group.
          kind = kind_copy;
          perm = *p == 'u' ? 0700 : *p == 'g' ? 070 : 07;
          p++;
          break;
        case '0': case '1': case '2': case '3':
        case '4': case '5': case '6': case '7': {
          uint32_t value;
          if (who != 0 || !read_octal(&p, &value)) return false;
          if (*p != ',' && *p != '\0') return false;
          *op++ = {oper, kind_plain, all_mode_bits, value, all_mode_bits};
          continue;  // the loop condition sees the comma or the end
        }
        default:
          for (;; p++) {
            if (*p == 'r') perm |= read_bits;
            else if (*p == 'w') perm |= write_bits;
            else if (*p == 'x') perm |= exec_bits;
            else if (*p == 'X') kind = kind_x_if_any;
            else if (*p == 's') perm |= set_id_bits;
            else if (*p == 't') perm |= 01000;
            else break;
          }
      }
      *op++ = {oper, kind, who, perm, who != 0 ? perm & who : perm};
    } while (is_operator(*p));
    if (*p == '\0') break;
    if (*p != ',') return false;
    p++;
  }
  *op = {'\0', kind_end, 0, 0, 0};
  return true;
}

}  // namespace

mode_op* parse_mode_expr(const char* text) {
  if (is_octal_digit(*text)) return parse_numeric(text);

  // Every operator starts one operation, so this bounds the array.
  size_t count = 1;
  for (const char* p = text; *p; p++) count += is_operator(*p);
  mode_op* ops = alloc_array_or_die<mode_op>(count);
  if (!parse_symbolic(text, ops)) {
    free(ops);
    return nullptr;
  }
  return ops;
}

mode_t apply_mode_expr(mode_t old_mode, bool is_dir, mode_t umask_value,
                       const mode_op* ops, mode_t* named_out) {
  uint32_t mode = old_mode & all_mode_bits;
  uint32_t named = 0;
  for (const mode_op* op = ops; op->kind != kind_end; op++) {
    uint32_t who = op->who_mask;
    uint32_t perm = op->perm_bits;
    uint32_t omit = is_dir ? set_id_bits & ~op->named_bits : 0;

    if (op->kind == kind_x_if_any) {
      if (is_dir || (mode & exec_bits) != 0) perm |= exec_bits;
    } else if (op->kind == kind_copy) {
      perm &= mode;
      // Spread the class's bits over all three classes; who picks below.
      if (perm & read_bits) perm |= read_bits;
      if (perm & write_bits) perm |= write_bits;
      if (perm & exec_bits) perm |= exec_bits;
    }
    perm &= ~omit;
    perm &= who != 0 ? who : ~static_cast<uint32_t>(umask_value);

    switch (op->oper) {
      case '=': {
        uint32_t preserved = (who != 0 ? ~who : 0) | omit;
        named |= all_mode_bits & ~preserved;
        mode = (mode & preserved) | perm;
        break;
      }
      case '+':
        named |= perm;
        mode |= perm;
        break;
      case '-':
        named |= perm;
        mode &= ~perm;
        break;
    }
  }
  if (named_out) *named_out = named;
  return mode;
}
