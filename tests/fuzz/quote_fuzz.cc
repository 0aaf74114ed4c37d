// The quoting engine under every style, flag and forced set, over arbitrary
// bytes, in the C and C.UTF-8 locales. Checks that measuring, truncated and
// slot results agree, and that each reversible style reads back to the
// text: the shell styles through a shell-style unquoting, the others
// through backslash unescaping between the marks.
#include <locale.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "quote.h"

namespace {

// Bytes that begin a backslash sequence of their own; a forced byte or a
// close mark starting with one of them reads back as that sequence.
bool starts_sequence(unsigned char c) {
  // strchr also finds the terminator of its string, so a zero byte needs the separate test to be
  // turned away.
  return strchr("abfvnrt01234567", c) != nullptr && c != '\0';
}

bool is_octal(char c) { return c >= '0' && c <= '7'; }

// Reads the escape after a backslash at S[*i] (the backslash already taken)
// into OUT.
bool unescape_one(const std::string& s, size_t* i, std::string* out) {
  // A backslash with nothing after it is malformed and fails the whole reading.
  if (*i >= s.size()) return false;
  char c = s[(*i)++];
  if (is_octal(c)) {
    int value = c - '0';
    // At most three digits belong to one escape: \1013 reads as the byte 0101 (65) followed by a
    // plain 3.
    for (int k = 0; k < 2 && *i < s.size() && is_octal(s[*i]); k++)
      value = value * 8 + (s[(*i)++] - '0');
    // Three digits can reach 0777, but a byte ends at 0377, so \400 (256) is refused rather than
    // cut down to zero.
    if (value > 0377) return false;
    out->push_back(static_cast<char>(value));
    return true;
  }
  const char* from = "abfvnrt";
  const char* to = "\a\b\f\v\n\r\t";
  const char* p = strchr(from, c);
  // FROM and TO run in parallel, so the position of the letter picks its control byte. A byte
  // outside the table stands for itself, which is how an escaped backslash or quote loses just the
  // backslash.
  out->push_back(p && c ? to[p - from] : c);
  return true;
}

bool c_unescape(const std::string& s, std::string* out) {
  for (size_t i = 0; i < s.size();) {
    char c = s[i++];
    if (c != '\\') {
      out->push_back(c);
    } else if (!unescape_one(s, &i, out)) {
      return false;
    }
  }
  return true;
}

// A shell word: unquoted bytes, '...', $'...' and "..." runs.
bool shell_unquote(const std::string& s, std::string* out) {
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i++];
    if (c == '\'') {
      // Nothing is special inside plain single quotes, so the run goes to the next quote. A quote
      // in the text has to sit between runs: 'it'\''s' reads as it, then the escaped quote, then
      // s.
      size_t end = s.find('\'', i);
      if (end == std::string::npos) return false;
      out->append(s, i, end - i);
      i = end + 1;
    } else if (c == '$' && i < s.size() && s[i] == '\'') {
      i++;
      for (;;) {
        if (i >= s.size()) return false;
        char d = s[i++];
        if (d == '\'') break;
        if (d != '\\') {
          out->push_back(d);
          continue;
        }
        // Stricter than unescape_one, which would accept \q as q: in $'...' only these escapes
        // pass, and any other fails the input.
        if (i >= s.size() || !strchr("abfvnrt01234567\\'\"", s[i]) || s[i] == '\0') return false;
        if (!unescape_one(s, &i, out)) return false;
      }
    } else if (c == '"') {
      for (;;) {
        if (i >= s.size()) return false;
        char d = s[i++];
        if (d == '"') break;
        // Between double quotes a backslash is dropped only before these bytes. Before any other
        // it stays as text, so "\a" gives two bytes.
        if (d == '\\' && i < s.size() && strchr("$`\"\\\n", s[i]) && s[i] != '\0') d = s[i++];
        out->push_back(d);
      }
    } else if (c == '\\') {
      if (i >= s.size()) return false;
      out->push_back(s[i++]);
    } else {
      out->push_back(c);
    }
  }
  return true;
}

