// Image files through QtGui.
#include "platform/ui/images/images.h"

#include "platform/core/mac_errors.h"
#include "platform/movie/image_formats.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Maps a sniffed or requested file type to the format name QImageReader and QImageWriter take. A
// null result is what every caller turns into noCodecErr. GIF has a name here so it can be read;
// PL_ImageEncode turns it away for writing itself.
const char *QtFormatName(OSType fileType) {
  switch (fileType) {
    case kQTFileTypePNG: return "png";
    case kQTFileTypeJPEG: return "jpeg";
    case kQTFileTypeTIFF: return "tiff";
    case kQTFileTypeBMP: return "bmp";
    case kQTFileTypeGIF: return "gif";
    default: return nullptr;
  }
}

// Reads a whole file; sizes that do not fit memory give memFullErr.
OSStatus ReadFile(const char *path, QByteArray *bytes) {
  // Every return after this point closes the descriptor first, including the fstat, directory and
  // size failures.
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return PL_OSStatusFromErrno(errno);
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    int e = errno;
    close(fd);
    return PL_OSStatusFromErrno(e);
  }
  if (S_ISDIR(st.st_mode)) {
    close(fd);
    return notAFileErr;
  }
  // The ceiling is the same 0x7FFFFFFF that PL_ImageDataSize puts on data, so a file read here is
  // never refused there for its size alone. A negative st_size is refused the same way.
  if (st.st_size < 0 || UInt64(st.st_size) > UInt64(0x7FFFFFFF)) {
    close(fd);
    return memFullErr;
  }
  bytes->resize(qsizetype(st.st_size));
  qsizetype done = 0;
  while (done < bytes->size()) {
    // pread reads at an explicit offset, so after a short read the loop resumes where it stopped,
    // and EINTR retries the same request. A return of 0 before the buffer is full means the file
    // ended earlier than fstat reported, which gives eofErr.
    ssize_t n = pread(fd, bytes->data() + done, size_t(bytes->size() - done), done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int e = n < 0 ? errno : 0;
      close(fd);
      return n < 0 ? PL_OSStatusFromErrno(e) : eofErr;
    }
    done += n;
  }
  close(fd);
  return noErr;
}

// Truncation that the decoders would take for a complete image (they fill in what is missing) is caught
// here: a PNG must end with its IEND chunk, a JPEG must have its end marker behind its last scan, a BMP
// must hold the size its header states.
bool LooksComplete(OSType fileType, const UInt8 *p, size_t size) {
  // Only PNG, JPEG and BMP are checked; TIFF and GIF pass as complete.
  switch (fileType) {
    case kQTFileTypePNG: {
      static const UInt8 kEnd[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
      // The last 12 bytes must equal kEnd exactly, so any bytes trailing the end chunk make the
      // data count as incomplete.
      return size >= 12 && std::memcmp(p + size - 12, kEnd, 12) == 0;
    }
    case kQTFileTypeJPEG: {
      // Scanning starts at 2, so lastScan stays 0 only while no 0xFF 0xDA pair has been seen. A
      // 0xFF 0xD9 pair sets end only after one, and each later 0xFF 0xDA pair clears end again, so
      // the result holds only when an end marker follows the last scan marker.
      size_t lastScan = 0;
      bool end = false;
      for (size_t i = 2; i + 1 < size; ++i) {
        if (p[i] != 0xFF) continue;
        if (p[i + 1] == 0xDA) {
          lastScan = i;
          end = false;
        } else if (p[i + 1] == 0xD9 && lastScan != 0) {
          end = true;
        }
      }
      return end;
    }
    case kQTFileTypeBMP: {
      if (size < 14) return false;
      // Bytes 2 to 5 are read as a little-endian 32-bit total. A stated 0 is accepted, and
      // otherwise it must not exceed the bytes given, so extra trailing bytes pass. Example: a
      // stated 1078 with 1000 bytes given gives false.
      UInt32 stated = UInt32(p[2]) | (UInt32(p[3]) << 8) | (UInt32(p[4]) << 16) | (UInt32(p[5]) << 24);
      return stated == 0 || stated <= size;
    }
    default: return true;
  }
}

}  // namespace

