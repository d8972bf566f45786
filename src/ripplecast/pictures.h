#pragma once
// The window's pictures, packed at build time from assets/ripplecast (rc_pack_pictures):
// width, height (32-bit little-endian), premultiplied ARGB32 rows. Read without an image
// decoder, so showing the window loads no image plugins.
#include <QImage>
#include <QPixmap>

namespace ripplecast {

// The picture ":/ripplecast/<name>.argb"; a null image when it is missing or malformed.
QImage packed_picture(const char* name);
QPixmap picture(const char* name);

}  // namespace ripplecast
