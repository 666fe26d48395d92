// The JPEG 2000 rows (JP2 files and J2K code streams) over arbitrary bytes: a clean picture
// or a failed load, never a crash or an out-of-bounds read.
#include <cstdint>

#include "core/LRBitmap.h"
#include "io/LRImageLimits.h"
#include "io/LumeronIO.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Keep pictures small so that a header cannot make one run allocate gigabytes.
    static const lr::TLRScopedImageLimits limits(lr::TLRImageLimits::ForFuzzing());
    for (int type : {13, 14}) {
        lr::TLumeronIO io;
        if (io.LoadFromBuffer(data, int64_t(size), type) && io.Bitmap()->IsEmpty()) __builtin_trap();
    }
    return 0;
}
