// The one limits record every picture reader checks before it allocates.
//
// A reader checks a claimed picture size with CheckPictureSize() as soon as the header is
// read and before the bitmap or any buffer sized from the file exists; buffers sized from
// file values (palettes, strips, chunk data, interlace buffers) go through CheckAlloc();
// data that grows while it is decompressed (text and profile chunks, LZW strips, EXIF
// blocks) stops at MaxChunkBytes. Library decoders get the same figures (libpng's user
// limits and allocator, libjpeg's memory ceiling, OpenJPEG's and Qt's size checks).
//
// The program sets the record once at start-up (SetImageLimits), lrtool from --max-pixels,
// the fuzz targets low (TLRImageLimits::ForFuzzing) so they explore instead of allocating.
// TLRScopedImageLimits changes it for one scope (tests).
#pragma once

#include <cstdint>
#include <string>

#include "io/LRReadResult.h"

namespace lr {

struct TLRImageLimits {
    int64_t MaxSide = int64_t(1) << 20;           // largest width or height in pixels
    int64_t MaxPixels = int64_t(1) << 28;         // largest width x height
    int64_t MaxAllocBytes = int64_t(1) << 30;     // largest single buffer a reader allocates
                                                  // besides the bitmap's own rows
    int64_t MaxChunkBytes = int64_t(64) << 20;    // largest decompressed block of side data

    // Small enough that a fuzz run never spends its time in allocation or row loops.
    static TLRImageLimits ForFuzzing()
    {
        TLRImageLimits l;
        l.MaxSide = 8192;
        l.MaxPixels = int64_t(1) << 22;
        l.MaxAllocBytes = int64_t(64) << 20;
        l.MaxChunkBytes = int64_t(4) << 20;
        return l;
    }
};

// A copy of the current limits (shared by every reader; set them before reading starts).
TLRImageLimits ImageLimits();
void SetImageLimits(const TLRImageLimits& limits);

// Sets the limits for the lifetime of the object and restores the previous ones.
class TLRScopedImageLimits {
public:
    explicit TLRScopedImageLimits(const TLRImageLimits& limits) : saved_(ImageLimits()) { SetImageLimits(limits); }
    ~TLRScopedImageLimits() { SetImageLimits(saved_); }
    TLRScopedImageLimits(const TLRScopedImageLimits&) = delete;
    TLRScopedImageLimits& operator=(const TLRScopedImageLimits&) = delete;

private:
    TLRImageLimits saved_;
};

// Ok, or lrrCorrupt for a side below 1 ("width 0"), or lrrBeyondLimits naming the claim and
// the limit ("60000 x 60000 pixels, above the limit of 268435456 pixels").
TLRReadResult CheckPictureSize(int64_t width, int64_t height);
// Ok when count x itemSize is computable and at most MaxAllocBytes; otherwise
// lrrBeyondLimits naming `what` ("palette of 70000 entries ...").
TLRReadResult CheckAlloc(int64_t count, int64_t itemSize, const std::string& what);
// Ok when a decompressed block of `bytes` stays within MaxChunkBytes.
TLRReadResult CheckChunk(int64_t bytes, const std::string& what);

}  // namespace lr
