// Mode expressions: compile arbitrary text and apply it to an arbitrary
// starting mode. The input is two bytes of starting mode, two of umask, a
// flag byte (bit 0: a directory), then the expression.
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "fuzz_support.h"
#include "mode_expr.h"

namespace {

struct applied {
  bool valid;
  mode_t mode;
  mode_t named;
};

applied compile_and_apply(const std::string& text, mode_t old_mode, bool is_dir,
                          mode_t umask_value) {
  mode_op* ops = parse_mode_expr(text.c_str());
  if (!ops) return {false, 0, 0};
  mode_t named = 0;
  mode_t mode = apply_mode_expr(old_mode, is_dir, umask_value, ops, &named);
  free(ops);
  FUZZ_CHECK((mode & ~07777u) == 0);
  FUZZ_CHECK((named & ~07777u) == 0);
  return {true, mode, named};
}

bool is_octal(char c) { return c >= '0' && c <= '7'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  byte_reader in{data, size};
  mode_t old_mode = in.take();
  old_mode |= static_cast<mode_t>(in.take()) << 8;
  mode_t umask_value = in.take();
  umask_value |= static_cast<mode_t>(in.take()) << 8;
  umask_value &= 07777;
  bool is_dir = in.take() & 1;
  std::string text(reinterpret_cast<const char*>(in.data), in.size);
  text = text.c_str();  // the expression ends at a zero byte

  applied whole = compile_and_apply(text, old_mode, is_dir, umask_value);

  // Up to four octal digits set the mode outright (a directory keeps the
  // set-ID bits the number leaves clear).
  if (!text.empty() && text.size() <= 4 &&
      text.find_first_not_of("01234567") == std::string::npos) {
    FUZZ_CHECK(whole.valid);
    mode_t value = static_cast<mode_t>(strtoul(text.c_str(), nullptr, 8));
    mode_t kept = is_dir ? 06000 & ~value & old_mode : 0;
    FUZZ_CHECK(whole.mode == ((value & ~(is_dir ? 06000 & ~value : 0)) | kept));
  }

  // Symbolic clauses apply one after the other: the expression "A,B" is A
  // applied, then B.
  size_t comma = text.find(',');
  if (comma == std::string::npos || comma == 0) return 0;
  std::string left = text.substr(0, comma);
  std::string right = text.substr(comma + 1);
  if (is_octal(left[0]) || (!right.empty() && is_octal(right[0]))) return 0;
  applied first = compile_and_apply(left, old_mode, is_dir, umask_value);
  applied second = first.valid ? compile_and_apply(right, first.mode, is_dir, umask_value)
                               : applied{false, 0, 0};
  FUZZ_CHECK(whole.valid == (first.valid && second.valid));
  if (whole.valid) {
    FUZZ_CHECK(whole.mode == second.mode);
    FUZZ_CHECK(whole.named == (first.named | second.named));
  }
  return 0;
}