// The checks run cheapest first: the format is sniffed from the leading bytes, the size is capped,
// the completeness test runs, and only then does QImageReader read the header. Width and height
// are zeroed before any of this, so every failure after the null check leaves them at 0.
OSStatus PL_ImageDataSize(const void *bytes, size_t size, SInt32 *width, SInt32 *height) {
  if (bytes == nullptr || width == nullptr || height == nullptr) return paramErr;
  *width = *height = 0;
  const OSType fileType = PL_ImageFileTypeOfData(static_cast<const UInt8 *>(bytes), size);
  const char *format = QtFormatName(fileType);
  if (format == nullptr) return noCodecErr;
  if (size > size_t(0x7FFFFFFF)) return memFullErr;
  if (!LooksComplete(fileType, static_cast<const UInt8 *>(bytes), size)) return codecBadDataErr;
  // fromRawData wraps the caller's bytes without copying them. The buffer and reader live only
  // inside this call, so the bytes outlive them.
  QByteArray data = QByteArray::fromRawData(static_cast<const char *>(bytes), qsizetype(size));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, format);
  QSize s = reader.size();
  // A header the reader cannot parse gives an invalid size, which is reported as codecBadDataErr
  // like damaged data.
  if (!s.isValid() || s.width() <= 0 || s.height() <= 0) return codecBadDataErr;
  // Rectangles hold 16-bit coordinates.
  if (s.width() > 0x7FFF || s.height() > 0x7FFF) return codecSizeErr;
  *width = s.width();
  *height = s.height();
  return noErr;
}

// All validation is left to PL_ImageDataSize, and decoding happens only after it passes. The
// decoded image must then have exactly the header's size; an image of any other size gives
// codecBadDataErr.
OSStatus PL_ImageDecodeData(const void *bytes, size_t size, GWorldPtr *argbWorld) {
  if (argbWorld == nullptr) return paramErr;
  *argbWorld = nullptr;
  SInt32 width = 0, height = 0;
  OSStatus err = PL_ImageDataSize(bytes, size, &width, &height);
  if (err != noErr) return err;
  // The format cannot be null here, because PL_ImageDataSize already accepted the same bytes.
  const char *format = QtFormatName(PL_ImageFileTypeOfData(static_cast<const UInt8 *>(bytes), size));
  QByteArray data = QByteArray::fromRawData(static_cast<const char *>(bytes), qsizetype(size));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, format);
  QImage image;
  if (!reader.read(&image) || image.isNull() || image.width() != width || image.height() != height)
    return codecBadDataErr;
  // Format_ARGB32 holds one unpremultiplied QRgb per pixel, so alpha and colour can be copied out
  // per channel. A null image after conversion means the conversion could not allocate.
  image = image.convertToFormat(QImage::Format_ARGB32);
  if (image.isNull()) return memFullErr;
  // Rect fields run top, left, bottom, right, so the world spans (0, 0) to (width, height). Both
  // fit SInt16 because PL_ImageDataSize capped them at 0x7FFF.
  Rect bounds{0, 0, SInt16(height), SInt16(width)};
  GWorldPtr world = nullptr;
  err = QTNewGWorld(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0);
  if (err != noErr) return err;
  PixMapHandle pm = GetGWorldPixMap(world);
  UInt8 *base = reinterpret_cast<UInt8 *>(GetPixBaseAddr(pm));
  SInt32 rowBytes = GetPixRowBytes(pm);
  // Each destination row starts at the world's rowBytes, which may exceed width * 4. Bytes are
  // written one at a time as A, R, G, B, so the memory order is the same on any byte order.
  for (SInt32 y = 0; y < height; ++y) {
    const QRgb *src = reinterpret_cast<const QRgb *>(image.constScanLine(y));
    UInt8 *dst = base + size_t(y) * size_t(rowBytes);
    for (SInt32 x = 0; x < width; ++x) {
      QRgb p = src[x];
      dst[4 * x] = UInt8(qAlpha(p));
      dst[4 * x + 1] = UInt8(qRed(p));
      dst[4 * x + 2] = UInt8(qGreen(p));
      dst[4 * x + 3] = UInt8(qBlue(p));
    }
  }
  *argbWorld = world;
  return noErr;
}

OSStatus PL_ImageDecodeFile(const char *path, GWorldPtr *argbWorld) {
  if (argbWorld == nullptr) return paramErr;
  *argbWorld = nullptr;
  // *argbWorld is cleared before the path check, so a null path still leaves it null.
  if (path == nullptr) return paramErr;
  QByteArray bytes;
  OSStatus err = ReadFile(path, &bytes);
  if (err != noErr) return err;
  return PL_ImageDecodeData(bytes.constData(), size_t(bytes.size()), argbWorld);
}

