#pragma once
#include <string>
#include <string_view>

namespace common {

// Form-style percent-encoding: A-Z a-z 0-9 and ! $ ' ( ) * - . @ _ kept, space -> "+",
// every other byte -> "%XX" (upper-case hex).
std::string percent_encode(std::string_view bytes);

}  // namespace common
