// TDBImage: shows the picture held in a graphic (BLOB) field, fitted into the
// control keeping its proportions (Stretch: also enlarged past its own size).
// LoadFromFile puts the dataset into edit mode and keeps the file's bytes as
// the control's change, which leaving, Enter or the dataset's Post writes into
// the field; Escape drops it. Bytes that are no picture show nothing.
#pragma once

#include <QtCore/QByteArray>
#include <QtGui/QImage>
#include <QtWidgets/QFrame>

#include "platform/ui/data_control.h"

namespace qvx {

class TDBImage : public TDataControlWidget<QFrame> {
  public:
    explicit TDBImage(QWidget* parent = nullptr);

    bool Stretch = false;

    // EFOpenError or EInvalidGraphic for a file that is no picture (nothing
    // changes then); a dataset error when the record cannot be edited.
    void LoadFromFile(const QString& path);
    // The bytes shown (the field's, or the loaded file's).
    const QByteArray& PictureBytes() const { return bytes_; }
    const QImage& Picture() const { return image_; }

    void RefreshFromData() override;
    bool LeaveControl() override;
    QSize sizeHint() const override { return {120, 90}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool HandleKey(QKeyEvent& key) override;

  private:
    void WriteField();

    QByteArray bytes_;
    QImage image_;
};

}  // namespace qvx
