/*
 * Loads a picture block from the Qt resources, checks its header and copies its rows into a
 * QImage, or a QPixmap made from it.
 */
#include "ripplecast/pictures.h"

#include <QFile>
#include <cstring>

namespace ripplecast {

QImage packed_picture(const char* name) {
  QFile file(QStringLiteral(":/ripplecast/%1.argb").arg(QLatin1String(name)));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray block = file.readAll();
  auto u32 = [&](int at) {
    quint32 v = 0;
    // The highest byte goes in first, so bytes 2C 01 00 00 give 300.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(block[at + i]);
    return v;
  };
  if (block.size() < 8) return {};
  const quint32 w = u32(0), h = u32(4);
  // A 16 x 16 picture needs exactly 8 + 1024 = 1032 bytes, so the row copies stay inside the
  // block.
  if (w == 0 || h == 0 || w > 4096 || h > 4096 ||
      static_cast<quint64>(block.size()) != 8 + quint64(w) * h * 4)
    return {};
  QImage image(static_cast<int>(w), static_cast<int>(h), QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < image.height(); ++y)
    std::memcpy(image.scanLine(y), block.constData() + 8 + qsizetype(y) * w * 4, w * 4);
  return image;
}

QPixmap picture(const char* name) {
  return QPixmap::fromImage(packed_picture(name));
}

}  // namespace ripplecast
