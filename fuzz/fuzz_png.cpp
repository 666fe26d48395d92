// PNG reader over arbitrary bytes, native and converted.
#include <cstddef>
#include <cstdint>

#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRProgress.h"
#include "core/LRStream.h"
#include "io/LRImageLimits.h"
#include "io/codecs/LRPng.h"

// The reader's result is dropped on purpose: refusing arbitrary bytes is a normal outcome.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Being static, the limits are set on the first call and stay in force for later inputs.
    static const lr::TLRScopedImageLimits limits(lr::TLRImageLimits::ForFuzzing());
    for (int native = 0; native < 2; ++native) {
        lr::TLRLocalProgress run;
        lr::TLRMemoryStream s(data, int64_t(size));
        lr::TLRBitmap bmp;
        lr::TIOParams params;
        // Pass 0 asks for converted pixels, pass 1 for native ones.
        params.NativePixelFormat = native != 0;
        lr::ReadPNGStream(s, bmp, params, run.prog, {});
    }
    return 0;
}
