#include "gui/common/untrusted_picture.h"

#include <QBuffer>
#include <QImageReader>

namespace smsdesk::gui {

namespace {

// The format named by the file's own signature; never what the plugins guess, so no other
// installed reader (SVG, TIFF, ...) ever sees the bytes.
QByteArray rasterFormatOf(const QByteArray& bytes) {
  if (bytes.startsWith("\x89PNG\r\n\x1a\n")) return "png";
  if (bytes.startsWith("\xff\xd8\xff")) return "jpeg";
  if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a")) return "gif";
  if (bytes.startsWith("BM")) return "bmp";
  return {};
}

}  // namespace

QImage readUntrustedPicture(const QByteArray& bytes, QSize maxSize) {
  const QByteArray format = rasterFormatOf(bytes);
  if (format.isEmpty()) return {};
  QBuffer buffer;
  buffer.setData(bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return {};
  QImageReader reader(&buffer, format);
  reader.setAutoDetectImageFormat(false);
  reader.setDecideFormatFromContent(false);
  // Qt's own allocation limit stays in force as a second bound.
  const QSize declared = reader.size();
  if (!declared.isValid() || declared.isEmpty() || declared.width() > maxSize.width() ||
      declared.height() > maxSize.height())
    return {};
  QImage image;
  if (!reader.read(&image)) return {};
  // A reader whose header lied about the size is not trusted with the picture either.
  if (image.width() > maxSize.width() || image.height() > maxSize.height()) return {};
  return image;
}

}  // namespace smsdesk::gui
