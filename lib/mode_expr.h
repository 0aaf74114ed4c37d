// Permission mode expressions in chmod notation: an octal number or a
// comma-separated list of symbolic clauses (u=rwx,go=rx, a+X, g=u, ...),
// compiled once and applied to any starting mode.
#pragma once

#include <stdint.h>
#include <sys/types.h>

enum mode_op_kind : uint8_t {
  kind_end = 0,       // terminates a compiled expression
  kind_plain = 1,     // perm_bits as they are
  kind_x_if_any = 2,  // X: execute too when a directory or already executable
  kind_copy = 3,      // perm_bits select a class of the current mode to copy
};

// One compiled operation.
struct mode_op {
  char oper;            // '=', '+' or '-'
  mode_op_kind kind;
  uint32_t who_mask;    // classes named before the operator; 0: none, umask applies
  uint32_t perm_bits;
  uint32_t named_bits;  // bits the operation names explicitly
};

// Compiles TEXT into an array ending with a kind_end entry, to be released
// with free(); null when TEXT is not a valid expression.
mode_op* parse_mode_expr(const char* text);

// OLD_MODE with OPS applied, limited to the 12 permission bits. Clauses
// without classes are limited by UMASK_VALUE. On a directory, set-user-ID
// and set-group-ID bits are changed only when an operation names them.
// When NAMED_OUT is given it receives the bits the expression set, cleared
// or reset explicitly.
mode_t apply_mode_expr(mode_t old_mode, bool is_dir, mode_t umask_value,
                       const mode_op* ops, mode_t* named_out = nullptr);
