// Message catalogue lookup. Every user-visible text is looked up right
// before use; the English text is the key.
#pragma once

#include <libintl.h>
#include <locale.h>

#define TESSALY_DOMAIN "tessaly"
#define TESSALY_LOCALEDIR "/usr/share/locale"

// Translates MSGID in the default domain, category LC_MESSAGES.
#define _(msgid) dcgettext(nullptr, msgid, LC_MESSAGES)
// Marks a text for translation without looking it up.
#define N_(msgid) msgid
