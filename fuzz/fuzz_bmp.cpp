// BMP reader over arbitrary bytes: with and without the file header, native and RGB.
#include <cstddef>
#include <cstdint>

#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRProgress.h"
#include "core/LRStream.h"
#include "io/LRImageLimits.h"
#include "io/codecs/LRBmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Static, so the limits are set up once and stay in force for later inputs.
    static const lr::TLRScopedImageLimits limits(lr::TLRImageLimits::ForFuzzing());
    // Mode 0 ignores alpha, mode 1 asks for the native format, and mode 2 expects no file header.
    for (int mode = 0; mode < 3; ++mode) {
        lr::TLRLocalProgress run;
        // A new stream per pass, so each mode reads from position 0.
        lr::TLRMemoryStream s(data, int64_t(size));
        lr::TLRBitmap bmp;
        lr::TIOParams params;
        params.NativePixelFormat = mode == 1;
        lr::TBMPReadOptions opt;
        opt.IgnoreAlpha = mode == 0;
        opt.NoFileHeader = mode == 2;
        lr::ReadBMPStreamEx(s, bmp, params, run.prog, opt);
    }
    return 0;
}
