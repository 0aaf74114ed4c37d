// Placeholder until the quoting engine lands: plain marks, no escaping.
#include "quote.h"

#include <string.h>

#include <string>

namespace {
std::string slots[16];
const char* wrap(int n, const char* open, const char* text, const char* close) {
  slots[n % 16] = std::string(open) + text + close;
  return slots[n % 16].c_str();
}
}  // namespace

const char* quote_for_message(const char* text) { return wrap(0, "'", text, "'"); }
const char* quote_for_message_n(int n, const char* text) { return wrap(n, "'", text, "'"); }
const char* quote_file_name(const char* text) { return wrap(0, "'", text, "'"); }
const char* quote_file_name_n(int n, const char* text) { return wrap(n, "'", text, "'"); }
const char* quote_file_name_colon_n(int n, const char* text) { return wrap(n, "", text, ""); }
