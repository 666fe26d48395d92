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
    // Row address (top = 0). Writing through it is seen by the image.
    uchar* Row(int r) { return Image().bits() + qsizetype(r) * Image().bytesPerLine(); }
    // Whether the image still draws from `rows` (the platform may have replaced it).
    bool UsesRows(const uchar* rows) const { return Image().constBits() == rows; }

    static QList<QRgb> GrayRamp();
    static bool IsGrayRamp(const QList<QRgb>& table);
    static QList<QRgb> BlackWhite();

private:
    QImage own_;
    QImage* outside_ = nullptr;
};

}  // namespace lr