// Runs the engine into a fresh buffer of exactly SIZE bytes and returns all of it, including bytes
// the engine left at the 0x55 filler. The reported length comes back through LENGTH and can exceed
// SIZE, so callers size a second call from a first one with SIZE zero.
std::string engine(const std::string& text, size_t size, int style, int flags,
                   const uint32_t* forced, const char* open_mark, const char* close_mark,
                   size_t* length) {
  std::string buffer(size, '\x55');
  *length = quote_into_buffer(buffer.data(), size, text.data(), text.size(), style, flags, forced,
                              open_mark, close_mark);
  return buffer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  byte_reader in{data, size};
  int style = in.take() % 11;
  uint8_t settings = in.take();
  int flags = settings & (drop_nul_bytes | omit_outer_marks);
  bool utf8 = settings & 4;
  size_t truncate_at = in.take();
  int slot = in.take() % 4;

  // The locale belongs to the process and outlasts one input, so its state is remembered here and
  // setlocale runs only on a change. False matches the C locale in which a program starts.
  static bool in_utf8 = false;
  if (utf8 != in_utf8) {
    FUZZ_CHECK(setlocale(LC_ALL, utf8 ? "C.UTF-8" : "C") != nullptr);
    in_utf8 = utf8;
  }

  quote_options options;
  options.quote_style = style;
  options.quote_flags = flags;
  bool readable_forced = true;  // no forced byte reads back as a sequence
  bool any_forced = false;
  for (int k = in.take() % 4; k > 0; k--) {
    unsigned char c = in.take();
    quote_force_char(&options, c);
    any_forced = true;
    // A forced n written as a backslash and n would read back as a newline, so such bytes switch
    // off the round trip of the escape styles further down.
    if (starts_sequence(c) || c == '\\') readable_forced = false;
  }
  std::string open_mark, close_mark;
  std::string text;
  if (style == custom_quoting_style) {
    // For the custom style the input is open mark, zero byte, close mark, zero byte, text. Fewer
    // than three pieces means that a part is absent.
    std::vector<std::string> pieces = split_on_nul(in.data, in.size);
    if (pieces.size() < 3) return 0;
    open_mark = pieces[0];
    close_mark = pieces[1];
    // The text is cut from the raw input, not taken from pieces[2], so that it keeps its own zero
    // bytes. With one-byte marks it starts at offset 1 + 1 + 2 = 4, the 2 being the separators.
    text.assign(reinterpret_cast<const char*>(in.data) + open_mark.size() + close_mark.size() + 2,
                in.size - open_mark.size() - close_mark.size() - 2);
    // The options hold pointers into these strings, which must stay unchanged until the last call
    // that uses them.
    options.open_mark = open_mark.c_str();
    options.close_mark = close_mark.c_str();
  } else {
    text.assign(reinterpret_cast<const char*>(in.data), in.size);
  }

  size_t length;
  engine(text, 0, style, flags, options.forced_chars, options.open_mark, options.close_mark,
         &length);
  size_t full_length;
  // One byte more than the measured length leaves room for the terminator, which is checked and
  // then trimmed off.
  std::string full = engine(text, length + 1, style, flags, options.forced_chars, options.open_mark,
                            options.close_mark, &full_length);
  FUZZ_CHECK(full_length == length);
  FUZZ_CHECK(full[length] == '\0');
  full.resize(length);

  if (truncate_at < length) {
    size_t cut_length;
    std::string cut = engine(text, truncate_at, style, flags, options.forced_chars,
                             options.open_mark, options.close_mark, &cut_length);
    FUZZ_CHECK(cut_length == length);
    // The whole cut buffer has to be a prefix of the full result, last byte included: a truncated
    // result carries no terminator.
    FUZZ_CHECK(cut == full.substr(0, truncate_at));
  }

  if (style != custom_quoting_style || (open_mark.size() < 64 && close_mark.size() < 64)) {
    const char* in_slot = quote_in_slot(slot, text.data(), text.size(), &options);
    size_t slot_length;
    // The slot result is read as a C string, which cannot carry a zero byte, so it is compared
    // with an engine run that has drop_nul_bytes added.
    engine(text, 0, style, flags | drop_nul_bytes, options.forced_chars, options.open_mark,
           options.close_mark, &slot_length);
    std::string expected =
        engine(text, slot_length + 1, style, flags | drop_nul_bytes, options.forced_chars,
               options.open_mark, options.close_mark, &slot_length);
    FUZZ_CHECK(strlen(in_slot) == slot_length);
    // The extra byte brings the terminator into the comparison.
    FUZZ_CHECK(memcmp(in_slot, expected.data(), slot_length + 1) == 0);
  }

  // This relies on the shell styles having consecutive values, just as the last test of escapes
  // relies on the order of the styles from c_quoting_style on.
  bool shell = style >= shell_quoting_style && style <= shell_escape_always_quoting_style;
  bool omit_given = flags & omit_outer_marks;
  bool escapes = style == shell_escape_quoting_style ||
                 (style == shell_escape_always_quoting_style && !omit_given) ||
                 style >= c_quoting_style;
  std::string expected = text;
  // Only styles that do not escape lose zero bytes to the flag. The escaping ones show them as
  // sequences, so there the whole text must come back.
  if (!escapes && (flags & drop_nul_bytes))
    expected.erase(std::remove(expected.begin(), expected.end(), '\0'), expected.end());

  std::string decoded;
  if (style == literal_quoting_style) {
    FUZZ_CHECK(full == expected);
  } else if (shell) {
    if (any_forced && !full.empty() && full[0] == '"')
      return 0;  // forced bytes keep a backslash there
    FUZZ_CHECK(shell_unquote(full, &decoded));
    FUZZ_CHECK(decoded == expected);
  } else if (style == c_maybe_quoting_style && (full.empty() || full[0] != '"')) {
    FUZZ_CHECK(full == expected);  // left bare: nothing needed escaping
  } else if (!omit_given && readable_forced) {
    // Escape styles: the marks around an unescaped text.
    std::string open, close;
    if (style == c_quoting_style || style == c_maybe_quoting_style) {
      open = close = "\"";
    } else if (style == escape_quoting_style) {
      // no marks
    } else {
      // The marks are what the empty text shows between them.
      size_t empty_length;
      // No forced bytes are passed, so the result holds the marks alone. The second call gets
      // exactly the measured size, which leaves no terminator in the string to upset the halving.
      engine("", 0, style, flags, nullptr, options.open_mark, options.close_mark, &empty_length);
      std::string empty = engine("", empty_length, style, flags, nullptr, options.open_mark,
                                 options.close_mark, &empty_length);
      // Custom marks may differ in length, so the known close mark is used instead of half of the
      // result. For the other styles a result of six bytes would split into two marks of three.
      std::string closing = style == custom_quoting_style ? close_mark : std::string();
      // The locale's two marks have the same length in both locales.
      if (style != custom_quoting_style) closing = empty.substr(empty.size() / 2);
      if (!closing.empty() && starts_sequence(static_cast<unsigned char>(closing[0]))) return 0;
      open = empty.substr(0, empty.size() - closing.size());
      close = closing;
    }
    // This has to come first: without it the subtraction in the close mark check could wrap
    // around, and one mark could be counted as both.
    FUZZ_CHECK(full.size() >= open.size() + close.size());
    FUZZ_CHECK(full.compare(0, open.size(), open) == 0);
    FUZZ_CHECK(full.compare(full.size() - close.size(), close.size(), close) == 0);
    FUZZ_CHECK(
        c_unescape(full.substr(open.size(), full.size() - open.size() - close.size()), &decoded));
    FUZZ_CHECK(decoded == expected);
  }
  return 0;
}
