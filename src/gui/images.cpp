#include "gui/images.h"

#include <QFileInfo>
#include <QImageReader>

namespace gui {

namespace {

QByteArray format_for(const QString& path) {
  const QString ext = QFileInfo(path).suffix().toLower();
  if (ext == u"gif") return "gif";
  if (ext == u"jpg" || ext == u"jpeg") return "jpeg";
  if (ext == u"png") return "png";
  if (ext == u"bmp") return "bmp";
  return {};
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
