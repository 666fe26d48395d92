/*
 * Points the bitmap at pixels that others own, and builds or recognises the 256-entry gray table
 * and the two-entry black and white one.
 */
#include "platform/LRPlatformBitmap.h"

namespace lr {

bool TLRPlatformBitmap::WrapRows(uchar* rows, int width, int height, qsizetype bytesPerLine,
                                 QImage::Format format)
{
    // Dropped before the checks, so even a refused layout ends the use of an outside image.
    outside_ = nullptr;
    if (!rows || width <= 0 || height <= 0 || bytesPerLine % 4 != 0) return false;
    own_ = QImage(rows, width, height, bytesPerLine, format);
    return !own_.isNull();
}

void TLRPlatformBitmap::WrapImage(QImage* image)
{
    own_ = QImage();
    outside_ = image;
}

QList<QRgb> TLRPlatformBitmap::GrayRamp()
{
    QList<QRgb> t(256);
    for (int i = 0; i < 256; ++i) t[i] = qRgb(i, i, i);
    return t;
}

bool TLRPlatformBitmap::IsGrayRamp(const QList<QRgb>& table)
{
    if (table.size() != 256) return false;
    // Alpha is masked out: only the colour must match.
    for (int i = 0; i < 256; ++i)
        if ((table[i] & 0xFFFFFF) != (qRgb(i, i, i) & 0xFFFFFF)) return false;
    return true;
}

QList<QRgb> TLRPlatformBitmap::BlackWhite() { return {qRgb(0, 0, 0), qRgb(255, 255, 255)}; }

}  // namespace lr
