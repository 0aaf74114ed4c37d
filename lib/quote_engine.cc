// The quoting engine. One pass walks the text once under the settings of a
// style; a pass that finds the chosen form cannot show the text ends early
// and names the form to try next, and quote_into_buffer starts over.
#include <ctype.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>
#include <uchar.h>
#include <wchar.h>
#include <wctype.h>

#include "ascii_case.h"
#include "gettext.h"
#include "locale_charset.h"
#include "quote.h"

namespace {

// The open or close mark of the locale when the catalogue has no translation
// of it (the grave accent, the apostrophe): chosen by the character set.
const char* untranslated_mark(bool open, int style) {
  const char* charset = locale_charset_name();
  if (ascii_case_compare(charset, "UTF-8") == 0)
    return open ? "\xe2\x80\x98" : "\xe2\x80\x99";
  if (ascii_case_compare(charset, "GB18030") == 0)
    return open ? "\xa1\xae" : "\xa1\xaf";
  return style == clocale_quoting_style ? "\"" : "'";
}

const char* locale_open_mark(int style) {
  // TRANSLATORS: the opening quotation mark around operands in messages
  // (a typographic mark of your language); left untranslated, the locale's
  // character set picks one.
  const char* msgid = N_("`");
  const char* translation = _(msgid);
  // gettext hands back the msgid pointer itself when it finds no translation, so comparing
  // pointers rather than text tells the two cases apart.
  return translation != msgid ? translation : untranslated_mark(true, style);
}

const char* locale_close_mark(int style) {
  // TRANSLATORS: the closing quotation mark that goes with the opening one.
  const char* msgid = N_("'");
  const char* translation = _(msgid);
  return translation != msgid ? translation : untranslated_mark(false, style);
}

bool c_or_posix_ctype() {
  // A null locale argument only asks for the current name and changes nothing.
  const char* name = setlocale(LC_CTYPE, nullptr);
  return name && (strcmp(name, "C") == 0 || strcmp(name, "POSIX") == 0);
}

bool is_forced(const uint32_t* set, unsigned char c) {
  // One bit per byte value: 'x' is 120, so it has bit 24 of word 3. A null set forces nothing.
  return set && (set[c / 32] >> (c % 32) & 1);
}

struct pass_settings {
  int style;
  int flags;
  const uint32_t* forced;
  const char* open_mark;
  const char* close_mark;
};

enum class pass_end : uint8_t {
  done,
  requote,       // start over from next_style, flag 2 cleared, nothing forced
  as_c,          // start over in style "c"
  write_for_real,  // the measuring run found the single-quoted form stands
};

// State of a single walk. quote_into_buffer makes a new one for each pass, so count restarts at 0
// and the output of an abandoned pass is overwritten from the start of the buffer.
struct quoting_pass {
  char* buffer;
  size_t limit;  // bytes are stored only below this count
  size_t count = 0;
  bool shell = false;    // processed as "shell-always"
  bool escapes = false;  // backslash escapes on
  bool omit = false;     // outer marks left out
  bool dollar_open = false;  // inside a $'...' segment
  bool drop_nul = false;
  const uint32_t* forced = nullptr;
  const char* close_mark = "";
  size_t close_length = 0;
  int next_style = 0;  // the style a requote continues with

  void put(char c) {
    // count grows even when the byte is not stored, so a short or absent buffer still yields the
    // full length.
    if (count < limit) buffer[count] = c;
    ++count;
  }
  void put(const char* s) {
    while (*s) put(*s++);
  }

  // False when the pass must requote instead.
  [[nodiscard]] bool start_escape() {
    if (omit) return false;
    // Single quotes keep a backslash literal, so the segment is closed and a $'...' segment
    // opened. Escapes that follow directly find dollar_open set and share it.
    if (shell && !dollar_open) {
      put("'$'");
      dollar_open = true;
    }
    put('\\');
    return true;
  }
  void end_escapes() {
    if (dollar_open) {
      // The first quote ends $'...', the second reopens an ordinary single-quoted segment.
      put("''");
      dollar_open = false;
    }
  }
  // Puts C as itself, after a backslash if it starts the close mark or is forced. A forced byte
  // counts outside the shell styles when escapes are on, or when omit makes start_escape fail and
  // so brings the outer marks; between shell quotes it needs nothing.
  [[nodiscard]] bool plain(unsigned char c, bool close_mark_byte) {
    if (close_mark_byte || (((escapes && !shell) || omit) && is_forced(forced, c))) {
      if (!start_escape()) return false;
    } else {
      end_escapes();
    }
    put(static_cast<char>(c));
    return true;
  }
  [[nodiscard]] bool shell_special(unsigned char c, bool close_mark_byte) {
    if (shell && omit) return false;
    return plain(c, close_mark_byte);
  }
  [[nodiscard]] bool escaped(char letter) {
    if (!start_escape()) return false;
    put(letter);
    return true;
  }

