// Reading a picture the platform sent: the plain raster formats only, and nothing decoded
// whose declared size is beyond a QR code's.
#include "gui/common/untrusted_picture.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QtTest>
#include <cstdint>

using namespace smsdesk::gui;

namespace {

QByteArray encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, format)) qFatal("cannot write %s", format);
  return bytes;
}

QImage pattern(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.fillRect(0, 0, width / 2, height / 2, Qt::black);
  return image;
}

std::uint32_t crc32(const QByteArray& data) {
  std::uint32_t crc = 0xffffffffu;
  for (const char c : data) {
    crc ^= static_cast<unsigned char>(c);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void putBigEndian(QByteArray& bytes, int at, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i)
    bytes[at + i] = static_cast<char>((value >> (8 * (size - 1 - i))) & 0xff);
}

void putLittleEndian(QByteArray& bytes, int at, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// A real PNG whose header says width x height (its checksum made to match).
QByteArray pngDeclaring(int width, int height) {
  QByteArray png = encoded(pattern(40, 40), "PNG");
  // Signature (8), chunk length (4), "IHDR" (4), then width and height; the checksum
  // covers type and data (17 bytes) and follows them.
  putBigEndian(png, 16, static_cast<std::uint32_t>(width), 4);
  putBigEndian(png, 20, static_cast<std::uint32_t>(height), 4);
  putBigEndian(png, 29, crc32(png.mid(12, 17)), 4);
  return png;
}

QByteArray bmpDeclaring(int width, int height) {
  QByteArray bmp = encoded(pattern(40, 40), "BMP");
  putLittleEndian(bmp, 18, static_cast<std::uint32_t>(width), 4);
  putLittleEndian(bmp, 22, static_cast<std::uint32_t>(height), 4);
  return bmp;
}

QByteArray jpegDeclaring(int width, int height) {
  QByteArray jpeg = encoded(pattern(40, 40), "JPEG");
  // The frame header: marker FFC0, length (2), precision (1), height (2), width (2).
  const int sof = static_cast<int>(jpeg.indexOf("\xff\xc0"));
  if (sof < 0) qFatal("no baseline frame header");
  putBigEndian(jpeg, sof + 5, static_cast<std::uint32_t>(height), 2);
  putBigEndian(jpeg, sof + 7, static_cast<std::uint32_t>(width), 2);
  return jpeg;
}

// One white pixel, written by hand (Qt has no GIF writer).
QByteArray smallGif() {
  static const unsigned char bytes[] = {'G',  'I',  'F',  '8',  '9',  'a',  0x01, 0x00, 0x01,
                                        0x00, 0x80, 0x00, 0x00, 0xff, 0xff, 0xff, 0x00, 0x00,
                                        0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01,
                                        0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};
  return QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

}  // namespace

class UntrustedPictureTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void readsOnlySmallRasterPictures_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("expected");  // invalid: refused
    const QSize refused;

    QTest::newRow("PNG") << encoded(pattern(300, 300), "PNG") << QSize(300, 300);
    QTest::newRow("JPEG") << encoded(pattern(300, 200), "JPEG") << QSize(300, 200);
    QTest::newRow("BMP") << encoded(pattern(120, 90), "BMP") << QSize(120, 90);
    QTest::newRow("GIF") << smallGif() << QSize(1, 1);
    QTest::newRow("PNG at the bound") << encoded(pattern(2048, 16), "PNG") << QSize(2048, 16);

    // Declared sizes: far beyond Qt's own allocation limit, and just beyond the bound (which
    // Qt alone would decode).
    QTest::newRow("PNG declaring 30000x30000") << pngDeclaring(30000, 30000) << refused;
    QTest::newRow("JPEG declaring 30000x30000") << jpegDeclaring(30000, 30000) << refused;
    QTest::newRow("BMP declaring 30000x30000") << bmpDeclaring(30000, 30000) << refused;
    QTest::newRow("PNG 2100 wide") << encoded(pattern(2100, 8), "PNG") << refused;
    QTest::newRow("PNG 2100 high") << encoded(pattern(8, 2100), "PNG") << refused;
    QTest::newRow("PNG declaring 0x0") << pngDeclaring(0, 0) << refused;

    // Formats an installed reader would take, but that have no business in a QR code.
    QTest::newRow("SVG")
        << QByteArray(
               "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\" "
               "width=\"10\" height=\"10\"><rect width=\"10\" height=\"10\"/></svg>")
        << refused;
    QTest::newRow("ICO") << encoded(pattern(32, 32), "ICO") << refused;
    QTest::newRow("PPM") << encoded(pattern(16, 16), "PPM") << refused;
    QTest::newRow("XPM") << encoded(pattern(16, 16), "XPM") << refused;

    QTest::newRow("empty") << QByteArray() << refused;
    QTest::newRow("text") << QByteArray("充值金额最低10.00元") << refused;
    QTest::newRow("PNG signature only") << QByteArray("\x89PNG\r\n\x1a\n") << refused;
    QTest::newRow("JPEG cut short") << encoded(pattern(300, 300), "JPEG").left(40) << refused;
    QTest::newRow("BM and garbage") << QByteArray("BM") + QByteArray(200, '\x7f') << refused;
  }

  void readsOnlySmallRasterPictures() {
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, expected);
    const QImage image = readUntrustedPicture(bytes);
    if (!expected.isValid()) {
      QVERIFY(image.isNull());
      return;
    }
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), expected);
  }

  void theBoundIsTheCallers() {
    const QByteArray png = encoded(pattern(300, 300), "PNG");
    QVERIFY(readUntrustedPicture(png, QSize(299, 300)).isNull());
    QVERIFY(readUntrustedPicture(png, QSize(300, 299)).isNull());
    QCOMPARE(readUntrustedPicture(png, QSize(300, 300)).size(), QSize(300, 300));
  }
};

QTEST_MAIN(UntrustedPictureTest)
#include "untrusted_picture_test.moc"
