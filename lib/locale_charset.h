#pragma once

// The character-set name of the current locale; "ASCII" when unknown.
const char* locale_charset_name();