  void set_up(const pass_settings& s);
  pass_end run(const pass_settings& s, const char* text, size_t length, bool may_measure);
};

// Turns the style into switches and puts the opening mark, so it must run before any byte of the
// text is handled.
void quoting_pass::set_up(const pass_settings& s) {
  omit = s.flags & omit_outer_marks;
  drop_nul = s.flags & drop_nul_bytes;
  forced = s.forced;
  const char* close = "";
  switch (s.style) {
    case c_maybe_quoting_style:
      omit = true;
      [[fallthrough]];
    case c_quoting_style:
      next_style = c_quoting_style;
      if (!omit) put('"');
      escapes = true;
      close = "\"";
      break;
    case escape_quoting_style:
      next_style = s.style;
      escapes = true;
      // This style has no outer marks to leave out, and with omit set start_escape would refuse
      // every escape.
      omit = false;
      break;
    case locale_quoting_style:
    case clocale_quoting_style:
    case custom_quoting_style: {
      next_style = s.style;
      const char* open = s.open_mark ? s.open_mark : "";
      close = s.close_mark ? s.close_mark : "";
      if (s.style != custom_quoting_style) {
        open = locale_open_mark(s.style);
        close = locale_close_mark(s.style);
      }
      if (!omit) put(open);
      escapes = true;
      break;
    }
    case shell_escape_quoting_style:
    case shell_quoting_style:
    case shell_escape_always_quoting_style:
    case shell_always_quoting_style:
      if (s.style == shell_escape_quoting_style) {
        escapes = true;
        omit = true;
      } else if (s.style == shell_quoting_style) {
        escapes = false;
        omit = true;
      } else if (s.style == shell_escape_always_quoting_style) {
        // With omit_outer_marks the escapes go off too, and next_style below becomes
        // shell_always_quoting_style.
        escapes = !omit;
      } else {
        escapes = false;
      }
      shell = true;
      if (!omit) put('\'');
      close = "'";
      next_style = escapes ? shell_escape_always_quoting_style : shell_always_quoting_style;
      break;
    case literal_quoting_style:
      next_style = s.style;
      omit = false;
      escapes = false;
      break;
    default:
      abort();
  }
  close_mark = close;
  close_length = strlen(close);
}

pass_end quoting_pass::run(const pass_settings& s, const char* text, size_t length,
                           bool may_measure) {
  set_up(s);
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  const bool one_byte_chars = MB_CUR_MAX == 1;
  bool single_quote_met = false;
  bool all_compatible = true;
  bool measuring = false;

  for (size_t i = 0; i < length;) {
    const unsigned char c = bytes[i];
    bool close_byte = false;
    // The length test comes before memcmp so that it cannot read past the text. Shell passes skip
    // this, as the switch handles their apostrophe.
    if (!shell && escapes && close_length != 0 && length - i >= close_length &&
        memcmp(text + i, close_mark, close_length) == 0) {
      if (omit) return pass_end::requote;
      // Set for the first byte of the mark only, so a longer mark gets one backslash: with the
      // close mark >>, the text a>>b becomes a\>>b.
      close_byte = true;
    }

    // Set for bytes that may stand as they are between double quotes; one byte without it rules
    // out as_c.
    bool compatible = false;
    bool ok = true;
    size_t step = 1;
    switch (c) {
      case '\0':
        if (escapes) {
          ok = start_escape();
          if (ok) {
            // Before a digit, \0 would read as a longer octal escape, so it is filled up to \000.
            // Shell passes need no filling: the digit lands in a new segment after end_escapes.
            if (!shell && i + 1 < length && bytes[i + 1] >= '0' && bytes[i + 1] <= '9') put("00");
            put('0');
          }
        } else if (drop_nul) {
          // Dropped here, but the double-quoted form would show it.
          all_compatible = false;
          ++i;
          continue;
        } else {
          ok = plain(c, close_byte);
        }
        break;
      case '?':
        ok = !(shell && omit) && plain(c, close_byte);
        break;
      case '\a':
      case '\b':
      case '\f':
      case '\v':
        if (escapes)
          ok = escaped(c == '\a' ? 'a' : c == '\b' ? 'b' : c == '\f' ? 'f' : 'v');
        else
          ok = plain(c, close_byte);
        break;
      case '\n':
      case '\r':
      case '\t':
        if (shell && omit)
          ok = false;
        else if (escapes)
          ok = escaped(c == '\n' ? 'n' : c == '\r' ? 'r' : 't');
        else
          ok = plain(c, close_byte);
        break;
      // Shell quotes keep a backslash literal, so it is not doubled there. Without outer marks, as
      // in c_maybe_quoting_style, it also stays single and does not bring the marks by itself.
      case '\\':
        if (shell)
          ok = !omit && plain(c, close_byte);
        else if (escapes && omit && close_length != 0)
          ok = plain(c, close_byte);
        else if (escapes)
          ok = escaped('\\');
        else
          ok = plain(c, close_byte);
        break;
      case '{':
      case '}':
        // A brace matters to the shell as a word of its own, so { needs quotes and {} does not.
        compatible = length == 1;
        ok = compatible ? shell_special(c, close_byte) : plain(c, close_byte);
        break;
      case '#':
      case '~':
        // Special to the shell only at the start of a word: #a needs quotes, a#~ does not.
        compatible = i == 0;
        ok = compatible ? shell_special(c, close_byte) : plain(c, close_byte);
        break;
      case ' ':
        compatible = true;
        ok = shell_special(c, close_byte);
        break;
      case '!': case '$': case '&': case '(': case ')': case '*': case ';':
      case '<': case '=': case '>': case '[': case '^': case '|': case '"':
      case '`':
        ok = shell_special(c, close_byte);
        break;
      case '\'':
        single_quote_met = true;
        compatible = true;
        if (!shell) {
          ok = plain(c, close_byte);
        } else if (omit) {
          ok = false;
        } else {
          // Whether the double-quoted form applies is known only at the
          // end: measure from here on instead of writing what may be
          // thrown away (unless an earlier byte already ruled it out).
          if (may_measure && limit != 0 && all_compatible) {
            // A limit of 0 keeps put counting without storing. When SIZE is 0 from the start, the
            // count is all that is wanted and no second run follows.
            limit = 0;
            measuring = true;
          }
          // Closes the segment, puts an escaped quote and opens a new segment. The first quote
          // also ends an open $'...', so dollar_open is cleared without end_escapes.
          put("'\\''");
          dollar_open = false;
        }
        break;
      case '%': case '+': case ',': case '-': case '.': case '/': case ':':
      case ']': case '_':
      case '0': case '1': case '2': case '3': case '4': case '5': case '6':
      case '7': case '8': case '9':
      case 'A': case 'B': case 'C': case 'D': case 'E': case 'F': case 'G':
      case 'H': case 'I': case 'J': case 'K': case 'L': case 'M': case 'N':
      case 'O': case 'P': case 'Q': case 'R': case 'S': case 'T': case 'U':
      case 'V': case 'W': case 'X': case 'Y': case 'Z':
      case 'a': case 'b': case 'c': case 'd': case 'e': case 'f': case 'g':
      case 'h': case 'i': case 'j': case 'k': case 'l': case 'm': case 'n':
      case 'o': case 'p': case 'q': case 'r': case 's': case 't': case 'u':
      case 'v': case 'w': case 'x': case 'y': case 'z':
        compatible = true;
        ok = plain(c, close_byte);
        break;
      default: {
        size_t m = 0;
        bool printable = true;
        if (one_byte_chars) {
          m = 1;
          printable = isprint(c);
        } else {
          mbstate_t state;
          memset(&state, 0, sizeof state);
          // Goes on until the conversion state is initial again, so that a shifted sequence is not
          // cut in the middle.
          do {
            char32_t w;
            size_t r = mbrtoc32(&w, text + i + m, length - i - m, &state);
            if (r == 0) break;
            if (r == static_cast<size_t>(-1)) {
              // The "C" and "POSIX" locales have a character for every byte.
              if (c_or_posix_ctype()) {
                if (!isprint(bytes[i + m])) printable = false;
                ++m;
              } else {
                // m is not advanced over the bad byte. If it is still 0 it becomes 1 below and the
                // walk resumes at the next byte: \xe2\x80z gives \342\200z, with the z intact.
                printable = false;
              }
              break;
            }
            if (r == static_cast<size_t>(-2)) {
              // The text ends inside a character, so the bytes left, up to a zero byte, form one
              // unprintable unit.
              printable = false;
              while (i + m < length && bytes[i + m] != 0) ++m;
              break;
            }
            if (r == static_cast<size_t>(-3)) r = 0;  // no bytes taken
            // A later byte of a character may equal a special ASCII byte, which bare text must not
            // show: in GB18030, \x81\x5c ends in a backslash.
            if (shell && omit) {
              for (size_t j = 1; j < r; ++j) {
                if (strchr("[\\^`|", bytes[i + m + j]) != nullptr) return pass_end::requote;
              }
            }
            if (!iswprint(static_cast<wint_t>(w))) printable = false;
            m += r;
          } while (!mbsinit(&state));
        }
        if (m == 0) m = 1;
        compatible = printable;
        if (m > 1 || (escapes && !printable)) {
          for (size_t k = 0; k < m && ok; ++k) {
            const unsigned char b = bytes[i + k];
            if (escapes && !printable) {
              ok = start_escape();
              if (ok) {
                // Three octal digits, top two bits first: 0x85 gives 2, 0, 5.
                put(static_cast<char>('0' + (b >> 6)));
                put(static_cast<char>('0' + ((b >> 3) & 7)));
                put(static_cast<char>('0' + (b & 7)));
              }
            } else {
              // close_byte implies a style outside the shell ones with its marks shown, so a bare
              // backslash is enough here.
              if (k == 0 && close_byte) put('\\');
              end_escapes();
              put(static_cast<char>(b));
            }
          }
          step = m;
        } else {
          ok = plain(c, close_byte);
        }
        break;
      }
    }
    if (!ok) return pass_end::requote;
    if (!compatible) all_compatible = false;
    i += step;
  }

  // An empty argument would vanish from a command line, so it becomes ''. Text whose bytes were
  // all dropped ends up here too.
  if (shell && omit && count == 0) return pass_end::requote;
  if (shell && !omit && single_quote_met) {
    // In it's all bytes are compatible, so it becomes "it's". In a'$b the $ rules that out, and
    // the measured form is run again to store 'a'\''$b'.
    if (all_compatible) return pass_end::as_c;
    if (measuring) return pass_end::write_for_real;
  }
  // In shell passes this quote also ends a $'...' segment still open at the end of the text.
  if (!omit) put(close_mark);
  if (count < limit) buffer[count] = '\0';
  return pass_end::done;
}

}  // namespace

size_t quote_into_buffer(char* buffer, size_t size, const char* text, size_t length,
                         int style, int flags, const uint32_t* forced_chars,
                         const char* open_mark, const char* close_mark) {
  if (length == quote_until_nul) length = strlen(text);
  pass_settings settings = {style, flags, forced_chars, open_mark, close_mark};
  bool may_measure = true;
  // A requote is asked for only while omit is set and leads to a pass without it, so it happens at
  // most once. The longest path has three passes: bare shell text, a measuring run, then either
  // the double-quoted form or the run that stores.
  for (;;) {
    quoting_pass pass{buffer, size};
    switch (pass.run(settings, text, length, may_measure)) {
      case pass_end::done:
        return pass.count;
      case pass_end::requote:
        settings.style = pass.next_style;
        settings.flags &= ~omit_outer_marks;
        // The forced bytes have done their work by bringing the marks: with x forced, axb in
        // c_maybe_quoting_style becomes "axb", without a backslash.
        settings.forced = nullptr;
        break;
      case pass_end::as_c:
        settings.style = c_quoting_style;
        break;
      case pass_end::write_for_real:
        may_measure = false;
        break;
    }
  }
}
