#pragma once
// The picture formats the programs load, chosen by the file's extension alone (the content is
// never sniffed): GIF for "gif", JPEG for "jpg" and "jpeg", PNG for "png", BMP for "bmp", ASCII
// case ignored; nullptr for any other extension.
#include <string_view>

#include "common/ascii.h"

namespace common {

inline const char* picture_format(std::string_view extension) {
  if (ascii_iequal(extension, "gif")) return "GIF";
  if (ascii_iequal(extension, "jpg") || ascii_iequal(extension, "jpeg")) return "JPEG";
  if (ascii_iequal(extension, "png")) return "PNG";
  if (ascii_iequal(extension, "bmp")) return "BMP";
  return nullptr;
}

}  // namespace common
