// TIFF reader over arbitrary bytes: converted and native pixels, the second directory, the
// first tile alone, the first sub-directory, header only.
#include <cstddef>
#include <cstdint>

#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRProgress.h"
#include "core/LRStream.h"
#include "io/LRImageLimits.h"
#include "io/codecs/LRTiff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const lr::TLRScopedImageLimits limits(lr::TLRImageLimits::ForFuzzing());
    for (int mode = 0; mode < 6; ++mode) {
        lr::TLRLocalProgress run;
        lr::TLRMemoryStream s(data, int64_t(size));
        lr::TLRBitmap bmp;
        lr::TIOParams params;
        lr::TTIFFReadOptions opt;
        params.NativePixelFormat = mode == 1;
        params.SetImageIndex(mode == 2 ? 1 : 0);
        params.TIFF_GetTile = mode == 3 ? 0 : -1;
        params.TIFF_SubIndex = mode == 4 ? 0 : -1;
        opt.HeaderOnly = mode == 5;
        lr::ReadTIFFStreamEx(s, bmp, params, run.prog, opt);
    }
    return 0;
}
