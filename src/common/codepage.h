#pragma once
// Code page 932 (Shift-JIS as Windows has it) conversion, through glibc iconv "CP932".
#include <string>
#include <string_view>

namespace common {

// UTF-8 -> 932. Characters 932 cannot hold become "?". The JIS-style variants U+301C, U+2016,
// U+2212, U+00A2, U+00A3 and U+00AC map as Windows' best fit does (to 0x8160, 0x8161, 0x817C,
// 0x8191, 0x8192, 0x81CA). Invalid UTF-8 sequences become "?".
std::string utf8_to_cp932(std::string_view utf8);
// 932 -> UTF-8. Bytes that are not valid 932 become U+FFFD.
std::string cp932_to_utf8(std::string_view cp932);

}  // namespace common
