// Pictures are kept as the bytes of their file (BMP, JPEG through Qt's plugin
// over libjpeg, PNG, or any other format Qt's image plugins read): a picture
// field holds exactly the bytes of the file it was loaded from, and showing it
// only decodes a copy. Bytes that are no picture decode to a null image.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtGui/QImage>

#include <cstdint>
#include <vector>

#include "platform/os/platform_errors.h"

namespace qvx {

// A file whose bytes are no picture Qt can read.
class EInvalidGraphic : public EPlatformError {
  public:
    using EPlatformError::EPlatformError;
};

// A null image when the bytes are no picture.
QImage DecodePicture(const QByteArray& bytes);
QImage DecodePicture(const std::vector<uint8_t>& bytes);
// The file's bytes: EFOpenError when it cannot be read, EInvalidGraphic when
// it holds no picture.
QByteArray ReadPictureFile(const QString& path);

QByteArray ToByteArray(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ToBytes(const QByteArray& bytes);

}  // namespace qvx
