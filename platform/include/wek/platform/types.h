// The Windows scalar types that appear in the components' exported records and
// functions, mapped onto fixed-size Linux types. Windows "unsigned long" is 32 bits.
#pragma once

#include <cstdint>

using HANDLE = void*;
using DWORD = std::uint32_t;
using WORD = std::uint16_t;
using BYTE = std::uint8_t;
using BOOL = int;
