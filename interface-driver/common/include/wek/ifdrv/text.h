// Small text helpers of the interface drivers.
#pragma once

#include <string>

namespace wek::ifdrv {

// ASCII upper-case letters to lower case; every other byte unchanged (UTF-8 stays valid).
std::string toLower(std::string text);

}  // namespace wek::ifdrv
