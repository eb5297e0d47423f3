/*
 * Reads the optional sign and leading digits of a text into an int32, working in 64 bits.
 */
#include "leading_integer.h"

#include <algorithm>
#include <limits>

namespace wek::campanel::controls {

std::int32_t leading_integer(QStringView text) {
  qsizetype i = 0;
  while (i < text.size() && text[i].isSpace()) ++i;
  bool negative = false;
  // Only one sign is read, so "+-5" reads 0.
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  // Capping the magnitude at 2^31 lets "-2147483648" read exactly. "99999999999" stops at
  // 2147483648, and the clamp makes that 2147483647.
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  std::int64_t v = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    v = std::min<std::int64_t>(v * 10 + (text[i].unicode() - u'0'), kLimit);
  }
  if (negative) v = -v;
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace wek::campanel::controls
