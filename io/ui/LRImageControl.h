// The picture control of this platform: a label that shows one picture, scaled to fit
// when it is larger than the label. A TLumeronIO attaches to it with SetAttachedTImage.
#pragma once

#include <QImage>
#include <QLabel>

#include "io/LRPictureControl.h"

namespace lr {

class TLRImageControl : public QLabel, public TLRPictureControl {
public:
    explicit TLRImageControl(QWidget* parent = nullptr);
    ~TLRImageControl() override;

    void ReadPicture(TLRBitmap& into) const override;
    void ShowPicture(const TLRBitmap& picture) override;
    // The picture at its own size (the label may show it reduced).
    const QImage& Picture() const { return picture_; }
    void SetPicture(const QImage& image);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void Refresh();
    QImage picture_;
};

}  // namespace lr
