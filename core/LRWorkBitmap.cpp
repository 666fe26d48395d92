/*
 * Allocates a working pixel buffer as one block, or in segments when that fails and the settings
 * allow it. Construction either sets storage_ or throws std::bad_alloc, so the other methods use
 * storage_ unchecked.
 */
#include <new>

#include "core/LRBitmap.h"
#include "core/LRBitmapStorage.h"
#include "core/LRGlobalSettings.h"

namespace lr {

TLRWorkBitmap::TLRWorkBitmap(int width, int height, int bitsPerPixel)
    : width_(width), height_(height), bits_(bitsPerPixel)
{
    if (width <= 0 || height <= 0 || bitsPerPixel <= 0) throw std::bad_alloc();
    rowLen_ = RowLength(width, bitsPerPixel, 32);
    // Rejects an unusable total size before either storage is tried.
    if (rowLen_ <= 0 || !CheckedMul(rowLen_, height)) throw std::bad_alloc();
    auto block = std::make_unique<TLRContiguousStorage>(rowLen_, height, uint8_t(2));
    if (block->Valid()) {
        storage_ = std::move(block);
        return;
    }
    if (GlobalSettings().UseFragmentedMemory)
        storage_ = TLRSegmentedStorage::Create(rowLen_, height, 2);
    if (!storage_) throw std::bad_alloc();
}

TLRWorkBitmap::~TLRWorkBitmap() = default;

bool TLRWorkBitmap::Segmented() const { return storage_->SegmentCount() > 0; }

uint8_t* TLRWorkBitmap::Scanline(int row)
{
    // With height 4, rows 0 to 3 are valid and row 4 gives null.
    if (row < 0 || row >= height_) return nullptr;
    return storage_->Row(row, lraRead | lraWrite);
}

}  // namespace lr
