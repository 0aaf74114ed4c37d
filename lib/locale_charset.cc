/*
 * Names the current locale's character set, with "ASCII" replacing a null or empty answer.
 */
#include "locale_charset.h"

#include <langinfo.h>

const char* locale_charset_name() {
  const char* name = nl_langinfo(CODESET);
  return name && *name ? name : "ASCII";
}
