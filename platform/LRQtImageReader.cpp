/*
 * Decodes pictures held in memory through Qt's image plug-ins into plain pixel bytes. The header
 * and decode calls both wrap the data in a TReaderOver and go through SelectImage, so they judge
 * format and index alike. No state is kept here between calls, and the caller's data must stay in
 * place while a call runs.
 */
#include "platform/LRQtImageReader.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <cstring>

namespace lr::platform {

namespace {

// QImageReader works on a QIODevice; the bytes are wrapped without copying.
struct TReaderOver {
    // The reader points at the buffer, which reads from bytes, so this order of members matters:
    // destruction runs in reverse and takes the reader down first.
    QByteArray bytes;
    QBuffer buffer;
    QImageReader reader;
    TReaderOver(const uint8_t* data, size_t size, const std::string& format)
        : bytes(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)))
    {
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        reader.setDevice(&buffer);
        if (!format.empty()) reader.setFormat(QByteArray(format.c_str()));
        reader.setDecideFormatFromContent(format.empty());
        // Orientation metadata is not applied, so the header's size and the decoded picture agree
        // on which side is the width.
        reader.setAutoTransform(false);
    }
};

// Checks that the reader knows the data, records the image count and moves to image `index`.
bool SelectImage(TReaderOver& r, int index, TQtDecodedImage& out, std::string& error)
{
    if (!r.reader.canRead()) { error = "format not recognised"; return false; }
    const int count = r.reader.imageCount();
    // A plug-in that cannot tell the count gives 0 or less; one image is then assumed, so index 0
    // stays valid. The count is stored even when the index check below fails.
    out.ImageCount = count > 0 ? count : 1;
    if (index < 0 || index >= out.ImageCount) { error = "image index out of range"; return false; }
    // Image 0 needs no jump, which spares plug-ins without random access.
    if (index > 0 && !r.reader.jumpToImage(index)) { error = "image index out of range"; return false; }
    return true;
}

}  // namespace

bool QtCanReadFormat(const std::string& format)
{
    const auto formats = QImageReader::supportedImageFormats();
    return formats.contains(QByteArray(format.c_str()));
}

std::string QtDetectFormat(const uint8_t* data, size_t size)
{
    if (!data || size == 0) return {};
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return {};
    return QImageReader::imageFormat(&buffer).toLower().toStdString();
}

int QtImageCount(const uint8_t* data, size_t size, const std::string& format)
{
    if (!data || size == 0) return 0;
    TReaderOver r(data, size, format);
    if (!r.reader.canRead()) return 0;
    const int n = r.reader.imageCount();
    return n > 0 ? n : 1;
}

bool QtReadHeader(const uint8_t* data, size_t size, const std::string& format, int index, TQtDecodedImage& out,
                  std::string& error)
{
    out = TQtDecodedImage{};
    if (!data || size == 0) { error = "empty data"; return false; }
    TReaderOver r(data, size, format);
    if (!SelectImage(r, index, out, error)) return false;
    const QSize sz = r.reader.size();
    if (sz.isValid()) {
        out.Width = sz.width();
        out.Height = sz.height();
    }
    return true;
}

bool QtDecode(const uint8_t* data, size_t size, const std::string& format, int index, int64_t maxPixels,
              TQtDecodedImage& out, std::string& error)
{
    out = TQtDecodedImage{};
    if (!data || size == 0) { error = "empty data"; return false; }
    TReaderOver r(data, size, format);
    if (!SelectImage(r, index, out, error)) return false;
    const QSize sz = r.reader.size();
    // The product is taken in 64 bits: 70000 x 70000 is 4,900,000,000, beyond int. A picture whose
    // header gives no size passes here and meets the same test after decoding.
    if (sz.isValid() && int64_t(sz.width()) * sz.height() > maxPixels) { error = "picture too large"; return false; }
    // Bound what a plug-in may allocate for a picture whose header lies about its size.
    const int64_t mb = (maxPixels * 4) / (1024 * 1024) + 1;
    // The limit is in megabytes: 100,000,000 pixels at 4 bytes give 381 + 1 = 382.
    r.reader.setAllocationLimit(int(mb > 65536 ? 65536 : mb));
    QImage img = r.reader.read();
    if (img.isNull()) { error = r.reader.errorString().toStdString(); return false; }
    if (int64_t(img.width()) * img.height() > maxPixels) { error = "picture too large"; return false; }
    // Must be asked before the conversion below, as ARGB32 always has an alpha channel.
    out.HasAlpha = img.hasAlphaChannel();
    out.DotsPerMeterX = img.dotsPerMeterX();
    out.DotsPerMeterY = img.dotsPerMeterY();
    img = img.convertToFormat(QImage::Format_ARGB32);  // 0xAARRGGBB words: B, G, R, A bytes
    out.Width = img.width();
    out.Height = img.height();
    out.Pixels.resize(size_t(out.Width) * out.Height * 4);
    bool gray = true;
    for (int y = 0; y < out.Height; ++y) {
        const uint8_t* src = img.constScanLine(y);
        uint8_t* dst = out.Pixels.data() + size_t(y) * out.Width * 4;
        std::memcpy(dst, src, size_t(out.Width) * 4);
        // The first coloured pixel ends the comparing for good, while the copying of rows goes on.
        for (int x = 0; gray && x < out.Width; ++x)
            gray = dst[x * 4] == dst[x * 4 + 1] && dst[x * 4 + 1] == dst[x * 4 + 2];
    }
    out.Gray = gray;
    return true;
}

}  // namespace lr::platform
