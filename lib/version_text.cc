#include "version_text.h"

#include <stdarg.h>

#include <string_view>

#include "format.h"
#include "gettext.h"
#include "package.h"
#include "proper_name.h"

namespace {

// One more than the nine names that are ever printed: a count of ten only tells that "and others"
// is needed.
constexpr int max_authors = 10;

// N must not exceed the entries in A. With 0 nothing is written, and the text ends with the blank
// line before the credits.
void print_credits(FILE* stream, const char* const* a, int n) {
  switch (n) {
    case 0:
      break;
    case 1:
      stream_printf(stream, _("Written by %s.\n"), a[0]);
      break;
    case 2:
      stream_printf(stream, _("Written by %s and %s.\n"), a[0], a[1]);
      break;
    case 3:
      stream_printf(stream, _("Written by %s, %s, and %s.\n"), a[0], a[1], a[2]);
      break;
    case 4:
      stream_printf(stream, _("Written by %s, %s, %s,\nand %s.\n"), a[0], a[1], a[2], a[3]);
      break;
    case 5:
      stream_printf(stream, _("Written by %s, %s, %s,\n%s, and %s.\n"), a[0], a[1], a[2],
                    a[3], a[4]);
      break;
    case 6:
      stream_printf(stream, _("Written by %s, %s, %s,\n%s, %s, and %s.\n"), a[0], a[1],
                    a[2], a[3], a[4], a[5]);
      break;
    case 7:
      stream_printf(stream, _("Written by %s, %s, %s,\n%s, %s, %s, and %s.\n"), a[0], a[1],
                    a[2], a[3], a[4], a[5], a[6]);
      break;
    case 8:
      stream_printf(stream, _("Written by %s, %s, %s,\n%s, %s, %s, %s,\nand %s.\n"), a[0],
                    a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
      break;
    case 9:
      stream_printf(stream, _("Written by %s, %s, %s,\n%s, %s, %s, %s,\n%s, and %s.\n"),
                    a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]);
      break;
    // Reached with n at 10. With twelve authors, counting stops at ten, the first nine are named
    // and the rest become "others".
    default:
      stream_printf(stream,
                    _("Written by %s, %s, %s,\n%s, %s, %s, %s,\n%s, %s, and others.\n"),
                    a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]);
      break;
  }
}

}  // namespace

void print_version_text_list(FILE* stream, const char* command, const char* package,
                             const char* version, const char* const* authors) {
  // The limit is tested before the entry is read, so an array of ten or more names is not read
  // past its tenth.
  int n = 0;
  while (n < max_authors && authors[n] != nullptr) n++;

  if (command != nullptr)
    stream_printf(stream, "%s (%s) %s\n", command, package, version);
  else
    stream_printf(stream, "%s %s\n", package, version);
  // The word "Copyright" stays English; only the sign is translated.
  stream_printf(stream, "Copyright %s %d %s.\n", _("(C)"), PACKAGE_COPYRIGHT_YEAR,
                PACKAGE_COPYRIGHT_HOLDER);
  stream_printf(stream,
                _("License %s: <%s>.\n"
                  "This is free software: you are free to change and redistribute it.\n"
                  "There is NO WARRANTY, to the extent permitted by law.\n"),
                PACKAGE_LICENSE_NAME, PACKAGE_LICENSE_ADDRESS);
  fputc('\n', stream);
  print_credits(stream, authors, n);
}

void print_version_text(FILE* stream, const char* command, const char* package,
                        const char* version, ...) {
  // The extra slot holds the terminating null when all ten places are taken.
  const char* authors[max_authors + 1];
  va_list args;
  va_start(args, version);
  // The stop at null matters: calling va_arg beyond the last argument is undefined.
  int n = 0;
  while (n < max_authors && (authors[n] = va_arg(args, const char*)) != nullptr) n++;
  va_end(args);
  // Needed when the loop ended at the limit; otherwise it rewrites the null already stored.
  authors[n] = nullptr;
  print_version_text_list(stream, command, package, version, authors);
}

// The assertion stops the build if PACKAGE_AUTHOR and the literal differ, so a change of the
// setting means changing the literals here as well.
const char* package_author() {
  // Spelt out rather than PACKAGE_AUTHOR, so that the translator's template
  // holds the name.
  static_assert(std::string_view(PACKAGE_AUTHOR) == "the Vesk tessaly maintainers");
  /* TRANSLATORS: the authors, shown as the argument of "Written by %s.".
     Translate it as that sentence needs it. */
  return translate_proper_name("the Vesk tessaly maintainers", "the Vesk tessaly maintainers");
}
