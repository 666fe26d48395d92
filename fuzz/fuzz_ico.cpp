// Icon and cursor readers over arbitrary bytes: files and resource images, native and RGB,
// every image index the directory might name.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRProgress.h"
#include "core/LRStream.h"
#include "io/LRImageLimits.h"
#include "io/codecs/LRIco.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const lr::TLRScopedImageLimits limits(lr::TLRImageLimits::ForFuzzing());
    for (int mode = 0; mode < 6; ++mode) {
        lr::TLRLocalProgress run;
        lr::TLRMemoryStream s(data, int64_t(size));
        lr::TLRBitmap bmp;
        lr::TIOParams params;
        params.NativePixelFormat = mode & 1;
        params.IsResource = mode >= 4;
        params.SetImageIndex(size > 4 ? data[size - 1] % 4 : 0);
        std::unique_ptr<lr::TLRBitmap> alpha;
        if (mode % 4 < 2) lr::ReadICOStreamEx(s, bmp, params, false, &alpha, false, run.prog);
        else lr::ReadCURStreamEx(s, bmp, params, mode == 3, nullptr, false, run.prog);
    }
    return 0;
}
