/*
 * Shows a blob field's picture in a frame and writes a newly loaded one back. bytes_ holds the
 * encoded picture and image_ its decoded form, and the two are replaced together. Loading changes
 * only these and marks the link modified; the field gets the bytes later, through WriteField.
 */
#include "platform/ui/db_image.h"

#include <QtGui/QPainter>

#include "platform/data/dataset.h"
#include "platform/data/db_error.h"
#include "platform/data/fields.h"
#include "platform/ui/picture.h"

namespace qvx {

TDBImage::TDBImage(QWidget* parent) : TDataControlWidget<QFrame>(parent) {
    setFrameShape(QFrame::StyledPanel);
    setFocusPolicy(Qt::StrongFocus);
    link_.OnUpdateData = [this] { WriteField(); };
    RefreshFromData();
}

void TDBImage::RefreshFromData() {
    QByteArray bytes;
    ReadField([&](TField& field) {
        if (auto* blob = dynamic_cast<TBlobField*>(&field)) bytes = ToByteArray(blob->AsBytes());
    });
    // Decoding is skipped when the same bytes come again. A field that is not a blob leaves bytes
    // empty.
    if (bytes != bytes_) {
        bytes_ = bytes;
        image_ = DecodePicture(bytes_);
    }
    update();
}

void TDBImage::LoadFromFile(const QString& path) {
    QByteArray bytes = ReadPictureFile(path);
    // The edit starts before bytes_ is replaced, as a refresh during it would bring the stored
    // picture back.
    if (!link_.Edit()) DatabaseError("Cannot modify a read-only dataset", link_.DataSet());
    bytes_ = bytes;
    image_ = DecodePicture(bytes_);
    link_.SetModified();
    update();
}

void TDBImage::WriteField() {
    if (auto* blob = dynamic_cast<TBlobField*>(Field())) {
        if (bytes_.isEmpty())
            blob->Clear();
        else
            blob->SetAsBytes(ToBytes(bytes_));
    }
}

bool TDBImage::LeaveControl() {
    return WriteChange();
}

bool TDBImage::HandleKey(QKeyEvent& key) {
    return HandleEscapeAndEnter(key);
}

void TDBImage::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    if (image_.isNull()) return;
    QRect area = contentsRect().adjusted(1, 1, -1, -1);
    QSize size = image_.size();
    // In an area of 200 by 100, a 400 by 100 image shrinks to 200 by 50, while one of 50 by 50
    // keeps its size unless Stretch makes it 100 by 100.
    if (Stretch || size.width() > area.width() || size.height() > area.height())
        size = size.scaled(area.size(), Qt::KeepAspectRatio);
    QRect target(QPoint(0, 0), size);
    target.moveCenter(area.center());
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image_);
}

}  // namespace qvx
