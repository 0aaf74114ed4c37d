#pragma once

// A person's name to show: the catalogue's translation of ASCII when there
// is one, else UTF8 in a UTF-8 locale, else ASCII.
const char* translate_proper_name(const char* ascii, const char* utf8);
