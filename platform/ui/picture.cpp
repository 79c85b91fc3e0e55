/*
 * Turns stored picture bytes into images and back-checks files before their bytes are taken. Both
 * byte forms meet in the QByteArray overload of DecodePicture, the one place where Qt's reader
 * runs. ReadPictureFile decodes only as a test: the image is dropped and the untouched file bytes
 * are returned.
 */
#include "platform/ui/picture.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtGui/QImageReader>

#include "platform/ui/ui_text.h"

namespace qvx {

QImage DecodePicture(const QByteArray& bytes) {
    if (bytes.isEmpty()) return {};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Applies the orientation held in the picture's metadata, so a photo stored sideways comes out
    // upright, its width and height swapped.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    return image;
}

QImage DecodePicture(const std::vector<uint8_t>& bytes) {
    return DecodePicture(ToByteArray(bytes));
}

QByteArray ReadPictureFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringToAnsiLossy(path), QStringToAnsiLossy(file.errorString()));
    QByteArray bytes = file.readAll();
    // readAll reports no failure itself, so a read broken off half-way shows only here.
    if (file.error() != QFileDevice::NoError)
        throw EFOpenError(QStringToAnsiLossy(path), QStringToAnsiLossy(file.errorString()));
    if (DecodePicture(bytes).isNull())
        throw EInvalidGraphic("Picture file \"" + QStringToAnsiLossy(path) + "\" is not a valid picture");
    return bytes;
}

QByteArray ToByteArray(const std::vector<uint8_t>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

std::vector<uint8_t> ToBytes(const QByteArray& bytes) {
    return std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                reinterpret_cast<const uint8_t*>(bytes.constData()) + bytes.size());
}

}  // namespace qvx
