#pragma once
// Pictures loaded by file extension: gif, jpg/jpeg, png, bmp (case-insensitive). Anything else,
// or a file that does not decode, gives a null image.
#include <QImage>
#include <QString>

namespace gui {

QImage load_image_by_extension(const QString& path);

}  // namespace gui
