// Build step: turns the window's PNG pictures into ready pixel blocks (width and height as
// 32-bit little-endian numbers, then premultiplied ARGB32 rows), so that the program shows
// them at start-up without decoding anything.
//   pack_pictures OUT_FOLDER PNG...
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <cstdio>

namespace {

void put32(QByteArray& out, quint32 v) {
  for (int i = 0; i < 4; ++i) out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: pack_pictures OUT_FOLDER PNG...\n");
    return 2;
  }
  const QString out_folder = QString::fromLocal8Bit(argv[1]);
  for (int i = 2; i < argc; ++i) {
    const QString png = QString::fromLocal8Bit(argv[i]);
    const QImage image = QImage(png).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
      std::fprintf(stderr, "pack_pictures: cannot read %s\n", argv[i]);
      return 1;
    }
    QByteArray block;
    put32(block, static_cast<quint32>(image.width()));
    put32(block, static_cast<quint32>(image.height()));
    for (int y = 0; y < image.height(); ++y)
      block.append(reinterpret_cast<const char*>(image.constScanLine(y)), image.width() * 4);
    const QString name = QFileInfo(png).completeBaseName() + QStringLiteral(".argb");
    QFile out(out_folder + QStringLiteral("/") + name);
    if (!out.open(QIODevice::WriteOnly) || out.write(block) != block.size()) {
      std::fprintf(stderr, "pack_pictures: cannot write %s\n", qPrintable(out.fileName()));
      return 1;
    }
  }
  return 0;
}
