// Quoting slots and the entry points built on the engine.
#include "quote.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "memory.h"

namespace {

// A zeroed slot is valid: capacity 0 makes the first quoting pass measure only, and the buffer is
// then allocated.
struct quote_slot {
  size_t capacity;
  char* buffer;
};

// Slot 0 starts in static storage, so short operands need no allocation.
char slot0_buffer[256];
quote_slot initial_slot = {sizeof slot0_buffer, slot0_buffer};
quote_slot* slots = &initial_slot;
int64_t slot_count = 1;

const quote_options message_options = {locale_quoting_style};

quote_slot* slot_or_grow(int n) {
  // INT_MAX is refused because n + 1 below would overflow.
  if (n < 0 || n == INT_MAX) abort();
  if (n >= slot_count) {
    // The initial table is a static object that realloc must not be given, so the first growth
    // starts from null and copies slot 0 by hand.
    const bool first_growth = slots == &initial_slot;
    const int64_t old_count = slot_count;
    void* table = grow_array_or_die(first_growth ? nullptr : slots, &slot_count,
                                    n + 1 - old_count, INT_MAX, sizeof(quote_slot));
    slots = static_cast<quote_slot*>(table);
    if (first_growth) slots[0] = initial_slot;
    // Growth may add more slots than asked for; the new ones must start zeroed.
    memset(slots + old_count, 0,
           static_cast<size_t>(slot_count - old_count) * sizeof(quote_slot));
  }
  return &slots[n];
}

}  // namespace

void quote_force_char(quote_options* options, unsigned char c) {
  // ':' is 58, so it sets bit 26 of word 1.
  options->forced_chars[c / 32] |= uint32_t{1} << (c % 32);
}

// The result lives in slot n and is overwritten by the next use of that slot, so a message quoting
// two names needs two slots.
const char* quote_in_slot(int n, const char* text, size_t length,
                          const quote_options* options) {
  // Callers often quote a name while errno still holds the error to report.
  const int saved_errno = errno;
  quote_slot* slot = slot_or_grow(n);
  const int flags = options->quote_flags | drop_nul_bytes;
  auto quote_into_slot = [&] {
    return quote_into_buffer(slot->buffer, slot->capacity, text, length,
                             options->quote_style, flags, options->forced_chars,
                             options->open_mark, options->close_mark);
  };
  const size_t needed = quote_into_slot();
  // The length excludes the NUL, so a length equal to the capacity did not fit either: 256 needs
  // 257 bytes.
  if (needed >= slot->capacity) {
    slot->capacity = needed + 1;
    // Slot 0's first buffer is static and must not be freed.
    if (slot->buffer != slot0_buffer) free(slot->buffer);
    slot->buffer = static_cast<char*>(alloc_or_die(slot->capacity));
    quote_into_slot();
  }
  errno = saved_errno;
  return slot->buffer;
}

const char* quote_for_message(const char* text) {
  return quote_in_slot(0, text, quote_until_nul, &message_options);
}

const char* quote_for_message_n(int n, const char* text) {
  return quote_in_slot(n, text, quote_until_nul, &message_options);
}

const char* quote_in_style_n(int n, int style, const char* text) {
  if (style == custom_quoting_style) abort();  // it needs marks
  quote_options options;
  options.quote_style = style;
  return quote_in_slot(n, text, quote_until_nul, &options);
}

const char* quote_file_name(const char* text) {
  return quote_in_style_n(0, shell_escape_always_quoting_style, text);
}

const char* quote_file_name_n(int n, const char* text) {
  return quote_in_style_n(n, shell_escape_always_quoting_style, text);
}

const char* quote_file_name_colon_n(int n, const char* text) {
  quote_options options;
  options.quote_style = shell_escape_quoting_style;
  // Quoted even where the style alone would leave it, as a colon follows the name in messages.
  quote_force_char(&options, ':');
  return quote_in_slot(n, text, quote_until_nul, &options);
}
