/*
 * Resolves an argument to an index in a null-terminated word list and turns a failed lookup into a
 * diagnostic. A lookup yields an index or a negative code; match_argument_or_exit hands that code
 * to the reporter, prints the accepted words and then calls the exit function it was given. Values
 * are compared as raw bytes, so the same functions serve lists of different value types.
 */
#include "argument_match.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "diagnostics.h"
#include "exit_status.h"
#include "format.h"
#include "gettext.h"
#include "quote.h"

namespace {

[[noreturn]] void exit_with_failure() { exit(failure_exit_status); }

// The element type is unknown here, so the step is in bytes: index 2 of 4-byte values lies at
// offset 8.
const char* value_at(const void* values, size_t value_size, size_t i) {
  return static_cast<const char*>(values) + i * value_size;
}

}  // namespace

argument_exit_fn argument_exit_function = exit_with_failure;

ptrdiff_t match_argument(const char* arg, const char* const* words,
                         const void* values, size_t value_size) {
  size_t arg_length = strlen(arg);
  ptrdiff_t found = -1;
  bool ambiguous = false;
  for (size_t i = 0; words[i] != nullptr; i++) {
    // Only the length of ARG is compared, so an empty ARG passes for every word, while an ARG
    // longer than the word fails.
    if (strncmp(words[i], arg, arg_length) != 0) continue;
    if (strlen(words[i]) == arg_length) return static_cast<ptrdiff_t>(i);
    // Later candidates need comparing with the first one only: if all equal it, they also equal
    // one another.
    if (found == -1) {
      found = static_cast<ptrdiff_t>(i);
    } else if (values == nullptr ||
               memcmp(value_at(values, value_size, static_cast<size_t>(found)),
                      value_at(values, value_size, i), value_size) != 0) {
      // Keep scanning: an exact match later on still wins.
      ambiguous = true;
    }
  }
  return ambiguous ? -2 : found;
}

ptrdiff_t match_argument_exact(const char* arg, const char* const* words) {
  for (size_t i = 0; words[i] != nullptr; i++)
    if (strcmp(words[i], arg) == 0) return static_cast<ptrdiff_t>(i);
  return -1;
}

void report_bad_argument(const char* context, const char* arg, ptrdiff_t problem) {
  const char* format = problem == -1 ? _("invalid argument %s for %s")
                                     : _("ambiguous argument %s for %s");
  report_formatted_error(0, 0, format, quote_for_message_n(0, arg),
                         quote_for_message_n(1, context));
}

void list_valid_arguments(const char* const* words, const void* values,
                          size_t value_size) {
  fputs(_("Valid arguments are:"), stderr);
  const char* group_value = nullptr;
  for (size_t i = 0; words[i] != nullptr; i++) {
    const char* value = values ? value_at(values, value_size, i) : nullptr;
    // The i == 0 test must precede memcmp, as group_value is still null then. Values 1, 1, 2 give
    // two lines, the first with two words.
    if (i == 0 || values == nullptr || memcmp(group_value, value, value_size) != 0) {
      stream_printf(stderr, "\n  - %s", quote_for_message(words[i]));
      group_value = value;
    } else {
      stream_printf(stderr, ", %s", quote_for_message(words[i]));
    }
  }
  putc('\n', stderr);
}

ptrdiff_t match_argument_or_exit(const char* context, const char* arg,
                                 const char* const* words, const void* values,
                                 size_t value_size, argument_exit_fn exit_fn,
                                 bool allow_abbreviations) {
  // The exact search has no -2 result, so without abbreviations a failure is reported as invalid.
  ptrdiff_t i = allow_abbreviations ? match_argument(arg, words, values, value_size)
                                    : match_argument_exact(arg, words);
  if (i >= 0) return i;
  report_bad_argument(context, arg, i);
  list_valid_arguments(words, values, value_size);
  exit_fn();
  return -1;
}

const char* argument_for_value(const void* value, const char* const* words,
                               const void* values, size_t value_size) {
  // VALUES must not be null here, unlike in match_argument.
  for (size_t i = 0; words[i] != nullptr; i++)
    if (memcmp(value, value_at(values, value_size, i), value_size) == 0) return words[i];
  return nullptr;
}
