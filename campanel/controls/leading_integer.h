// The decimal number at the front of a text, read as the C library reads one: white space, a
// sign, then digits up to the first other character; no digits reads 0. Saturates at the
// limits of int32 instead of overflowing.
#pragma once

#include <QStringView>
#include <cstdint>

namespace wek::campanel::controls {

std::int32_t leading_integer(QStringView text);

}  // namespace wek::campanel::controls
