// The platform bitmap: a QImage over pixel rows. Either the image wraps rows that the caller
// keeps (no copy: the bitmap's own block), or an outside QImage is adopted without owning it.
#pragma once

#include <QImage>
#include <QList>

namespace lr {

class TLRPlatformBitmap {
public:
    TLRPlatformBitmap() = default;
    TLRPlatformBitmap(const TLRPlatformBitmap&) = delete;
    TLRPlatformBitmap& operator=(const TLRPlatformBitmap&) = delete;

    // A QImage over `rows` (32-bit aligned, bytesPerLine a multiple of 4); the rows must
    // outlive this object. False when Qt refuses the layout.
    bool WrapRows(uchar* rows, int width, int height, qsizetype bytesPerLine, QImage::Format format);
    // Adopts an outside image (not owned; it must outlive this object).
    void WrapImage(QImage* image);
    bool IsOutside() const { return outside_ != nullptr; }

    QImage& Image() { return outside_ ? *outside_ : own_; }
    const QImage& Image() const { return outside_ ? *outside_ : own_; }
    // Row address (top = 0). Writing through it is seen by the image. The image is
    // detached only when its data moved since the last call, so concurrent readers of
    // different rows (the resampler's workers) do not race on Qt's detach bookkeeping.
    uchar* Row(int r)
    {
        QImage& img = Image();
        if (img.constBits() != base_ || !base_) base_ = img.bits();
        return base_ ? base_ + qsizetype(r) * img.bytesPerLine() : nullptr;
    }
    // Whether the image still draws from `rows` (the platform may have replaced it).
    bool UsesRows(const uchar* rows) const { return Image().constBits() == rows; }

    static QList<QRgb> GrayRamp();
    static bool IsGrayRamp(const QList<QRgb>& table);
    static QList<QRgb> BlackWhite();

private:
    QImage own_;
    QImage* outside_ = nullptr;
    uchar* base_ = nullptr;
};

}  // namespace lr