OSStatus PL_ImageEncode(PixMapHandle pixMap, const Rect *srcRect, OSType fileType, UInt32 quality,
                        std::vector<UInt8> *out) {
  if (pixMap == nullptr || *pixMap == nullptr || out == nullptr) return paramErr;
  out->clear();
  const char *format = QtFormatName(fileType);
  // GIF has a Qt name for reading but is never written, so it gives noCodecErr like an unknown
  // type.
  if (format == nullptr || fileType == kQTFileTypeGIF) return noCodecErr;
  const PixMap &pm = **pixMap;
  // Coordinates are in the pixel map's bounds system, not offsets from its storage. The rectangle
  // must lie inside the bounds and be non-empty.
  Rect r = srcRect != nullptr ? *srcRect : pm.bounds;
  if (r.left < pm.bounds.left || r.top < pm.bounds.top || r.right > pm.bounds.right || r.bottom > pm.bounds.bottom ||
      r.right <= r.left || r.bottom <= r.top)
    return paramErr;
  OSType pixelFormat = pm.pixelFormat;
  if (pixelFormat != k32ARGBPixelFormat && pixelFormat != k24RGBPixelFormat &&
      pixelFormat != k8IndexedGrayPixelFormat && pixelFormat != k8IndexedPixelFormat)
    return cDepthErr;
  const int width = r.right - r.left, height = r.bottom - r.top;
  QImage image(width, height, QImage::Format_ARGB32);
  if (image.isNull()) return memFullErr;
  const UInt8 *base = reinterpret_cast<const UInt8 *>(pm.baseAddr);
  for (int y = 0; y < height; ++y) {
    // Rows and columns are offset from the bounds' origin. Example: with bounds top 10, left 20
    // and a srcRect of top 15, left 30, row 5 + y and column 10 + x of the stored pixels are read.
    const UInt8 *row = base + size_t(r.top - pm.bounds.top + y) * size_t(pm.rowBytes);
    QRgb *dst = reinterpret_cast<QRgb *>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      int sx = r.left - pm.bounds.left + x;
      switch (pixelFormat) {
        case k32ARGBPixelFormat: {
          const UInt8 *p = row + 4 * sx;
          // Source bytes are A, R, G, B, so p[0] becomes the alpha and p[1] to p[3] the colour.
          dst[x] = qRgba(p[1], p[2], p[3], p[0]);
          break;
        }
        case k24RGBPixelFormat: {
          const UInt8 *p = row + 3 * sx;
          dst[x] = qRgb(p[0], p[1], p[2]);
          break;
        }
        case k8IndexedGrayPixelFormat: {
          // The grey level is inverted: index 255 gives 0, which is black.
          UInt8 v = UInt8(255 - row[sx]);  // index 0 is white
          dst[x] = qRgb(v, v, v);
          break;
        }
        default: {
          UInt8 red, green, blue;
          // The only accepted format left here is k8IndexedPixelFormat, looked up in the default
          // colour table.
          PL_DefaultIndexedColor(row[sx], &red, &green, &blue);
          dst[x] = qRgb(red, green, blue);
          break;
        }
      }
    }
  }
  // JPEG and BMP files keep no alpha.
  if (fileType == kQTFileTypeJPEG || fileType == kQTFileTypeBMP) image = image.convertToFormat(QImage::Format_RGB32);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  // quality is clamped to 1023 and scaled to Qt's 0..100. Example: 512 gives 512 * 100 / 1023 =
  // 50, and 1023 or more gives 100. Other file types ignore quality.
  if (fileType == kQTFileTypeJPEG) writer.setQuality(int(std::min<UInt32>(quality, 1023) * 100 / 1023));
  // Only an unsupported-format error from the writer maps to noCodecErr; any other failure becomes
  // ioErr. In both cases *out stays empty, since it was cleared at the start.
  if (!writer.write(image)) return writer.error() == QImageWriter::UnsupportedFormatError ? noCodecErr : ioErr;
  out->assign(reinterpret_cast<const UInt8 *>(bytes.constData()),
              reinterpret_cast<const UInt8 *>(bytes.constData()) + bytes.size());
  return noErr;
}
