#pragma once
// Conversion between Qt's QString and the programs' code page 932 text, at the window edge.
#include <QString>

#include "common/text.h"

namespace gui {

QString to_q(const common::Text& cp932);
common::Text from_q(const QString& s);
// UI literals are UTF-8 in the source: u8 text -> 932.
common::Text lit(const char* utf8);

}  // namespace gui
