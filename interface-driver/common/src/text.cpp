/*
 * Holds only the byte-wise ASCII lower-casing helper.
 */
#include "wek/ifdrv/text.h"

namespace wek::ifdrv {

std::string toLower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace wek::ifdrv
