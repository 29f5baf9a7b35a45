/*
 * Collects the drive folders by looking up one environment variable per letter; an empty value
 * counts as unset.
 */
#include "drive_roots.h"

#include <cstdlib>

namespace ql {

std::map<char, std::string> DriveRootsFromEnvironment() {
  std::map<char, std::string> roots;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::string name = std::string("QUOTALINE_DRIVE_") + letter;
    if (const char* value = std::getenv(name.c_str()); value != nullptr && *value != '\0') {
      roots[letter] = value;
    }
  }
  return roots;
}

}  // namespace ql
