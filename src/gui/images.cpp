#include "gui/images.h"

#include <QFileInfo>
#include <QImageReader>

#include "common/picture_format.h"

namespace gui {

namespace {

QByteArray format_for(const QString& path) {
  const char* format = common::picture_format(QFileInfo(path).suffix().toStdString());
  return format ? QByteArray(format).toLower() : QByteArray();
}

}  // namespace

QImage load_image_by_extension(const QString& path) {
  const QByteArray format = format_for(path);
  if (format.isEmpty()) return {};
  QImageReader reader(path, format);
  // The extension decides; a file whose content is another format does not load.
  reader.setAutoDetectImageFormat(false);
  QImage image;
  if (!reader.read(&image)) return {};
  return image;
}

}  // namespace gui
