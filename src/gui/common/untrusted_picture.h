// Pictures from the platform (the scan-to-pay QR code): bytes anyone on the way could have
// written. Only the plain raster formats are read, and the declared size is checked before a
// pixel is decoded, so a small file declaring a huge picture costs nothing.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

namespace smsdesk::gui {

// Far above any QR code, far below a memory problem.
inline constexpr QSize kMaxUntrustedPictureSize(2048, 2048);

// The picture in `bytes` when they are a PNG, JPEG, GIF (its first frame) or BMP picture no
// larger than `maxSize`; a null image for anything else. Safe off the GUI thread.
QImage readUntrustedPicture(const QByteArray& bytes, QSize maxSize = kMaxUntrustedPictureSize);

}  // namespace smsdesk::gui
