/*
 * Converts text both ways by way of UTF-8, which QString and the code page functions have in
 * common.
 */
#include "gui/qtext.h"

#include <QByteArray>

#include "common/codepage.h"

namespace gui {

QString to_q(const common::Text& cp932) {
  const std::string utf8 = common::cp932_to_utf8(cp932);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

common::Text from_q(const QString& s) {
  const QByteArray utf8 = s.toUtf8();
  return common::utf8_to_cp932(
      std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

// A null literal is taken as empty text.
common::Text lit(const char* utf8) {
  return common::utf8_to_cp932(utf8 ? utf8 : "");
}

}  // namespace gui
