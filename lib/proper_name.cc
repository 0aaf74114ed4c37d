/*
 * Picks a name's spelling, comparing pointers because gettext returns its own argument when there
 * is no translation.
 */
#include "proper_name.h"

#include "ascii_case.h"
#include "gettext.h"
#include "locale_charset.h"

const char* translate_proper_name(const char* ascii, const char* utf8) {
  const char* translation = _(ascii);
  if (translation != ascii) return translation;
  if (ascii_case_compare(locale_charset_name(), "UTF-8") == 0) return utf8;
  return ascii;
}
