#pragma once
// Small helpers of the window code.
#include <QString>

namespace gui {

// UI literals are UTF-8 in the source.
inline QString u8(const char* s) {
  return QString::fromUtf8(s);
}

}  // namespace gui
