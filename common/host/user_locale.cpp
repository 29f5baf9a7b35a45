/*
 * Turns the environment's codeset name into two separate answers.
 */
#include "user_locale.h"

#include <langinfo.h>

#include <clocale>
#include <string>

namespace ql {

UserLocale ReadUserLocale() {
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  std::string name = codeset != nullptr ? codeset : "";
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  const bool cp437 = name == "CP437" || name == "IBM437" || name == "437";
  // ISO-8859-1 gives kUtf8 but false: the terminal falls back to UTF-8, the names do not.
  return {cp437 ? Charset::kCp437 : Charset::kUtf8, name == "UTF-8"};
}

}  // namespace ql
