// GIF reader over arbitrary bytes: the first frame composed, a later frame composed (through
// the frame cache on the second pass), the raw frame, native pixels and header only.
#include <cstddef>
#include <cstdint>

#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRProgress.h"
#include "core/LRStream.h"
#include "io/LRImageLimits.h"
#include "io/codecs/LRGif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const lr::TLRScopedImageLimits limits(lr::TLRImageLimits::ForFuzzing());
    for (int mode = 0; mode < 5; ++mode) {
        lr::TLRLocalProgress run;
        lr::TLRMemoryStream s(data, int64_t(size));
        lr::TLRBitmap bmp;
        lr::TIOParams params;
        lr::TGIFReadOptions opt;
        params.NativePixelFormat = mode == 3;
        params.SetImageIndex(mode == 1 || mode == 2 ? 1 + mode : 0);
        opt.Raw = mode == 3;
        opt.HeaderOnly = mode == 4;
        opt.IgnoreTransparency = mode == 2;
        lr::ReadGIFStreamEx(s, bmp, params, run.prog, opt);
    }
    lr::ClearGIFFrameCache();
    return 0;
}
