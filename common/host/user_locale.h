// The user's locale, read once at the start of a run: how the terminal takes bytes, and how the
// disk spells names beyond ASCII.
#pragma once

#include "render.h"

namespace ql {

struct UserLocale {
  Charset charset;  // raw bytes for CP437 terminals, UTF-8 for every other
  bool utf8_names;  // the disk's names are UTF-8: a DOS name's letters beyond ASCII are made so
};

// Takes the character type from the environment (LC_ALL, LC_CTYPE, LANG) and reads its codeset.
UserLocale ReadUserLocale();

}  // namespace ql
