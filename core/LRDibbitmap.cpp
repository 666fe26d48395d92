/*
 * A 1-bit or 24-bit bitmap whose rows sit in one contiguous block that a platform image wraps, so
 * pixel access and drawing start out on the same memory. Allocate builds the block and the image
 * together, and Release drops both. The size changes through Allocate or Assign, while the width
 * and height setters throw.
 */
#include <cstring>

#include "core/LRBitmap.h"
#include "core/LRBitmapStorage.h"
#include "core/LRException.h"
#include "platform/LRPlatformBitmap.h"

namespace lr {

TLRDibbitmap::TLRDibbitmap() = default;

TLRDibbitmap::TLRDibbitmap(int width, int height, int bitCount)
{
    // Other bit counts map to lrNoFormat, which Allocate refuses, leaving an empty bitmap rather
    // than an exception.
    Allocate(width, height, bitCount == 1 ? lr1g : bitCount == 24 ? lr24RGB : lrNoFormat);
}

TLRDibbitmap::~TLRDibbitmap() = default;

void TLRDibbitmap::Release()
{
    // The image refers to the rows in the block, so it has to go first.
    image_.reset();
    block_.reset();
    rows_ = nullptr;
    width_ = height_ = bits_ = 0;
    rowLen_ = 0;
}

bool TLRDibbitmap::Allocate(int width, int height, TLRPixelFormat format)
{
    Release();
    if (width <= 0 || height <= 0 || (format != lr1g && format != lr24RGB)) return false;
    const int bits = format == lr1g ? 1 : 24;
    const int64_t rowLen = RowLength(width, bits, 32);
    // The product is checked here because the memset below multiplies the same two numbers.
    if (rowLen <= 0 || !CheckedMul(rowLen, height)) return false;
    // Block and image stay in locals until each step has succeeded; an early return frees them and
    // leaves the bitmap empty.
    auto block = std::make_unique<TLRContiguousStorage>(rowLen, height, uint8_t(2));
    if (!block->Valid()) return false;
    auto image = std::make_unique<TLRPlatformBitmap>();
    if (!image->WrapRows(block->Base(), width, height, qsizetype(rowLen),
                         bits == 1 ? QImage::Format_Mono : QImage::Format_BGR888))
        return false;
    if (bits == 1) image->Image().setColorTable(TLRPlatformBitmap::BlackWhite());
    // Must be read before the move below, which leaves block null.
    rows_ = block->Base();
    block_ = std::move(block);
    image_ = std::move(image);
    width_ = width;
    height_ = height;
    bits_ = bits;
    rowLen_ = rowLen;
    std::memset(rows_, 0, size_t(rowLen * height));
    return true;
}

uint8_t* TLRDibbitmap::Scanline(int row)
{
    if (!rows_ || row < 0 || row >= height_) return nullptr;
    // Drawing through the image may have detached it from our rows; follow it.
    return image_->Row(row);
}

void TLRDibbitmap::SetWidth(int) { throw ELRException("Cannot resize TLRDibBitmap"); }
void TLRDibbitmap::SetHeight(int) { throw ELRException("Cannot resize TLRDibBitmap"); }

TLRPixelFormat TLRDibbitmap::PixelFormat() const
{
    return bits_ == 1 ? lr1g : bits_ == 24 ? lr24RGB : lrNoFormat;
}

void TLRDibbitmap::Assign(const TLRBaseBitmap& source)
{
    if (&source == this) return;
    auto& src = const_cast<TLRBaseBitmap&>(source);
    const bool dib = dynamic_cast<const TLRDibbitmap*>(&source) != nullptr;
    const bool bmp = dynamic_cast<const TLRBitmap*>(&source) != nullptr;
    if (!dib && !(bmp && (source.PixelFormat() == lr1g || source.PixelFormat() == lr24RGB)))
        throw ELRException("Invalid Source");
    // An empty source returns before Allocate, so the present content stays.
    if (source.Width() == 0 || source.Height() == 0) return;
    if (!Allocate(source.Width(), source.Height(), source.PixelFormat())) return;
    // Row lengths may differ between the two bitmaps, so the shorter one bounds the copy.
    const int64_t n = std::min(rowLen_, source.RowLen());
    for (int y = 0; y < height_; ++y) {
        const uint8_t* s = src.Scanline(y);
        if (s) std::memcpy(Scanline(y), s, size_t(n));
    }
}

QImage& TLRDibbitmap::Image()
{
    static QImage none;
    if (!image_) {
        // The static is shared by callers on imageless bitmaps, so it is reset to drop what an
        // earlier caller put in it.
        none = QImage();
        return none;
    }
    return image_->Image();
}

}  // namespace lr
